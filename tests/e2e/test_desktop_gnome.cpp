// deskclip on GNOME: a real GNOME Shell (headless, one virtual monitor) with the desktop portal and its
// GNOME backend, the program started above a fullscreen window, input through mutter's remote-desktop
// session. Where the screenshot permission is stored, the first frame is the screen as the Shell reads it
// back without the pointer, which rests in the middle of the screen, the portal's ~/Screenshot.png is
// gone, and a whole clip and Esc work, also with the monitor at 1.5 and 1.25; where it is not, the Shell
// asks first, and deskclip waits for the answer as long as the portal does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/clip_check.h"
#include "tests/e2e/deskclip_on_sway.h"
#include "tests/e2e/desktop_clip.h"
#include "tests/e2e/gnome_harness.h"
#include "window/pictures.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The Shell, input devices, a fullscreen window showing SmoothPicture and the pointer in the middle of
// the screen. At a fractional scale the window's picture is enlarged by the Shell: the screen it settles
// on is the picture.
class DeskclipOnGnome {
 public:
  explicit DeskclipOnGnome(int width = 1280, int height = 720, double scale = 1)
      : picture(xh::SmoothPicture(width, height)), pictureScale(PictureScaleFor(scale)) {
    gnome.Start(width, height, scale);
    exe = gnome.Reachable(xh::DeskclipPath());
    input = std::make_unique<xh::WaylandInput>(gnome);
    window = gnome.Launch({gnome.Reachable(xh::WaylandInputLogPath()), "fullscreen"});
    input->Move(width / 2, height / 2);
    std::string first;
    if (scale != int(scale)) {
      // The window draws SmoothPicture at the logical size, which the Shell enlarges (its own top bar or
      // background would differ by far more than the enlargement's rounding).
      picture = gnome.WaitUntilSettled(30000);
      const Bitmap drawn = xh::SmoothPicture(int(width / scale), int(height / scale));
      Bitmap enlarged(width, height, 0);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) enlarged.SetPixel(x, y, drawn.Pixel(int(x / scale), int(y / scale)));
      if (const int error = xh::WorstChannelError(picture, enlarged); error > 2)
        throw std::runtime_error("the fullscreen window never showed whole, off by " + std::to_string(error) +
                                 "\n" + xh::XHarness::ReadFile(window.stderrPath) + gnome.Log());
    }
    if (xh::CountDifferences(gnome.WaitForScreen(picture, 30000), picture, &first) != 0)
      throw std::runtime_error("the fullscreen window never showed whole: " + first + "\n" +
                               xh::XHarness::ReadFile(window.stderrPath) + gnome.Log());
  }
  // Starts deskclip with no stored permission; whether anything (the Shell's question) came over the
  // fullscreen window within 20 s.
  bool LaunchUntilTheQuestionShows() {
    p = gnome.Launch({exe}, {{"LC_TIME", "C"}});
    for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(20); usleep(100000))
      if (xh::CountDifferences(gnome.ReadScreen(), picture) != 0) return true;
    return false;
  }
  std::string Logs() { return "deskclip: " + xh::XHarness::ReadFile(p.stderrPath) + "\n" + gnome.Log(); }

  xh::GnomeHarness gnome;
  Bitmap picture;
  double pictureScale;  // the scale the how-to and the buttons are drawn at on this monitor
  std::unique_ptr<xh::WaylandInput> input;
  xh::Process window, p;
  std::string exe;
};

// The question's two buttons, "Deny" and "Allow", share its bottom edge, which the question's width
// centres on the screen: a point right of the middle is on "Allow" whatever the font.
constexpr int kAllowX = 700;

// The bottom of the question's "Allow" button: the lowest of a run of light grey pixels (the button) in
// the column kAllowX. The picture around the question is dimmed to a sixth, darker than any button. -1
// when there is none.
int AllowButtonBottom(const Bitmap& screen) {
  auto button = [&](int y) {
    const uint32_t p = screen.Pixel(kAllowX, y);
    const int r = PixelRed(p), g = PixelGreen(p), b = PixelBlue(p);
    return std::min({r, g, b}) >= 60 && std::max({r, g, b}) - std::min({r, g, b}) <= 3;
  };
  for (int y = screen.Height() - 1; y >= 8; --y) {
    int run = 0;
    while (run < 8 && button(y - run)) ++run;
    if (run == 8) return y;
  }
  return -1;
}

TEST(GnomeDesktop, AllowedItStartsAboveAFullscreenWindowWithTheScreenWithoutThePointerClipsAndEndsOnEsc) {
  DeskclipOnGnome d;
  d.gnome.AllowPortalScreenshots();
  d.p = d.gnome.Launch({d.exe}, {{"LC_TIME", "C"}});
  // The shade of the screen with the how-to picture, whose sharp edges show any shift; a pointer in the
  // snapshot would show in the middle.
  const Bitmap expected = xh::ExpectedStart(d.picture);
  std::string first;
  ASSERT_EQ(xh::CountDifferences(d.gnome.WaitForScreen(expected, 30000), expected, &first), 0)
      << first << "\n" << d.Logs();
  // The portal's picture, in the home, is removed once read.
  EXPECT_FALSE(fs::exists(d.gnome.Home() + "/Screenshot.png"));

  ASSERT_NO_FATAL_FAILURE(
      xh::ExpectAClipThenEscAboveTheWindow(d.gnome, *d.input, d.p, d.window, d.picture, [&] { return d.Logs(); }));
  EXPECT_EQ(xh::CountDifferences(d.gnome.WaitForScreen(d.picture), d.picture, &first), 0) << first;
}

// mutter 43 puts its monitor at a fractional scale with "scale-monitor-framebuffer": 1920x1080 device
// pixels at 1.5 are 1280x720 logical ones (1536x864 at 1.25), of which wl_output tells only the scale
// rounded up (2) and xdg-output the logical size; there is no wp_fractional_scale_v1. The whole monitor
// covered by the shaded picture, pixel for pixel, with the how-to drawn for the scale, and the drag and
// "Clip!" where they are drawn. The pointer moves by logical pixels: each drag is between device points
// that are whole logical ones, odd ones among them. The window's picture is enlarged by the Shell, so
// neighbouring pixels are alike: the clip is held against one two pixels off.
TEST(GnomeDesktop, AtAFractionalScaleItCoversTheWholeMonitorExactlyAndClips) {
  struct Row {
    double scale;
    TRect drag;
  };
  for (const Row& r : {Row{1.5, {99, 99, 702, 402}}, Row{1.25, {100, 100, 705, 405}}}) {
    SCOPED_TRACE("at scale " + std::to_string(r.scale));
    DeskclipOnGnome d(1920, 1080, r.scale);
    d.gnome.AllowPortalScreenshots();
    d.p = d.gnome.Launch({d.exe}, {{"LC_TIME", "C"}});
    const Bitmap expected = xh::ExpectedStart(d.picture, THowtoLanguage::English, d.pictureScale);
    std::string first;
    ASSERT_EQ(xh::CountDifferences(d.gnome.WaitForScreen(expected, 30000), expected, &first), 0)
        << first << "\n" << d.Logs();
    ASSERT_NO_FATAL_FAILURE(xh::ExpectAClipThenEscAboveTheWindow(d.gnome, *d.input, d.p, d.window, d.picture,
                                                                  [&] { return d.Logs(); }, r.drag, 2));
  }
}

// With no stored permission the Shell asks "Allow Applications to Take Screenshots?" before the portal
// answers: deskclip waits for the answer longer than it gives a portal that asks nothing (20 s), and once
// allowed starts with the screen as it was. The portal itself (xdg-desktop-portal 1.16) waits 25 s for
// the Shell's answer, D-Bus's default, and then gives up: the answer here comes in between.
TEST(GnomeDesktop, TheFirstUseQuestionIsWaitedForAndOnceAllowedItStartsWithTheScreenAsItWas) {
  DeskclipOnGnome d;
  const auto launched = Clock::now();
  ASSERT_TRUE(d.LaunchUntilTheQuestionShows()) << "no question showed\n" << d.Logs();
  usleep(1500000);  // the question fades in
  const int bottom = AllowButtonBottom(d.gnome.ReadScreen());
  ASSERT_GE(bottom, 0) << "no Allow button below the question\n" << d.Logs();
  std::this_thread::sleep_until(launched + std::chrono::seconds(22));
  ASSERT_TRUE(d.gnome.Running(d.p)) << d.Logs();
  d.input->Click(kAllowX, bottom - 10);
  const Bitmap expected = xh::ExpectedStart(d.picture);
  std::string first;
  ASSERT_EQ(xh::CountDifferences(d.gnome.WaitForScreen(expected, 30000), expected, &first), 0)
      << first << "\n" << d.Logs();
  EXPECT_FALSE(fs::exists(d.gnome.Home() + "/Screenshot.png"));
  d.input->Key("Escape");
  EXPECT_EQ(d.gnome.WaitExit(d.p, 5000), 0) << d.Logs();
}

// Nobody answers the question: the portal stops waiting for it after 25 s and then never answers
// deskclip's request (xdg-desktop-portal 1.16). deskclip waits no more than the question's time and ends
// with a line that says what happened and what to do, instead of five minutes with nothing of its own
// on the screen.
TEST(GnomeDesktop, AnUnansweredFirstUseQuestionEndsItOnceThePortalHasGivenUpOnTheQuestion) {
  DeskclipOnGnome d;
  const auto launched = Clock::now();
  ASSERT_TRUE(d.LaunchUntilTheQuestionShows()) << "no question showed\n" << d.Logs();
  const int status = d.gnome.WaitExit(d.p, 60000);
  const double seconds = std::chrono::duration<double>(Clock::now() - launched).count();
  EXPECT_EQ(status, 1) << d.Logs();
  EXPECT_GE(seconds, 25.0) << d.Logs();
  EXPECT_LT(seconds, 50.0) << d.Logs();
  const std::string said = xh::XHarness::ReadFile(d.p.stderrPath);
  EXPECT_NE(said.find("answer \"Allow\" in time"), std::string::npos) << said;
  // The portal is there and working: no advice to install one.
  EXPECT_EQ(said.find("needs the portal"), std::string::npos) << said;
  // The portal had given up on the question before deskclip ended.
  EXPECT_NE(d.gnome.Log().find("Failed to show access dialog"), std::string::npos) << d.Logs();
}

}  // namespace
