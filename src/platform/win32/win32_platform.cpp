#include "platform/win32/win32_platform.h"

#include "platform/win32/clipboard.h"
#include "platform/win32/desktop_windows.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/input_hook.h"
#include "platform/win32/input_synth.h"
#include "platform/win32/screen.h"

namespace velistra::platform::win32 {

namespace {

// The system's recognition engine belongs to the Windows Runtime, which this
// build does not reach yet.
class UnavailableOcr final : public Ocr {
 public:
  Result<std::string> recognise(const RgbaImage&) override { return fail(std::string(kOcrUnavailable)); }
};

class Win32Backend final : public PlatformBackend {
 public:
  Win32Input input;
  Win32InputHook hook;
  Win32Screen screen;
  Win32Windows windows;
  Win32Clipboard clipboard;
  UnavailableOcr ocr;
  Win32Dialogs dialogs;
  SystemClock clock;

  Platform platform() override { return Platform{input, input, hook, screen, windows, clipboard, ocr, dialogs, clock}; }
};

}  // namespace

std::unique_ptr<PlatformBackend> open_win32_platform() { return std::make_unique<Win32Backend>(); }

}  // namespace velistra::platform::win32
