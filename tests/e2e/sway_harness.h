// A private headless sway for end-to-end tests: its own runtime folder and generated config, one output
// of a chosen size, its Xwayland when asked for. sway will not run as root, so when the tests run as root
// sway and every program started through the harness run as nobody (65534); otherwise as the tests' user.
#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x_harness.h"

namespace xh {

struct SwayOptions {
  int width = 1280;
  int height = 720;
  // Xwayland starts at the first X connection; sway serves its display from the start.
  bool xwayland = true;
};

class SwayHarness {
 public:
  SwayHarness();   // the private folders; no compositor yet
  ~SwayHarness();  // kills the programs started here, newest first, then ends sway (Xwayland goes with it)
  SwayHarness(const SwayHarness&) = delete;
  SwayHarness& operator=(const SwayHarness&) = delete;

  // Starts sway and waits until it serves its displays. Throws std::runtime_error carrying sway's log.
  void Start(const SwayOptions& options = {});

  // The user sway and its clients run as.
  uid_t User() const { return uid_; }
  // "wayland-N" in RuntimeDir().
  const std::string& WaylandDisplay() const { return waylandDisplay_; }
  // Xwayland's ":N"; empty without Xwayland. Only User() may connect to it.
  const std::string& XDisplay() const { return xDisplay_; }
  // User()'s own 0700 runtime folder, and a home of theirs.
  std::string RuntimeDir() const { return base_ + "/run"; }
  std::string Home() const { return base_ + "/home"; }
  // What sway wrote so far.
  std::string Log() const;

  // A copy of a program in a folder User() can reach, which a build folder need not be.
  std::string Reachable(const std::string& executable);

  // Starts a program as User() with WAYLAND_DISPLAY, DISPLAY (when there is an Xwayland),
  // XDG_RUNTIME_DIR, HOME, LC_ALL=C and PATH set; an override with no value removes a variable.
  Process Launch(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& env = {});
  // Runs a program as Launch does, to its end; its exit code, kTimedOut when it had to be killed.
  int Run(const std::vector<std::string>& argv, int timeoutMs = 10000);
  // Exit code of a launched program, or kTimedOut when it had to be killed, or 128 + signal.
  int WaitExit(Process& p, int timeoutMs = 5000);
  void Kill(Process& p);

 private:
  // argv, prefixed so that it runs as User().
  std::vector<std::string> AsUser(const std::vector<std::string>& argv) const;
  void StopSway();

  uid_t uid_;
  std::string base_;
  pid_t sway_ = -1;
  std::string waylandDisplay_;
  std::string xDisplay_;
  std::vector<pid_t> children_;
  int launched_ = 0;  // names each program's output files
};

}  // namespace xh
