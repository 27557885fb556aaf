#pragma once
// Template images: "images/<name>.png", written directly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/paths.h"

namespace velistra::storage {

// The bytes of the template's PNG file, not validated;
// "画像 '{}' が見つかりません" for any failure to read it.
Result<std::string> read_template_image(std::string_view name);
// Turns a failed read into "画像 '{}' が見つかりません".
Result<std::string> image_not_found_error(Result<std::string> read, std::string_view name);

struct TemplateImage {
  std::string name;      // file name without ".png"
  std::string filename;  // "<name>.png"
  friend bool operator==(const TemplateImage&, const TemplateImage&) = default;
};
// The "*.png" files of the images folder (exact lower-case extension), sorted by
// name; no folder gives none.
Result<std::vector<TemplateImage>> list_template_images();
// Creates the images folder and writes the file directly.
Status save_template_image(std::string_view name, std::string_view png_bytes);

}  // namespace velistra::storage
