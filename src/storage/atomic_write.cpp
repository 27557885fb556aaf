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

// Writes all of `text` to `path` (created or truncated) and flushes it to the
// device. Answers 0 or the errno of the failed step.
int write_and_sync(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  if (::close(fd) != 0) return errno;
  return 0;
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

Status atomic_write_json(const std::filesystem::path& target, std::string_view text,
                         const AtomicWriteTexts& texts) {
  const auto tmp = temp_path_for(target);
  if (const int err = write_and_sync(tmp, text); err != 0) {
    return fail(texts.write_failed, os_error(err));
  }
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
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

Status keep_damaged_aside(const std::filesystem::path& path,
                          const std::function<bool(std::string_view text)>& intact) {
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
