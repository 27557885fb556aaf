/*
 * Reads pixels from the root window and hands them out as RGBA images, single colours or a direct
 * view of shared memory. Every public method takes m_, since the connection and the one shared
 * segment are common to them. The segment is made on first need by ensure_shm_locked and lives
 * until the destructor. A capture starts as a black image, is clipped to the screen, and is filled
 * by blit from the segment or, failing that, from XGetImage.
 */
#include "platform/x11/screen.h"

#include "platform/x11/x11_common.h"
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>

namespace velistra::platform::x11 {

namespace {

// At 4 bytes a pixel this allows 268,435,456 pixels; 16384 x 16384 is exactly the limit and still
// passes.
constexpr std::uint64_t kMaxCaptureBytes = 1ull << 30;

// Copies an XImage into `out` at (ox, oy). Fast path for the usual
// 32-bit little-endian 0xRRGGBB visual; any other layout via its masks.
void blit(const XImage* img, RgbaImage& out, std::uint32_t ox, std::uint32_t oy) {
  // In this layout the bytes in memory run blue, green, red, unused, so the fast path swaps the
  // outer two and sets alpha itself.
  const bool fast = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                    img->blue_mask == 0xFF && img->byte_order == LSBFirst;
  for (int row = 0; row < img->height; ++row) {
    std::uint8_t* dst = &out.rgba[(std::size_t(oy + row) * out.width + ox) * 4];
    if (fast) {
      // Rows are stepped by bytes_per_line, not width * 4, because an image may pad its rows.
      const auto* src = reinterpret_cast<const std::uint8_t*>(img->data) + std::size_t(row) * img->bytes_per_line;
      for (int col = 0; col < img->width; ++col, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
      }
    } else {
      // Scales a channel of any width to 0..255. With mask 0xF800 the shift is 11 and max is 31,
      // so 31 gives 255 and 16 gives 131.
      auto chan = [](unsigned long px, unsigned long mask) -> std::uint8_t {
        // An empty mask would make the shift too wide and the division one by zero.
        if (!mask) return 0;
        const int shift = std::countr_zero(mask);
        const unsigned long max = mask >> shift;
        return std::uint8_t(((px & mask) >> shift) * 255 / max);
      };
      for (int col = 0; col < img->width; ++col, dst += 4) {
        const unsigned long px = XGetPixel(const_cast<XImage*>(img), col, row);
        dst[0] = chan(px, img->red_mask);
        dst[1] = chan(px, img->green_mask);
        dst[2] = chan(px, img->blue_mask);
        dst[3] = 255;
      }
    }
  }
}

// Zeroes everything, then sets each fourth byte, so parts never read from the screen come out
// opaque black. Both sizes must be positive, as they are cast to unsigned.
RgbaImage black(std::int32_t w, std::int32_t h) {
  RgbaImage out;
  out.width = std::uint32_t(w);
  out.height = std::uint32_t(h);
  out.rgba.assign(std::size_t(w) * std::size_t(h) * 4, 0);
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  return out;
}

}  // namespace

X11Screen::X11Screen(DisplayPtr display) : d_(std::move(display)) {}

// This body runs before the members are destroyed, so d_ is still open for the detach.
X11Screen::~X11Screen() {
  std::lock_guard lock(m_);
  drop_shm_locked();
}

void X11Screen::drop_shm_locked() {
  if (!shm_ok_) return;
  XShmDetach(d_.get(), &shm_);
  // Waits until the server has handled the detach before our own mapping goes.
  XSync(d_.get(), False);
  shmdt(shm_.shmaddr);
  shm_ok_ = false;
}

// The caller holds m_. Setup is tried once and its outcome kept, so a failure is not retried on
// each capture. shm_ok_ turns true only after the server has attached, which is what lets
// drop_shm_locked rely on it.
bool X11Screen::ensure_shm_locked() {
  if (shm_tried_) return shm_ok_;
  shm_tried_ = true;
  Display* d = d_.get();
  if (!XShmQueryExtension(d)) return false;
  const int scr = DefaultScreen(d);
  const int depth = DefaultDepth(d, scr);
  // The segment holds one full-screen image; sub-rectangles reuse it.
  XImage* probe = XShmCreateImage(d, DefaultVisual(d, scr), unsigned(depth), ZPixmap, nullptr, &shm_,
                                  unsigned(DisplayWidth(d, scr)), unsigned(DisplayHeight(d, scr)));
  if (!probe) return false;
  shm_bytes_ = std::size_t(probe->bytes_per_line) * std::size_t(probe->height);
  XDestroyImage(probe);
  shm_.shmid = shmget(IPC_PRIVATE, shm_bytes_, IPC_CREAT | 0600);
  if (shm_.shmid < 0) return false;
  shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
  // shmat reports failure as -1, not null. Nobody is attached yet, so the segment must be removed
  // here or it would outlive the process.
  if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    return false;
  }
  // The server writes the captured pixels into the segment, so it needs write access.
  shm_.readOnly = False;
  ErrorTrap trap(d);
  XShmAttach(d, &shm_);
  const bool failed = trap.failed();  // a remote server cannot attach
  // Marked for removal now: it disappears when both sides detach, also on a crash.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  if (failed) {
    shmdt(shm_.shmaddr);
    return false;
  }
  shm_ok_ = true;
  return true;
}

bool X11Screen::shm_available() {
  std::lock_guard lock(m_);
  return ensure_shm_locked();
}

Size X11Screen::primary_size() {
  std::lock_guard lock(m_);
  Display* d = d_.get();
  return {DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

Result<RgbaImage> X11Screen::capture(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return capture_with(Method::Auto, x, y, w, h);
}

Result<RgbaImage> X11Screen::capture_with(Method method, std::int32_t x, std::int32_t y, std::int32_t w,
                                          std::int32_t h) {
  if (w <= 0 || h <= 0) return fail(std::string(kSizeNotPositive));
  // Two positive 32-bit sizes times 4 still fit in 64 unsigned bits, so this test cannot wrap.
  if (std::uint64_t(w) * std::uint64_t(h) * 4 > kMaxCaptureBytes) return fail(std::string(kCaptureBufferFailed));
  RgbaImage out;
  try {
    out = black(w, h);
  } catch (const std::bad_alloc&) {
    return fail(std::string(kCaptureBufferFailed));
  }
  std::lock_guard lock(m_);
  Display* d = d_.get();
  const int scr = DefaultScreen(d);
  const Window root = RootWindow(d, scr);
  // Only the part on the screen is read; the rest stays black.
  const std::int64_t sx0 = std::max<std::int64_t>(x, 0), sy0 = std::max<std::int64_t>(y, 0);
  // The sum is taken in 64 bits so that x + w cannot overflow. For x = -10 and w = 100 the columns
  // 0 to 90 are read (cw = 90) and land at ox = 10 in the result.
  const std::int64_t sx1 = std::min<std::int64_t>(std::int64_t(x) + w, DisplayWidth(d, scr));
  const std::int64_t sy1 = std::min<std::int64_t>(std::int64_t(y) + h, DisplayHeight(d, scr));
  // A rectangle wholly off the screen is a success and gives a black image, whichever method was
  // asked for.
  if (sx0 >= sx1 || sy0 >= sy1) return out;
  const auto cw = unsigned(sx1 - sx0), ch = unsigned(sy1 - sy0);
  const auto ox = std::uint32_t(sx0 - x), oy = std::uint32_t(sy0 - y);

  // The order of the test means that GetImage never creates the segment.
  const bool use_shm = method != Method::GetImage && ensure_shm_locked();
  if (method == Method::Shm && !use_shm) return fail(std::string(kCaptureSurfaceFailed));
  if (use_shm) {
    XImage* img =
        XShmCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, shm_.shmaddr, &shm_, cw, ch);
    if (img) {
      ErrorTrap trap(d);
      // failed() syncs, so an error for this request is known before the pixels are used. Under
      // Auto a failure goes on to XGetImage below.
      const bool ok = XShmGetImage(d, root, img, int(sx0), int(sy0), AllPlanes) && !trap.failed();
      if (ok) blit(img, out, ox, oy);
      img->data = nullptr;  // the segment is ours, not the image's
      XDestroyImage(img);
      if (ok) return out;
      if (method == Method::Shm) return fail(std::string(kCaptureSurfaceFailed));
    }
  }
  ErrorTrap trap(d);
  XImage* img = XGetImage(d, root, int(sx0), int(sy0), cw, ch, AllPlanes, ZPixmap);
  const bool failed = trap.failed();
  if (!img || failed) {
    if (img) XDestroyImage(img);
    return fail(std::string(kReadPixelsFailed));
  }
  blit(img, out, ox, oy);
  XDestroyImage(img);
  return out;
}

Status X11Screen::capture_view(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                               const std::function<void(const PixelView&)>& use) {
  if (w <= 0 || h <= 0) return fail(std::string(kSizeNotPositive));
  {
    // The lock lasts only for this block: capture() below takes m_ itself and would deadlock if it
    // were still held. For the same reason `use` must not call back into this object.
    std::lock_guard lock(m_);
    Display* d = d_.get();
    const int scr = DefaultScreen(d);
    const bool inside =
        x >= 0 && y >= 0 && std::int64_t(x) + w <= DisplayWidth(d, scr) && std::int64_t(y) + h <= DisplayHeight(d, scr);
    if (inside && ensure_shm_locked()) {
      XImage* img = XShmCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, shm_.shmaddr,
                                    &shm_, unsigned(w), unsigned(h));
      if (img) {
        // The view exposes the segment's bytes unconverted, so only the layout blit treats as fast
        // qualifies; others go through capture().
        const bool plain = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                           img->blue_mask == 0xFF && img->byte_order == LSBFirst;
        ErrorTrap trap(d);
        const bool ok = plain && XShmGetImage(d, RootWindow(d, scr), img, x, y, AllPlanes) && !trap.failed();
        // Built before the image is destroyed, since it takes the data pointer and row length from
        // it. The pixels stay valid only until the lock is released.
        const PixelView view{reinterpret_cast<const std::uint8_t*>(img->data), std::uint32_t(w), std::uint32_t(h),
                             std::size_t(img->bytes_per_line), true};
        img->data = nullptr;  // the segment is ours, not the image's
        XDestroyImage(img);
        if (ok) {
          use(view);
          return {};
        }
      }
    }
  }
  // Anything else as capture gives it.
  auto shot = capture(x, y, w, h);
  if (!shot) return std::unexpected(std::move(shot.error()));
  use(PixelView{shot->rgba.data(), shot->width, shot->height, std::size_t{shot->width} * 4, false});
  return {};
}

// A point off the screen and a failed read both give an empty optional, not an error.
Result<std::optional<Rgb>> X11Screen::pixel(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(m_);
  Display* d = d_.get();
  const int scr = DefaultScreen(d);
  if (x < 0 || y < 0 || x >= DisplayWidth(d, scr) || y >= DisplayHeight(d, scr)) return std::optional<Rgb>{};
  ErrorTrap trap(d);
  XImage* img = XGetImage(d, RootWindow(d, scr), x, y, 1, 1, AllPlanes, ZPixmap);
  const bool failed = trap.failed();
  if (!img || failed) {
    if (img) XDestroyImage(img);
    return std::optional<Rgb>{};
  }
  // Going through a 1 x 1 image reuses blit's conversion for every pixel layout.
  RgbaImage one = black(1, 1);
  blit(img, one, 0, 0);
  XDestroyImage(img);
  return std::optional<Rgb>(Rgb{one.rgba[0], one.rgba[1], one.rgba[2]});
}

}  // namespace velistra::platform::x11
