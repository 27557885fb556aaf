/*
 * Assembles the X11 backend: it opens the connections, checks for XTEST, starts the clipboard and
 * then builds the parts and hands them over as one PlatformBackend. The steps that report failure
 * come first, so an early return closes the connections opened so far through their DisplayPtr.
 */
#include "platform/x11/x11_platform.h"

#include "platform/tesseract/tesseract_ocr.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/input_hook.h"
#include "platform/x11/input_synth.h"
#include "platform/x11/screen.h"
#include "platform/x11/desktop_windows.h"
#include "platform/zenity/zenity_dialogs.h"

namespace velistra::platform::x11 {

namespace {

// Owns the parts. platform() dereferences every pointer, so all of them must be set before it is
// called.
class X11Backend final : public PlatformBackend {
 public:
  std::unique_ptr<X11Input> input;
  std::unique_ptr<X11InputHook> hook;
  std::unique_ptr<X11Screen> screen;
  std::unique_ptr<X11Windows> windows;
  std::unique_ptr<X11Clipboard> clipboard;
  std::unique_ptr<platform::tesseract::TesseractOcr> ocr;
  std::unique_ptr<zenity::ZenityDialogs> dialogs;
  SystemClock clock;

  Platform platform() override {
    // input appears twice because X11Input is both the synthesiser and the cursor.
    return Platform{*input, *input, *hook, *screen, *windows, *clipboard, *ocr, *dialogs, clock};
  }
};

}  // namespace

Result<std::unique_ptr<PlatformBackend>> open_x11_platform(const std::string& display_name) {
  // Each part gets its own connection, so that a slow clipboard transfer or
  // a capture never waits for the synthesis lock, and the reverse.
  auto open = [&]() { return open_display(display_name); };
  auto synth = open();
  if (!synth) return std::unexpected(synth.error());
  // Taken from the open connection, so an empty display_name becomes the name actually used, and
  // the hook and dialogs get the same display. It must be copied before synth is moved away.
  const std::string name = DisplayString(synth->get());
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(synth->get(), &ev, &err, &major, &minor)) return fail("X サーバーに XTEST 拡張がありません");
  auto scr = open();
  if (!scr) return std::unexpected(scr.error());
  auto win = open();
  if (!win) return std::unexpected(win.error());
  auto clip_display = open();
  if (!clip_display) return std::unexpected(clip_display.error());
  auto clip = X11Clipboard::start(std::move(*clip_display));
  if (!clip) return std::unexpected(clip.error());

  auto b = std::make_unique<X11Backend>();
  // Input and hook must share this one ledger; with one each, neither would see the other's
  // entries.
  auto ledger = std::make_shared<EchoLedger>();
  b->input = std::make_unique<X11Input>(std::move(*synth), ledger);
  b->hook = std::make_unique<X11InputHook>(name, ledger);
  b->screen = std::make_unique<X11Screen>(std::move(*scr));
  b->windows = std::make_unique<X11Windows>(std::move(*win));
  b->clipboard = std::move(*clip);
  b->ocr = std::make_unique<platform::tesseract::TesseractOcr>();
  b->dialogs = std::make_unique<zenity::ZenityDialogs>(name);
  return std::unique_ptr<PlatformBackend>(std::move(b));
}

}  // namespace velistra::platform::x11
