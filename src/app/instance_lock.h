#pragma once
// One instance per data folder. The entry point takes the instance lock
// first; a later start knocks on the lock's socket instead of running.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/data_folder.h"

namespace velistra::app {

// The exit code of a start that found another instance on its data folder.
inline constexpr int kAlreadyRunningExit = 1;

// "<data folder>/velistra.lock", held (flock) for the life of the process,
// and "<data folder>/velistra.sock", on which a later start asks this
// instance to show its main window. On Windows a named mutex
// "Local\velistra-<hash of the data folder>" and the named pipe
// "\\.\pipe\velistra-<the same hash>", both for the current user alone.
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

#ifdef _WIN32
  // The pipe's server end (a HANDLE) for "show" requests, null when there is none.
  void* pipe() const { return pipe_; }
#else
  // The listening socket for "show" requests, -1 when there is none.
  int listen_fd() const { return listen_fd_; }
#endif

 private:
  InstanceLock() = default;
#ifdef _WIN32
  void* mutex_ = nullptr;
  void* pipe_ = nullptr;
#else
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
#endif
};

// What both platforms' locks do first: the data folder, made and narrowed to
// its owner; nothing, with a line, when there is none (the program then
// runs unlocked).
std::optional<std::filesystem::path> lock_folder(const storage::DataFolder& data);

#ifdef _WIN32
// The names' common part for a data folder, "velistra-" and 16 hexadecimal
// digits; one folder spelt in another case is the same folder.
std::wstring instance_name(const std::filesystem::path& data_dir);
#endif

// What a later start sends on the socket.
inline constexpr std::string_view kShowRequest = "show\n";
// What an uninstall sends: the instance ends as its "Quit" ends it.
inline constexpr std::string_view kQuitRequest = "quit\n";

#ifdef _WIN32
// Asks the instance on `data` to end and waits until its lock is free, at
// most `deadline`. True when no instance holds the lock (any more). Makes
// no data folder.
bool quit_running_instance(const storage::DataFolder& data, std::chrono::milliseconds deadline);
#endif

}  // namespace velistra::app
