/*
 * Stores each template image as one PNG file in a flat folder and lists them by reading that
 * folder, with no index to keep in step. path_of is the gate for names: read, save and remove turn
 * a name into a path through it before they touch the disk. A save or removal that changed a file
 * is then passed to the change notices.
 */
#include "storage/image_store.h"

#include <algorithm>

#include "core/os/file.h"
#include "core/os/path.h"
#include "storage/atomic_write.h"

namespace velistra::storage {

// A successful read passes through untouched, so a caller can wrap the read itself; the cause of a
// failed one is replaced by the fixed text.
Result<std::string> image_not_found_error(Result<std::string> read, std::string_view name) {
  if (read) return read;
  return fail("画像 '" + std::string(name) + "' が見つかりません");
}

namespace {
// A file that is there but refused (a device, a FIFO, too large) says why;
// a folder of that name is no image, as a missing file is none.
Result<std::string> image_read_error(Result<std::string> read, const std::filesystem::path& path,
                                     std::string_view name) {
  if (read) return read;
  const std::string& why = read.error().message;
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec) &&
      (why == os::kNotRegularFileText || why == os::file_too_large_text(kMaxDataFileBytes))) {
    return fail("画像 '" + std::string(name) + "' を読み込めません: " + why);
  }
  return image_not_found_error(std::move(read), name);
}
}  // namespace

Result<std::filesystem::path> ImageStore::path_of(std::string_view name) const {
  // Refused in this order; a control character (a NUL would cut the path
  // short) is refused as well.
  const bool bad = name.empty() || name.find('/') != std::string_view::npos ||
                   name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos ||
                   name.find("..") != std::string_view::npos;
  bool control = false;
  for (const char c : name) {
    // The cast matters where char is signed: the byte 0xE7 of a Japanese name would be -25 there,
    // below 0x20, and the name would be refused as a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) control = true;
  }
  // The ".." test looks anywhere in the name, so "a..b" is refused too.
  if (bad || control) {
    return fail("無効な画像名: '" + std::string(name) + "' （パス区切り文字や '..' は使用できません）");
  }
  // Checked after the name, so a bad name gets its own message even when there is no data folder.
  if (!dir_) return dir_;
  // The ending is added as text because a name may hold dots: "v1.2" becomes "v1.2.png", where
  // replacing the extension would give "v1.png".
  return *dir_ / os::path_from_utf8(std::string(name) + ".png");
}

Result<std::string> ImageStore::read(std::string_view name) const {
  auto path = path_of(name);
  if (!path) return std::unexpected(path.error());
  return image_read_error(read_file_bytes(*path), *path, name);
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
  if (ec) return fail(os_error_text(ec));
  // A failed increment turns the iterator into the end one, so the loop stops and the check of ec
  // after it reports the failure instead of a shortened list.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& p = it->path();
    if (p.extension() != ".png") continue;
    const std::string stem = os::path_to_utf8(p.stem());
    // One file name that is not UTF-8 is left out without failing the whole list.
    if (stem.empty() || !is_valid_utf8(stem)) continue;
    out.push_back({stem, stem + ".png"});
  }
  if (ec) return fail(os_error_text(ec));
  std::stable_sort(out.begin(), out.end(),
                   [](const TemplateImage& a, const TemplateImage& b) { return a.name < b.name; });
  return out;
}

Status ImageStore::save(std::string_view name, std::string_view png_bytes) const {
  auto path = path_of(name);
  if (!path) return std::unexpected(path.error());
  if (auto ok = create_dirs(path->parent_path()); !ok) return ok;
  auto written = os::write_file(*path, png_bytes, os::Access::owner_only, false);
  if (written) note_change(notices_, StoreKind::images);
  return written;
}

Status ImageStore::remove(std::string_view name) const {
  auto path = path_of(name);
  if (!path) return std::unexpected(path.error());
  if (auto there = os::exists(*path); !there || !*there) return {};
  if (!os::remove_file(*path)) return fail("画像の削除に失敗しました");
  // Reached only after a file was removed; a name without a file has returned above, with no
  // notice.
  note_change(notices_, StoreKind::images);
  return {};
}

}  // namespace velistra::storage
