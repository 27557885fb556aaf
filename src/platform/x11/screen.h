#pragma once
// Screen capture: XShm when the server shares memory with us, XGetImage
// otherwise. One connection, one shared segment, one lock: safe from several
// threads at once.

#include <mutex>

#include "platform/platform.h"
#include "platform/x11/x11_common.h"

namespace velistra::platform::x11 {

class X11Screen final : public Screen {
 public:
  enum class Method { Auto, Shm, GetImage };
  explicit X11Screen(DisplayPtr display);
  ~X11Screen() override;

  Size primary_size() override;
  Result<RgbaImage> capture(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  Result<std::optional<Rgb>> pixel(std::int32_t x, std::int32_t y) override;
  // A rectangle inside the screen in the usual 32-bit layout is shown in the
  // shared segment itself, the lock held until `use` returns.
  Status capture_view(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      const std::function<void(const PixelView&)>& use) override;

  // For the benchmark and tests: capture with one method only (Shm fails when
  // shared memory is not available).
  Result<RgbaImage> capture_with(Method method, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height);
  bool shm_available();

 private:
  bool ensure_shm_locked();
  void drop_shm_locked();

  DisplayPtr d_;
  std::mutex m_;
  bool shm_tried_ = false;
  bool shm_ok_ = false;
  XShmSegmentInfo shm_{};
  std::size_t shm_bytes_ = 0;
};

}  // namespace velistra::platform::x11
