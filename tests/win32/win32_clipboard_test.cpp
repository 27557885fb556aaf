// The clipboard under Wine, which shares it with X: a round trip with xclip.
#include "platform/win32/clipboard.h"
#include "win32_support.h"

using namespace velistra::platform::win32;
using namespace velistra::platform::win32::testing;

TEST(Win32Clipboard, RoundTripsUnicodeTextWithX) {
  Win32Clipboard clip;
  const std::string ours = "クリップ 😀 text\r\nline 2";
  ASSERT_TRUE(clip.set_text(ours));
  EXPECT_EQ(clip.get_text(), ours);
  // Wine hands the text to X programs with Unix line ends.
  std::string out;
  ASSERT_TRUE(eventually([&] {
    return run_unix("xclip -o -selection clipboard", &out) == 0 && out == "クリップ 😀 text\nline 2";
  })) << out;

  ASSERT_EQ(run_unix("printf 'from X 日本' | xclip -i -selection clipboard"), 0);
  EXPECT_TRUE(eventually([&] { return clip.get_text() == "from X 日本"; })) << clip.get_text().value_or("(error)");

  ASSERT_TRUE(clip.set_text(""));
  EXPECT_EQ(clip.get_text(), "");
}
