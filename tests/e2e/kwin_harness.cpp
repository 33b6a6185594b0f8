// The KWin harness: a copy of kwin_wayland (Debian gives the original a file capability, which exec
// refuses in a container), its virtual backend, and kwin_readback for the read-back.
#include "tests/e2e/kwin_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace xh {

namespace {

// KWin and the KDE portal start in 1 to 2 s on an idle machine; the tests share theirs with others.
constexpr int kStartMs = 60000;
constexpr const char* kSocket = "wayland-kwin";

}  // namespace

KWinHarness::KWinHarness() : WaylandSession("/tmp/deskclip-kwin-XXXXXX"), readback_(Reachable(KWinReadbackPath())) {
  // KWin grants its screenshot interface to the program a desktop entry names by its path.
  fs::create_directories(Base() + "/share/applications");
  WriteOwned(Base() + "/share/applications/deskclip-test-readback.desktop",
             "[Desktop Entry]\nType=Application\nName=read-back of the deskclip tests\nExec=" + readback_ +
                 "\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n",
             0644);
  chmod((Base() + "/share").c_str(), 0755);
  chmod((Base() + "/share/applications").c_str(), 0755);
}

KWinHarness::~KWinHarness() { KillPrograms(); }

void KWinHarness::Start(const KWinOptions& options) {
  if (kwin_.pid > 0) throw std::runtime_error("KWin runs already");
  width_ = options.width;
  height_ = options.height;
  waylandDisplay_ = kSocket;
  std::string dataDirs = Base() + "/share";
  for (const std::string& prefix : options.prefixes) dataDirs += ":" + prefix + "/share";
  dataDirs += ":/usr/local/share:/usr/share";
  // The services D-Bus starts (the portal, its KDE backend) take the daemon's environment: Qt's Wayland
  // platform on KWin's display.
  StartBus({"--session", "--address=unix:path=" + RuntimeDir() + "/bus"},
           {{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_SESSION_TYPE", "wayland"}, {"QT_QPA_PLATFORM", "wayland"},
            {"XDG_DATA_DIRS", dataDirs}, {"NO_AT_BRIDGE", "1"}});
  // KWin serves the display rather than joining one. Fake input without KWin's permission check, which
  // would want a desktop entry of the injector; the screenshot interface keeps its check.
  // KWin's --width and --height are logical pixels: the device size divided by the scale.
  std::ostringstream scale;
  scale << options.scale;
  kwin_ = Launch({Reachable("/usr/bin/kwin_wayland"), "--virtual", "--width",
                  std::to_string(std::lround(width_ / options.scale)), "--height",
                  std::to_string(std::lround(height_ / options.scale)), "--scale", scale.str(), "--output-count",
                  std::to_string(options.outputs), "--socket", kSocket, "--no-lockscreen", "--no-global-shortcuts",
                  "--no-kactivities"},
                 {{"WAYLAND_DISPLAY", std::nullopt},
                  {"XDG_CURRENT_DESKTOP", "KDE"},
                  {"XDG_SESSION_TYPE", "wayland"},
                  {"XDG_DATA_DIRS", dataDirs},
                  {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"}});
  std::string reading = "no display yet";
  for (auto start = Clock::now();; SleepMs(50)) {
    if (!Running(kwin_)) throw std::runtime_error("KWin ended while starting:\n" + Log());
    if (ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("KWin did not come up; the last read-back: " + reading + "\n" + Log());
    if (!fs::exists(RuntimeDir() + "/" + kSocket)) continue;
    try {
      const Bitmap screen = ReadScreen();
      if (screen.Width() == width_) break;
      reading = std::to_string(screen.Width()) + "x" + std::to_string(screen.Height());
    } catch (const std::runtime_error& e) {
      reading = e.what();  // not on the bus yet, or not drawing yet
    }
  }
  StartPortal(Log());
}

void KWinHarness::Environment(std::map<std::string, std::optional<std::string>>& env) const {
  env["XDG_CURRENT_DESKTOP"] = "KDE";
  env["XDG_SESSION_TYPE"] = "wayland";
}

std::string KWinHarness::Log() const {
  return "KWin: " + (kwin_.stderrPath.empty() ? "" : XHarness::ReadFile(kwin_.stderrPath)) +
         "\nbus: " + BusLog();
}

Bitmap KWinHarness::ReadScreen(const std::string& output) {
  std::vector<std::string> argv{readback_};
  if (!output.empty()) argv.push_back(output);
  return ReadPpmFrom(argv, 15000);
}

Bitmap KWinHarness::WaitForScreen(const Bitmap& expected, int timeoutMs, const std::string& output) {
  return PollScreen([&] { return ReadScreen(output); }, expected, timeoutMs, 20);
}

Bitmap KWinHarness::WaitUntilSettled(int timeoutMs) {
  return xh::WaitUntilSettled([this] { return ReadScreen(); }, 0, 200, timeoutMs,
                              [this] { return "KWin's screen never settled\n" + Log(); });
}

}  // namespace xh
