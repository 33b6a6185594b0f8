// The headless-sway harness: private folders, a generated config, sway and its clients as one user,
// the screen through grim and input through wayland_injector.
#include "tests/e2e/sway_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace xh {

namespace {

// Each wait has its own budget. Start may spend 10 s on the displays file and up to another 10 s
// on the background, and StartSessionBus gives PipeWire the same limit.
constexpr int kStartMs = 10000;
// Used twice by StopSway, first for sway and then for its Xwayland, so a stubborn pair can take
// about 10 s to end.
constexpr int kStopMs = 5000;

// Run by sway once it is up: it names the displays sway serves and its IPC socket, in a file that
// appears whole.
constexpr const char* kReadyScript =
    "#!/bin/sh\n"
    "printf '%s\\n%s\\n%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$SWAYSOCK\" \\\n"
    "  > \"$XDG_RUNTIME_DIR/displays.part\" &&\n"
    "  exec mv \"$XDG_RUNTIME_DIR/displays.part\" \"$XDG_RUNTIME_DIR/displays\"\n";

// Whether a process that is not our child is gone or only waits to be reaped by someone else.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No stat file, or none that can be read, means the pid has left /proc and the process is gone.
  if (!std::getline(stat, line)) return true;
  // The name in parentheses may itself hold spaces and ')', so the last ')' is the one that closes
  // it. In "412 (a) b) Z 1" the state letter is two places after that one. A line too short to
  // have a state counts as ended.
  size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z';
}

// The Xwayland serving `display` for `uid`: a child of a child of sway, so found by its command line.
pid_t XwaylandPid(uid_t uid, const std::string& display) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    // A process may vanish between the listing and this stat; it is then skipped like one of
    // another user.
    if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != uid) continue;
    std::ifstream in(entry.path() / "cmdline");
    std::string program, first;
    // The kernel separates the arguments in cmdline with NUL bytes. The first is the program's
    // path, of which only the file name is compared, and the second must be the display, such as
    // ":1".
    std::getline(in, program, '\0');
    std::getline(in, first, '\0');
    if (fs::path(program).filename() == "Xwayland" && first == display) return pid_t(std::stol(name));
  }
  return -1;
}

std::string EncodePpm(const Bitmap& picture) {
  // Binary PPM: a text header, "P6\n1280 720\n255\n" for a 1280 x 720 picture, then three bytes
  // per pixel, row by row with no padding, 2764800 bytes here.
  std::string ppm = "P6\n" + std::to_string(picture.Width()) + " " + std::to_string(picture.Height()) + "\n255\n";
  ppm.reserve(ppm.size() + size_t(picture.Width()) * size_t(picture.Height()) * 3);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const uint32_t p = picture.Pixel(x, y);
      ppm += char(PixelRed(p));
      ppm += char(PixelGreen(p));
      ppm += char(PixelBlue(p));
    }
  return ppm;
}

std::string Size(const Bitmap& b) { return std::to_string(b.Width()) + "x" + std::to_string(b.Height()); }

}  // namespace

SwayHarness::SwayHarness() : WaylandSession("/tmp/deskclip-sway-XXXXXX") {
  WriteOwned(base_ + "/bin/sway-ready", kReadyScript, 0755);
}

SwayHarness::~SwayHarness() {
  KillPrograms();
  // sway_ stays positive when Start throws after a timeout or over the background, so such a sway
  // is ended here too. One that ended by itself while starting has already been reaped and set to
  // -1.
  if (sway_ > 0) StopSway();
}

void SwayHarness::Start(const SwayOptions& options) {
  if (sway_ > 0) throw std::runtime_error("sway runs already");
  width_ = options.width;
  height_ = options.height;
  std::string background;
  if (!options.background.Empty()) {
    // Checked before anything is written or spawned: Start later compares the screen with this
    // picture pixel for pixel at integer scales.
    if (options.background.Width() != width_ || options.background.Height() != height_)
      throw std::runtime_error("a " + Size(options.background) + " background for a " + std::to_string(width_) +
                               "x" + std::to_string(height_) + " output");
    background = " bg " + WritePicture(options.background) + " center";
  }
  std::ostringstream config;
  // The mode of an output turned by a quarter is its shown size turned back.
  auto mode = [](int width, int height, const std::string& transform) {
    // Searching for the digits also catches the flipped forms. A shown size of 720 x 1280 with
    // "90" or "flipped-270" gives the mode 1280x720, while "normal", "flipped" and "180" keep the
    // order.
    const bool turned = transform.find("90") != std::string::npos || transform.find("270") != std::string::npos;
    return std::to_string(turned ? height : width) + "x" + std::to_string(turned ? width : height);
  };
  config << "output HEADLESS-1 resolution " << mode(options.width, options.height, options.transform)
         << " position 0 0 scale " << options.scale << " transform " << options.transform << background << "\n";
  const SecondOutput& two = options.second;
  // Both sizes must be positive for a second output. Its position is in logical pixels, cut to
  // whole ones: right of a first output 1280 wide at scale 2 it starts at x 640, and on the left,
  // 1920 wide at scale 1.5, it starts at -1280.
  const bool second = two.width > 0 && two.height > 0;
  if (second)
    config << "output HEADLESS-2 resolution " << mode(two.width, two.height, two.transform) << " position "
           << (two.onLeft ? -int(two.width / two.scale) : int(options.width / options.scale)) << " 0 scale "
           << two.scale << " transform " << two.transform
           << (two.background.Empty() ? "" : " bg " + WritePicture(two.background) + " center") << "\n";
  config << "seat * hide_cursor 100\n"
         << "default_border none\n"
         << "xwayland " << (options.xwayland ? "enable" : "disable") << "\n"
         << "exec " << base_ << "/bin/sway-ready\n";
  WriteOwned(base_ + "/sway.conf", config.str(), 0644);

  // wlroots reads the WLR_ variables: no real screen, rendering on the CPU, and no failure for
  // want of input devices. The output count must match the config, or HEADLESS-2 would be
  // configured but never exist.
  std::vector<std::string> env{"PATH=/usr/bin:/bin",         "HOME=" + Home(),
                               "XDG_RUNTIME_DIR=" + RuntimeDir(), "WLR_BACKENDS=headless",
                               "WLR_RENDERER=pixman",        "WLR_LIBINPUT_NO_DEVICES=1",
                               second ? "WLR_HEADLESS_OUTPUTS=2" : "WLR_HEADLESS_OUTPUTS=1"};
  // What an earlier sway of this harness named is gone with it.
  const std::string displays = RuntimeDir() + "/displays";
  // Were it left, the loop below would end at once and read the old session's names.
  fs::remove(displays);
  sway_ = Spawn(AsUser({"/usr/bin/sway", "-c", base_ + "/sway.conf"}), env, Home(), "/dev/null",
                base_ + "/sway.log");

  for (auto start = Clock::now(); !fs::exists(displays);) {
    int status = 0;
    if (Reaped(sway_, 0, &status)) {
      // The pid is reaped and may be reused, so the destructor must not signal it.
      sway_ = -1;
      throw std::runtime_error("sway ended while starting (status " + std::to_string(status) + "):\n" + Log());
    }
    if (ElapsedMs(start) >= kStartMs) throw std::runtime_error("sway did not come up:\n" + Log());
    SleepMs(5);
  }
  std::ifstream in(displays);
  // The order is that of the printf in kReadyScript. Without Xwayland the second line is blank but
  // still there, so the socket stays the third.
  std::getline(in, waylandDisplay_);
  std::getline(in, xDisplay_);
  std::getline(in, swaySocket_);
  if (waylandDisplay_.empty()) throw std::runtime_error("sway named no Wayland display:\n" + Log());
  if (options.xwayland && xDisplay_.empty()) throw std::runtime_error("sway named no X display:\n" + Log());
  if (swaySocket_.empty()) throw std::runtime_error("sway named no IPC socket:\n" + Log());
  if (options.background.Empty()) return;
  std::string first;
  if (options.scale == int(options.scale)) {
    startScreen_ = WaitForScreen(options.background, kStartMs);
    // WaitForScreen returns its last reading even when time runs out, so only this comparison
    // tells success from a timeout, and it names the first differing pixel.
    if (CountDifferences(startScreen_, options.background, &first) != 0)
      throw std::runtime_error("the output never showed the background: " + first + "\n" + Log());
    return;
  }
  startScreen_ = WaitUntilSettled(kStartMs);
}

Bitmap SwayHarness::WaitUntilSettled(int timeoutMs) {
  // The xh:: is needed: inside the class the bare name finds this member, which hides the free
  // function.
  return xh::WaitUntilSettled([this] { return ReadScreen(); }, 0x3F3F3F, 100, timeoutMs,
                              [this] { return "the output's background never settled\n" + Log(); });
}

void SwayHarness::StopSway() {
  // Found before sway goes; it ends when its compositor does, which the wait below makes sure of.
  pid_t xwayland = xDisplay_.empty() ? -1 : XwaylandPid(uid_, xDisplay_);
  // sway_ must hold a live pid here, as the destructor makes sure: kill with -1 addresses every
  // process the caller may signal.
  kill(sway_, SIGTERM);
  if (!Reaped(sway_, kStopMs)) {
    kill(sway_, SIGKILL);
    // SIGKILL cannot be caught, so this wait ends, and it leaves no zombie behind.
    waitpid(sway_, nullptr, 0);
  }
  // Lets Start run again and keeps the destructor from stopping sway twice.
  sway_ = -1;
  if (xwayland <= 0) return;
  for (auto start = Clock::now(); !Ended(xwayland); SleepMs(5))
    if (ElapsedMs(start) >= kStopMs) {
      kill(xwayland, SIGKILL);
      break;
    }
}

std::string SwayHarness::Log() const { return XHarness::ReadFile(base_ + "/sway.log"); }

std::string SwayHarness::WritePicture(const Bitmap& picture) {
  const std::string path = base_ + "/background-" + std::to_string(pictures_++) + ".ppm";
  // The temporary stream closes at the end of the statement, so the file is complete before its
  // path is handed on.
  std::ofstream(path, std::ios::binary) << EncodePpm(picture);
  // Sets the mode whatever the umask, since sway reads the file as another user may.
  chmod(path.c_str(), 0644);
  return path;
}

Bitmap SwayHarness::ReadScreen() { return ReadOutput("HEADLESS-1"); }

Bitmap SwayHarness::ReadOutput(const std::string& name) {
  // Named: with two outputs, grim alone would read the whole layout.
  return ReadPpmFrom({"/usr/bin/grim", "-o", name, "-t", "ppm", "-"}, 5000);
}

Bitmap SwayHarness::WaitForScreen(const Bitmap& expected, int timeoutMs) {
  return PollScreen([this] { return ReadScreen(); }, expected, timeoutMs, 10);
}

void SwayHarness::SetBackground(const Bitmap& picture) {
  if (picture.Width() != width_ || picture.Height() != height_)
    throw std::runtime_error("a " + Size(picture) + " background for a " + std::to_string(width_) + "x" +
                             std::to_string(height_) + " output");
  const int status = Run({"/usr/bin/swaymsg", "output", "HEADLESS-1", "bg", WritePicture(picture), "center"});
  if (status != 0) throw std::runtime_error("swaymsg output bg failed with " + std::to_string(status));
  std::string first;
  // A zero status from swaymsg only means that sway took the command; the picture is drawn later,
  // so the screen itself is checked.
  if (CountDifferences(WaitForScreen(picture, 5000), picture, &first) != 0)
    throw std::runtime_error("the output never showed the new background: " + first + "\n" + Log());
}

void SwayHarness::StartSessionBus(bool services, bool pipewire) {
  if (!busAddress_.empty()) throw std::runtime_error("the session bus runs already");
  const std::string socket = RuntimeDir() + "/bus";
  std::vector<std::string> argv;
  if (services) {
    argv = {"--session", "--address=unix:path=" + socket};
  } else {
    // A session bus as session.conf makes it, less every service directory.
    const std::string config = base_ + "/bare-bus.conf";
    // The policy grants what a bus with its own config otherwise refuses: sending to any
    // destination and owning any name.
    WriteOwned(config,
               "<busconfig><type>session</type><listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
               0644);
    argv.push_back("--config-file=" + config);
  }
  // The services D-Bus starts take the daemon's environment. NO_AT_BRIDGE keeps the portal's GTK part
  // from starting an accessibility bus of its own.
  StartBus(argv, {{"XDG_CURRENT_DESKTOP", "sway"}, {"NO_AT_BRIDGE", "1"}});
  if (!pipewire) return;
  Process pw = Launch({"/usr/bin/pipewire"});
  // The socket file is the sign that PipeWire is up. Checking that it still runs reports an early
  // exit at once instead of after 10 s.
  for (auto start = Clock::now(); !fs::exists(RuntimeDir() + "/pipewire-0"); SleepMs(5))
    if (!Running(pw) || ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("PipeWire did not come up: " + XHarness::ReadFile(pw.stderrPath));
  // The portal is started only with both flags set; PipeWire alone can run beside a bus without
  // services.
  if (!services) return;
  StartPortal("bus: " + BusLog());
}

void SwayHarness::Environment(std::map<std::string, std::optional<std::string>>& env) const {
  // Empty names are left out rather than set to "", so before Start nothing is added, and without
  // Xwayland DISPLAY is not touched.
  if (!xDisplay_.empty()) env["DISPLAY"] = xDisplay_;
  if (!swaySocket_.empty()) env["SWAYSOCK"] = swaySocket_;
}

}  // namespace xh
