#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/diag.h"
#include "core/os/path.h"

namespace velistra::app {

namespace {

// The socket's address, or nothing when the path does not fit one.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Asks the instance that listens on `path` to show its main window; any
// failure is silent (that instance may be starting or ending).
void knock(const std::filesystem::path& path) {
  const auto addr = socket_address(path);
  if (!addr) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) [[maybe_unused]]
    ssize_t n = ::send(fd, kShowRequest.data(), kShowRequest.size(), MSG_NOSIGNAL);
  ::close(fd);
}

int listen_at(const std::filesystem::path& path) {
  const auto addr = socket_address(path);
  if (!addr) return -1;
  // Whoever held the lock before us has gone; its socket file is stale.
  (void)::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<InstanceLock> InstanceLock::acquire(const storage::DataFolder& data) {
  InstanceLock lock;
  const auto dir = lock_folder(data);
  if (!dir) return lock;
  const auto lock_path = *dir / "velistra.lock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    diag(fmt::format("[instance] {}: {}: 多重起動の確認をせずに続行します", os::path_to_utf8(lock_path),
                     os_error_text(errno)));
    return lock;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) {
      diag(fmt::format("[instance] {}: {}: 多重起動の確認をせずに続行します", os::path_to_utf8(lock_path),
                       os_error_text(err)));
      return lock;
    }
    knock(*dir / "velistra.sock");
    diag(fmt::format("velistra は既に起動しています（データフォルダ: {}）", os::path_to_utf8(*dir)));
    return std::nullopt;
  }
  lock.lock_fd_ = fd;
  lock.socket_path_ = *dir / "velistra.sock";
  lock.listen_fd_ = listen_at(lock.socket_path_);
  return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

InstanceLock::~InstanceLock() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    (void)::unlink(socket_path_.c_str());  // still ours: the lock is held until below
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace velistra::app
