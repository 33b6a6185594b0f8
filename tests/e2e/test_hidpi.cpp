// The buttons and the how-to at the display's scale, on real servers: X11 with Xft.dpi set through xrdb
// (as GNOME, KDE and Xfce set it from their scaling), and sway at output scale 2. Under 1.5 the design's
// pictures show, pixel for pixel as ever.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/clip_check.h"
#include "tests/e2e/deskclip_on_sway.h"
#include "tests/e2e/x_harness.h"
#include "window/pictures.h"

namespace fs = std::filesystem;
using xh::XHarness;

namespace {

constexpr int kW = 1920, kH = 1080;

// Xvfb with the given Xft.dpi merged into the root window's resources by xrdb (none: left unset).
struct DpiScreen {
  XHarness h;
  Bitmap picture = xh::SmoothPicture(kW, kH);
  xh::Process p;

  explicit DpiScreen(int dpi) {
    h.StartXvfb(kW, kH);
    h.PaintRoot(picture);
    if (dpi == 0) return;
    const std::string file = h.Home() + "/Xresources";
    std::ofstream(file) << "Xft.dpi: " << dpi << "\n";
    EXPECT_EQ(h.Run({"/usr/bin/xrdb", "-nocpp", "-merge", file}), 0) << "xrdb (x11-xserver-utils) must run";
  }
  // Starts the program and reads the whole screen once its first frame is up.
  Bitmap Launch(const Bitmap& expected) {
    p = h.Launch({{"LC_TIME", "C"}});
    EXPECT_NE(h.WaitForWindow("deskclip"), 0u) << XHarness::ReadFile(p.stderrPath);
    return h.WaitForScreen(expected, 0, 0);
  }
};

TEST(HiDpi, OnX11TheHowtoIsDrawnAtTheScaleXftDpiStates) {
  struct Row {
    int dpi;
    double pictureScale;
  } rows[] = {{0, 1.0}, {120, 1.0}, {144, 1.5}, {192, 2.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "Xft.dpi " << r.dpi);
    DpiScreen s(r.dpi);
    const Bitmap expected = xh::ExpectedStart(s.picture, THowtoLanguage::English, r.pictureScale);
    std::string first;
    EXPECT_EQ(xh::CountDifferences(s.Launch(expected), expected, &first), 0) << first;
    s.h.Key(XK_Escape);
    EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
  }
}

// At Xft.dpi 192 a selection of 1201 x 501 gets the large "Clip!" drawn at 2 (400 x 156 in a 400 x 160
// control) centred on it; its click saves the selection and puts the large "Clipped!" at 2 in its place.
TEST(HiDpi, OnX11AtXftDpi192TheButtonsAreTheDoubleSizeOnes) {
  DpiScreen s(192);
  const Bitmap expected = xh::ExpectedStart(s.picture, THowtoLanguage::English, 2.0);
  ASSERT_EQ(xh::CountDifferences(s.Launch(expected), expected), 0);
  const TRect selection{700, 500, 1901, 1001};
  s.h.Drag(selection.Right, selection.Bottom, selection.Left, selection.Top);
  const TButtonPictures buttons = ButtonPictures(2.0);
  std::string first;
  const Bitmap clip = xh::ButtonOverView(s.picture, buttons.clipLarge, 1100, 670, 160, selection);
  EXPECT_EQ(xh::CountDifferences(s.h.WaitForScreen(clip, 1100, 670), clip, &first), 0) << first;

  s.h.Click(1300, 750);
  const fs::path file = s.h.Desktop() + "/" + xh::TodaysClipBase() + ".jpg";
  ASSERT_TRUE(xh::WaitFor([&] { return fs::exists(file); })) << XHarness::ReadFile(s.p.stderrPath);
  usleep(50000);
  xh::ExpectClipOf(file, s.picture, selection);
  const Bitmap clipped = xh::ButtonOverView(s.picture, buttons.clippedLarge, 1100, 670, 160, selection);
  EXPECT_EQ(xh::CountDifferences(s.h.WaitForScreen(clipped, 1100, 670), clipped, &first), 0) << first;
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
}

// sway at output scale 2 (the output 1280 x 720 device pixels): the how-to drawn at 2 at (32, 32), and a
// selection of 1001 x 401 device pixels gets the large "Clip!" drawn at 2, then "Clipped!".
TEST(HiDpi, OnSwayAtScale2TheButtonsAreTheDoubleSizeOnes) {
  xh::DeskclipOnSway d({.scale = 2}, xh::SmoothPicture(1280, 720));
  std::string why, first;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  const TRect selection{201, 201, 1202, 602};
  d.input->Drag(selection.Right, selection.Bottom, selection.Left, selection.Top);
  const TButtonPictures buttons = ButtonPictures(2.0);
  // Centre (701, 401): Round(500.5) and Round(200.5) go to the even 500 and 200.
  EXPECT_EQ(d.WaitShows(d.ButtonOverView(buttons.clipLarge, 501, 321, 160, selection), 501, 321, 3000, &first), 0)
      << first;
  d.input->Click(701, 401);
  const fs::path file = d.WaitForFile(d.sway.Desktop() + "/" + xh::TodaysClipBase() + ".jpg");
  ASSERT_TRUE(fs::exists(file)) << XHarness::ReadFile(d.p.stderrPath);
  xh::ExpectClipOf(file, d.picture, selection);
  EXPECT_EQ(d.WaitShows(d.ButtonOverView(buttons.clippedLarge, 501, 321, 160, selection), 501, 321, 3000, &first), 0)
      << first;
  d.input->Key("Escape");
  EXPECT_EQ(d.WaitExit(), 0);
}

}  // namespace
