// A private headless sway for end-to-end tests: its own runtime folder and generated config, one output
// of a chosen size showing a chosen picture (and, when asked for, a second output beside it), its
// Xwayland when asked for, the first output read back with grim
// and real input through virtual devices (WaylandInput). sway will not run as root, so when the tests run
// as root sway and every program started through the harness run as nobody (65534); otherwise as the
// tests' user.
#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x_harness.h"

namespace xh {

// A second output, HEADLESS-2 at scale 1 with sway's own grey, of this size in pixels: right of the first,
// or left of it, the first staying at logical (0, 0). None when 0.
struct SecondOutput {
  int width = 0;
  int height = 0;
  bool onLeft = false;
};

struct SwayOptions {
  int width = 1280;
  int height = 720;
  // The output's scale: its logical size is the size above divided by it.
  int scale = 1;
  // Xwayland starts at the first X connection; sway serves its display from the start.
  bool xwayland = true;
  // A picture of the output's size for sway's background; Start waits until the output shows it
  // exactly. Empty: sway's own grey.
  Bitmap background;
  SecondOutput second;
};

// The test-only programs for Wayland, as built: the input injector and a client that logs its input.
std::string WaylandInjectorPath();
std::string WaylandInputLogPath();

class SwayHarness {
 public:
  SwayHarness();   // the private folders; no compositor yet
  ~SwayHarness();  // kills the programs started here, newest first, then ends sway (Xwayland goes with it)
  SwayHarness(const SwayHarness&) = delete;
  SwayHarness& operator=(const SwayHarness&) = delete;

  // Starts sway and waits until it serves its displays; again after StopSway, a new session of the same
  // user, folders and runtime folder. Throws std::runtime_error carrying sway's log.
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
  // The desktop folder that ~/.config/user-dirs.dirs in Home() names; User()'s, as Home() is.
  std::string Desktop() const { return Home() + "/Desktop"; }
  // sway's IPC socket; programs started here have it as SWAYSOCK, so swaymsg finds it.
  const std::string& SwaySocket() const { return swaySocket_; }
  // What sway wrote so far.
  std::string Log() const;

  // A copy of a program in a folder User() can reach, which a build folder need not be.
  std::string Reachable(const std::string& executable);

  // Starts a private session bus as User() at RuntimeDir()/bus, which programs started afterwards have
  // as DBUS_SESSION_BUS_ADDRESS. With `services`, D-Bus starts the system's services on demand as on a
  // desktop: the desktop portal, which takes its sway backend for XDG_CURRENT_DESKTOP=sway, and that
  // backend; without, the bus knows no services at all. With `pipewire`, PipeWire runs beside it in
  // RuntimeDir(), without which the portal's sway backend quits; the portal is then started and asked
  // for its Screenshot before this returns. Throws std::runtime_error with the bus's log when it does
  // not come up.
  void StartSessionBus(bool services = true, bool pipewire = true);

  // Starts a program as User() with WAYLAND_DISPLAY, SWAYSOCK, DISPLAY (when there is an Xwayland),
  // DBUS_SESSION_BUS_ADDRESS (when there is a session bus), XDG_RUNTIME_DIR, HOME, LC_ALL=C and PATH
  // set; an override with no value removes a variable.
  Process Launch(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& env = {});
  // Runs a program as Launch does, to its end; its exit code, kTimedOut when it had to be killed.
  int Run(const std::vector<std::string>& argv, int timeoutMs = 10000);
  // Exit code of a launched program, or kTimedOut when it had to be killed, or 128 + signal.
  int WaitExit(Process& p, int timeoutMs = 5000);
  void Kill(Process& p);
  // Whether a launched program still runs; one that ended is reaped and forgotten.
  bool Running(Process& p);

  // Ends sway (and its Xwayland) as a desktop ending would: its clients lose their connection.
  void StopSway();

  // The first output as `grim -o HEADLESS-1 -t ppm` reads it: 0x00RRGGBB. The cursor shows until it rests 100 ms
  // (hide_cursor), so poll with WaitForScreen after moving it. Throws std::runtime_error.
  Bitmap ReadScreen();
  // Reads the screen until it equals `expected` or the timeout passes; returns the last reading.
  Bitmap WaitForScreen(const Bitmap& expected, int timeoutMs = 3000);
  // Shows the picture (of the output's size) as sway's background, centred, and waits until the output
  // shows it exactly; windows on top hide it, so do this before starting them. sway takes it through
  // swaybg, which reads PPM as well as PNG. Throws std::runtime_error when it does not show.
  void SetBackground(const Bitmap& picture);

 private:
  // argv, prefixed so that it runs as User().
  std::vector<std::string> AsUser(const std::vector<std::string>& argv) const;
  // Writes the picture as a PPM that User() may read; returns its path.
  std::string WritePicture(const Bitmap& picture);

  uid_t uid_;
  std::string base_;
  pid_t sway_ = -1;
  std::string waylandDisplay_;
  std::string xDisplay_;
  std::string swaySocket_;
  std::string busAddress_;
  int width_ = 0;  // the output's size
  int height_ = 0;
  int pictures_ = 0;  // names the background files: sway starts swaybg again for a new one
  std::vector<pid_t> children_;
  int launched_ = 0;  // names each program's output files
};

// Real pointer and keyboard input on a SwayHarness's sway, through wayland_injector: a virtual pointer
// and a virtual keyboard that exist from construction to destruction. Make this before starting the
// program under test, as devices that appear later lose their first events. Each call returns once
// sway has handled it; a client's own handling may still be under way. Throws std::runtime_error with
// the injector's reason when it cannot carry out a call.
class WaylandInput {
 public:
  explicit WaylandInput(SwayHarness& sway);
  ~WaylandInput();  // ends the injector and with it the devices
  WaylandInput(const WaylandInput&) = delete;
  WaylandInput& operator=(const WaylandInput&) = delete;

  // Output pixels. Buttons: 1 left, 2 middle, 3 right.
  void Move(int x, int y);
  void Down(int button = 1);
  void Up(int button = 1);
  void Click(int x, int y, int button = 1);
  // Press at the start, `steps` moves on the straight line to the end, release there.
  void Drag(int x0, int y0, int x1, int y1, int steps = 5, int button = 1);
  // Press and release of the key giving an xkb keysym name ("Escape", "Return", "a", "A": Shift is
  // held for the last), or only one half of it.
  void Key(const std::string& keysym);
  void KeyDown(const std::string& keysym);
  void KeyUp(const std::string& keysym);
  // One command line as wayland_injector reads it.
  void Send(const std::string& command);

 private:
  std::string Failure(const std::string& what) const;

  SwayHarness& sway_;
  Process injector_;
  std::string fifo_;
  int fd_ = -1;
  size_t read_ = 0;  // how much of the injector's output has been taken
  long sent_ = 0;
};

}  // namespace xh
