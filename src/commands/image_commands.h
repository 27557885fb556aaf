#pragma once
// Template image commands: screen capture for the page, the stored templates
// (list, show, save a cropped region, delete) and the image-search threshold.
#include <cstdint>
#include <span>

#include "commands/settings_commands.h"
#include "core/error.h"
#include "commands/registry.h"
#include "core/image.h"

namespace velistra::commands {

struct CropRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The PNG bytes of the rectangle of a Base64 PNG picture, stored as 8-bit
// RGBA whatever the source's colour type; the crop is checked against the
// picture without wrap-around.
Result<std::vector<std::uint8_t>> crop_png_base64(std::string_view png_base64, const CropRect& crop);

Status register_image_commands(CommandRegistry& registry);
// An empty saver: the data folder's settings store.
Status register_image_commands(CommandRegistry& registry, SettingsSaver save);

}  // namespace velistra::commands
