// deskclip on GNOME: a real GNOME Shell (headless, one virtual monitor, or two) with the desktop portal
// and its GNOME backend, the program started above a fullscreen window, input through mutter's
// remote-desktop session. Where the screenshot permission is stored, the first frame is the screen as the
// Shell reads it back without the pointer, which rests in the middle of the screen, the portal's
// ~/Screenshot.png is gone, and a whole clip and Esc work, also with the monitor at 1.5 and 1.25, and
// on each of two monitors with `--monitor all` (the second at scale 1 or 2; beside a monitor at 1.5 it
// says it has no picture); where it is not, the Shell asks first, and deskclip waits for the answer as
// long as the portal does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/clip_check.h"
#include "tests/e2e/deskclip_on_sway.h"
#include "tests/e2e/desktop_clip.h"
#include "tests/e2e/gnome_harness.h"
#include "window/pictures.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// SmoothPicture mirrored left to right, as wayland_input_log draws it on a second output: no part of it
// equals the picture on the first.
Bitmap MirroredPicture(int width, int height) {
  const Bitmap smooth = xh::SmoothPicture(width, height);
  Bitmap mirrored = Bitmap::Uninitialized(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) mirrored.SetPixel(x, y, smooth.Pixel(width - 1 - x, y));
  return mirrored;
}

// Throws unless `shown` is `drawn` enlarged by `scale`, within the rounding of the Shell's enlargement (its
// own top bar or background would differ by far more).
void ExpectEnlarged(const Bitmap& shown, const Bitmap& drawn, double scale, const std::string& logs) {
  Bitmap enlarged(shown.Width(), shown.Height(), 0);
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) enlarged.SetPixel(x, y, drawn.Pixel(int(x / scale), int(y / scale)));
  if (const int error = xh::WorstChannelError(shown, enlarged); error > 2)
    throw std::runtime_error("a fullscreen window never showed whole, off by " + std::to_string(error) + "\n" + logs);
}

// The Shell, input devices, a fullscreen window showing SmoothPicture and the pointer in the middle of
// the screen. With a `second` monitor a second fullscreen window there shows MirroredPicture. A window
// on a monitor at a scale other than 1 draws its picture at the logical size, which the Shell enlarges:
// the screen it settles on is the picture. Beside a first monitor at a fractional scale the Shell reads
// the whole desktop back at that scale, the second monitor enlarged too: the desktop it settles on is
// the one expected.
class DeskclipOnGnome {
 public:
  explicit DeskclipOnGnome(int width = 1280, int height = 720, double scale = 1, TPoint second = {},
                           double secondScale = 1)
      : picture(xh::SmoothPicture(width, height)), pictureScale(PictureScaleFor(scale)) {
    gnome.Start(width, height, scale, second, secondScale);
    exe = gnome.Reachable(xh::DeskclipPath());
    input = std::make_unique<xh::WaylandInput>(gnome);
    const std::string log = gnome.Reachable(xh::WaylandInputLogPath());
    window = gnome.Launch({log, "fullscreen"});
    const TPoint secondDrawn{int(second.X / secondScale), int(second.Y / secondScale)};
    if (second.X > 0) {
      secondPicture = MirroredPicture(secondDrawn.X, secondDrawn.Y);
      secondWindow =
          gnome.Launch({log, "fullscreen", "x=" + std::to_string(std::lround(width / scale)), "mirrored"});
    }
    input->Move(width / 2, height / 2);
    const bool enlarged = scale != int(scale), secondEnlarged = second.X > 0 && secondScale != 1;
    if (enlarged || secondEnlarged) {
      // A second window has drawn itself before the desktop may settle: until then, the Shell's
      // background shows there, as still as the window.
      const std::string shown = "shown " + std::to_string(secondDrawn.X) + " " + std::to_string(secondDrawn.Y);
      for (auto start = Clock::now();
           second.X > 0 && xh::XHarness::ReadFile(secondWindow.stdoutPath).find(shown) == std::string::npos;
           usleep(50000))
        if (Clock::now() - start > std::chrono::seconds(30))
          throw std::runtime_error("the second window never showed\n" + gnome.Log());
      const Bitmap settled = gnome.WaitUntilSettled(30000);
      const std::string logs = xh::XHarness::ReadFile(window.stderrPath) + gnome.Log();
      if (enlarged) {
        picture = xh::Crop(settled, {0, 0, width, height});
        ExpectEnlarged(picture, xh::SmoothPicture(int(width / scale), int(height / scale)), scale, logs);
      }
      if (second.X > 0 && scale != 1) {
        settledDesktop = settled;
        secondPicture = {};
      } else if (secondEnlarged) {
        const Bitmap drawn = secondPicture;
        secondPicture = xh::Crop(settled, gnome.Monitors()[1]);
        ExpectEnlarged(secondPicture, drawn, secondScale, logs);
      }
    }
    std::string first;
    const Bitmap desktop = Desktop();
    if (xh::CountDifferences(gnome.WaitForScreen(desktop, 30000), desktop, &first) != 0)
      throw std::runtime_error("the fullscreen windows never showed whole: " + first + "\n" +
                               xh::XHarness::ReadFile(window.stderrPath) +
                               xh::XHarness::ReadFile(secondWindow.stderrPath) + gnome.Log());
  }
  // What the windows show on the whole desktop.
  Bitmap Desktop() const {
    if (!settledDesktop.Empty()) return settledDesktop;
    if (secondPicture.Empty()) return picture;
    const std::vector<TRect> monitors = gnome.Monitors();
    Bitmap desktop(int(monitors[1].Right), std::max(picture.Height(), secondPicture.Height()), 0);
    for (size_t m = 0; m < 2; ++m) {
      const Bitmap& shown = m == 0 ? picture : secondPicture;
      for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x)
          desktop.SetPixel(int(monitors[m].Left) + x, int(monitors[m].Top) + y, shown.Pixel(x, y));
    }
    return desktop;
  }
  // Starts deskclip with these options on its command line.
  void LaunchWith(const std::vector<std::string>& options) {
    std::vector<std::string> command{exe};
    command.insert(command.end(), options.begin(), options.end());
    p = gnome.Launch(command, {{"LC_TIME", "C"}});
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
  Bitmap picture, secondPicture;
  Bitmap settledDesktop;  // beside a monitor at a fractional scale: the desktop as the Shell showed it
  double pictureScale;  // the scale the how-to and the buttons are drawn at on this monitor
  std::unique_ptr<xh::WaylandInput> input;
  xh::Process window, secondWindow, p;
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

// deskclip on the fixture's two monitors, once with `--monitor all` and once without: what each
// monitor shows, the clips of each row and the end on Esc, as the test below tells. `secondOff` is
// ExpectClipOf's on the second monitor.
void ExpectTwoMonitorRuns(DeskclipOnGnome& d, int secondOff, double secondScale) {
  const std::vector<TRect> monitors = d.gnome.Monitors();
  struct Clip {
    size_t monitor;         // the monitor of the press
    TPoint press, release;  // in that monitor's own pixels
  };
  struct Row {
    const char* what;
    std::vector<std::string> options;
    bool coversFirst, coversSecond;
    std::vector<Clip> clips;
    bool pointerOnSecond = false;  // as deskclip starts: the how-to shows there, and `pointer` covers it
  };
  const Row rows[] = {
      {"--monitor all: a clip on the second monitor, one on the first, and one from the second onto the first",
       {"--monitor", "all"}, true, true,
       {{1, {60, 40}, {461, 301}}, {0, {301, 121}, {902, 522}}, {1, {400, 150}, {-300, 601}}}},
      {"no option: the primary monitor only", {}, true, false, {{0, {101, 201}, {602, 502}}}},
      {"--monitor pointer, the pointer on the second monitor: that one only", {"--monitor", "pointer"}, false, true,
       {{1, {60, 340}, {461, 601}}}, true},
      {"--monitor all, the pointer on the second monitor: the how-to there", {"--monitor", "all"}, true, true,
       {{0, {301, 121}, {902, 522}}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Where the pointer rests: the second monitor's middle, or the primary's.
    d.input->Move(row.pointerOnSecond ? int(monitors[1].Left) + 300 : 640, 300);
    d.LaunchWith(row.options);
    std::string diff;
    auto shows = [&](size_t monitor, const Bitmap& expected) {
      const Bitmap got = xh::PollScreen([&] { return d.gnome.ReadMonitor(monitor); }, expected, 30000, 50);
      return xh::CountDifferences(got, expected, &diff);
    };
    // Each monitor as it shows: its picture, shaded where covered, with the how-to where the pointer is.
    auto start = [&](const Bitmap& picture, bool covered, bool howto, double scale) {
      if (!covered) return picture;
      if (howto) return xh::ExpectedStart(picture, THowtoLanguage::English, PictureScaleFor(scale));
      Bitmap shaded = Bitmap::Uninitialized(picture.Width(), picture.Height());
      ShadePixels(picture.Data(), shaded.MutableData(), size_t(shaded.Width()) * size_t(shaded.Height()));
      return shaded;
    };
    ASSERT_EQ(shows(0, start(d.picture, row.coversFirst, !row.pointerOnSecond, 1)), 0)
        << "the primary monitor: " << diff << "\n" << d.Logs();
    ASSERT_EQ(shows(1, start(d.secondPicture, row.coversSecond, row.pointerOnSecond, secondScale)), 0)
        << "the second monitor: " << diff << "\n" << d.Logs();

    for (const Clip& clip : row.clips) {
      SCOPED_TRACE("a clip on monitor " + std::to_string(clip.monitor));
      const Bitmap& picture = clip.monitor == 0 ? d.picture : d.secondPicture;
      const TPoint at{int(monitors[clip.monitor].Left), int(monitors[clip.monitor].Top)};
      d.input->Move(at.X + clip.press.X, at.Y + clip.press.Y);
      d.input->Drag(at.X + clip.press.X, at.Y + clip.press.Y, at.X + clip.release.X, at.Y + clip.release.Y);
      // The selection in the pixels of the press's monitor, the release held to it; its clean inside
      // shows there before the key is pressed.
      const TPoint& a = clip.press;
      const TPoint& b = clip.release;
      const TRect s = Intersect({std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)},
                                picture.Bounds());
      const TRect middle{(s.Left + s.Right) / 2 - 20, s.Top + 10, (s.Left + s.Right) / 2 + 20, s.Top + 40};
      const Bitmap after = xh::PollScreen([&] { return xh::Crop(d.gnome.ReadMonitor(clip.monitor), middle); },
                                          xh::Crop(picture, middle), 5000, 50);
      EXPECT_EQ(xh::CountDifferences(after, xh::Crop(picture, middle), &diff), 0) << diff;
      d.input->Key("Return");
      const fs::path file = fs::path(d.gnome.Desktop()) / (xh::TodaysClipBase() + ".jpg");
      for (int i = 0; i < 500 && !fs::exists(file); ++i) usleep(20000);
      usleep(50000);
      ASSERT_TRUE(fs::exists(file)) << d.Logs();
      xh::ExpectClipOf(file, picture, s, clip.monitor == 0 ? 1 : secondOff);
      fs::remove(file);
    }
    if (!row.coversSecond) {
      // A click on the second monitor reaches the window there; a click back on the primary one gives
      // deskclip the keyboard again.
      d.input->Click(int(monitors[1].Left) + 500, 300);
      for (int i = 0; i < 250 && xh::XHarness::ReadFile(d.secondWindow.stdoutPath).find("button BTN_LEFT pressed") ==
                                      std::string::npos;
           ++i)
        usleep(20000);
      EXPECT_NE(xh::XHarness::ReadFile(d.secondWindow.stdoutPath).find("button BTN_LEFT pressed"), std::string::npos)
          << xh::XHarness::ReadFile(d.secondWindow.stdoutPath);
      d.input->Click(40, 600);
    }
    d.input->Key("Escape");
    EXPECT_EQ(d.gnome.WaitExit(d.p, 5000), 0) << d.Logs();
    const Bitmap desktop = d.Desktop();
    ASSERT_EQ(xh::CountDifferences(d.gnome.WaitForScreen(desktop), desktop, &diff), 0) << diff;
  }
}

// Two monitors side by side, 1280x720 at scale 1 (the primary one, with the top bar) and a second one
// of 1024x720 logical pixels, at scale 1 or 2 (mutter's physical layout, GNOME's own without fractional
// scales: the portal's picture of the whole desktop is in device pixels throughout), each under a
// fullscreen window of its own picture; deskclip cuts each monitor's part from the portal's picture.
// With `--monitor all` each monitor's first frame is its own picture shaded, the how-to on the primary
// one only, and a drag then Return on either saves that monitor's own pixels (the second one's picture
// is mirrored, so a cut from the wrong place shows), a drag from the second onto the first held to the
// second. Without the option only the primary one is covered: the second shows its window, which still
// takes a click. Esc ends it with 0 each time.
TEST(GnomeDesktop, OnTwoMonitorsAllCoversEachWithItsOwnPixelsAndTheDefaultOnlyThePrimary) {
  struct Setup {
    TPoint size;  // the second monitor's, in device pixels
    double scale;
  };
  for (const Setup& setup : {Setup{{1024, 720}, 1}, Setup{{2048, 1440}, 2}}) {
    SCOPED_TRACE("the second monitor at scale " + std::to_string(setup.scale));
    DeskclipOnGnome d(1280, 720, 1, setup.size, setup.scale);
    d.gnome.AllowPortalScreenshots();
    // The Shell enlarges the second window at scale 2: neighbours there come in pairs.
    ASSERT_NO_FATAL_FAILURE(ExpectTwoMonitorRuns(d, setup.scale == 1 ? 1 : 2, setup.scale));
  }
}

// The primary monitor at 1.5 (1920x1080 device pixels) and a second one at scale 1 to its right: the
// portal's picture is of the whole desktop at 1.5, which holds the primary monitor's own pixels but not
// the second one's. By default the primary one is covered exactly as on its own, the second untouched;
// with `--monitor all` the second has no picture: one line, exit 1, and nothing of deskclip on the
// screen, never a picture of the wrong size.
TEST(GnomeDesktop, BesideAFractionalScaleAllSaysItHasNoPictureAndTheDefaultCoversThePrimaryExactly) {
  DeskclipOnGnome d(1920, 1080, 1.5, {1024, 720});
  d.gnome.AllowPortalScreenshots();
  const Bitmap desktop = d.Desktop();
  ASSERT_EQ(desktop.Width(), (1280 + 1024) * 3 / 2) << "the Shell reads the desktop back at another scale";
  struct Row {
    const char* what;
    std::vector<std::string> options;
    bool starts;
  };
  const Row rows[] = {
      {"no option: the primary monitor", {}, true},
      {"--monitor all: the second has no picture", {"--monitor", "all"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    d.LaunchWith(row.options);
    std::string diff;
    if (row.starts) {
      Bitmap expected = desktop;
      const Bitmap start = xh::ExpectedStart(d.picture, THowtoLanguage::English, d.pictureScale);
      for (int y = 0; y < start.Height(); ++y)
        for (int x = 0; x < start.Width(); ++x) expected.SetPixel(x, y, start.Pixel(x, y));
      ASSERT_EQ(xh::CountDifferences(d.gnome.WaitForScreen(expected, 30000), expected, &diff), 0)
          << diff << "\n" << d.Logs();
      d.input->Key("Escape");
      EXPECT_EQ(d.gnome.WaitExit(d.p, 5000), 0) << d.Logs();
    } else {
      EXPECT_EQ(d.gnome.WaitExit(d.p, 30000), 1) << d.Logs();
      EXPECT_EQ(xh::XHarness::ReadFile(d.p.stderrPath), "deskclip: cannot take a picture of the screen\n");
    }
    EXPECT_EQ(xh::CountDifferences(d.gnome.WaitForScreen(desktop), desktop, &diff), 0) << diff;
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
