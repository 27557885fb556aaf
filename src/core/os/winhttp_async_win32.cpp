/*
 * Turns WinHTTP's asynchronous calls into blocking steps that the caller can give up on. `open`
 * prepares the handles, then `send`, `receive` and `read_body` each start a WinHTTP call through
 * `State::call` and wait on a condition variable. The status callback, on WinHTTP's side, records
 * the result in the shared `State` under its mutex and wakes the caller. It can also refuse a
 * server address, which closes the request. `status` and `header` read the response once `receive`
 * is done.
 */
#include "core/os/winhttp_async.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace velistra::os {

struct AsyncRequest::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<State> self;  // the callback's hold, until the request's handle closes

  HINTERNET session = nullptr, connection = nullptr;
  std::atomic<HINTERNET> request = nullptr;  // closed by whoever takes it first
  Approve approve;

  // What the callback reports, under `mutex`.
  bool pending = false;  // a call on the request waits for its end
  DWORD ended_with = 0;  // that call's WinHTTP error, 0 when it went well
  DWORD bytes = 0;       // what is there to read, or what a read brought into `chunk`
  // Set under `mutex` so that a waiting caller sees it, atomic so that `AsyncRequest::refused` can
  // read it without the lock.
  std::atomic<bool> refused = false;
  bool closed = false;

  // What WinHTTP reads from or into, perhaps after the caller gave up.
  std::wstring headers;
  std::string body;
  std::vector<char> chunk = std::vector<char>(64 * 1024);
  DWORD error = 0;  // the caller's alone

  // Never under `mutex`: closing may call the callback at once, which takes it.
  void close_handles() {
    // The exchange lets one thread alone get the handle, so a close by the caller and a refusal in
    // the callback cannot both close it.
    if (HINTERNET h = request.exchange(nullptr)) WinHttpCloseHandle(h);
    for (HINTERNET* h : {&connection, &session})
      if (*h) {
        WinHttpCloseHandle(*h);
        *h = nullptr;
      }
  }

  // The callback's side.
  void ended(DWORD code, DWORD got) {
    std::lock_guard lock(mutex);
    if (!pending) return;  // nothing waits for it: a call the caller gave up on
    pending = false;
    ended_with = code;
    bytes = got;
    changed.notify_all();
  }
  void closing() {
    // Declared before the lock, so destroyed after it: if this is the last hold on the State, its
    // mutex must be unlocked before it goes.
    std::shared_ptr<State> last;  // let go of after the lock
    std::lock_guard lock(mutex);
    closed = true;
    changed.notify_all();
    last = std::move(self);
  }
  // Runs for both the connecting and the connected notice. No approver lets every address through;
  // with one, a missing or empty address is refused. An IPv6 address loses its brackets first:
  // "[::1]" is passed on as "::1". The approver is called without the mutex.
  void connecting(const void* info, DWORD length) {
    if (!approve) return;
    std::wstring_view address;
    if (info && length > 0) address = static_cast<const wchar_t*>(info);
    if (address.size() >= 2 && address.front() == L'[' && address.back() == L']')
      address = address.substr(1, address.size() - 2);
    if (!address.empty() && approve(address)) return;
    {
      // The lock ends with this block, before the handle is closed, because the closing notice
      // takes the same mutex.
      std::lock_guard lock(mutex);
      refused = true;
      changed.notify_all();
    }
    // Closing the request from its own callback cancels it before anything is sent.
    if (HINTERNET h = request.exchange(nullptr)) WinHttpCloseHandle(h);
  }

  // The caller's side: starts one call on the request (`start` is WinHTTP's
  // answer to it) and waits for its end.
  Outcome call(const std::function<BOOL(HINTERNET)>& start, const Cut& cut) {
    const HINTERNET h = request.load();
    {
      std::lock_guard lock(mutex);
      if (!h || refused) return failed(ERROR_WINHTTP_OPERATION_CANCELLED);
      // Set before the call starts: its completion may arrive before `start` returns, and `ended`
      // drops a completion when nothing is pending.
      pending = true;
      ended_with = bytes = 0;
    }
    // Started without the mutex, since a callback during the call needs it. The error code is read
    // before anything else can overwrite it.
    if (!start(h)) {
      const DWORD code = GetLastError();
      std::lock_guard lock(mutex);
      pending = false;
      return failed(code);
    }
    std::unique_lock lock(mutex);
    // Wakes at least about every 10 ms to ask `cut`. The mutex is held while `cut` runs, so it
    // must be quick and must not close this request, whose closing notice would need that mutex.
    while (!changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return !pending || refused || closed; }))
      if (cut && cut()) {
        // A completion that comes later finds nothing pending and is ignored.
        pending = false;
        return Outcome::Cut;
      }
    // Still pending here means that the handle closed under the call. A refusal wins even over a
    // call that completed.
    if (pending || refused) {
      pending = false;
      return failed(ERROR_WINHTTP_OPERATION_CANCELLED);
    }
    return ended_with == 0 ? Outcome::Done : failed(ended_with);
  }
  Outcome failed(DWORD code) {
    error = code;
    return Outcome::Failed;
  }
};

namespace {

// The context is a raw pointer; `State::self` keeps it valid until the closing notice, after which
// `s` may be gone.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* s = reinterpret_cast<AsyncRequest::State*>(context);
  if (!s) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER: return s->connecting(info, length);
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: return s->ended(0, 0);
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: return s->ended(0, *static_cast<const DWORD*>(info));
    // For a finished read the byte count is in `length`, while for available data it is in what
    // `info` points to.
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: return s->ended(0, length);
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      return s->ended(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: return s->closing();
    default: return;
  }
}

}  // namespace

std::expected<AsyncRequest, AsyncRequest::OpenFailure> AsyncRequest::open(const Target& target, Approve approve) {
  auto state = std::make_shared<State>();
  state->approve = std::move(approve);
  AsyncRequest owner(state);  // closes what was opened when this fails
  // Takes the error code at once, before the cleanup in `owner` can change it. `of_request` is
  // true for the two calls that are given the target's host, port, verb and path.
  const auto failure = [](bool of_request) { return std::unexpected(OpenFailure{GetLastError(), of_request}); };
  state->session = WinHttpOpen(L"velistra", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!state->session) return failure(false);
  // Set on the session before the other handles are made, which inherit these limits.
  WinHttpSetTimeouts(state->session, target.resolve_ms, target.connect_ms, target.send_ms, target.receive_ms);
  state->connection = WinHttpConnect(state->session, target.host.c_str(), target.port, 0);
  if (!state->connection) return failure(true);
  HINTERNET request =
      WinHttpOpenRequest(state->connection, target.verb.c_str(), target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request) return failure(true);
  state->request = request;
  // Redirects are checked and followed by the caller.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) return failure(false);
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state.get());
  if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return failure(false);
  // A deliberate cycle, made before the callback is registered so that no notice can find the
  // State gone; `closing` breaks it.
  state->self = state;
  if (WinHttpSetStatusCallback(request, on_status,
                               WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                   WINHTTP_CALLBACK_FLAG_HANDLES,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    const auto f = failure(false);
    // Without a callback no closing notice would break the cycle, so it is undone here.
    state->self.reset();
    return f;
  }
  return owner;
}

AsyncRequest::Outcome AsyncRequest::send(std::wstring headers, std::string body, const Cut& cut) {
  State* s = state_.get();
  // Kept in the State because WinHTTP may still read them after this method has returned on a cut.
  s->headers = std::move(headers);
  s->body = std::move(body);
  return s->call(
      [s](HINTERNET h) {
        // Passed as both the length of the data and the total length, so the whole body goes with
        // this call.
        const DWORD size = static_cast<DWORD>(s->body.size());
        // The context again: what the send is given is what its callbacks get.
        return WinHttpSendRequest(h, s->headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : s->headers.c_str(),
                                  s->headers.empty() ? 0 : static_cast<DWORD>(-1L),
                                  size ? s->body.data() : WINHTTP_NO_REQUEST_DATA, size, size,
                                  reinterpret_cast<DWORD_PTR>(s));
      },
      cut);
}

AsyncRequest::Outcome AsyncRequest::receive(const Cut& cut) {
  return state_->call([](HINTERNET h) { return WinHttpReceiveResponse(h, nullptr); }, cut);
}

// Alternates between asking how much is there and reading it, until either step reports 0 bytes. A
// sink that returns false ends the loop too, and that counts as `Done`, not as a failure.
AsyncRequest::Outcome AsyncRequest::read_body(const Sink& sink, const Cut& cut) {
  State& s = *state_;
  for (;;) {
    if (const Outcome o = s.call([](HINTERNET h) { return WinHttpQueryDataAvailable(h, nullptr); }, cut);
        o != Outcome::Done)
      return o;
    if (s.bytes == 0) return Outcome::Done;
    // Copied out first, because the next `call` resets `bytes`. With 150000 bytes available this
    // is 65536, and the rest comes in later rounds.
    const DWORD want = std::min<DWORD>(s.bytes, static_cast<DWORD>(s.chunk.size()));
    if (const Outcome o = s.call([&](HINTERNET h) { return WinHttpReadData(h, s.chunk.data(), want, nullptr); }, cut);
        o != Outcome::Done)
      return o;
    if (s.bytes == 0) return Outcome::Done;
    if (!sink(s.chunk.data(), s.bytes)) return Outcome::Done;
  }
}

// Returns 0 when the request is already closed or has no status to give.
DWORD AsyncRequest::status() const {
  const HINTERNET h = state_->request.load();
  DWORD code = 0, size = sizeof code;
  if (!h || !WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                                 &code, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return code;
}

std::optional<std::wstring> AsyncRequest::header(DWORD query) const {
  const HINTERNET h = state_->request.load();
  if (!h) return std::nullopt;
  DWORD n = 0;
  // Asks for the size alone. For the value "text" it is 10 bytes with the terminator, so the
  // buffer gets 6 characters; the second query sets `n` to 8, without the terminator, and the
  // result is cut to 4.
  WinHttpQueryHeaders(h, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &n, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || n == 0) return std::nullopt;
  std::wstring value(n / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(h, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &n, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(n / sizeof(wchar_t));
  return value;
}

DWORD AsyncRequest::error() const { return state_->error; }

bool AsyncRequest::refused() const { return state_->refused; }

// Closing the request also wakes a `call` that still waits, through the closing notice.
void AsyncRequest::close() {
  if (state_) state_->close_handles();
}

}  // namespace velistra::os
