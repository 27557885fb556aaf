/*
 * Reads the screen through GDI, either a rectangle as an RGBA image or a single pixel. A capture
 * copies the desktop into an off-screen bitmap, fetches that bitmap's rows into a byte buffer and
 * reorders the bytes in place. Small holder types own the GDI handles, so each early return
 * releases what was acquired up to then.
 */
#include "platform/win32/screen.h"

#include <algorithm>

#include "platform/win32/win32_common.h"

namespace velistra::platform::win32 {

namespace {

constexpr std::uint64_t kMaxCaptureBytes = 1ull << 30;

// A DC from GetDC goes back through ReleaseDC, whereas one made by CreateCompatibleDC needs
// DeleteDC. None of these holders may be copied, or a handle would be released twice.
struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ~ScreenDc() {
    if (dc) ReleaseDC(nullptr, dc);
  }
};
struct MemoryDc {
  HDC dc;
  ~MemoryDc() {
    if (dc) DeleteDC(dc);
  }
};
struct Bitmap {
  HBITMAP bitmap;
  ~Bitmap() {
    if (bitmap) DeleteObject(bitmap);
  }
};
// Puts the previous object back before the bitmap is deleted.
struct Selection {
  HDC dc;
  HGDIOBJ previous;
  ~Selection() {
    if (previous) SelectObject(dc, previous);
  }
};

}  // namespace

Size Win32Screen::primary_size() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

Result<RgbaImage> Win32Screen::capture(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0) return fail(std::string(kSizeNotPositive));
  // Cannot overflow: both sides are positive and below 2^31, so the product stays below 2^64. A
  // 1920 x 1080 capture needs 8,294,400 bytes; 16384 x 16384 comes to exactly the limit and still
  // passes.
  const std::uint64_t bytes = std::uint64_t(w) * std::uint64_t(h) * 4;
  if (bytes > kMaxCaptureBytes) return fail(std::string(kCaptureBufferFailed));
  // Released in reverse: the bitmap, the memory DC, the screen DC.
  ScreenDc screen;
  if (!screen.dc) return fail(std::string(kScreenUnreachable));
  MemoryDc memory{CreateCompatibleDC(screen.dc)};
  if (!memory.dc) return fail(std::string(kCaptureSurfaceFailed));
  Bitmap bitmap{CreateCompatibleBitmap(screen.dc, w, h)};
  if (!bitmap.bitmap) return fail(std::string(kCaptureBufferFailed));
  std::vector<std::uint8_t> bgrx;
  try {
    bgrx.assign(std::size_t(bytes), 0);
  } catch (const std::bad_alloc&) {
    return fail(std::string(kCaptureBufferFailed));
  }
  {
    // The scope ends before GetDIBits, which requires that the bitmap is not selected into a DC.
    Selection selection{memory.dc, SelectObject(memory.dc, bitmap.bitmap)};
    if (!selection.previous) return fail(std::string(kCaptureSurfaceFailed));
    // A new bitmap's pixels are undefined: black first, then only the part
    // of the rectangle that lies on the desktop is copied.
    if (!PatBlt(memory.dc, 0, 0, w, h, BLACKNESS)) return fail(std::string(kReadPixelsFailed));
    // The virtual screen spans the monitors, and its origin is negative when one lies left of or
    // above the primary.
    const std::int64_t vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const std::int64_t vr = vx + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const std::int64_t vb = vy + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // Clips in 64 bits, so x + w cannot overflow. With x = -100, w = 300 and a desktop from 0 to
    // 1920, the source runs from 0 to 200 and lands at column 100 of the image. A rectangle wholly
    // off the desktop skips the copy and succeeds as black.
    const std::int64_t sx0 = std::max<std::int64_t>(x, vx), sy0 = std::max<std::int64_t>(y, vy);
    const std::int64_t sx1 = std::min<std::int64_t>(std::int64_t(x) + w, vr);
    const std::int64_t sy1 = std::min<std::int64_t>(std::int64_t(y) + h, vb);
    if (sx0 < sx1 && sy0 < sy1 &&
        !BitBlt(memory.dc, int(sx0 - x), int(sy0 - y), int(sx1 - sx0), int(sy1 - sy0), screen.dc, int(sx0), int(sy0),
                SRCCOPY))
      return fail(std::string(kReadPixelsFailed));
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  if (GetDIBits(memory.dc, bitmap.bitmap, 0, UINT(h), bgrx.data(), &info, DIB_RGB_COLORS) != h)
    return fail(std::string(kReadPixelsFailed));
  RgbaImage out;
  out.width = std::uint32_t(w);
  out.height = std::uint32_t(h);
  out.rgba = std::move(bgrx);
  // GDI delivers blue, green, red and an unused byte; swapping the outer two gives RGB, and the
  // fourth becomes opaque alpha.
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    std::swap(out.rgba[i], out.rgba[i + 2]);
    out.rgba[i + 3] = 255;
  }
  return out;
}

Result<std::optional<Rgb>> Win32Screen::pixel(std::int32_t x, std::int32_t y) {
  ScreenDc screen;
  if (!screen.dc) return fail(std::string(kScreenUnreachable));
  const COLORREF c = GetPixel(screen.dc, x, y);
  // A point without a readable pixel, such as one off the screen, is an empty result and not an
  // error.
  if (c == CLR_INVALID) return std::optional<Rgb>{};
  return std::optional<Rgb>(Rgb{GetRValue(c), GetGValue(c), GetBValue(c)});
}

}  // namespace velistra::platform::win32
