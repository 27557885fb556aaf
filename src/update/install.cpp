/*
 * Swaps an executable for new contents by way of a temporary file in the target's own directory,
 * so whoever opens the target gets either the old file or the complete new one. In the install,
 * the first step that fails sets `step` and `code`; a set `step` skips the later ones and leads to
 * a single cleanup that unlinks the temporary file. The sweep for leftovers works against the same
 * naming pattern and file lock: a matching file whose lock can be taken has no writer any more.
 */
#include "update/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/ending.h"

namespace velistra::update {

namespace {

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write may accept just part of the data; the loop goes on with what remains.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

Status install_executable(const std::filesystem::path& target, std::string_view contents) {
  const auto failed = [&](std::string_view step, int code) {
    return fail(
        fmt::format("the update could not be installed: {} {}: {}", step, target.string(), os_error_text(code)));
  };
  mode_t mode = 0755;
  struct stat old {};
  // Only the rwx bits carry over, so 04755 becomes 0755. If stat fails, 0755 stands.
  if (::stat(target.c_str(), &old) == 0) mode = old.st_mode & 0777;

  // A rename cannot cross filesystems, hence the same directory: /opt/app gives
  // /opt/.app.update-XXXXXX, and mkostemp fills in the X's in place.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failed("writing beside", errno);
  // Held while the file is written, so remove_stale_updates leaves it alone.
  (void)::flock(fd, LOCK_EX);
  int code = 0;
  const char* step = nullptr;
  // mkostemp creates the file with mode 0600, so the mode must be set explicitly; fchmod ignores
  // the umask. The sync comes before the rename so that the new name does not reach the disk ahead
  // of its contents.
  if ((code = write_all(fd, contents)) != 0) {
    step = "writing beside";
  } else if (::fchmod(fd, mode) != 0) {
    code = errno;
    step = "setting the permissions beside";
  } else if (::fsync(fd) != 0) {
    code = errno;
    step = "syncing the new file beside";
  }
  // The descriptor is closed even after a failure, but an earlier error keeps its place in the
  // message.
  if (::close(fd) != 0 && !step) {
    code = errno;
    step = "writing beside";
  }
  if (!step && program_ending()) {
    code = ECANCELED;
    step = "replacing (the program is ending)";
  }
  if (!step && ::rename(temp.c_str(), target.c_str()) != 0) {
    code = errno;
    step = "replacing";
  }
  if (step) {
    ::unlink(temp.c_str());
    return failed(step, code);
  }
  // The rename is done; a directory that cannot be synced still holds it.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

void remove_stale_updates(const std::filesystem::path& target) {
  const std::string prefix = "." + target.filename().string() + ".update-";
  std::error_code ec;
  // A directory that cannot be read ends the sweep silently.
  for (std::filesystem::directory_iterator it(target.parent_path(), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging on a FIFO of
    // that name.
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      (void)::unlink(it->path().c_str());
    ::close(fd);
  }
}

}  // namespace velistra::update
