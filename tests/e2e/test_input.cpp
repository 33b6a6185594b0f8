// Input sent faster than the program reads it: a whole drag arriving in one burst must still be handled
// in order (the move before the press must not be merged with the moves after it).
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <unistd.h>

#include "tests/e2e/x_harness.h"

namespace {

TEST(InputBurst, ADragQueuedInOneGoStillSelects) {
  xh::XHarness h;
  h.StartXvfb(1280, 800);
  h.PaintRoot(xh::TestPicture(1280, 800));
  xh::Process p = h.Launch();
  ASSERT_NE(h.WaitForWindow("deskclip"), 0u) << xh::XHarness::ReadFile(p.stderrPath);
  // Let the program go idle, then queue the whole gesture before it can read any of it.
  usleep(200 * 1000);
  Display* d = h.display();
  XTestFakeMotionEvent(d, -1, 700, 650, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeMotionEvent(d, -1, 800, 700, CurrentTime);
  XTestFakeMotionEvent(d, -1, 1000, 780, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  // The frame's outer corner turns pure blue once the drag is handled.
  Bitmap blue(1, 1, clBlue);
  Bitmap seen = h.WaitForScreen(blue, 697, 647);
  EXPECT_EQ(seen.Pixel(0, 0) & 0xFFFFFF, ColorToPixel(clBlue));
  h.Key(0xff1b /* Escape */);
  EXPECT_EQ(h.WaitExit(p), 0);
}

}  // namespace
