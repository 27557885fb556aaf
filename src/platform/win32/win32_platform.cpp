#include "platform/win32/win32_platform.h"

#include "platform/tesseract/tesseract_ocr.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/desktop_windows.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/input_hook.h"
#include "platform/win32/input_synth.h"
#include "platform/win32/screen.h"

namespace velistra::platform::win32 {

namespace {

class Win32Backend final : public PlatformBackend {
 public:
  Win32Input input;
  Win32InputHook hook;
  Win32Screen screen;
  Win32Windows windows;
  Win32Clipboard clipboard;
  // Tesseract as on Linux: the system's engine belongs to the Windows
  // Runtime, which cannot be built or tested here.
  tesseract::TesseractOcr ocr;
  Win32Dialogs dialogs;
  SystemClock clock;

  Platform platform() override { return Platform{input, input, hook, screen, windows, clipboard, ocr, dialogs, clock}; }
};

}  // namespace

std::unique_ptr<PlatformBackend> open_win32_platform() { return std::make_unique<Win32Backend>(); }

}  // namespace velistra::platform::win32
