// deskclip on weston's headless backend, which has no seat: no input reaches programs, so deskclip
// refuses to start, on one line, rather than cover the screen for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/e2e/wayland_session.h"

namespace fs = std::filesystem;

namespace {

class HeadlessWeston : public xh::WaylandSession {
 public:
  HeadlessWeston() : WaylandSession("/tmp/deskclip-weston-XXXXXX") {
    waylandDisplay_ = "wayland-weston";
    weston_ = Launch({"/usr/bin/weston", "--backend=headless-backend.so", "--socket=" + waylandDisplay_,
                      "--width=1280", "--height=720", "--idle-time=0"},
                     {{"WAYLAND_DISPLAY", std::nullopt}});
    for (auto start = Clock::now(); !fs::exists(RuntimeDir() + "/" + waylandDisplay_); SleepMs(10))
      if (!Running(weston_) || ElapsedMs(start) >= 30000)
        throw std::runtime_error("weston did not come up: " + xh::XHarness::ReadFile(weston_.stderrPath));
  }
  ~HeadlessWeston() override { KillPrograms(); }

 private:
  xh::Process weston_;
};

TEST(WestonDesktop, WithoutASeatItRefusesOnOneLine) {
  HeadlessWeston weston;
  xh::Process p = weston.Launch({weston.Reachable(xh::DeskclipPath())});
  EXPECT_EQ(weston.WaitExit(p, 10000), 1);
  const std::string err = xh::XHarness::ReadFile(p.stderrPath);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("no seat"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_empty(weston.Desktop()));
}

}  // namespace
