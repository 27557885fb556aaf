#pragma once
// A clean end on SIGINT, SIGTERM and SIGHUP (on Windows the console's
// Ctrl+C, Ctrl+Break, close, logoff and shutdown events), and the "show"
// requests of later starts, watched once the shell exists.
#ifndef _WIN32
#include <signal.h>
#endif

#include <string_view>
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
#ifdef _WIN32
  void* pipe_;
  void* wake_ = nullptr;  // manual-reset events (HANDLEs)
  void* stop_ = nullptr;
  void* connected_ = nullptr;
#else
  int listen_fd_;
  int wake_fd_ = -1;
  int signal_read_fd_ = -1;
  int signal_write_fd_ = -1;
  struct sigaction previous_[3] = {};
#endif
  std::thread thread_;
};

// Asks the living ProcessWatch for the same clean end as a stop signal, from
// any thread (the notification-area window's end-session messages and its
// "Quit" item): `reason` names the cause in the diagnostic line. The shell's
// loop must go on running for the end to come. Without a watch it does nothing.
void request_stop(std::string_view reason);

}  // namespace velistra::app
