#pragma once
// The program among other processes: one instance per data folder, and a
// clean end on SIGINT, SIGTERM and SIGHUP. The entry point takes the
// instance lock first, then watches once the shell exists.
#include <signal.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "shell/shell.h"

namespace velistra::app {

// The exit code of a start that found another instance on its data folder.
inline constexpr int kAlreadyRunningExit = 1;

// "<data folder>/velistra.lock", held (flock) for the life of the process,
// and "<data folder>/velistra.sock", on which a later start asks this
// instance to show its main window.
class InstanceLock {
 public:
  // Takes the lock of the data folder. When another process holds it, asks
  // that one to show its main window, writes "velistra は既に起動しています"
  // with the folder, and gives nothing. Without a data folder, or when the
  // lock file cannot be made, the program runs unlocked (with a line).
  static std::optional<InstanceLock> acquire();

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

  // The listening socket for "show" requests, -1 when there is none.
  int listen_fd() const { return listen_fd_; }

 private:
  InstanceLock() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

// While alive: a stop signal ends the shell's loop with code 0, so that run
// stops the runs (which let go of the keys and buttons they hold) and joins
// everything; a later start's request presents the window "main". The
// signals' handler only writes the signal's number to a pipe; a thread of
// its own reads it and does the rest. Destroy it before the shell.
class ProcessWatch {
 public:
  ProcessWatch(shell::Shell& shell, const InstanceLock& instance);
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

 private:
  void watch();
  void serve_request();

  shell::Shell& shell_;
  int listen_fd_;
  int wake_fd_ = -1;
  int signal_read_fd_ = -1;
  int signal_write_fd_ = -1;
  struct sigaction previous_[3] = {};
  std::thread thread_;
};

}  // namespace velistra::app
