#include "app/process_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/diag.h"
#include "core/ending.h"

namespace velistra::app {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the signal pipe; a signal handler can reach nothing else.
std::atomic<int> signal_pipe{-1};

extern "C" void on_stop_signal(int signo) {
  request_program_end();
  const int saved = errno;
  const int fd = signal_pipe.load();
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signo);
    [[maybe_unused]] ssize_t n = ::write(fd, &number, 1);
  }
  errno = saved;
}

std::string_view signal_name(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
  }
}

// The cause of a request_stop, read by the watch's thread (number 0).
std::mutex requested_mutex;
std::string requested_reason;

std::string stop_cause(int signo) {
  if (signo == 0) {
    std::lock_guard lock(requested_mutex);
    return requested_reason;
  }
  return std::string(signal_name(signo));
}

}  // namespace

void request_stop(std::string_view reason) {
  const int fd = signal_pipe.load();
  if (fd < 0) return;
  {
    std::lock_guard lock(requested_mutex);
    requested_reason = reason;
  }
  request_program_end();
  const unsigned char none = 0;
  [[maybe_unused]] ssize_t n = ::write(fd, &none, 1);
}

ProcessWatch::ProcessWatch(shell::Shell& shell, const InstanceLock& instance)
    : shell_(shell), listen_fd_(instance.listen_fd()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  signal_read_fd_ = fds[0];
  signal_write_fd_ = fds[1];
  signal_pipe = signal_write_fd_;
  // A handler, not a blocked mask: children (dialogs, web processes) would
  // inherit a mask, while a handler falls back to the default at exec.
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &action, &previous_[i]);
  thread_ = std::thread([this] { watch(); });
}

ProcessWatch::~ProcessWatch() {
  if (!thread_.joinable()) return;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
  signal_pipe = -1;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(wake_fd_);
  ::close(signal_read_fd_);
  ::close(signal_write_fd_);
}

void ProcessWatch::watch() {
  bool stopping = false;
  for (;;) {
    pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {signal_read_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    // After a stop signal the exit is repeated: a shell may drop one that
    // came before its loop started.
    const int ready = ::poll(fds, listen_fd_ >= 0 ? 3 : 2, stopping ? 100 : -1);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      unsigned char signo = 0;
      while (::read(signal_read_fd_, &signo, 1) == 1) {
        if (stopping) continue;
        diag(fmt::format("[app] {} を受け取りました。実行中の処理を止めて終了します", stop_cause(signo)));
        stopping = true;
      }
    }
    if (stopping) shell_.exit(0);
    if (listen_fd_ >= 0 && (fds[2].revents & POLLIN)) serve_request();
  }
}

// One request of a later start: from this user only, "show" and nothing else.
void ProcessWatch::serve_request() {
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  ucred peer{};
  socklen_t len = sizeof peer;
  char buf[16] = {};
  ssize_t got = 0;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) == 1) got = ::read(fd, buf, sizeof buf);
  }
  ::close(fd);
  if (got != static_cast<ssize_t>(kShowRequest.size()) || std::string_view(buf, got) != kShowRequest) return;
  shell::Shell& shell = shell_;
  shell.post([&shell] {
    if (auto main = shell.window("main")) (void)main->present();
  });
}

}  // namespace velistra::app
