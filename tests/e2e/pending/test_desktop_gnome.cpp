// NOT BUILT YET. The GNOME Shell tests, kept here until the read-back is settled: on this machine the
// Shell's read-back of the fullscreen window grows darker from one reading to the next (233 read back as
// 228, later 224 in the red channel; no shift), so the fixture never sees the window "whole". Whether it
// is an idle dim, a fade or llvmpipe is not found yet. Move it back to tests/e2e/ once the fixture waits
// for a settled screen; both tests then need input-free checks only.
// deskclip on GNOME: a real GNOME Shell (headless, one virtual monitor) with the desktop portal and its
// GNOME backend, the program started above a fullscreen window. Where the screenshot permission is
// stored, the first frame is the screen as the Shell reads it back, and the portal's ~/Screenshot.png is
// gone; where it is not, the Shell asks first, and the question goes when deskclip is ended while it
// waits. The Shell gives clients no input devices, so clicks and keys are not tested here.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/clip_check.h"
#include "tests/e2e/deskclip_on_sway.h"
#include "tests/e2e/gnome_harness.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The Shell's read-back of what a client drew is a little darker than what was drawn (about 2 % of the
// value here, 233 read back as 228), never shifted: pixels that differ by more than kNoise in a channel,
// and the first of them. A missing shade, how-to picture or cover, or a dialog, differs far more.
constexpr int kNoise = 8;
long CountFarDifferences(const Bitmap& got, const Bitmap& expected, std::string* first = nullptr) {
  if (got.Width() != expected.Width() || got.Height() != expected.Height()) return -1;
  long n = 0;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) {
      const uint32_t a = got.Pixel(x, y), b = expected.Pixel(x, y);
      if (std::abs(PixelRed(a) - PixelRed(b)) > kNoise || std::abs(PixelGreen(a) - PixelGreen(b)) > kNoise ||
          std::abs(PixelBlue(a) - PixelBlue(b)) > kNoise) {
        if (n++ == 0 && first) {
          char text[96];
          std::snprintf(text, sizeof text, "at (%d,%d) got %06x expected %06x", x, y, a & 0xFFFFFFu,
                        b & 0xFFFFFFu);
          *first = text;
        }
      }
    }
  return n;
}

// Reads the screen until it is `expected` give or take a step, or the timeout passes; the far
// differences left.
long WaitForNearly(xh::GnomeHarness& gnome, const Bitmap& expected, int seconds, std::string* first,
                   bool leaveOverview = false) {
  long diff = 0;
  for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(seconds); usleep(100000)) {
    if (leaveOverview) gnome.LeaveOverview();
    if ((diff = CountFarDifferences(gnome.ReadScreen(), expected, first)) == 0) break;
  }
  return diff;
}

// The Shell with a fullscreen window showing SmoothPicture.
class DeskclipOnGnome {
 public:
  DeskclipOnGnome() : picture(xh::SmoothPicture(1280, 720)) {
    gnome.Start();
    exe = gnome.Reachable(xh::DeskclipPath());
    window = gnome.Launch({gnome.Reachable(xh::WaylandInputLogPath()), "fullscreen"});
    std::string first;
    if (WaitForNearly(gnome, picture, 30, &first, true) != 0)
      throw std::runtime_error("the fullscreen window never showed whole: " + first + "\n" +
                               xh::XHarness::ReadFile(window.stdoutPath) + xh::XHarness::ReadFile(window.stderrPath) + gnome.Log());
  }
  std::string Logs() { return "deskclip: " + xh::XHarness::ReadFile(p.stderrPath) + "\n" + gnome.Log(); }

  xh::GnomeHarness gnome;
  Bitmap picture;
  xh::Process window, p;
  std::string exe;
};

TEST(GnomeDesktop, AllowedItStartsAboveAFullscreenWindowWithTheScreenAsItWasAndKeepsNoPicture) {
  DeskclipOnGnome d;
  d.gnome.AllowPortalScreenshots();
  // Against the Shell's own read-back of the screen before: the frame is its shade with the how-to
  // picture, whose sharp edges show any shift.
  const Bitmap before = d.gnome.ReadScreen();
  d.p = d.gnome.Launch({d.exe}, {{"LC_TIME", "C"}});
  std::string first;
  EXPECT_EQ(WaitForNearly(d.gnome, xh::ExpectedStart(before), 30, &first), 0) << first << "\n" << d.Logs();
  EXPECT_FALSE(fs::exists(d.gnome.Home() + "/Screenshot.png"));
  EXPECT_TRUE(d.gnome.Running(d.p)) << d.Logs();
}

TEST(GnomeDesktop, TheFirstUseQuestionGoesWithTheProgram) {
  DeskclipOnGnome d;
  d.p = d.gnome.Launch({d.exe}, {{"LC_TIME", "C"}});
  Bitmap screen;
  for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(30); usleep(100000))
    if (CountFarDifferences(screen = d.gnome.ReadScreen(), d.picture) != 0) break;
  ASSERT_NE(CountFarDifferences(screen, d.picture), 0) << "no question showed\n" << d.Logs();
  ASSERT_TRUE(d.gnome.Running(d.p)) << d.Logs();
  kill(d.p.pid, SIGTERM);
  EXPECT_EQ(d.gnome.WaitExit(d.p, 5000), 128 + SIGTERM) << d.Logs();
  std::string first;
  EXPECT_EQ(WaitForNearly(d.gnome, d.picture, 15, &first), 0) << "the question stays: " << first << "\n"
                                                             << d.Logs();
}

}  // namespace
