#pragma once
// One instance per data folder. The entry point takes the instance lock
// first; a later start knocks on the lock's socket instead of running.
#include <filesystem>
#include <optional>
#include <string_view>

#include "storage/data_folder.h"

namespace velistra::app {

// The exit code of a start that found another instance on its data folder.
inline constexpr int kAlreadyRunningExit = 1;

// "<data folder>/velistra.lock", held (flock) for the life of the process,
// and "<data folder>/velistra.sock", on which a later start asks this
// instance to show its main window.
class InstanceLock {
 public:
  // Takes the lock of `data`. When another process holds it, asks that one
  // to show its main window, writes "velistra は既に起動しています" with the
  // folder, and gives nothing. Without a data folder, or when the lock file
  // cannot be made, the program runs unlocked (with a line).
  static std::optional<InstanceLock> acquire(const storage::DataFolder& data);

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

// What a later start sends on the socket.
inline constexpr std::string_view kShowRequest = "show\n";

}  // namespace velistra::app
