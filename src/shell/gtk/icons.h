#pragma once
// Window icons: the program's own images, built into the executable.
#include <span>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/error.h"
#include "core/image.h"

namespace velistra::shell::gtk {

// The icon every window starts with (16 x 16); owned by the caller.
GdkPixbuf* default_icon();
// A copy of `image` as a pixbuf; fails for an empty or inconsistent image.
Result<GdkPixbuf*> pixbuf_from_rgba(const RgbaImage& image);
// A PNG file's pixels; fails when it cannot be decoded.
Result<GdkPixbuf*> pixbuf_from_png(std::span<const std::uint8_t> png);

}  // namespace velistra::shell::gtk
