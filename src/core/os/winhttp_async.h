#pragma once
// One request on asynchronous WinHTTP handles, driven by its caller's
// thread: the caller starts each step and waits, in slices of 10 ms, for
// the status callback to report its end, so a stop, the program's end or a
// deadline cuts any wait short (a blocking WinHTTP call is not woken by
// closing its handle, under Wine). Only Windows sources include this.
//
// The callback only records what it is told. Two calls are never
// outstanding at once and none starts from inside a callback. The callback
// holds the request's state until WinHTTP reports the handle closed, so a
// caller that gave up may go while WinHTTP still finishes a read.
#include <windows.h>
#include <winhttp.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velistra::os {

class AsyncRequest {
 public:
  struct Target {
    std::wstring host;  // a name or an address, as WinHttpConnect takes it
    INTERNET_PORT port = 0;
    std::wstring verb = L"GET";
    std::wstring path;  // with the query
    bool secure = true;
    // WinHTTP's own, in milliseconds.
    int resolve_ms = 0, connect_ms = 0, send_ms = 0, receive_ms = 0;
  };
  struct OpenFailure {
    DWORD code = 0;
    bool of_request = false;  // the connection or request was refused, not the client
  };
  // Asked about each address WinHTTP connects to (brackets taken off); a
  // false closes the request, which cancels it before it is sent on Windows.
  using Approve = std::function<bool(std::wstring_view address)>;
  // Asked between the slices of a wait, under the request's lock; a true
  // gives the wait up.
  using Cut = std::function<bool()>;
  // A piece of the body; a false ends the reading early.
  using Sink = std::function<bool(const char* data, DWORD size)>;

  enum class Outcome { Done, Failed, Cut };

  // The session, connection and request, with no proxy, no automatic
  // redirect and no cookies.
  static std::expected<AsyncRequest, OpenFailure> open(const Target& target, Approve approve = {});

  AsyncRequest(AsyncRequest&&) noexcept = default;
  AsyncRequest& operator=(AsyncRequest&&) noexcept = delete;
  ~AsyncRequest() { close(); }

  // Kept until WinHTTP lets go of them, also when the wait is cut short.
  Outcome send(std::wstring headers, std::string body, const Cut& cut);
  Outcome receive(const Cut& cut);
  // The body, each read asking for no more than is there: a read of more
  // may wait for the rest on the calling thread (Wine's does), where
  // nothing could cut it short. Done at its end or when `sink` says so.
  Outcome read_body(const Sink& sink, const Cut& cut);

  // After receive: the status code (0 when missing) and a header's value.
  DWORD status() const;
  std::optional<std::wstring> header(DWORD query) const;

  // A Failed step's WinHTTP error; ERROR_WINHTTP_OPERATION_CANCELLED once
  // the request was closed or refused.
  DWORD error() const;
  // The connection went to an address that `approve` refused.
  bool refused() const;

  // Closes the handles, which cancels what WinHTTP still does.
  void close();

  struct State;  // the status callback's, kept in the source

 private:
  explicit AsyncRequest(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace velistra::os
