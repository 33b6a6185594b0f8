// What every private Wayland desktop of the end-to-end tests has, whichever compositor serves it: its own
// folders (a runtime folder, a home with a desktop folder), the user its programs run as, a session bus,
// the programs started in it, and real input through wayland_injector. sway will not run as root, so
// when the tests run as root the desktop and every program started through it run as nobody (65534);
// otherwise as the tests' user.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x_harness.h"

namespace xh {

// The test-only programs for Wayland, as built: the input injector and a client that logs its input.
std::string WaylandInjectorPath();
std::string WaylandInputLogPath();
// The read-back of KWin's output through its screenshot interface, as built.
std::string KWinReadbackPath();
// The same on GNOME Shell, and the input injector there, which drives mutter's remote-desktop session.
std::string GnomeReadbackPath();
std::string GnomeInputPath();

// Binary PPM (P6, 8 bits a channel), as grim and kwin_readback write it; an empty Bitmap for anything
// else.
Bitmap DecodePpm(const std::vector<uint8_t>& ppm);

// Reads the screen with `read` every `pollMs` until it equals `expected` or the timeout passes; returns the
// last reading.
Bitmap PollScreen(const std::function<Bitmap()>& read, const Bitmap& expected, int timeoutMs, int pollMs);
// The screen once two reads `pollMs` apart are the same and it is no longer all `unsettled` (the colour a
// desktop shows before it has drawn anything); throws what `failure` says when that takes longer than
// `timeoutMs`. For a screen whose pixels a test cannot know ahead (a window enlarged by the desktop).
Bitmap WaitUntilSettled(const std::function<Bitmap()>& read, uint32_t unsettled, int pollMs, int timeoutMs,
                        const std::function<std::string()>& failure);

class WaylandSession {
 public:
  // The private folders under a new folder named from `stem` ("/tmp/deskclip-sway-XXXXXX").
  explicit WaylandSession(const std::string& stem);
  // Kills the programs started here, newest first, and removes the folders; the compositor is the
  // subclass's to end first.
  virtual ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // The user the desktop and its clients run as.
  uid_t User() const { return uid_; }
  // "wayland-N" or the like in RuntimeDir().
  const std::string& WaylandDisplay() const { return waylandDisplay_; }
  // User()'s own 0700 runtime folder, and a home of theirs.
  std::string RuntimeDir() const { return base_ + "/run"; }
  std::string Home() const { return base_ + "/home"; }
  // The desktop folder that ~/.config/user-dirs.dirs in Home() names; User()'s, as Home() is.
  std::string Desktop() const { return Home() + "/Desktop"; }
  // The folder all others are in; User() may pass through it.
  const std::string& Base() const { return base_; }
  // The session bus's address; empty before there is one. What the bus and the services it started
  // wrote.
  const std::string& BusAddress() const { return busAddress_; }
  std::string BusLog() const;

  // A copy of a program in a folder User() can reach, which a build folder need not be.
  std::string Reachable(const std::string& executable);

  // Starts a program as User() with WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS (when there is a session
  // bus), XDG_RUNTIME_DIR, HOME, LC_ALL=C and PATH set, and what the desktop adds (Environment()); an
  // override with no value removes a variable.
  Process Launch(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& env = {});
  // Runs a program as Launch does, to its end; its exit code, kTimedOut when it had to be killed.
  int Run(const std::vector<std::string>& argv, int timeoutMs = 10000);
  // Exit code of a launched program, or kTimedOut when it had to be killed, or 128 + signal.
  int WaitExit(Process& p, int timeoutMs = 5000);
  void Kill(Process& p);
  // Whether a launched program still runs; one that ended is reaped and forgotten.
  bool Running(Process& p);

  // The command line of the input injector that WaylandInput starts, reading its orders from `fifo`:
  // wayland_injector, unless the desktop needs another.
  virtual std::vector<std::string> InjectorCommand(const std::string& fifo);

  // Stores the answer "allowed" to the desktop portal's screenshot permission question for programs
  // outside a sandbox, as a user who answered it once has. Throws std::runtime_error.
  void AllowPortalScreenshots();

  // Helpers of the harnesses.
  using Clock = std::chrono::steady_clock;
  static void SleepMs(int ms);
  static int ElapsedMs(Clock::time_point start);
  // Waits for a child to end; false when it still runs at the timeout. The status is -1 when there was
  // no such child to wait for.
  static bool Reaped(pid_t pid, int timeoutMs, int* status = nullptr);

 protected:
  // What the desktop adds to every program's environment.
  virtual void Environment(std::map<std::string, std::optional<std::string>>&) const {}
  // argv, prefixed so that it runs as User().
  std::vector<std::string> AsUser(const std::vector<std::string>& argv) const;
  // Starts dbus-daemon as User() with `argv` (its listening and config arguments) and the environment
  // the services it starts get, and waits until it listens at RuntimeDir()/bus. Throws
  // std::runtime_error with its log when it does not come up.
  void StartBus(std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& env);
  // Runs a read-back program as User() that writes the screen as a PPM to its stdout; that picture. Throws
  // std::runtime_error naming the program when it reads nothing.
  Bitmap ReadPpmFrom(const std::vector<std::string>& argv, int timeoutMs);
  // Starts the desktop portal and its backends by asking for its Screenshot's version, as a desktop session
  // starts them, rather than on the program's first request: on a busy machine their first start takes
  // seconds. Throws std::runtime_error with `log` when the portal offers no Screenshot.
  void StartPortal(const std::string& log);
  // Writes a file of User()'s.
  void WriteOwned(const std::string& path, const std::string& text, mode_t mode) const;
  // Kills the programs started here, newest first: a subclass does so before it ends its compositor.
  void KillPrograms();


  uid_t uid_;
  std::string base_;
  std::string waylandDisplay_;
  std::string busAddress_;

 private:
  std::string busLog_;
  std::vector<pid_t> children_;
  int launched_ = 0;  // names each program's output files
};

// Real pointer and keyboard input on a WaylandSession's compositor, through wayland_injector (on GNOME
// Shell through gnome_input): a virtual pointer and a virtual keyboard (KWin's fake input device on KWin,
// a remote-desktop session on GNOME Shell) that exist from construction to destruction. Make this before
// starting the program under test, as devices that appear later lose their first events. Each call
// returns once the compositor has handled it (on GNOME Shell: has taken it); a client's own handling may
// still be under way. Throws std::runtime_error with the injector's reason when it cannot carry out a call.
class WaylandInput {
 public:
  explicit WaylandInput(WaylandSession& session);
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

  WaylandSession& sway_;
  Process injector_;
  std::string fifo_;
  int fd_ = -1;
  size_t read_ = 0;  // how much of the injector's output has been taken
  long sent_ = 0;
};

}  // namespace xh
