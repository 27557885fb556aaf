/*
 * Checks the text for an OS error code, and that diagnostic lines go, in order, to the capture
 * alive when they are written.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/diag.h"
#include "core/error.h"

namespace velistra {

TEST(Core, OsErrorTextNamesTheCode) { EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)"); }

TEST(Core, DiagCaptureCollectsAndRestores) {
  {
    DiagCapture capture;
    diag("[x] one");
    diag("[x] two");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[x] one", "[x] two"}));
  }
  DiagCapture outer;
  diag("[x] three");
  EXPECT_EQ(outer.lines().size(), 1u);
}

}  // namespace velistra
