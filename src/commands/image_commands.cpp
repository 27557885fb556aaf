/*
 * Answers the page's image requests, with pictures crossing as Base64 text and files kept as raw
 * bytes. A handler takes its parsed arguments, works through the image store, the screen capture
 * or the settings, and answers JSON, null or the failure of the step that stopped it. Saving a
 * region is the longest path: the page sends back a whole picture and a rectangle, the crop is cut
 * and encoded in memory, and only then is the disk touched.
 */
#include "commands/image_commands.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "commands/command_args.h"
#include "core/base64.h"
#include "core/os/file.h"
#include "core/png.h"
#include "engine/capture.h"
#include "storage/atomic_write.h"
#include "storage/data_folder.h"

namespace velistra::commands {

namespace {

// The span borrows the characters of s, so the string behind it must stay alive while the span is
// used.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Decodes the whole picture to RGBA, copies the rectangle out row by row and encodes the copy. An
// empty rectangle is not refused here; save_image_region does that before it calls.
Result<std::vector<std::uint8_t>> crop_png_base64(std::string_view png_base64, const CropRect& crop) {
  auto bytes = base64_decode(png_base64);
  if (!bytes) return std::unexpected(Error(bytes.error().message));
  auto picture = png_decode_rgba(*bytes);
  if (!picture) return std::unexpected(Error(picture.error().message));
  // Widened before adding: x = 4294967295 with width = 2 gives 4294967297 here, while a 32-bit sum
  // would be 1 and pass the range check.
  const std::uint64_t right = std::uint64_t{crop.x} + crop.width;
  const std::uint64_t bottom = std::uint64_t{crop.y} + crop.height;
  // Both edges are exclusive, so a crop may touch the border: x = 60 with width = 40 gives 100,
  // which fits a picture 100 wide.
  if (right > picture->width || bottom > picture->height) {
    return fail(fmt::format("切り抜き領域が画像の範囲外です: 画像 {}x{}, 切り抜き ({}, {}, {}, {})", picture->width,
                            picture->height, crop.x, crop.y, crop.width, crop.height));
  }
  std::vector<std::uint8_t> cut(std::size_t{crop.width} * crop.height * 4);
  const std::size_t row_bytes = std::size_t{crop.width} * 4;
  for (std::uint32_t row = 0; row < crop.height; ++row) {
    // Source rows are as wide as the picture and target rows as wide as the crop. With a picture
    // 100 wide, x = 10, y = 5 and row = 2, the copy starts at (7 * 100 + 10) * 4 = byte 2840.
    const std::size_t from = ((std::size_t{crop.y} + row) * picture->width + crop.x) * 4;
    std::copy_n(picture->rgba.begin() + static_cast<std::ptrdiff_t>(from), row_bytes,
                cut.begin() + static_cast<std::ptrdiff_t>(row * row_bytes));
  }
  auto png = png_encode_rgba(crop.width, crop.height, cut);
  if (!png) return std::unexpected(Error(png.error().message));
  return png;
}

namespace {

CommandResult capture_screen_base64(CommandCall& call) {
  auto shot = engine::capture_primary_screen(call.platform().screen);
  if (!shot) return failure(shot.error());
  // Four bytes per pixel: 1920 x 1080 needs 8294400. A shorter buffer is refused before the
  // encoder gets it.
  const std::uint64_t need = std::uint64_t{shot->width} * shot->height * 4;
  if (shot->rgba.size() < need) return fail("画像データの構築に失敗しました");
  auto png = png_encode_rgba(*shot);
  if (!png) return failure(png.error());
  return reply_json(base64_encode(*png));
}

// The stored bytes are sent as they are; nothing here decodes them or checks that they are a PNG.
CommandResult get_image_base64(CommandCall& call, const GetImageBase64Args& args) {
  auto bytes = call.storage().images().read(args.name);
  if (!bytes) return failure(bytes.error());
  return reply_json(base64_encode(as_bytes(*bytes)));
}

CommandResult list_images(CommandCall& call) {
  const storage::ImageStore& images_store = call.storage().images();
  const auto& dir = images_store.dir();
  if (!dir) return failure(dir.error());
  // No folder, or one that cannot even be looked at, lists nothing.
  if (auto there = os::exists(*dir); !there || !*there) return reply_raw("[]");
  auto images = images_store.list();
  if (!images) return failure(images.error());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& image : *images) out.push_back({{"name", image.name}, {"filename", image.filename}});
  return reply_json(out);
}

// The name and size checks and the crop come before the folder is created, so a request refused by
// them leaves nothing on disk.
CommandResult save_image_region(CommandCall& call, const SaveImageRegionArgs& args) {
  const CropRect crop{args.crop_x, args.crop_y, args.crop_w, args.crop_h};
  const std::string& name = args.name;
  if (name.empty()) return fail("画像名を入力してください");
  if (crop.width == 0 || crop.height == 0) return fail("切り抜き領域が無効です");
  auto png = crop_png_base64(args.png_base64, crop);
  if (!png) return failure(png.error());
  const storage::ImageStore& images = call.storage().images();
  const auto& dir = images.dir();
  if (!dir) return failure(dir.error());
  if (auto made = storage::create_dirs(*dir); !made) return failure(made.error());
  // The path itself is not used. Asking for it first lets a name the store refuses be reported
  // with the store's own error, since a failed save below answers one fixed text.
  if (auto path = images.path_of(name); !path) return failure(path.error());
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (!images.save(name, bytes)) return fail("画像の保存に失敗しました");
  return reply_null();
}

CommandResult delete_image(CommandCall& call, const DeleteImageArgs& args) {
  if (auto removed = call.storage().images().remove(args.name); !removed) return failure(removed.error());
  return reply_null();
}

CommandResult set_find_image_threshold(CommandCall& call, const SetFindImageThresholdArgs& args,
                                       const SettingsSaver& save) {
  const double threshold = args.threshold;
  // NaN compares false with both bounds, so it needs its own test. Both ends, 0.0 and 1.0, are
  // accepted.
  if (std::isnan(threshold) || threshold < 0.0 || threshold > 1.0) {
    return fail("閾値は 0.0〜1.0 の範囲で指定してください");
  }
  auto saved = change_settings(
      call.state(), [&](storage::AppSettings& s) { s.find_image_threshold = threshold; }, save);
  if (!saved) return failure(saved.error());
  return reply_null();
}

}  // namespace

Status register_image_commands(CommandRegistry& registry) { return register_image_commands(registry, {}); }

Status register_image_commands(CommandRegistry& registry, SettingsSaver save) {
  return registry.add_all({
      handle<CommandId::capture_screen_base64>(capture_screen_base64),
      handle<CommandId::get_image_base64>(get_image_base64),
      handle<CommandId::list_images>(list_images),
      handle<CommandId::save_image_region>(save_image_region),
      handle<CommandId::delete_image>(delete_image),
      handle<CommandId::set_find_image_threshold>([save](CommandCall& call, const SetFindImageThresholdArgs& args) {
        // The saver is worked out at each call because it may depend on the call's data folder.
        // The lambda holds its own copy of save, as the handler outlives this function.
        return set_find_image_threshold(call, args, settings_saver(call, save));
      }),
  });
}

}  // namespace velistra::commands
