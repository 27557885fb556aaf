#pragma once
// A clean end on SIGINT, SIGTERM and SIGHUP, and the "show" requests of later
// starts, watched once the shell exists.
#include <signal.h>

#include <thread>

#include "app/instance_lock.h"
#include "shell/shell.h"

namespace velistra::app {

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
