#include "script/executor/screen_ops.h"

#include "engine/template_match.h"

namespace velistra::script {

Result<platform::RgbaImage> capture_region(platform::Screen& screen, std::int32_t x, std::int32_t y,
                                           std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return fail(std::string(platform::kSizeNotPositive));
  return screen.capture(x, y, width, height);
}

const std::function<std::optional<platform::PointI>(const platform::RgbaImage&, const platform::RgbaImage&, double)>
    default_find_template = [](const platform::RgbaImage& screen, const platform::RgbaImage& templ,
                               double threshold) -> std::optional<platform::PointI> {
  auto p = engine::find_template(screen.rgba, screen.width, screen.height, templ.rgba, templ.width, templ.height,
                                 threshold);
  if (!p) return std::nullopt;
  return platform::PointI{static_cast<std::int32_t>(p->x), static_cast<std::int32_t>(p->y)};
};

Result<std::string> ocr_screen(ExecContext& ctx, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height) {
  if (ctx.env.screen_ops.ocr_region) return ctx.env.screen_ops.ocr_region(x, y, width, height);
  auto& screen = ctx.env.platform.screen;
  if (width == 0 || height == 0) {
    const platform::Size size = screen.primary_size();
    x = 0, y = 0, width = size.width, height = size.height;
  }
  Result<platform::RgbaImage> shot = capture_region(screen, x, y, width, height);
  if (!shot) return std::unexpected(shot.error());
  return ctx.env.platform.ocr.recognise(*shot);
}

}  // namespace velistra::script
