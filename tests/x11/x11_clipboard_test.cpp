// Clipboard round trips with another program (xclip), small and large texts.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "x11_support.h"
#include "platform/zenity/zenity_dialogs.h"

using namespace velistra::platform;
using namespace velistra::platform::x11;
using velistra::platform::zenity::run_capture;
using namespace velistra::platform::x11::testing;

namespace {

std::string xclip_out() {
  auto r = run_capture({"xclip", "-o", "-selection", "clipboard"}, {});
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : std::string();
}

// xclip serves its selection from a background process that ends when it
// loses the selection (or the display goes).
void xclip_in(const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() / ("velistra-clip-" + std::to_string(getpid()) + ".txt");
  std::ofstream(path, std::ios::binary) << text;
  const std::string cmd = "xclip -i -selection clipboard " + path.string() + " >/dev/null 2>&1";
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const Atom clip = XInternAtom(d, "CLIPBOARD", False);
  const Window before = XGetSelectionOwner(d, clip);
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::filesystem::remove(path);
  // Its parent returns before the background process has taken the selection.
  EXPECT_TRUE(eventually([&] {
    const Window now = XGetSelectionOwner(d, clip);
    return now != None && now != before;
  }));
  XCloseDisplay(d);
}

std::string big_text() {
  std::string s;
  for (int i = 0; s.size() < 3 * 1024 * 1024; ++i) s += "行 " + std::to_string(i) + " Hello 日本語\n";
  return s;
}

}  // namespace

TEST(X11Clipboard, OurTextReachesOtherPrograms) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  for (const std::string& text : {std::string("Hello 日本語 \U0001F600"), big_text()}) {
    SCOPED_TRACE(text.size());
    ASSERT_TRUE(p.clipboard.set_text(text));
    const std::string got = xclip_out();
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
    EXPECT_EQ(*p.clipboard.get_text(), text);  // our own, served without a round trip
  }
}

TEST(X11Clipboard, OtherProgramsTextReachesUs) {
  auto backend = open_backend();
  ASSERT_TRUE(backend);
  auto p = backend->platform();
  EXPECT_EQ(*p.clipboard.get_text(), "");  // nobody owns it yet
  for (const std::string& text : {std::string("コピー & paste\tline2\n"), big_text()}) {
    SCOPED_TRACE(text.size());
    xclip_in(text);
    auto got = p.clipboard.get_text();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->size(), text.size());
    EXPECT_TRUE(*got == text);
  }
  // Taking the clipboard back from xclip.
  ASSERT_TRUE(p.clipboard.set_text("ours again"));
  EXPECT_TRUE(xclip_out() == "ours again");
}
