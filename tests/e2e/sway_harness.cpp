// The headless-sway harness: private folders, a generated config, sway and its clients as one user.
#include "tests/e2e/sway_harness.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Run by sway once it is up: it names the displays sway serves, in a file that appears whole.
constexpr const char* kReadyScript =
    "#!/bin/sh\n"
    "printf '%s\\n%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/displays.part\" &&\n"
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
  if (geteuid() == 0) {
    gid_t gid = kNobody;
    if (chown(RuntimeDir().c_str(), uid_, gid) != 0 || chown(Home().c_str(), uid_, gid) != 0)
      throw std::runtime_error("cannot give the runtime folder to uid " + std::to_string(uid_));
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
  std::ostringstream config;
  config << "output HEADLESS-1 resolution " << options.width << "x" << options.height << " position 0 0\n"
         << "seat * hide_cursor 100\n"
         << "default_border none\n"
         << "xwayland " << (options.xwayland ? "enable" : "disable") << "\n"
         << "exec " << base_ << "/bin/sway-ready\n";
  Write(base_ + "/sway.conf", config.str(), 0644);

  std::vector<std::string> env{"PATH=/usr/bin:/bin",         "HOME=" + Home(),
                               "XDG_RUNTIME_DIR=" + RuntimeDir(), "WLR_BACKENDS=headless",
                               "WLR_RENDERER=pixman",        "WLR_LIBINPUT_NO_DEVICES=1",
                               "WLR_HEADLESS_OUTPUTS=1"};
  sway_ = Spawn(AsUser({"/usr/bin/sway", "-c", base_ + "/sway.conf"}), env, Home(), "/dev/null",
                base_ + "/sway.log");

  const std::string displays = RuntimeDir() + "/displays";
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
  if (waylandDisplay_.empty()) throw std::runtime_error("sway named no Wayland display:\n" + Log());
  if (options.xwayland && xDisplay_.empty()) throw std::runtime_error("sway named no X display:\n" + Log());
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

void SwayHarness::Kill(Process& p) {
  if (p.pid <= 0) return;
  kill(p.pid, SIGKILL);
  waitpid(p.pid, nullptr, 0);
  std::erase(children_, p.pid);
  p.pid = -1;
}

}  // namespace xh
