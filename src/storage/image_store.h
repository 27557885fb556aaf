#pragma once
// Template images: "images/<name>.png", written directly.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/change_notices.h"

namespace velistra::storage {

// Turns a failed read into "画像 '{}' が見つかりません".
Result<std::string> image_not_found_error(Result<std::string> read, std::string_view name);

struct TemplateImage {
  std::string name;      // file name without ".png"
  std::string filename;  // "<name>.png"
  friend bool operator==(const TemplateImage&, const TemplateImage&) = default;
};

class ImageStore {
 public:
  // The folder `dir`; a failure there (no data folder) is what every call answers.
  // Each save or removal that succeeds is told to `notices`, when given.
  explicit ImageStore(Result<std::filesystem::path> dir, const ChangeNotices* notices = nullptr)
      : dir_(std::move(dir)), notices_(notices) {}

  const Result<std::filesystem::path>& dir() const { return dir_; }
  // "images/<name>.png" after the check of the name.
  Result<std::filesystem::path> path_of(std::string_view name) const;
  // The bytes of the template's PNG file, not validated;
  // "画像 '{}' が見つかりません" for any failure to read it.
  Result<std::string> read(std::string_view name) const;
  // The "*.png" files of the folder (exact lower-case extension), sorted by
  // name; no folder gives none.
  Result<std::vector<TemplateImage>> list() const;
  // Creates the folder and writes the file directly.
  Status save(std::string_view name, std::string_view png_bytes) const;
  // Removes the template's file; none there is no error. A folder of that
  // name is not a template: "画像の削除に失敗しました".
  Status remove(std::string_view name) const;

 private:
  Result<std::filesystem::path> dir_;
  const ChangeNotices* notices_;
};

}  // namespace velistra::storage
