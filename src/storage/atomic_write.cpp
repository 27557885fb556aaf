#include "storage/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace velistra::storage {

namespace {

std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const auto pos = out.find("{}");
  if (pos != std::string::npos) out.replace(pos, 2, value);
  return out;
}

// Writes all of `text` to `path` (created or truncated, owner-only like
// everything in the data folder) and flushes it to the device. Answers 0 or
// the errno of the failed step; a half-written file is removed at once, so a
// full disk gets its space back.
int write_and_sync(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = 0;
  std::size_t done = 0;
  while (err == 0 && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) (void)::unlink(path.c_str());
  return err;
}

void sync_dir(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  if (tmp.extension() == ".json") {
    tmp.replace_extension(".json.tmp");
  } else {
    tmp += ".tmp";
  }
  return tmp;
}

Result<std::filesystem::path> write_temp_json(const std::filesystem::path& target, std::string_view text,
                                              const AtomicWriteTexts& texts) {
  auto tmp = temp_path_for(target);
  if (const int err = write_and_sync(tmp, text); err != 0) return fail(texts.write_failed, os_error(err));
  return tmp;
}

Status commit_temp_json(const std::filesystem::path& tmp, const std::filesystem::path& target,
                        const AtomicWriteTexts& texts) {
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    if (texts.remove_temp_on_rename_failure) {
      (void)::unlink(tmp.c_str());
      return fail(fill(texts.rename_failed, os_error_text(err)));
    }
    return fail(texts.rename_failed, os_error(err));
  }
  // Make the rename itself durable; a failure here changes nothing for the caller.
  sync_dir(target.parent_path());
  return {};
}

Status atomic_write_json(const std::filesystem::path& target, std::string_view text, const AtomicWriteTexts& texts) {
  auto tmp = write_temp_json(target, text, texts);
  if (!tmp) return std::unexpected(tmp.error());
  return commit_temp_json(*tmp, target, texts);
}

Result<FileState> file_state(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return FileState::present;
  if (errno == ENOENT || errno == ENOTDIR) return FileState::missing;
  return fail(os_error_text(errno));
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string out;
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
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> read_file_utf8(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Status create_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (!dir.has_relative_path() || dir.parent_path() == dir) return fail(os_error_text(ENOENT));
  if (auto parent = create_dirs(dir.parent_path()); !parent) return parent;
  // Owner-only: the data folder holds recorded keystrokes and scripts.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    // Made by someone else meanwhile is fine; a file in its place is not.
    if (err != EEXIST || !std::filesystem::is_directory(dir, ec)) return fail(os_error_text(err));
  }
  return {};
}

void narrow_data_dir(const std::filesystem::path& dir) {
  auto narrow = [](const std::filesystem::path& p, mode_t owner_mode) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) (void)::chmod(p.c_str(), owner_mode & st.st_mode);
  };
  narrow(dir, 0700);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it.depth() >= 1) it.disable_recursion_pending();
    narrow(it->path(), 0700);
  }
}

Status keep_damaged_aside(const std::filesystem::path& path, const std::function<bool(std::string_view text)>& intact) {
  auto state = file_state(path);
  if (!state || *state == FileState::missing) return {};
  auto bytes = read_file_bytes(path);
  if (!bytes) return {};
  if (is_valid_utf8(*bytes) && intact(*bytes)) return {};
  std::filesystem::path bad = path;
  bad += ".bad";
  if (const int err = write_and_sync(bad, *bytes); err != 0) return fail(os_error_text(err));
  return {};
}

}  // namespace velistra::storage
