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

using Clock = std::chrono::steady_clock;

// The user for sway when the tests run as root.
constexpr uid_t kNobody = 65534;
constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int ElapsedMs(Clock::time_point start) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Run by sway once it is up: it names the displays sway serves and its IPC socket, in a file that
// appears whole.
constexpr const char* kReadyScript =
    "#!/bin/sh\n"
    "printf '%s\\n%s\\n%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$SWAYSOCK\" \\\n"
    "  > \"$XDG_RUNTIME_DIR/displays.part\" &&\n"
    "  exec mv \"$XDG_RUNTIME_DIR/displays.part\" \"$XDG_RUNTIME_DIR/displays\"\n";

// Waits for a child to end; false when it still runs at the timeout. The status is -1 when there was
// no such child to wait for.
bool Reaped(pid_t pid, int timeoutMs, int* status = nullptr) {
  for (auto start = Clock::now();;) {
    int s = 0;
    pid_t r = waitpid(pid, &s, WNOHANG);
    if (r == pid || r < 0) {
      if (status) *status = r < 0 ? -1 : s;
      return true;
    }
    if (ElapsedMs(start) >= timeoutMs) return false;
    SleepMs(5);
  }
}

// Whether a process that is not our child is gone or only waits to be reaped by someone else.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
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
    if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != uid) continue;
    std::ifstream in(entry.path() / "cmdline");
    std::string program, first;
    std::getline(in, program, '\0');
    std::getline(in, first, '\0');
    if (fs::path(program).filename() == "Xwayland" && first == display) return pid_t(std::stol(name));
  }
  return -1;
}

void Write(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// Binary PPM (P6, 8 bits a channel), as grim writes it; an empty Bitmap for anything else.
Bitmap DecodePpm(const std::vector<uint8_t>& ppm) {
  size_t at = 0;
  // The next header number, past white space and comments.
  auto number = [&]() -> long {
    for (;;) {
      while (at < ppm.size() && std::isspace(ppm[at])) ++at;
      if (at < ppm.size() && ppm[at] == '#') {
        while (at < ppm.size() && ppm[at] != '\n') ++at;
        continue;
      }
      break;
    }
    long v = 0;
    size_t start = at;
    for (; at < ppm.size() && std::isdigit(ppm[at]) && v < 1000000; ++at) v = v * 10 + (ppm[at] - '0');
    return at == start ? -1 : v;
  };
  if (ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') return {};
  at = 2;
  const long width = number(), height = number(), maxval = number();
  if (width <= 0 || height <= 0 || maxval != 255 || at >= ppm.size() || !std::isspace(ppm[at])) return {};
  ++at;  // the one white space before the pixels
  if (ppm.size() - at != size_t(width) * size_t(height) * 3) return {};
  Bitmap b = Bitmap::Uninitialized(int(width), int(height));
  const uint8_t* p = ppm.data() + at;
  for (int y = 0; y < b.Height(); ++y) {
    uint32_t* row = b.MutableRow(y);
    for (int x = 0; x < b.Width(); ++x, p += 3) row[x] = RGBPixel(p[0], p[1], p[2]);
  }
  return b;
}

std::string EncodePpm(const Bitmap& picture) {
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

SwayHarness::SwayHarness() : uid_(geteuid() == 0 ? kNobody : geteuid()) {
  char tmpl[] = "/tmp/deskclip-sway-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make the harness folder");
  base_ = tmpl;
  // Others may pass through: the user reaches the programs in bin, the config and their own folders.
  chmod(base_.c_str(), 0755);
  mkdir((base_ + "/bin").c_str(), 0755);
  mkdir(RuntimeDir().c_str(), 0700);
  mkdir(Home().c_str(), 0700);
  mkdir(Desktop().c_str(), 0755);
  mkdir((Home() + "/.config").c_str(), 0755);
  Write(Home() + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", 0644);
  if (geteuid() == 0) {
    gid_t gid = kNobody;
    for (const std::string& path : {RuntimeDir(), Home(), Desktop(), Home() + "/.config",
                                    Home() + "/.config/user-dirs.dirs"})
      if (chown(path.c_str(), uid_, gid) != 0)
        throw std::runtime_error("cannot give " + path + " to uid " + std::to_string(uid_));
  }
  Write(base_ + "/bin/sway-ready", kReadyScript, 0755);
}

SwayHarness::~SwayHarness() {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    kill(*it, SIGKILL);
    waitpid(*it, nullptr, 0);
  }
  if (sway_ > 0) StopSway();
  std::error_code ec;
  fs::remove_all(base_, ec);
}

std::vector<std::string> SwayHarness::AsUser(const std::vector<std::string>& argv) const {
  if (geteuid() != 0) return argv;
  std::vector<std::string> wrapped{"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
                                   "--regid=" + std::to_string(uid_), "--clear-groups", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

void SwayHarness::Start(const SwayOptions& options) {
  if (sway_ > 0) throw std::runtime_error("sway runs already");
  width_ = options.width;
  height_ = options.height;
  std::string background;
  if (!options.background.Empty()) {
    if (options.background.Width() != width_ || options.background.Height() != height_)
      throw std::runtime_error("a " + Size(options.background) + " background for a " + std::to_string(width_) +
                               "x" + std::to_string(height_) + " output");
    background = " bg " + WritePicture(options.background) + " center";
  }
  std::ostringstream config;
  config << "output HEADLESS-1 resolution " << options.width << "x" << options.height << " position 0 0"
         << " scale " << options.scale << background << "\n";
  const SecondOutput& two = options.second;
  const bool second = two.width > 0 && two.height > 0;
  if (second)
    config << "output HEADLESS-2 resolution " << two.width << "x" << two.height << " position "
           << (two.onLeft ? -two.width : options.width / options.scale) << " 0 scale 1\n";
  config << "seat * hide_cursor 100\n"
         << "default_border none\n"
         << "xwayland " << (options.xwayland ? "enable" : "disable") << "\n"
         << "exec " << base_ << "/bin/sway-ready\n";
  Write(base_ + "/sway.conf", config.str(), 0644);

  std::vector<std::string> env{"PATH=/usr/bin:/bin",         "HOME=" + Home(),
                               "XDG_RUNTIME_DIR=" + RuntimeDir(), "WLR_BACKENDS=headless",
                               "WLR_RENDERER=pixman",        "WLR_LIBINPUT_NO_DEVICES=1",
                               second ? "WLR_HEADLESS_OUTPUTS=2" : "WLR_HEADLESS_OUTPUTS=1"};
  // What an earlier sway of this harness named is gone with it.
  const std::string displays = RuntimeDir() + "/displays";
  fs::remove(displays);
  sway_ = Spawn(AsUser({"/usr/bin/sway", "-c", base_ + "/sway.conf"}), env, Home(), "/dev/null",
                base_ + "/sway.log");

  for (auto start = Clock::now(); !fs::exists(displays);) {
    int status = 0;
    if (Reaped(sway_, 0, &status)) {
      sway_ = -1;
      throw std::runtime_error("sway ended while starting (status " + std::to_string(status) + "):\n" + Log());
    }
    if (ElapsedMs(start) >= kStartMs) throw std::runtime_error("sway did not come up:\n" + Log());
    SleepMs(5);
  }
  std::ifstream in(displays);
  std::getline(in, waylandDisplay_);
  std::getline(in, xDisplay_);
  std::getline(in, swaySocket_);
  if (waylandDisplay_.empty()) throw std::runtime_error("sway named no Wayland display:\n" + Log());
  if (options.xwayland && xDisplay_.empty()) throw std::runtime_error("sway named no X display:\n" + Log());
  if (swaySocket_.empty()) throw std::runtime_error("sway named no IPC socket:\n" + Log());
  if (!options.background.Empty()) {
    std::string first;
    if (CountDifferences(WaitForScreen(options.background, kStartMs), options.background, &first) != 0)
      throw std::runtime_error("the output never showed the background: " + first + "\n" + Log());
  }
}

void SwayHarness::StopSway() {
  // Found before sway goes; it ends when its compositor does, which the wait below makes sure of.
  pid_t xwayland = xDisplay_.empty() ? -1 : XwaylandPid(uid_, xDisplay_);
  kill(sway_, SIGTERM);
  if (!Reaped(sway_, kStopMs)) {
    kill(sway_, SIGKILL);
    waitpid(sway_, nullptr, 0);
  }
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
  std::ofstream(path, std::ios::binary) << EncodePpm(picture);
  chmod(path.c_str(), 0644);
  return path;
}

Bitmap SwayHarness::ReadScreen() {
  // Named: with two outputs, grim alone would read the whole layout.
  Process grim = Launch({"/usr/bin/grim", "-o", "HEADLESS-1", "-t", "ppm", "-"});
  const int status = WaitExit(grim);
  Bitmap screen = DecodePpm(ReadBytes(grim.stdoutPath));
  if (status != 0 || screen.Empty())
    throw std::runtime_error("grim read no screen (status " + std::to_string(status) +
                             "): " + XHarness::ReadFile(grim.stderrPath));
  return screen;
}

Bitmap SwayHarness::WaitForScreen(const Bitmap& expected, int timeoutMs) {
  for (auto start = Clock::now();;) {
    Bitmap got = ReadScreen();
    if (CountDifferences(got, expected) == 0 || ElapsedMs(start) >= timeoutMs) return got;
    SleepMs(10);
  }
}

void SwayHarness::SetBackground(const Bitmap& picture) {
  if (picture.Width() != width_ || picture.Height() != height_)
    throw std::runtime_error("a " + Size(picture) + " background for a " + std::to_string(width_) + "x" +
                             std::to_string(height_) + " output");
  const int status = Run({"/usr/bin/swaymsg", "output", "HEADLESS-1", "bg", WritePicture(picture), "center"});
  if (status != 0) throw std::runtime_error("swaymsg output bg failed with " + std::to_string(status));
  std::string first;
  if (CountDifferences(WaitForScreen(picture, 5000), picture, &first) != 0)
    throw std::runtime_error("the output never showed the new background: " + first + "\n" + Log());
}

void SwayHarness::StartSessionBus(bool services, bool pipewire) {
  if (!busAddress_.empty()) throw std::runtime_error("the session bus runs already");
  const std::string socket = RuntimeDir() + "/bus";
  std::vector<std::string> argv{"/usr/bin/dbus-daemon", "--nofork", "--print-address"};
  if (services) {
    argv.insert(argv.end(), {"--session", "--address=unix:path=" + socket});
  } else {
    // A session bus as session.conf makes it, less every service directory.
    const std::string config = base_ + "/bare-bus.conf";
    Write(config,
          "<busconfig><type>session</type><listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth>"
          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
          0644);
    argv.push_back("--config-file=" + config);
  }
  // The services D-Bus starts take the daemon's environment. NO_AT_BRIDGE keeps the portal's GTK part
  // from starting an accessibility bus of its own.
  Process bus = Launch(argv, {{"XDG_CURRENT_DESKTOP", "sway"}, {"NO_AT_BRIDGE", "1"}});
  // It prints its address once it listens.
  for (auto start = Clock::now(); XHarness::ReadFile(bus.stdoutPath).find('\n') == std::string::npos; SleepMs(5))
    if (!Running(bus) || ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("the session bus did not come up: " + XHarness::ReadFile(bus.stderrPath));
  busAddress_ = "unix:path=" + socket;
  if (!pipewire) return;
  Process pw = Launch({"/usr/bin/pipewire"});
  for (auto start = Clock::now(); !fs::exists(RuntimeDir() + "/pipewire-0"); SleepMs(5))
    if (!Running(pw) || ElapsedMs(start) >= kStartMs)
      throw std::runtime_error("PipeWire did not come up: " + XHarness::ReadFile(pw.stderrPath));
  if (!services) return;
  // The portal and its backends start now, as they do with a desktop session, not on the program's first
  // request: on a busy machine their first start has taken longer than the program waits for an answer.
  Process ask = Launch({"/usr/bin/dbus-send", "--session", "--print-reply", "--reply-timeout=60000",
                        "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                        "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.portal.Screenshot",
                        "string:version"});
  if (WaitExit(ask, 65000) != 0)
    throw std::runtime_error("the desktop portal offers no Screenshot: " + XHarness::ReadFile(ask.stderrPath) +
                             "\nbus: " + XHarness::ReadFile(bus.stderrPath));
}

std::string SwayHarness::Reachable(const std::string& executable) {
  std::string copy = base_ + "/bin/" + fs::path(executable).filename().string();
  fs::copy_file(executable, copy, fs::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  return copy;
}

Process SwayHarness::Launch(const std::vector<std::string>& argv,
                            const std::map<std::string, std::optional<std::string>>& overrides) {
  std::map<std::string, std::optional<std::string>> env{{"WAYLAND_DISPLAY", waylandDisplay_},
                                                        {"XDG_RUNTIME_DIR", RuntimeDir()},
                                                        {"HOME", Home()},
                                                        {"LC_ALL", "C"},
                                                        {"PATH", "/usr/bin:/bin"}};
  if (!xDisplay_.empty()) env["DISPLAY"] = xDisplay_;
  if (!swaySocket_.empty()) env["SWAYSOCK"] = swaySocket_;
  if (!busAddress_.empty()) env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
  for (const auto& [k, v] : overrides) env[k] = v;
  std::vector<std::string> envList;
  for (const auto& [k, v] : env)
    if (v) envList.push_back(k + "=" + *v);
  Process p;
  const std::string stem = base_ + "/program-" + std::to_string(launched_++);
  p.stdoutPath = stem + ".out";
  p.stderrPath = stem + ".err";
  p.pid = Spawn(AsUser(argv), envList, Home(), p.stdoutPath, p.stderrPath);
  children_.push_back(p.pid);
  return p;
}

int SwayHarness::Run(const std::vector<std::string>& argv, int timeoutMs) {
  Process p = Launch(argv);
  return WaitExit(p, timeoutMs);
}

int SwayHarness::WaitExit(Process& p, int timeoutMs) {
  int status = 0;
  if (p.pid <= 0) return kTimedOut;
  if (!Reaped(p.pid, timeoutMs, &status)) {
    Kill(p);
    return kTimedOut;
  }
  std::erase(children_, p.pid);
  p.pid = -1;
  if (status == -1) return kTimedOut;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SwayHarness::Running(Process& p) {
  if (p.pid <= 0) return false;
  if (!Reaped(p.pid, 0)) return true;
  std::erase(children_, p.pid);
  p.pid = -1;
  return false;
}

void SwayHarness::Kill(Process& p) {
  if (p.pid <= 0) return;
  kill(p.pid, SIGKILL);
  waitpid(p.pid, nullptr, 0);
  std::erase(children_, p.pid);
  p.pid = -1;
}

std::string WaylandInjectorPath() { return WAYLAND_INJECTOR_EXE; }
std::string WaylandInputLogPath() { return WAYLAND_INPUT_LOG_EXE; }

namespace {
constexpr int kInjectorMs = 5000;
}  // namespace

WaylandInput::WaylandInput(SwayHarness& sway) : sway_(sway) {
  // Writing to an injector that died must fail the call, not end the tests.
  signal(SIGPIPE, SIG_IGN);
  static int made = 0;
  fifo_ = sway.RuntimeDir() + "/injector-" + std::to_string(made++) + ".fifo";
  if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo_);
  if (geteuid() == 0 && chown(fifo_.c_str(), sway.User(), sway.User()) != 0)
    throw std::runtime_error("cannot give " + fifo_ + " to uid " + std::to_string(sway.User()));
  injector_ = sway.Launch({sway.Reachable(WaylandInjectorPath()), fifo_});

  // "ready" once the devices exist; then it opens the FIFO, which opening for writing waits for.
  auto start = Clock::now();
  for (;; SleepMs(2)) {
    if (XHarness::ReadFile(injector_.stdoutPath) == "ready\n") break;
    if (!sway_.Running(injector_) || ElapsedMs(start) >= kInjectorMs) throw std::runtime_error(Failure("ready"));
  }
  read_ = std::string("ready\n").size();
  for (;; SleepMs(2)) {
    fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) break;
    if (errno != ENXIO || !sway_.Running(injector_) || ElapsedMs(start) >= kInjectorMs)
      throw std::runtime_error(Failure("the FIFO opened"));
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

WaylandInput::~WaylandInput() {
  if (fd_ >= 0) close(fd_);  // the injector ends at the end of its input
  sway_.WaitExit(injector_, 2000);
  unlink(fifo_.c_str());
}

std::string WaylandInput::Failure(const std::string& what) const {
  return "wayland_injector: no " + what + " within " + std::to_string(kInjectorMs) + " ms; it wrote:\n" +
         XHarness::ReadFile(injector_.stdoutPath) + XHarness::ReadFile(injector_.stderrPath);
}

void WaylandInput::Send(const std::string& command) {
  const std::string line = command + "\n";
  if (write(fd_, line.data(), line.size()) != ssize_t(line.size()))
    throw std::runtime_error("wayland_injector takes no more commands: " +
                             XHarness::ReadFile(injector_.stderrPath));
  const std::string n = std::to_string(++sent_);
  for (auto start = Clock::now();; SleepMs(1)) {
    const std::string out = XHarness::ReadFile(injector_.stdoutPath);
    const size_t end = out.find('\n', read_);
    if (end != std::string::npos) {
      const std::string reply = out.substr(read_, end - read_);
      read_ = end + 1;
      if (reply == "ok " + n) return;
      throw std::runtime_error("wayland_injector on '" + command + "': " + reply);
    }
    if (ElapsedMs(start) >= kInjectorMs) throw std::runtime_error(Failure("answer to '" + command + "'"));
  }
}

void WaylandInput::Move(int x, int y) { Send("move " + std::to_string(x) + " " + std::to_string(y)); }
void WaylandInput::Down(int button) { Send("down " + std::to_string(button)); }
void WaylandInput::Up(int button) { Send("up " + std::to_string(button)); }

void WaylandInput::Click(int x, int y, int button) {
  Move(x, y);
  Down(button);
  Up(button);
}

void WaylandInput::Drag(int x0, int y0, int x1, int y1, int steps, int button) {
  Move(x0, y0);
  Down(button);
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) Move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  Up(button);
}

void WaylandInput::Key(const std::string& keysym) { Send("key " + keysym); }
void WaylandInput::KeyDown(const std::string& keysym) { Send("keydown " + keysym); }
void WaylandInput::KeyUp(const std::string& keysym) { Send("keyup " + keysym); }

}  // namespace xh
