/*
 * Reads text and finds images on the screen, through the run's own hooks where they are set and
 * the engine otherwise. The image search asks for the screen size, then the template, then looks
 * at the screen, so an early failure saves the later steps. Threshold arguments are resolved
 * separately, before the search is called.
 */
#include "script/executor/screen_ops.h"

#include "engine/capture.h"
#include "engine/ocr.h"
#include "engine/match/template_match.h"
#include "script/parser/lexer.h"

namespace velistra::script {

Result<std::string> ocr_screen(ExecContext& ctx, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height) {
  if (ctx.env.screen_ops.ocr_region) return ctx.env.screen_ops.ocr_region(x, y, width, height);
  return engine::ocr_region(ctx.env.platform.screen, ctx.env.platform.ocr, x, y, width, height);
}

double resolve_threshold_arg(const std::optional<std::string>& argument, const NumberVars& numbers, double fallback) {
  if (!argument) return fallback;
  // Variables come first, so a variable whose name also reads as a number wins over that number.
  if (auto it = numbers.find(*argument); it != numbers.end()) return it->second;
  if (auto v = read_real(*argument)) return *v;
  return fallback;
}

platform::PointI find_image_on_screen(ExecContext& ctx, const std::string& name, double threshold) {
  const platform::PointI none{-1, -1};
  // A template larger than the screen matches nowhere: it is not even decoded.
  const platform::Size size = ctx.env.platform.screen.primary_size();
  // Also guards the casts below: a width of -1 would become 4294967295 and lift the template's
  // size limit.
  if (size.width <= 0 || size.height <= 0) return none;
  Result<RgbaImage> templ = ctx.env.library->template_image(name, static_cast<std::uint32_t>(size.width),
                                                            static_cast<std::uint32_t>(size.height));
  if (!templ) return none;
  if (ctx.env.screen_ops.find_template) {
    Result<RgbaImage> shot = engine::capture_primary_screen(ctx.env.platform.screen);
    if (!shot) return none;
    return ctx.env.screen_ops.find_template(*shot, *templ, threshold).value_or(none);
  }
  const auto p = engine::find_template_on_screen(ctx.env.platform.screen, *templ, threshold);
  // The outer test is a failed search, the inner one a search without a match.
  if (!p || !*p) return none;
  return platform::PointI{static_cast<std::int32_t>((*p)->x), static_cast<std::int32_t>((*p)->y)};
}

}  // namespace velistra::script
