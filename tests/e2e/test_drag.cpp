// Dragging a selection in the real program on Xvfb with real input: the frame and the clean inside on
// screen, a drag that leaves the window for another monitor, and the how-to picture getting out of the way.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "assets/assets.h"
#include "capture/shade.h"
#include "gfx/bmp.h"
#include "tests/e2e/x_harness.h"

namespace {

using xh::XHarness;

const TRect kHowtoPicture{16, 16, 516, 254};

struct Started {
  XHarness h;
  Bitmap picture;
  xh::Process p;
  int left = 0;  // the window's left edge on the root
  int width, height;

  Started(int rootW, int rootH) : picture(xh::TestPicture(rootW, rootH)), width(rootW), height(rootH) {
    h.StartXvfb(rootW, rootH);
    h.PaintRoot(picture);
  }
  void Launch() {
    p = h.Launch();
    Window w = h.WaitForWindow("deskclip");
    ASSERT_NE(w, 0u) << XHarness::ReadFile(p.stderrPath);
    const TRect r = h.WindowRect(w);
    left = r.Left;
    width = int(r.Width());
    height = int(r.Height());
    // Input sent before the first frame may be lost: wait until the how-to picture shows.
    Bitmap howto = View({}, {}, true);
    Bitmap corner = Bitmap::Uninitialized(kHowtoPicture.Right, kHowtoPicture.Bottom);
    corner.CopyRect(howto, corner.Bounds());
    ASSERT_EQ(xh::CountDifferences(h.WaitForScreen(corner, left, 0), corner), 0);
  }

  // What the window must show: the shaded snapshot, the frame blue, the inside clean, and the how-to
  // picture when it is up.
  Bitmap View(const TRect& frame, const TRect& inside, bool howto) const {
    Bitmap clean = Bitmap::Uninitialized(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) clean.SetPixel(x, y, picture.Pixel(left + x, y));
    Bitmap view = Bitmap::Uninitialized(width, height);
    ShadePixels(clean.Data(), view.MutableData(), size_t(width) * size_t(height));
    view.FillRect(frame, clBlue);
    view.CopyRect(clean, inside);
    if (howto) {
      Bitmap pic = DecodeBmp(HowtoBmp(THowtoLanguage::English).data, HowtoBmp(THowtoLanguage::English).size);
      for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x)
          view.SetPixel(kHowtoPicture.Left + x, kHowtoPicture.Top + y, pic.Pixel(x, y) & 0xFFFFFF);
    }
    return view;
  }

  // Differences between the window on screen and `expected`, outside the `skip` rectangles (window
  // coordinates), once the screen has settled or the wait has run out.
  long Differences(const Bitmap& expected, const std::vector<TRect>& skip, std::string* first) {
    long n = 0;
    for (int i = 0; i < 100; ++i) {
      Bitmap got = h.ReadScreen({left, 0, left + width, height});
      Bitmap want = expected;
      for (const TRect& r : skip) want.CopyRect(got, r);
      n = xh::CountDifferences(got, want, first);
      if (n == 0) return 0;
      usleep(30000);
    }
    return n;
  }
};

TEST(DragOnScreen, ALeftDragShowsTheCleanSelectionInsideAThreePixelBlueFrame) {
  Started s(1920, 1080);
  s.Launch();
  s.h.MoveTo(100, 100);  // onto the how-to picture, which gets out of the way
  s.h.Drag(300, 200, 100, 100);
  // 200 x 100: the small "Clip!" is centred on (200, 150) after the release.
  const TRect button{150, 130, 250, 170};
  std::string first;
  EXPECT_EQ(s.Differences(s.View({97, 97, 303, 203}, {100, 100, 300, 200}, false), {button}, &first), 0) << first;
  // The button shows there: its capsule differs from the clean selection beneath it.
  Bitmap got = s.h.ReadScreen(button);
  Bitmap under = Bitmap::Uninitialized(100, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) under.SetPixel(x, y, s.picture.Pixel(150 + x, 130 + y));
  EXPECT_GT(xh::CountDifferences(got, under), 1000);
}

// The primary monitor on the right: a drag from it onto the left monitor keeps following the pointer,
// and its release out there ends it.
TEST(DragOnScreen, ADragLeavingTheWindowKeepsFollowingThePointerUntilItsReleaseOutside) {
  Started s(3840, 1080);
  ASSERT_EQ(s.h.Run({"/usr/bin/xrandr", "--setmonitor", "LEFT", "960/254x1080/286+0+0", "screen"}), 0);
  ASSERT_EQ(s.h.Run({"/usr/bin/xrandr", "--setmonitor", "*RIGHT", "960/254x1080/286+960+0", "none"}), 0);
  s.Launch();
  ASSERT_EQ(s.left, 960);
  std::string first;

  s.h.MoveTo(960 + 100, 100);
  usleep(20000);
  s.h.MoveTo(960 + 700, 500);
  usleep(20000);
  s.h.Button(1, true);
  for (int x : {1400, 1100, 900, 760}) {
    usleep(20000);
    s.h.MoveTo(x, 300 + (x - 760) / 10);
  }
  // Selection (-200, 300, 700, 500): painted only where it lies on the window; the pointer is outside
  // the how-to zone and the selection below it, so the picture is back.
  EXPECT_EQ(s.Differences(s.View({0, 297, 703, 503}, {-200, 300, 700, 500}, true), {}, &first), 0) << first;

  s.h.MoveTo(660, 700);
  usleep(20000);
  s.h.Button(1, false);
  usleep(20000);
  s.h.MoveTo(960 + 800, 900);
  // The drag ended outside: the move back over the window leaves the selection (-300, 500, 700, 700),
  // whose small button sits centred on (200, 600).
  EXPECT_EQ(s.Differences(s.View({0, 497, 703, 703}, {-300, 500, 700, 700}, true), {{150, 580, 250, 620}}, &first),
            0)
      << first;
}

TEST(DragOnScreen, TheHowtoPictureGetsOutOfTheWayOfThePointerAndOfTheSelection) {
  Started s(1920, 1080);
  s.Launch();
  std::string first;
  s.h.MoveTo(200, 100);
  EXPECT_EQ(s.Differences(s.View({}, {}, false), {}, &first), 0) << "pointer on the picture: " << first;
  s.h.MoveTo(800, 600);
  EXPECT_EQ(s.Differences(s.View({}, {}, true), {}, &first), 0) << "pointer away: " << first;

  s.h.Button(1, true);
  usleep(20000);
  s.h.MoveTo(600, 400);
  usleep(20000);
  s.h.MoveTo(400, 200);  // the selection reaches into the corner
  EXPECT_EQ(s.Differences(s.View({397, 197, 803, 603}, {400, 200, 800, 600}, false), {}, &first), 0)
      << "selection in the corner: " << first;
  s.h.MoveTo(900, 700);  // and leaves it again
  EXPECT_EQ(s.Differences(s.View({797, 597, 903, 703}, {800, 600, 900, 700}, true), {}, &first), 0)
      << "selection away: " << first;
  s.h.Button(1, false);
}

}  // namespace
