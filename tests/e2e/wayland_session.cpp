// What every private Wayland desktop of the end-to-end tests has: folders, user, session bus, programs,
// and input through wayland_injector.
#include "tests/e2e/wayland_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace xh {

namespace {
// The user for the desktop when the tests run as root.
constexpr uid_t kNobody = 65534;
constexpr int kBusStartMs = 10000;
}  // namespace

// The one pause that the polling loops of this file share; each of them checks its own deadline
// around it.
void WaylandSession::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int WaylandSession::ElapsedMs(Clock::time_point start) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Asks without blocking whether the child has ended, every 5 ms until the timeout. The first ask
// comes before the clock is looked at, so a timeout of 0 is a single probe. A waitpid error, such
// as a child already collected, also counts as gone and gives status -1. After true the pid may be
// reused by the system, so callers must take it out of children_.
bool WaylandSession::Reaped(pid_t pid, int timeoutMs, int* status) {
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

// The stem must end in the XXXXXX that mkdtemp replaces. It writes the name into the string it is
// given, hence the copy.
WaylandSession::WaylandSession(const std::string& stem) : uid_(geteuid() == 0 ? kNobody : geteuid()) {
  std::string tmpl = stem;
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make the harness folder");
  base_ = tmpl;
  // Others may pass through: the user reaches the programs in bin, the config and their own folders.
  chmod(base_.c_str(), 0755);
  mkdir((base_ + "/bin").c_str(), 0755);
  // Only the user may enter: programs expect a runtime folder that is closed to others.
  mkdir(RuntimeDir().c_str(), 0700);
  mkdir(Home().c_str(), 0700);
  mkdir(Desktop().c_str(), 0755);
  mkdir((Home() + "/.config").c_str(), 0755);
  WriteOwned(Home() + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", 0644);
  // As root, the folders made above belong to root, and programs that run as uid_ could not write
  // in them. The bin folder stays root's, since the user only reads and executes there.
  if (geteuid() == 0) {
    for (const std::string& path : {RuntimeDir(), Home(), Desktop(), Home() + "/.config"})
      if (chown(path.c_str(), uid_, uid_) != 0)
        throw std::runtime_error("cannot give " + path + " to uid " + std::to_string(uid_));
  }
}

// Programs end before their folder goes, or they could still write into it during the removal. The
// error code keeps a failed removal from throwing out of a destructor.
WaylandSession::~WaylandSession() {
  KillPrograms();
  std::error_code ec;
  fs::remove_all(base_, ec);
}

// Ends the latest started first, so a program goes before the bus or compositor it was started
// after. The blocking wait is short because SIGKILL cannot be ignored. It relies on children_
// holding only pids not yet waited for; a stale one could name a stranger's process.
void WaylandSession::KillPrograms() {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    kill(*it, SIGKILL);
    waitpid(*it, nullptr, 0);
  }
  children_.clear();
}

void WaylandSession::WriteOwned(const std::string& path, const std::string& text, mode_t mode) const {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the mode and owner change.
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
  if (geteuid() == 0 && chown(path.c_str(), uid_, uid_) != 0)
    throw std::runtime_error("cannot give " + path + " to uid " + std::to_string(uid_));
}

// As root, puts setpriv in front to drop to uid_ and shed root's groups; otherwise the command
// stays as it is. setpriv executes the command in its own process, so the pid that Launch records
// is the program's.
std::vector<std::string> WaylandSession::AsUser(const std::vector<std::string>& argv) const {
  if (geteuid() != 0) return argv;
  std::vector<std::string> wrapped{"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
                                   "--regid=" + std::to_string(uid_), "--clear-groups", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// The caller's arguments follow the fixed ones and must make the daemon listen on the socket named
// bus in the runtime folder: the printed address only tells that it is up, and is not parsed. The
// bus can be started once per session.
void WaylandSession::StartBus(std::vector<std::string> argv,
                              const std::map<std::string, std::optional<std::string>>& env) {
  if (!busAddress_.empty()) throw std::runtime_error("the session bus runs already");
  argv.insert(argv.begin(), {"/usr/bin/dbus-daemon", "--nofork", "--print-address"});
  Process bus = Launch(argv, env);
  // It prints its address once it listens.
  for (auto start = Clock::now(); XHarness::ReadFile(bus.stdoutPath).find('\n') == std::string::npos; SleepMs(5))
    if (!Running(bus) || ElapsedMs(start) >= kBusStartMs)
      throw std::runtime_error("the session bus did not come up: " + XHarness::ReadFile(bus.stderrPath));
  // Set only after the daemon is up; from here on Launch hands the address to each program.
  busAddress_ = "unix:path=" + RuntimeDir() + "/bus";
  busLog_ = bus.stderrPath;
}

// Stores the answer "yes" for screenshots ahead of time. With --print-reply dbus-send waits for
// the reply and exits nonzero on an error, so the exit status tells whether the store took it.
// Needs the session bus.
void WaylandSession::AllowPortalScreenshots() {
  Process store = Launch({"/usr/bin/dbus-send", "--session", "--print-reply",
                          "--dest=org.freedesktop.impl.portal.PermissionStore",
                          "/org/freedesktop/impl/portal/PermissionStore",
                          "org.freedesktop.impl.portal.PermissionStore.SetPermission", "string:screenshot",
                          "boolean:true", "string:screenshot", "string:", "array:string:yes"});
  if (WaitExit(store, 30000) != 0)
    throw std::runtime_error("the permission store took no answer: " + XHarness::ReadFile(store.stderrPath));
}

std::vector<std::string> WaylandSession::InjectorCommand(const std::string& fifo) {
  return {Reachable(WaylandInjectorPath()), fifo};
}

std::string WaylandSession::BusLog() const { return busLog_.empty() ? "" : XHarness::ReadFile(busLog_); }

// Copies an executable to where the desktop's user can run it, as the build folder may be closed
// to that user. The copy keeps only the file name, so a second executable of the same name
// replaces the first.
std::string WaylandSession::Reachable(const std::string& executable) {
  std::string copy = base_ + "/bin/" + fs::path(executable).filename().string();
  fs::copy_file(executable, copy, fs::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  return copy;
}

// Builds the environment in layers, later ones winning: the defaults, the bus address once there
// is one, what Environment() changes, then the caller's overrides. A value of nullopt removes the
// variable, so {"WAYLAND_DISPLAY", nullopt} starts a program without it.
Process WaylandSession::Launch(const std::vector<std::string>& argv,
                            const std::map<std::string, std::optional<std::string>>& overrides) {
  std::map<std::string, std::optional<std::string>> env{{"WAYLAND_DISPLAY", waylandDisplay_},
                                                        {"XDG_RUNTIME_DIR", RuntimeDir()},
                                                        {"HOME", Home()},
                                                        {"LC_ALL", "C"},
                                                        {"PATH", "/usr/bin:/bin"}};
  if (!busAddress_.empty()) env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
  Environment(env);
  for (const auto& [k, v] : overrides) env[k] = v;
  std::vector<std::string> envList;
  for (const auto& [k, v] : env)
    if (v) envList.push_back(k + "=" + *v);
  Process p;
  // A fresh number for each launch keeps the output of ended programs readable, as program-0.out,
  // program-1.out and so on.
  const std::string stem = base_ + "/program-" + std::to_string(launched_++);
  p.stdoutPath = stem + ".out";
  p.stderrPath = stem + ".err";
  p.pid = Spawn(AsUser(argv), envList, Home(), p.stdoutPath, p.stderrPath);
  // From here the session owns the process: WaitExit, Running and Kill take it out again once it
  // is collected, and KillPrograms ends what is left.
  children_.push_back(p.pid);
  return p;
}

int WaylandSession::Run(const std::vector<std::string>& argv, int timeoutMs) {
  Process p = Launch(argv);
  return WaitExit(p, timeoutMs);
}

// Gives the exit code, or 128 plus the signal as a shell does: a program ended by SIGKILL (9)
// gives 137. One that overruns its time is killed. kTimedOut also stands for a process already
// collected, so a second call on the same Process returns it.
int WaylandSession::WaitExit(Process& p, int timeoutMs) {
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

// Not a pure question: finding the program ended collects it and drops its exit status, after
// which WaitExit can only return kTimedOut.
bool WaylandSession::Running(Process& p) {
  if (p.pid <= 0) return false;
  if (!Reaped(p.pid, 0)) return true;
  std::erase(children_, p.pid);
  p.pid = -1;
  return false;
}

void WaylandSession::Kill(Process& p) {
  if (p.pid <= 0) return;
  kill(p.pid, SIGKILL);
  waitpid(p.pid, nullptr, 0);
  std::erase(children_, p.pid);
  p.pid = -1;
}

// Reads a binary PPM (P6) with 8 bits a channel. Anything else, a truncated image included, gives
// an empty Bitmap rather than an exception.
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
    // Stopping once v reaches 1000000 bounds a number at 9999999, which fits an int and keeps
    // width * height * 3 within 64 bits.
    for (; at < ppm.size() && std::isdigit(ppm[at]) && v < 1000000; ++at) v = v * 10 + (ppm[at] - '0');
    // No digits at all gives -1, which the checks on the header refuse.
    return at == start ? -1 : v;
  };
  if (ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') return {};
  at = 2;
  // The three are initialized from left to right, which matters because each call moves at.
  const long width = number(), height = number(), maxval = number();
  if (width <= 0 || height <= 0 || maxval != 255 || at >= ppm.size() || !std::isspace(ppm[at])) return {};
  ++at;  // the one white space before the pixels
  // The pixels must fill the rest exactly: a 2 by 2 image needs 12 bytes, and 11 or 13 are
  // refused. The loop below can thus read without checking.
  if (ppm.size() - at != size_t(width) * size_t(height) * 3) return {};
  Bitmap b = Bitmap::Uninitialized(int(width), int(height));
  const uint8_t* p = ppm.data() + at;
  for (int y = 0; y < b.Height(); ++y) {
    uint32_t* row = b.MutableRow(y);
    for (int x = 0; x < b.Width(); ++x, p += 3) row[x] = RGBPixel(p[0], p[1], p[2]);
  }
  return b;
}

// Returns the last screen read, whether it matches or not, so the caller still has to compare. It
// reads at least once, even with a timeout of 0.
Bitmap PollScreen(const std::function<Bitmap()>& read, const Bitmap& expected, int timeoutMs, int pollMs) {
  for (auto start = WaylandSession::Clock::now();;) {
    Bitmap got = read();
    if (CountDifferences(got, expected) == 0 || WaylandSession::ElapsedMs(start) >= timeoutMs) return got;
    WaylandSession::SleepMs(pollMs);
  }
}

// Settled means two reads in a row, pollMs apart, that are equal and not wholly of the unsettled
// colour. Without the second condition a desktop that has not drawn yet would pass, being
// perfectly still.
Bitmap WaitUntilSettled(const std::function<Bitmap()>& read, uint32_t unsettled, int pollMs, int timeoutMs,
                        const std::function<std::string()>& failure) {
  Bitmap last = read();
  const Bitmap blank(last.Width(), last.Height(), unsettled);
  for (auto start = WaylandSession::Clock::now(); WaylandSession::ElapsedMs(start) < timeoutMs;) {
    WaylandSession::SleepMs(pollMs);
    Bitmap now = read();
    if (CountDifferences(now, last) == 0 && CountDifferences(now, blank) != 0) return now;
    last = std::move(now);
  }
  throw std::runtime_error(failure());
}

// Asking for a property makes the bus start the portal if it is not running, and the reply shows
// that it is ready. The wait of 65 s outlasts dbus-send's own 60 s, so that its error message gets
// written before it would be killed.
void WaylandSession::StartPortal(const std::string& log) {
  Process ask = Launch({"/usr/bin/dbus-send", "--session", "--print-reply", "--reply-timeout=60000",
                        "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                        "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.portal.Screenshot",
                        "string:version"});
  if (WaitExit(ask, 65000) != 0)
    throw std::runtime_error("the desktop portal offers no Screenshot: " + XHarness::ReadFile(ask.stderrPath) +
                             "\n" + log);
}

// The program must write the PPM to its standard output and exit with 0. Decoding before the
// status check does no harm, since bad data only gives an empty screen.
Bitmap WaylandSession::ReadPpmFrom(const std::vector<std::string>& argv, int timeoutMs) {
  Process readback = Launch(argv);
  const int status = WaitExit(readback, timeoutMs);
  Bitmap screen = DecodePpm(ReadBytes(readback.stdoutPath));
  if (status != 0 || screen.Empty())
    throw std::runtime_error(fs::path(argv[0]).filename().string() + " read no screen (status " +
                             std::to_string(status) + "): " + XHarness::ReadFile(readback.stderrPath));
  return screen;
}

// These paths are macros that the build defines.
std::string WaylandInjectorPath() { return WAYLAND_INJECTOR_EXE; }
std::string WaylandInputLogPath() { return WAYLAND_INPUT_LOG_EXE; }
std::string KWinReadbackPath() { return KWIN_READBACK_EXE; }
std::string GnomeReadbackPath() { return GNOME_READBACK_EXE; }
std::string GnomeInputPath() { return GNOME_INPUT_EXE; }

namespace {
constexpr int kInjectorMs = 5000;
}  // namespace

WaylandInput::WaylandInput(WaylandSession& sway) : sway_(sway) {
  // Writing to an injector that died must fail the call, not end the tests.
  signal(SIGPIPE, SIG_IGN);
  // Counted across all sessions of the process, so two inputs on one session never share a FIFO.
  static int made = 0;
  fifo_ = sway.RuntimeDir() + "/injector-" + std::to_string(made++) + ".fifo";
  if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo_);
  if (geteuid() == 0 && chown(fifo_.c_str(), sway.User(), sway.User()) != 0)
    throw std::runtime_error("cannot give " + fifo_ + " to uid " + std::to_string(sway.User()));
  injector_ = sway.Launch(sway.InjectorCommand(fifo_));

  // "ready" once the devices exist; then it opens the FIFO, which opening for writing waits for.
  auto start = WaylandSession::Clock::now();
  // The whole output has to be this one line; an injector that writes anything before it is waited
  // for in vain.
  for (;; WaylandSession::SleepMs(2)) {
    if (XHarness::ReadFile(injector_.stdoutPath) == "ready\n") break;
    if (!sway_.Running(injector_) || WaylandSession::ElapsedMs(start) >= kInjectorMs) throw std::runtime_error(Failure("ready"));
  }
  // read_ is the offset of the first output not yet consumed, here 6, where the first reply will
  // begin.
  read_ = std::string("ready\n").size();
  for (;; WaylandSession::SleepMs(2)) {
    // Without O_NONBLOCK this would hang if the injector died before opening its end. With it,
    // open fails with ENXIO while there is no reader, and the loop can check the process and the
    // deadline, which counts from the same start as the wait for "ready".
    fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) break;
    if (errno != ENXIO || !sway_.Running(injector_) || WaylandSession::ElapsedMs(start) >= kInjectorMs)
      throw std::runtime_error(Failure("the FIFO opened"));
  }
  // Back to blocking writes, so that a full FIFO makes Send wait instead of failing.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

// Closing must come first, or the wait would run its full 2 s and kill the injector. The session
// has to outlive this object, as it is used here.
WaylandInput::~WaylandInput() {
  if (fd_ >= 0) close(fd_);  // the injector ends at the end of its input
  sway_.WaitExit(injector_, 2000);
  unlink(fifo_.c_str());
}

std::string WaylandInput::Failure(const std::string& what) const {
  return "the input injector: no " + what + " within " + std::to_string(kInjectorMs) + " ms; it wrote:\n" +
         XHarness::ReadFile(injector_.stdoutPath) + XHarness::ReadFile(injector_.stderrPath);
}

// Sends one command and waits for its answer, so when it returns the injector has dealt with it
// and commands cannot overtake each other. The answer must be "ok" with the command's running
// number; any other line is thrown as the error.
void WaylandInput::Send(const std::string& command) {
  const std::string line = command + "\n";
  if (write(fd_, line.data(), line.size()) != ssize_t(line.size()))
    throw std::runtime_error("the input injector takes no more commands: " +
                             XHarness::ReadFile(injector_.stderrPath));
  const std::string n = std::to_string(++sent_);
  for (auto start = WaylandSession::Clock::now();; WaylandSession::SleepMs(1)) {
    const std::string out = XHarness::ReadFile(injector_.stdoutPath);
    // Only a complete line counts, as the file may be read while the injector is halfway through
    // writing one.
    const size_t end = out.find('\n', read_);
    if (end != std::string::npos) {
      const std::string reply = out.substr(read_, end - read_);
      read_ = end + 1;
      if (reply == "ok " + n) return;
      throw std::runtime_error("the input injector on '" + command + "': " + reply);
    }
    if (WaylandSession::ElapsedMs(start) >= kInjectorMs) throw std::runtime_error(Failure("answer to '" + command + "'"));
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

// The points are computed from the start rather than summed, so rounding does not build up and the
// last one is exactly the end. From x 10 to 20 in 4 steps: 12, 15, 17, 20. Fewer than one step
// becomes a single jump, which also avoids dividing by zero.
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
