// A private headless sway for end-to-end tests: a WaylandSession with a generated config, one output
// of a chosen size showing a chosen picture (and, when asked for, a second output beside it), its
// Xwayland when asked for, the first output read back with grim and real input through virtual devices
// (WaylandInput).
#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/wayland_session.h"

namespace xh {

// A second output, HEADLESS-2 with sway's own grey, of this size in device pixels: right of the first, or
// left of it, the first staying at logical (0, 0). None when 0.
struct SecondOutput {
  int width = 0;
  int height = 0;
  bool onLeft = false;
  // A picture of its size in place of the grey; Start does not wait for it: ReadOutput shows when it has.
  Bitmap background;
  // Its logical size is the size above divided by this.
  double scale = 1;
  // Its transform, as for the first output; the size above is as it shows, turned.
  std::string transform = "normal";
};

struct SwayOptions {
  int width = 1280;
  int height = 720;
  // The output's scale, fractional ones too: its logical size is the size above divided by it.
  double scale = 1;
  // Its wl_output transform as sway names it ("90", "flipped-270"). The size above is the output's as it
  // shows, turned: its mode is then height x width.
  std::string transform = "normal";
  // Xwayland starts at the first X connection; sway serves its display from the start.
  bool xwayland = true;
  // A picture of the output's size for sway's background; Start waits until the output shows it
  // exactly, or at a fractional scale (where swaybg's buffer, of the integer scale above, is shrunk by
  // sway) until it shows it settled, no longer the grey. Empty: sway's own grey.
  Bitmap background;
  SecondOutput second;
};

class SwayHarness : public WaylandSession {
 public:
  SwayHarness();            // the private folders; no compositor yet
  ~SwayHarness() override;  // kills the programs started here, newest first, then ends sway (Xwayland goes with it)

  // Starts sway and waits until it serves its displays; again after StopSway, a new session of the same
  // user, folders and runtime folder. Throws std::runtime_error carrying sway's log.
  void Start(const SwayOptions& options = {});

  // Xwayland's ":N"; empty without Xwayland. Only User() may connect to it.
  const std::string& XDisplay() const { return xDisplay_; }
  // sway's IPC socket; programs started here have it as SWAYSOCK, so swaymsg finds it.
  const std::string& SwaySocket() const { return swaySocket_; }
  // What sway wrote so far.
  std::string Log() const;

  // Starts a private session bus as User() at RuntimeDir()/bus, which programs started afterwards have
  // as DBUS_SESSION_BUS_ADDRESS. With `services`, D-Bus starts the system's services on demand as on a
  // desktop: the desktop portal, which takes its sway backend for XDG_CURRENT_DESKTOP=sway, and that
  // backend; without, the bus knows no services at all. With `pipewire`, PipeWire runs beside it in
  // RuntimeDir(), without which the portal's sway backend quits; the portal is then started and asked
  // for its Screenshot before this returns. Throws std::runtime_error with the bus's log when it does
  // not come up.
  void StartSessionBus(bool services = true, bool pipewire = true);

  // Ends sway (and its Xwayland) as a desktop ending would: its clients lose their connection.
  void StopSway();

  // The first output as `grim -o HEADLESS-1 -t ppm` reads it: 0x00RRGGBB. The cursor shows until it rests 100 ms
  // (hide_cursor), so poll with WaitForScreen after moving it. Throws std::runtime_error.
  Bitmap ReadScreen();
  // The output so named, read likewise.
  Bitmap ReadOutput(const std::string& name);
  // Reads the screen until it equals `expected` or the timeout passes; returns the last reading.
  Bitmap WaitForScreen(const Bitmap& expected, int timeoutMs = 3000);
  // What the output showed once its background had settled at Start.
  const Bitmap& StartScreen() const { return startScreen_; }
  // Shows the picture (of the output's size) as sway's background, centred, and waits until the output
  // shows it exactly; windows on top hide it, so do this before starting them. sway takes it through
  // swaybg, which reads PPM as well as PNG. Throws std::runtime_error when it does not show.
  void SetBackground(const Bitmap& picture);

 protected:
  // DISPLAY (when there is an Xwayland) and SWAYSOCK.
  void Environment(std::map<std::string, std::optional<std::string>>& env) const override;

 private:
  // Reads the screen until it shows something other than sway's grey twice alike; that reading.
  Bitmap WaitUntilSettled(int timeoutMs);
  // Writes the picture as a PPM that User() may read; returns its path.
  std::string WritePicture(const Bitmap& picture);

  pid_t sway_ = -1;
  std::string xDisplay_;
  std::string swaySocket_;
  int width_ = 0;  // the output's size
  int height_ = 0;
  int pictures_ = 0;
  Bitmap startScreen_;  // names the background files: sway starts swaybg again for a new one
};

}  // namespace xh
