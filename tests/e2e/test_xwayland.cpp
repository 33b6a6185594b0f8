// The real program on a Wayland desktop that also runs Xwayland: through Xwayland the root cannot be read
// and a shared-memory grab of it comes back all black. With WAYLAND_DISPLAY set the program takes the
// desktop through Wayland and makes no X window; made to use X11, it says on one line that it cannot grab
// and ends before it shows anything.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/deskclip_on_sway.h"

namespace {

using Clock = std::chrono::steady_clock;

// What happens on the root of sway's Xwayland, as xev (a client of sway's user) reports it. Marks set
// on the root with xprop bound stretches of the report.
class RootWatch {
 public:
  explicit RootWatch(xh::SwayHarness& sway) : sway_(sway) {
    xev_ = sway.Launch({"/usr/bin/xev", "-root", "-event", "substructure", "-event", "property"});
  }
  ~RootWatch() { sway_.Kill(xev_); }

  std::string Report() const { return xh::XHarness::ReadFile(xev_.stdoutPath); }

  // Sets a mark and waits until the report shows it; returns where in the report it ends. xev may not
  // be listening yet at first, so the mark is set again until it shows.
  size_t Mark() {
    const std::string mark = "(DESKCLIP_TEST_MARK)";
    const size_t from = Report().size();
    for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(10);) {
      EXPECT_EQ(sway_.Run({"/usr/bin/xprop", "-root", "-f", "DESKCLIP_TEST_MARK", "8s", "-set",
                           "DESKCLIP_TEST_MARK", "mark"}),
                0);
      for (int i = 0; i < 40; ++i) {
        size_t at = Report().find(mark, from);
        if (at != std::string::npos) return at + mark.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    ADD_FAILURE() << "xev never reported a mark:\n" << Report();
    return from;
  }

 private:
  xh::SwayHarness& sway_;
  xh::Process xev_;
};

}  // namespace

TEST(XWayland, MadeToUseX11ItSaysOnOneLineThatItCannotGrabAndEndsWithoutAWindow) {
  struct Row {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
  } rows[] = {
      {"DESKCLIP_BACKEND=x11", {{"DESKCLIP_BACKEND", "x11"}}},
      {"no WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", std::nullopt}}},
  };
  xh::SwayHarness sway;
  sway.Start();
  RootWatch root(sway);
  const std::string exe = sway.Reachable(xh::DeskclipPath());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t before = root.Mark();
    xh::Process p = sway.Launch({exe}, row.env);
    EXPECT_EQ(sway.WaitExit(p, 10000), 1);
    EXPECT_EQ(xh::XHarness::ReadFile(p.stderrPath),
              "deskclip: cannot grab the screen on a Wayland desktop (Xwayland does not let X11 programs see "
              "it); run deskclip with WAYLAND_DISPLAY set (wlroots desktops) or in an X11 session\n");
    // Not even a window that never got mapped.
    const size_t after = root.Mark();
    const std::string meanwhile = root.Report().substr(before, after - before);
    EXPECT_EQ(meanwhile.find("CreateNotify"), std::string::npos) << meanwhile;
  }
}

// The session's usual environment names both displays: the program shows the real snapshot through
// Wayland, never a black one through Xwayland, and makes no X window.
TEST(XWayland, WithBothDisplaysItTakesTheDesktopThroughWayland) {
  xh::DeskclipOnSway d({.xwayland = true});
  RootWatch root(d.sway);
  const size_t before = root.Mark();
  std::string why;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  const Bitmap expected = xh::ExpectedStart(d.picture);
  std::string first;
  EXPECT_EQ(xh::CountDifferences(d.sway.WaitForScreen(expected), expected, &first), 0) << first;
  const size_t after = root.Mark();
  const std::string meanwhile = root.Report().substr(before, after - before);
  EXPECT_EQ(meanwhile.find("CreateNotify"), std::string::npos) << meanwhile;
  d.input->Key("Escape");
  EXPECT_EQ(d.WaitExit(), 0);
}
