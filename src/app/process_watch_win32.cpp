#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "app/process_watch.h"
#include "app/run.h"
#include "core/diag.h"
#include "core/ending.h"

namespace velistra::app {

namespace {

// What the console handler and request_stop reach: the living watch's stop
// event, and an event set once the watch is gone (the program has wound down).
std::atomic<HANDLE> stop_event{nullptr};
std::mutex cause_mutex;
std::string stop_cause;
HANDLE wound_down = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

void note_stop(std::string_view cause) {
  {
    std::lock_guard lock(cause_mutex);
    if (stop_cause.empty()) stop_cause = cause;
  }
  request_program_end();
  if (HANDLE event = stop_event.load()) ::SetEvent(event);
}

std::string_view event_name(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT: return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT: return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT: return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT: return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT: return "CTRL_SHUTDOWN_EVENT";
    default: return "console event";
  }
}

// Runs on a thread of the system's. After close, logoff and shutdown the
// process ends as soon as this returns, so it waits (within the system's
// grace time) until the program has stopped its runs and let go of the keys.
BOOL WINAPI on_console_event(DWORD type) {
  if (!stop_event.load()) return FALSE;
  note_stop(event_name(type));
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
    ::WaitForSingleObject(wound_down, 4500);
  return TRUE;
}

}  // namespace

void request_stop(std::string_view reason) {
  if (stop_event.load()) note_stop(reason);
}

ProcessWatch::ProcessWatch(shell::Shell& shell, const InstanceLock& instance) : shell_(shell), pipe_(instance.pipe()) {
  wake_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  connected_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!wake_ || !stop_ || !connected_) return;
  {
    std::lock_guard lock(cause_mutex);
    stop_cause.clear();
  }
  ::ResetEvent(wound_down);
  stop_event = stop_;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
  thread_ = std::thread([this] { watch(); });
}

ProcessWatch::~ProcessWatch() {
  if (thread_.joinable()) {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    stop_event = nullptr;
    ::SetEvent(wake_);
    thread_.join();
  }
  for (HANDLE h : {wake_, stop_, connected_})
    if (h) ::CloseHandle(h);
  ::SetEvent(wound_down);
}

void ProcessWatch::watch() {
  bool stopping = false;
  OVERLAPPED connect{};
  connect.hEvent = connected_;
  bool listening = false;
  for (;;) {
    if (pipe_ && !listening) {
      ::ResetEvent(connected_);
      connect = OVERLAPPED{};
      connect.hEvent = connected_;
      if (::ConnectNamedPipe(pipe_, &connect)) {
        ::SetEvent(connected_);
      } else if (const DWORD err = ::GetLastError(); err == ERROR_PIPE_CONNECTED || err == ERROR_NO_DATA) {
        // A start that knocked before we listened: connected, or already gone
        // with its request left in the pipe.
        ::SetEvent(connected_);
      } else if (err != ERROR_IO_PENDING) {
        pipe_ = nullptr;  // a broken pipe serves nobody; stop signals still work
      }
      listening = pipe_ != nullptr;
    }
    HANDLE events[3] = {wake_, stop_, connected_};
    // After a stop the exit is repeated: a shell may drop one that came
    // before its loop started.
    const DWORD ready = ::WaitForMultipleObjects(listening ? 3 : 2, events, FALSE, stopping ? 100 : INFINITE);
    if (ready == WAIT_OBJECT_0 || ready == WAIT_FAILED) break;
    if (ready == WAIT_OBJECT_0 + 1 && !stopping) {
      std::string cause;
      {
        std::lock_guard lock(cause_mutex);
        cause = stop_cause;
      }
      diag(fmt::format("[app] {} を受け取りました。実行中の処理を止めて終了します", cause));
      stopping = true;
    }
    if (stopping) shell_.exit(0);
    if (listening && ready == WAIT_OBJECT_0 + 2) {
      listening = false;
      serve_request();
    }
  }
  if (listening) {
    ::CancelIo(pipe_);
    DWORD ignored = 0;
    (void)::GetOverlappedResult(pipe_, &connect, &ignored, TRUE);
  }
}

// One request (only this user can open the pipe): a later start's "show",
// which opens the main window again where it was closed, or an uninstall's
// "quit", which ends the program as its icon's "Quit" does.
void ProcessWatch::serve_request() {
  char buf[16] = {};
  DWORD got = 0;
  OVERLAPPED read{};
  read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (read.hEvent) {
    if (!::ReadFile(pipe_, buf, sizeof buf, nullptr, &read) && ::GetLastError() != ERROR_IO_PENDING) {
      got = 0;
    } else if (::WaitForSingleObject(read.hEvent, 200) != WAIT_OBJECT_0) {
      ::CancelIo(pipe_);
      (void)::GetOverlappedResult(pipe_, &read, &got, TRUE);
      got = 0;
    } else if (!::GetOverlappedResult(pipe_, &read, &got, FALSE)) {
      got = 0;
    }
    ::CloseHandle(read.hEvent);
  }
  ::DisconnectNamedPipe(pipe_);
  const std::string_view request(buf, got);
  if (request == kQuitRequest) return note_stop("終了の依頼");
  if (request != kShowRequest) return;
  shell::Shell& shell = shell_;
  shell.post([&shell] {
    if (auto main = shell.window("main")) {
      if (main->present()) return;
    }
    for (const auto& config : default_window_setup().windows) {
      if (config.label != "main") continue;
      if (auto opened = shell.create_window(config); !opened)
        diag(fmt::format("[shell] the main window did not open: {}", opened.error().message));
    }
  });
}

}  // namespace velistra::app
