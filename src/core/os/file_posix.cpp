/*
 * Carries out the file operations with POSIX calls and reports errno as text. Where cleanup
 * follows a failure, errno is saved first because close or unlink may change it. For a durable
 * replacement, the new file is written with sync, then renamed over the target, then its folder is
 * synced; renaming before the data is on the device could leave the new name with incomplete
 * content after a crash.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/os/file.h"

namespace velistra::os {

Status write_file(const std::filesystem::path& path, std::string_view bytes, Access access, bool sync) {
  // The process umask still narrows 0666, for example to 0644 under umask 022.
  const mode_t mode = access == Access::owner_only ? 0600 : 0666;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error_text(errno));
  int err = 0;
  std::size_t done = 0;
  // write may take only part of the bytes, so each round resumes at `done`; an interrupted call
  // leaves err at 0 and is repeated. Empty input skips the loop and leaves an empty file.
  while (err == 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err == 0 && sync && ::fsync(fd) != 0) err = errno;
  // close can report a delayed write error, but an earlier error takes precedence.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    (void)::unlink(path.c_str());
    return fail(os_error_text(err));
  }
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to, ReplaceAccess) {
  // A rename always keeps the new file's mode.
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

void sync_dir(const std::filesystem::path& dir) {
  // The parent path of a bare file name is empty and means the current folder.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NONBLOCK: a FIFO opens at once (and is then refused) instead of
  // waiting for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  // Checking the open descriptor rather than the path ensures that the file examined is the one
  // read, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(os_error_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(std::string(kNotRegularFileText));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return fail(file_too_large_text(max_bytes));
  }
  std::string out;
  // The size check above bounds this reservation by max_bytes.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    if (n == 0) break;
    // A file that grows while it is read stays held to the cap.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return fail(file_too_large_text(max_bytes));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<bool> exists(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  // ENOTDIR means that a part of the path is a file. stat follows links, so a dangling link also
  // counts as missing.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return fail(os_error_text(errno));
}

Result<std::uint64_t> file_size(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Status make_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  const int err = errno;
  // Made by someone else meanwhile is fine; a file in its place is not.
  std::error_code ec;
  // err was copied before this test, which may change errno. A link to a folder is accepted too.
  if (err != EEXIST || !std::filesystem::is_directory(dir, ec)) return fail(os_error_text(err));
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

void restrict_to_owner(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at a link itself, so its target is not changed through it.
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
  // Masking only removes bits: 0644 becomes 0600 and 0755 becomes 0700.
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) (void)::chmod(path.c_str(), st.st_mode & 0700);
}

Result<bool> is_owner_only(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  // 0600 leaves 0 and passes; 0640 leaves 040 and does not. Unlike restrict_to_owner, this judges
  // a link by its target.
  return (st.st_mode & 077) == 0;
}

void walk_dir(const std::filesystem::path& dir, int max_depth, const std::function<void(const WalkEntry&)>& visit) {
  // The iterator enters no symlinked folder unless told to.
  std::error_code ec;
  // An error ends the walk quietly, so a missing folder yields no visits.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The folder's own entries have depth 0, so a max_depth of 0 cancels every descent. This must
    // happen before the increment, which would otherwise enter the folder.
    if (it.depth() >= max_depth) it.disable_recursion_pending();
    std::error_code type_ec;
    // The link's own status is used, so a link to a folder arrives with is_link true and is_dir
    // false.
    const auto status = it->symlink_status(type_ec);
    visit({it->path(), std::filesystem::is_directory(status), std::filesystem::is_symlink(status)});
  }
}

}  // namespace velistra::os
