#include "script/executor/screen_ops.h"

#include "engine/capture.h"
#include "engine/ocr.h"
#include "engine/template_match.h"

namespace velistra::script {

Result<RgbaImage> capture_region(platform::Screen& screen, std::int32_t x, std::int32_t y,
                                           std::int32_t width, std::int32_t height) {
  Result<engine::CapturedImage> shot = engine::capture_region(screen, x, y, width, height);
  if (!shot) return std::unexpected(shot.error());
  return RgbaImage{shot->width, shot->height, std::move(shot->pixels)};
}

const std::function<std::optional<platform::PointI>(const RgbaImage&, const RgbaImage&, double)>
    default_find_template = [](const RgbaImage& screen, const RgbaImage& templ,
                               double threshold) -> std::optional<platform::PointI> {
  auto p = engine::find_template(screen.rgba, screen.width, screen.height, templ.rgba, templ.width, templ.height,
                                 threshold);
  if (!p) return std::nullopt;
  return platform::PointI{static_cast<std::int32_t>(p->x), static_cast<std::int32_t>(p->y)};
};

Result<std::string> ocr_screen(ExecContext& ctx, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height) {
  if (ctx.env.screen_ops.ocr_region) return ctx.env.screen_ops.ocr_region(x, y, width, height);
  return engine::ocr_region(ctx.env.platform.screen, ctx.env.platform.ocr, x, y, width, height);
}

}  // namespace velistra::script
