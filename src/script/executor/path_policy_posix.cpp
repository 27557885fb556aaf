/*
 * Turns a script's path into an allowed root and a link-free remainder, then opens that pair
 * without following links and reads or writes through the descriptor. resolve_allowed_path has to
 * come first: open_beneath and the two file functions take its AllowedPath and do not consult the
 * policy again. Resolving describes the names at one moment, while the open refuses a link put
 * there since, so neither step replaces the other. File type and size are taken from the open
 * descriptor, not from the name.
 */
#include "script/executor/path_policy.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/os/path.h"

namespace velistra::script {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  // Unset, empty and relative values all count as absent, since a relative root would depend on
  // the working folder.
  if (!v || !*v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// Resolves every link of an absolute, ".."-free path, following dangling
// links to where they point, so that a later create cannot land elsewhere.
std::optional<fs::path> resolve_links(const fs::path& absolute) {
  // A stack with the next component at the back. A link's target is pushed on top and so walked
  // before what is left: if /a/b links to c/d, /a/b/e becomes /a/c/d/e.
  std::vector<std::string> pending;
  for (const auto& part : absolute.relative_path()) pending.push_back(part.string());
  std::reverse(pending.begin(), pending.end());
  fs::path current = "/";
  int links = 0;
  bool missing = false;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Such a part comes from a link's target. The parent of "/" is "/" itself, so extra ones
      // cannot climb higher.
      current = current.parent_path();
      continue;
    }
    fs::path next = current / part;
    if (!missing) {
      struct stat st {};
      if (lstat(next.c_str(), &st) != 0) {
        missing = true;  // nothing below a missing entry can be a link
      } else if (S_ISLNK(st.st_mode)) {
        // Counted over the whole path, so a link that points to itself ends at the 41st step
        // instead of looping forever.
        if (++links > 40) return std::nullopt;
        std::error_code ec;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec) return std::nullopt;
        std::vector<std::string> parts;
        for (const auto& p : target.relative_path()) parts.push_back(p.string());
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
        // A relative target continues from the folder that holds the link, which current still is.
        if (target.is_absolute()) current = "/";
        continue;
      }
    }
    current = std::move(next);
  }
  return current;
}

// Compares whole components: /srv/data2 is not inside /srv/data, though a string prefix test would
// say so. The root itself counts as inside.
bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

PathPolicy default_path_policy() {
  PathPolicy policy;
  std::error_code ec;
  // Left empty on failure, which makes resolve_allowed_path refuse relative paths.
  policy.working_dir = fs::current_path(ec);
  if (auto home = env_path("HOME")) {
    policy.allowed_roots.push_back(*home);
    policy.allowed_roots.push_back(env_path("XDG_CONFIG_HOME").value_or(*home / ".config"));
    policy.allowed_roots.push_back(env_path("XDG_DATA_HOME").value_or(*home / ".local" / "share"));
  } else {
    if (auto c = env_path("XDG_CONFIG_HOME")) policy.allowed_roots.push_back(*c);
    if (auto d = env_path("XDG_DATA_HOME")) policy.allowed_roots.push_back(*d);
  }
  // denied_roots is still empty here; whoever needs own_data refusals must fill it in.
  return policy;
}

std::expected<AllowedPath, PathRefusal> resolve_allowed_path(std::string_view path, const PathPolicy& policy) {
  if (os::holds_nul(path)) return std::unexpected(PathRefusal::nul);
  // Must look at the text as given: lexically_normal below would fold "a/../b" into "b" and hide
  // the component.
  if (has_dotdot_component(path)) return std::unexpected(PathRefusal::outside);
  const bool absolute = !path.empty() && path[0] == '/';
  if (!absolute && policy.working_dir.empty()) return std::unexpected(PathRefusal::outside);
  const fs::path full = absolute ? fs::path(std::string(path)) : policy.working_dir / std::string(path);
  const auto resolved = resolve_links(full.lexically_normal());
  if (!resolved) return std::unexpected(PathRefusal::outside);
  // Comes before the allowed roots because that loop returns at its first match.
  for (const fs::path& root : policy.denied_roots) {
    const auto real_root = root.is_absolute() ? resolve_links(root.lexically_normal()) : std::nullopt;
    if (real_root && inside(*resolved, *real_root)) return std::unexpected(PathRefusal::own_data);
  }
  for (const fs::path& root : policy.allowed_roots) {
    if (root.empty() || !root.is_absolute()) continue;
    // The root needs the same resolving as the path: if /home links to /data/home, the path now
    // starts with /data/home and would not match the root as written.
    const auto real_root = resolve_links(root.lexically_normal());
    if (!real_root || !inside(*resolved, *real_root)) continue;
    fs::path relative = resolved->lexically_relative(*real_root);
    if (relative == ".") relative.clear();
    return AllowedPath{*real_root, std::move(relative)};
  }
  return std::unexpected(PathRefusal::outside);
}

namespace {

// openat2 by its number: the C library of this system has no wrapper.
int openat2_no_links(int dir, const char* path, int flags, unsigned mode, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC;
  // openat2 answers EINVAL to a mode without O_CREAT, and openat2_missing would take that for a
  // lack of support.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = resolve | RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

// Errors that can mean the call is absent, filtered or not understood by the kernel. Others, such
// as ELOOP for a link, are real refusals and do not lead to the walk.
bool openat2_missing(int err) { return err == ENOSYS || err == EPERM || err == EINVAL || err == E2BIG; }

// Owns one descriptor and closes it on destruction; -1 means none. Copying is barred because two
// owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace

int open_by_walk(const fs::path& full, int flags, unsigned mode) {
  Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return -1;
  std::vector<std::string> parts;
  for (const auto& p : full.relative_path()) parts.push_back(p.string());
  if (parts.empty()) {
    errno = EISDIR;
    return -1;
  }
  // Stops before the last component, which is opened with the caller's flags: for /a/b/c the loop
  // covers a and b.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    dir.reset(next);
    struct stat st {};
    // O_PATH with O_NOFOLLOW would give the link itself.
    if (::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
  }
  return ::openat(dir.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int open_beneath(const AllowedPath& path, int flags, unsigned mode) {
  if (path.relative.empty()) {
    errno = EISDIR;
    return -1;
  }
  // Opened without RESOLVE_BENEATH, which rejects absolute paths; the second open uses it, with
  // this descriptor as the base that cannot be left.
  Fd root(openat2_no_links(AT_FDCWD, path.root.c_str(), O_PATH | O_DIRECTORY, 0, 0));
  if (root.get() < 0) {
    if (openat2_missing(errno)) return open_by_walk(path.full(), flags, mode);
    return -1;
  }
  const int fd = openat2_no_links(root.get(), path.relative.c_str(), flags, mode, RESOLVE_BENEATH);
  if (fd < 0 && openat2_missing(errno)) return open_by_walk(path.full(), flags, mode);
  return fd;
}

ReadOutcome read_allowed_file(const AllowedPath& path, const std::atomic<bool>& stop, std::size_t limit,
                              std::string& data) {
  const int fd = open_beneath(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return ReadOutcome::failed;
  const Fd closer(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ReadOutcome::failed;
  // A file of exactly limit bytes passes. The loop counts data.size() against the same limit, so
  // data has to arrive empty; after any outcome but ok it may hold part of the file.
  if (static_cast<std::uint64_t>(st.st_size) > limit) return ReadOutcome::too_large;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    if (stop) return ReadOutcome::stopped;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadOutcome::failed;
    if (n == 0) return ReadOutcome::ok;
    // A file that grows while it is read is held to the same limit.
    if (data.size() + static_cast<std::size_t>(n) > limit) return ReadOutcome::too_large;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

// The open does not block on a FIFO and truncates nothing.
bool write_allowed_file(const AllowedPath& path, std::string_view data) {
  const int fd = open_beneath(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked: if 4 of 10 go out, done is 4 and the next call sends
    // the other 6.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result decides the outcome.
  return ::close(fd) == 0;
}

}  // namespace velistra::script
