/*
 * Makes pixbufs from PNG bytes and from raw RGBA pixels. The starting icon is looked up among the
 * images built into the executable and goes through the PNG decoder, so a missing entry and a
 * broken image both end as null there. Each pixbuf handed out carries a reference that the caller
 * must release.
 */
#include "shell/gtk/icons.h"

#include <cstring>

#include "velistra_icons.h"

namespace velistra::shell::gtk {

namespace {

std::span<const std::uint8_t> embedded(std::string_view path) {
  for (const auto& f : velistra_icons::files())
    if (f.path == path) return f.data;
  return {};
}

}  // namespace

GdkPixbuf* default_icon() {
  auto icon = pixbuf_from_png(embedded("/icon-16.png"));
  return icon ? *icon : nullptr;
}

Result<GdkPixbuf*> pixbuf_from_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return fail("no image");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return fail("no PNG loader");
  GError* error = nullptr;
  const bool ok =
      gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) && gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf it returns, so without this extra reference the unref of the loader
  // below would free it.
  if (pixbuf) g_object_ref(pixbuf);
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (!pixbuf) {
    std::string message = error ? error->message : "cannot decode the image";
    if (error) g_error_free(error);
    return fail(message);
  }
  return pixbuf;
}

Result<GdkPixbuf*> pixbuf_from_rgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return fail("the icon has no pixels");
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height));
  if (!pixbuf) return fail("the icon is too large");
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rows are copied one by one because the pixbuf may pad them: its stride can exceed width * 4.
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(pixels + std::size_t(y) * stride, image.rgba.data() + std::size_t(y) * image.width * 4,
                std::size_t(image.width) * 4);
  return pixbuf;
}

}  // namespace velistra::shell::gtk
