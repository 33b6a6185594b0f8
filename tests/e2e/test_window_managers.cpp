// The real program under real X11 window managers and compositing managers: a notification that pops up
// while it runs must neither hide the snapshot nor take the clicks meant for it.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "capture/shade.h"
#include "gfx/bmp.h"
#include "tests/e2e/x_harness.h"

using xh::XHarness;

namespace {

constexpr int kW = 1280, kH = 800;

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  for (int waited = 0; !condition(); waited += 20) {
    if (waited >= timeoutMs) return false;
    usleep(20000);
  }
  return true;
}

struct Desktop {
  const char* name;
  // The manager's command line, empty for a bare server; "CONFIG" becomes a picom configuration.
  std::vector<std::string> command;
  // The selection the manager owns once it runs.
  const char* readySelection;
};

std::ostream& operator<<(std::ostream& out, const Desktop& d) { return out << d.name; }

const Desktop kDesktops[] = {
    {"Bare", {}, nullptr},
    {"Xfwm4", {"/usr/bin/xfwm4", "--compositor=off"}, "WM_S0"},
    {"Picom", {"/usr/bin/picom", "--config", "CONFIG"}, "_NET_WM_CM_S0"},
    {"Xcompmgr", {"/usr/bin/xcompmgr"}, "_NET_WM_CM_S0"},
    {"Xfwm4Compositing", {"/usr/bin/xfwm4", "--compositor=on"}, "_NET_WM_CM_S0"},
};

// picom's own sample settings (shadows, fading) but no vsync, on which it quits under Xvfb.
std::string PicomConfig(const std::string& dir) {
  const std::string path = dir + "/picom.conf";
  std::ofstream(path) << "backend = \"xrender\";\nvsync = false;\nshadow = true;\nfading = true;\n"
                         "fade-in-step = 0.03;\nfade-out-step = 0.03;\n";
  return path;
}

class UnderAManager : public testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    h.StartXvfb(kW, kH);
    h.PaintRoot(picture);
    const Desktop& d = GetParam();
    // A session bus, as a desktop session has: xfwm4 reads its settings through it, and the notification
    // daemon is reached on it.
    h.Launch({}, "/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=" + env.at("DBUS_SESSION_BUS_ADDRESS").value()});
    if (d.command.empty()) return;
    std::vector<std::string> args(d.command.begin() + 1, d.command.end());
    for (std::string& a : args)
      if (a == "CONFIG") a = PicomConfig(h.Home());
    manager = h.Launch(env, d.command[0], args);
    Display* x = h.display();
    const Atom selection = XInternAtom(x, d.readySelection, False);
    ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(x, selection) != 0; }, 10000))
        << d.name << " did not start: " << XHarness::ReadFile(manager.stderrPath);
  }

  Bitmap Shaded(const TRect& r) const {
    Bitmap out = Bitmap::Uninitialized(int(r.Width()), int(r.Height()));
    for (int y = 0; y < out.Height(); ++y)
      for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, ShadePixel(picture.Pixel(r.Left + x, r.Top + y)));
    return out;
  }

  // The area once it has stopped changing: compositors fade windows in, so an early reading would still
  // show what lies beneath a window that has just appeared.
  Bitmap Settled(const TRect& r) {
    Bitmap last = h.ReadScreen(r);
    for (int same = 0, waited = 0; same < 4 && waited < 5000; waited += 100) {
      usleep(100000);
      Bitmap now = h.ReadScreen(r);
      same = xh::CountDifferences(now, last) == 0 ? same + 1 : 0;
      last = std::move(now);
    }
    return last;
  }

  // A notification daemon on a session bus of its own, and one notification that stays until clicked.
  void Notify() {
    h.Launch(env, "/usr/bin/dunst");
    xh::Process send = h.Launch(env, "/bin/sh",
                                {"-c", "until notify-send -t 0 'Mail arrived' 'A notification that pops up "
                                       "mid-run'; do sleep 0.2; done"});
    ASSERT_EQ(h.WaitExit(send, 10000), 0) << XHarness::ReadFile(send.stderrPath);
  }

  XHarness h;
  const std::map<std::string, std::optional<std::string>> env{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + h.RuntimeDir() + "/session-bus"}, {"NO_AT_BRIDGE", "1"}};
  Bitmap picture = xh::TestPicture(kW, kH);
  xh::Process manager;
};

// The notification is shown above every window when it arrives; the snapshot goes back on top of it at
// once, and a double-click where it shows reaches the snapshot and ends the program.
TEST_P(UnderAManager, ANotificationMidRunStaysBelowTheSnapshot) {
  xh::Process p = h.Launch();
  ASSERT_NE(h.WaitForWindow("deskclip"), 0u) << XHarness::ReadFile(p.stderrPath);
  Bitmap howto = DecodeBmp(HowtoBmp(THowtoLanguage::English).data, HowtoBmp(THowtoLanguage::English).size);
  for (int y = 0; y < howto.Height(); ++y)
    for (int x = 0; x < howto.Width(); ++x) howto.SetPixel(x, y, howto.Pixel(x, y) & 0xFFFFFF);
  ASSERT_EQ(xh::CountDifferences(h.WaitForScreen(howto, 16, 16, 5000), howto), 0);

  ASSERT_NO_FATAL_FAILURE(Notify());
  const Window popup = h.WaitForWindow("Dunst", 10000);
  ASSERT_NE(popup, 0u) << "no notification showed";
  const TRect area = Intersect(h.WindowRect(popup), {0, 0, kW, kH});
  ASSERT_FALSE(area.IsEmpty());

  const Bitmap expected = Shaded(area);
  std::string first;
  EXPECT_EQ(xh::CountDifferences(Settled(area), expected, &first), 0)
      << "the notification hides the snapshot: " << first;
  h.DoubleClick(int(area.Left + area.Width() / 2), int(area.Top + area.Height() / 2));
  EXPECT_EQ(h.WaitExit(p, 3000), 0) << "the double-click did not reach the snapshot";
}

INSTANTIATE_TEST_SUITE_P(Desktops, UnderAManager, testing::ValuesIn(kDesktops),
                         [](const testing::TestParamInfo<Desktop>& i) { return std::string(i.param.name); });

}  // namespace
