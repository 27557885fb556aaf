#include <windows.h>

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "app/instance_lock.h"
#include "core/diag.h"
#include "core/os/path.h"
#include "core/os/win32.h"

namespace velistra::app {

namespace {

std::wstring pipe_path(const std::wstring& name) { return L"\\\\.\\pipe\\" + name; }

// Hands `request` to the instance that serves `pipe`; any failure is silent
// (that instance may be starting or ending).
void knock(const std::wstring& pipe, std::string_view request) {
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 2 && h == INVALID_HANDLE_VALUE; ++attempt) {
    h = ::CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE && (::GetLastError() != ERROR_PIPE_BUSY || !::WaitNamedPipeW(pipe.c_str(), 500)))
      return;
  }
  if (h == INVALID_HANDLE_VALUE) return;
  // The window it shows may come to the front although this start has it.
  ULONG server = 0;
  if (::GetNamedPipeServerProcessId(h, &server)) (void)::AllowSetForegroundWindow(server);
  // The request fits the pipe's buffer; no flush, which would wait for an
  // instance that has not begun to serve yet.
  DWORD written = 0;
  (void)::WriteFile(h, request.data(), static_cast<DWORD>(request.size()), &written, nullptr);
  ::CloseHandle(h);
}

// The first (and only) instance of the pipe, for this user alone: a pipe of
// that name made by someone else first makes this fail.
HANDLE serve_at(const std::wstring& pipe) {
  os::OwnerOnly owner(FILE_ALL_ACCESS);
  if (!owner.attributes()) return nullptr;
  HANDLE h = ::CreateNamedPipeW(
      pipe.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64, 0, owner.attributes());
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

}  // namespace

std::wstring instance_name(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::wstring text = std::filesystem::absolute(data_dir, ec).lexically_normal().wstring();
  if (ec) text = data_dir.lexically_normal().wstring();
  while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  // FNV-1a over the UTF-16 units.
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : text) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  return os::widen(fmt::format("velistra-{:016x}", hash));
}

std::optional<InstanceLock> InstanceLock::acquire(const storage::DataFolder& data) {
  InstanceLock lock;
  const auto dir = lock_folder(data);
  if (!dir) return lock;
  const std::wstring name = instance_name(*dir);
  os::OwnerOnly owner(MUTEX_ALL_ACCESS);
  HANDLE mutex = ::CreateMutexW(owner.attributes(), FALSE, (L"Local\\" + name).c_str());
  const DWORD err = ::GetLastError();
  if (mutex == nullptr && err != ERROR_ACCESS_DENIED) {
    diag(fmt::format("[instance] {}: {}: 多重起動の確認をせずに続行します", os::narrow(name), win32_error_text(err)));
    return lock;
  }
  // There already: another start holds it (one of another user is refused too).
  if (mutex == nullptr || err == ERROR_ALREADY_EXISTS) {
    if (mutex) ::CloseHandle(mutex);
    knock(pipe_path(name), kShowRequest);
    diag(fmt::format("velistra は既に起動しています（データフォルダ: {}）", os::path_to_utf8(*dir)));
    return std::nullopt;
  }
  lock.mutex_ = mutex;
  lock.pipe_ = serve_at(pipe_path(name));
  return lock;
}

bool quit_running_instance(const storage::DataFolder& data, std::chrono::milliseconds deadline) {
  const auto& dir = data.root();
  if (!dir) return true;
  const std::wstring name = instance_name(*dir);
  const std::wstring mutex_name = L"Local\\" + name;
  const auto until = std::chrono::steady_clock::now() + deadline;
  auto next_knock = std::chrono::steady_clock::now();
  for (;;) {
    // Made here, the mutex was free: closing it again leaves it so.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    const DWORD err = ::GetLastError();
    if (mutex) ::CloseHandle(mutex);
    if (mutex && err != ERROR_ALREADY_EXISTS) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    // Again now and then: an instance that is still starting serves no pipe yet.
    if (now >= next_knock) {
      knock(pipe_path(name), kQuitRequest);
      next_knock = now + std::chrono::seconds(1);
    }
    ::Sleep(50);
  }
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr)), pipe_(std::exchange(other.pipe_, nullptr)) {}

InstanceLock::~InstanceLock() {
  if (pipe_) ::CloseHandle(pipe_);
  if (mutex_) ::CloseHandle(mutex_);
}

}  // namespace velistra::app
