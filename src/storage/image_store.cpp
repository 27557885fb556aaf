#include "storage/image_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "storage/atomic_write.h"

namespace velistra::storage {

Result<std::string> image_not_found_error(Result<std::string> read, std::string_view name) {
  if (read) return read;
  return fail("画像 '" + std::string(name) + "' が見つかりません");
}

Result<std::filesystem::path> ImageStore::path_of(std::string_view name) const {
  // Refused in this order; a control character (a NUL would cut the path
  // short) is refused as well.
  const bool bad = name.empty() || name.find('/') != std::string_view::npos ||
                   name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos ||
                   name.find("..") != std::string_view::npos;
  bool control = false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) control = true;
  }
  if (bad || control) {
    return fail("無効な画像名: '" + std::string(name) + "' （パス区切り文字や '..' は使用できません）");
  }
  if (!dir_) return dir_;
  return *dir_ / (std::string(name) + ".png");
}

Result<std::string> ImageStore::read(std::string_view name) const {
  auto path = path_of(name);
  if (!path) return std::unexpected(path.error());
  return image_not_found_error(read_file_bytes(*path), name);
}

Result<std::vector<TemplateImage>> ImageStore::list() const {
  const auto& dir = dir_;
  if (!dir) return std::unexpected(dir.error());
  auto state = file_state(*dir);
  if (!state) return std::unexpected(state.error());
  std::vector<TemplateImage> out;
  if (*state == FileState::missing) return out;
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec);
  if (ec) return fail(os_error_text(ec.value()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& p = it->path();
    if (p.extension() != ".png") continue;
    const std::string stem = p.stem().string();
    if (stem.empty() || !is_valid_utf8(stem)) continue;
    out.push_back({stem, stem + ".png"});
  }
  if (ec) return fail(os_error_text(ec.value()));
  std::stable_sort(out.begin(), out.end(),
                   [](const TemplateImage& a, const TemplateImage& b) { return a.name < b.name; });
  return out;
}

Status ImageStore::save(std::string_view name, std::string_view png_bytes) const {
  auto path = path_of(name);
  if (!path) return std::unexpected(path.error());
  if (auto ok = create_dirs(path->parent_path()); !ok) return ok;
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  std::size_t done = 0;
  while (done < png_bytes.size()) {
    const ssize_t n = ::write(fd, png_bytes.data() + done, png_bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace velistra::storage
