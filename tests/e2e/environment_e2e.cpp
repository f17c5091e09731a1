// The session the other cases run in: what they take for granted about the
// platform, and the harness's own promises that they build on.
#include <gtest/gtest.h>
#include <windows.h>

#include "harness.h"

namespace {

// Titles with bytes 128 to 255 and the expected folding rest on it.
TEST(Environment, AnsiCodePageIs1252) {
  EXPECT_EQ(GetACP(), 1252u);
}

// The virtual desktop fixes the desktop size.
TEST(Environment, DesktopIs1024By768) {
  // The size is our Wine session's setting; on Windows the desktop is the screen.
  if (!harness::runningOnWine()) GTEST_SKIP() << "no virtual desktop on Windows";
  harness::Rect desktop = harness::desktopRect();
  EXPECT_EQ(desktop.left, 0);
  EXPECT_EQ(desktop.top, 0);
  EXPECT_EQ(desktop.right, 1024);
  EXPECT_EQ(desktop.bottom, 768);
}

}  // namespace
