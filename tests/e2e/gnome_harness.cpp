// The GNOME harness: gnome-shell --headless with a virtual monitor, and gnome_readback for the read-back.
#include "tests/e2e/gnome_harness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "platform/wayland/portal_picture.h"

namespace fs = std::filesystem;

namespace xh {

namespace {
// The Shell starts in a few seconds on an idle machine; the tests share theirs with others.
constexpr int kStartMs = 90000;
constexpr const char* kSocket = "wayland-gnome";
}  // namespace

GnomeHarness::GnomeHarness()
    : WaylandSession("/tmp/deskclip-gnome-XXXXXX"),
      readback_(Reachable(GnomeReadbackPath())),
      input_(Reachable(GnomeInputPath())) {}

GnomeHarness::~GnomeHarness() { KillPrograms(); }

void GnomeHarness::Environment(std::map<std::string, std::optional<std::string>>& env) const {
  env["XDG_CURRENT_DESKTOP"] = "GNOME";
  env["XDG_SESSION_TYPE"] = "wayland";
  env["NO_AT_BRIDGE"] = "1";
  if (!systemBus_.empty()) env["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus_;
}

void GnomeHarness::Start(int width, int height, double scale, TPoint second, double secondScale) {
  if (shell_.pid > 0) throw std::runtime_error("the Shell runs already");
  width_ = width;
  height_ = height;
  scale_ = scale;
  second_ = second;
  secondScale_ = secondScale;
  waylandDisplay_ = kSocket;
  // An empty system bus of our own: the Shell asks it for logind, accounts and the like, and goes on
  // without them.
  const std::string systemSocket = RuntimeDir() + "/system_bus";
  WriteOwned(Base() + "/system-bus.conf",
             "<busconfig><type>system</type><listen>unix:path=" + systemSocket +
                 "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
             0644);
  Process system = Launch({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + Base() + "/system-bus.conf"});
  for (auto start = Clock::now(); !fs::exists(systemSocket); SleepMs(5))
    if (!Running(system) || ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("the system bus did not come up: " + XHarness::ReadFile(system.stderrPath));
  systemBus_ = "unix:path=" + systemSocket;
  StartBus({"--session", "--address=unix:path=" + RuntimeDir() + "/bus"}, {});
  // Without a display manager the Shell's first start in a home tells, in a notification, that the
  // screen cannot be locked: a banner over the top of the screen that stays while nobody uses the
  // desktop, and fades in and out over the windows the tests read back. It is told once per home, as
  // this file records.
  const std::string shellData = Home() + "/.local/share/gnome-shell";
  if (Run({"/usr/bin/mkdir", "-p", shellData}) != 0) throw std::runtime_error("cannot make " + shellData);
  WriteOwned(shellData + "/lock-warning-shown", "", 0644);
  // Fractional scales need mutter's logical layout, an experimental feature of mutter 43, set as a user
  // sets it: in the home's own settings, through dconf on the session bus.
  if (scale != 1 && Run({"/usr/bin/gsettings", "set", "org.gnome.mutter", "experimental-features",
                         "['scale-monitor-framebuffer']"},
                        30000) != 0)
    throw std::runtime_error("gsettings could not set mutter's experimental features:\n" + BusLog());
  std::vector<std::string> shell{"/usr/bin/gnome-shell", "--headless", "--wayland", "--no-x11", "--wayland-display",
                                 kSocket};
  for (const TRect& m : Monitors())
    shell.insert(shell.end(), {"--virtual-monitor", std::to_string(m.Width()) + "x" + std::to_string(m.Height())});
  shell_ = Launch(shell, {{"WAYLAND_DISPLAY", std::nullopt}});
  const int desktopWidth = int(Monitors().back().Right);
  std::string reading = "no display yet";
  for (auto start = Clock::now();; SleepMs(100)) {
    if (!Running(shell_)) throw std::runtime_error("the Shell ended while starting:\n" + Log());
    if (ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("the Shell did not come up; the last read-back: " + reading + "\n" + Log());
    if (!fs::exists(RuntimeDir() + "/" + kSocket)) continue;
    try {
      if (ReadScreen().Width() == desktopWidth) break;
      reading = "another size";
    } catch (const std::runtime_error& e) {
      reading = e.what();
    }
  }
  // The overview comes with the start-up animation, which starts once the backgrounds are loaded; an
  // order to leave it given before then is lost. So: wait until it shows, then leave it, for good.
  for (auto start = Clock::now(); OverviewActive() != true; SleepMs(100))
    if (!Running(shell_) || ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("the Shell never showed its overview:\n" + Log());
  for (auto start = Clock::now(); !LeaveOverview() || OverviewActive() != false; SleepMs(100))
    if (!Running(shell_) || ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("the Shell did not leave its overview:\n" + Log());
  // Once the overview has come and gone: the start-up animation does not come for a change before it.
  if (scale != 1 || (Monitors().size() > 1 && secondScale != 1)) PutScales();
  StartPortal(Log());
}

std::optional<bool> GnomeHarness::OverviewActive() {
  Process get = Launch({"/usr/bin/dbus-send", "--session", "--print-reply=literal", "--dest=org.gnome.Shell",
                        "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get", "string:org.gnome.Shell",
                        "string:OverviewActive"});
  if (WaitExit(get, 10000) != 0) return std::nullopt;
  const std::string answer = XHarness::ReadFile(get.stdoutPath);
  if (answer.find("boolean true") != std::string::npos) return true;
  if (answer.find("boolean false") != std::string::npos) return false;
  return std::nullopt;
}

bool GnomeHarness::LeaveOverview() {
  return Run({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.gnome.Shell", "/org/gnome/Shell",
              "org.freedesktop.DBus.Properties.Set", "string:org.gnome.Shell", "string:OverviewActive",
              "variant:boolean:false"}) == 0;
}

std::optional<GnomeHarness::MonitorState> GnomeHarness::Monitor() {
  Process get = Launch({"/usr/bin/gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig",
                        "--object-path", "/org/gnome/Mutter/DisplayConfig", "--method",
                        "org.gnome.Mutter.DisplayConfig.GetCurrentState"});
  if (WaitExit(get, 10000) != 0) return std::nullopt;
  // (uint32 SERIAL, [(('Meta-0', …), [('1920x1080@60.000', 1920, 1080, …)], …)],
  //  [(0, 0, SCALE, uint32 0, true, […])], {…})
  const std::string answer = XHarness::ReadFile(get.stdoutPath);
  // The current mode of a monitor of that size: its name, without the quotes.
  auto modeOf = [&](TPoint size) -> std::optional<std::string> {
    const size_t at = answer.find("'" + std::to_string(size.X) + "x" + std::to_string(size.Y) + "@");
    if (at == std::string::npos) return std::nullopt;
    return answer.substr(at + 1, answer.find('\'', at + 1) - at - 1);
  };
  // The logical monitors: each (X, Y, SCALE, …), the second one's after the first's.
  const bool two = Monitors().size() > 1;
  const size_t serial = answer.find("(uint32 "), logical = answer.find("[(0, 0, ");
  const size_t secondLogical = two && logical != std::string::npos ? answer.find("), (", logical) : 0;
  const std::optional<std::string> mode = modeOf({width_, height_});
  const std::optional<std::string> secondMode = two ? modeOf(second_) : "";
  if (serial == std::string::npos || !mode || !secondMode || logical == std::string::npos ||
      secondLogical == std::string::npos)
    return std::nullopt;
  MonitorState state;
  state.serial = unsigned(std::strtoul(answer.c_str() + serial + 8, nullptr, 10));
  state.mode = *mode;
  state.secondMode = *secondMode;
  state.scale = std::strtod(answer.c_str() + logical + 8, nullptr);
  if (two && std::sscanf(answer.c_str() + secondLogical, "), (%d, %*d, %lf", &state.secondLeft, &state.secondScale) != 2)
    return std::nullopt;
  return state;
}

int GnomeHarness::SecondLeft() const { return int(std::lround(width_ / scale_)); }

void GnomeHarness::PutScales() {
  std::optional<MonitorState> state;
  for (auto start = Clock::now(); !(state = Monitor()); SleepMs(100))
    if (!Running(shell_) || ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("mutter did not tell its display configuration:\n" + Log());
  // Temporary (method 1): the Shell keeps it until it ends, and asks nobody to confirm it.
  std::ostringstream config;
  config << "[(0, 0, " << scale_ << ", 0, true, [('Meta-0', '" << state->mode << "', @a{sv} {})])";
  if (!state->secondMode.empty())
    config << ", (" << SecondLeft() << ", 0, " << secondScale_ << ", 0, false, [('Meta-1', '" << state->secondMode
           << "', @a{sv} {})])";
  config << "]";
  Process apply = Launch({"/usr/bin/gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig",
                          "--object-path", "/org/gnome/Mutter/DisplayConfig", "--method",
                          "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", std::to_string(state->serial),
                          "1", config.str(), "@a{sv} {}"});
  if (WaitExit(apply, 10000) != 0)
    throw std::runtime_error("mutter refused the scale " + config.str() + ": " +
                             XHarness::ReadFile(apply.stderrPath) + "\n" + Log());
  for (auto start = Clock::now();
       !(state = Monitor()) || state->scale != scale_ ||
       (!state->secondMode.empty() && (state->secondScale != secondScale_ || state->secondLeft != SecondLeft()));
       SleepMs(100))
    if (!Running(shell_) || ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("the monitors never went to the scales " + config.str() + "\n" + Log());
}

std::vector<TRect> GnomeHarness::Monitors() const {
  std::vector<TRect> monitors{{0, 0, width_, height_}};
  if (second_.X > 0 && second_.Y > 0) monitors.push_back({width_, 0, width_ + second_.X, second_.Y});
  return monitors;
}

std::vector<std::string> GnomeHarness::InjectorCommand(const std::string& fifo) {
  std::ostringstream scale, secondScale;
  scale << scale_;
  secondScale << secondScale_;
  return {input_, fifo, std::to_string(width_), std::to_string(height_), scale.str(), secondScale.str()};
}

std::string GnomeHarness::Log() const {
  return "Shell: " + (shell_.stderrPath.empty() ? "" : XHarness::ReadFile(shell_.stderrPath)) +
         "\nbus: " + BusLog();
}

Bitmap GnomeHarness::ReadScreen() {
  // Written by the Shell, which runs as User().
  const std::string file = RuntimeDir() + "/screen-" + std::to_string(readings_++) + ".png";
  Process readback = Launch({readback_, file});
  const int status = WaitExit(readback, 15000);
  const std::vector<uint8_t> png = ReadBytes(file);
  std::string why;
  Bitmap screen = png.empty() ? Bitmap() : DecodePng(png.data(), png.size(), why);
  fs::remove(file);
  if (status != 0 || screen.Empty())
    throw std::runtime_error("gnome_readback read no screen (status " + std::to_string(status) + ", " + why +
                             "): " + XHarness::ReadFile(readback.stderrPath));
  return screen;
}

Bitmap GnomeHarness::ReadMonitor(size_t monitor) {
  const TRect r = Monitors().at(monitor);
  const Bitmap screen = ReadScreen();
  if (Intersect(r, screen.Bounds()) != r)
    throw std::runtime_error("the Shell's screen of " + std::to_string(screen.Width()) + "x" +
                             std::to_string(screen.Height()) + " does not hold monitor " + std::to_string(monitor));
  return CutPicture(screen, r);
}

Bitmap GnomeHarness::WaitForScreen(const Bitmap& expected, int timeoutMs) {
  return PollScreen([this] { return ReadScreen(); }, expected, timeoutMs, 50);
}

Bitmap GnomeHarness::WaitUntilSettled(int timeoutMs) {
  return xh::WaitUntilSettled([this] { return ReadScreen(); }, 0, 200, timeoutMs,
                              [this] { return "the Shell's screen never settled\n" + Log(); });
}

}  // namespace xh
