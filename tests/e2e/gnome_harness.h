// A private GNOME Shell for end-to-end tests: a WaylandSession whose compositor is GNOME Shell 43 started
// headless with one virtual monitor (or two side by side), a private system bus (the Shell will not run without one), a session
// bus on which D-Bus starts the desktop portal with its GNOME backend, and the output read back by the
// Shell itself without the cursor. Input goes through mutter's remote-desktop service (gnome_input), as
// the Shell offers clients no input devices.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/wayland_session.h"

namespace xh {

class GnomeHarness : public WaylandSession {
 public:
  GnomeHarness();            // the private folders; no compositor yet
  ~GnomeHarness() override;  // kills the programs started here, newest first, the Shell and the buses among them

  // Starts both buses and the Shell with a monitor of this size in device pixels, waits until the Shell
  // reads its screen back, takes it out of the overview its start-up animation shows, and waits until the
  // desktop portal offers its Screenshot. At a scale other than 1 (fractional ones too: those the Shell
  // offers for the size, 1.25 and 1.5 at 1920x1080) mutter's "scale-monitor-framebuffer" is on in the
  // Shell's private settings and, once the overview is left, the monitor is put at that scale over
  // mutter's display configuration (wl_output then tells the scale rounded up, xdg-output the logical
  // size). With a `second` size a second monitor of that size lies to the right of the first (mutter's
  // own layout of its virtual monitors), at `secondScale`; the first is the primary one, with the top
  // bar. With the first at scale 1 mutter lays the monitors out in device pixels (its physical layout,
  // GNOME's own without fractional scales: xdg-output tells each monitor's device size, wl_output the
  // second one's scale, and the Shell reads the desktop back in device pixels throughout); else in
  // logical ones, and the Shell reads it back at the first one's scale. Throws std::runtime_error
  // carrying the Shell's log.
  void Start(int width = 1280, int height = 720, double scale = 1, TPoint second = {}, double secondScale = 1);

  // Each monitor's place on the desktop in device pixels, as ReadScreen shows them with the first at
  // scale 1: the first at the origin, the second to its right.
  std::vector<TRect> Monitors() const;

  // What the Shell and the bus's services wrote so far.
  std::string Log() const;

  // The whole desktop without the cursor, as the Shell's screenshot interface gives it. Throws
  // std::runtime_error.
  Bitmap ReadScreen();
  // Its part on one monitor (an index into Monitors()).
  Bitmap ReadMonitor(size_t monitor);
  // Reads the screen until it equals `expected` or the timeout passes; returns the last reading.
  Bitmap WaitForScreen(const Bitmap& expected, int timeoutMs = 5000);
  // Reads the screen until it shows something other than black twice alike; that reading. Throws
  // std::runtime_error when it does not settle in time.
  Bitmap WaitUntilSettled(int timeoutMs);

  // gnome_input with the first monitor's size and scale, and the second one's scale.
  std::vector<std::string> InjectorCommand(const std::string& fifo) override;

 protected:
  // XDG_CURRENT_DESKTOP=GNOME, XDG_SESSION_TYPE=wayland and the private system bus.
  void Environment(std::map<std::string, std::optional<std::string>>& env) const override;

 private:
  std::string readback_;  // gnome_readback where User() reaches it
  std::string systemBus_;
  Process shell_;
  // Whether the Shell shows its overview; nothing when it does not answer.
  std::optional<bool> OverviewActive();
  bool LeaveOverview();  // false when the Shell did not take the order
  // The monitors' current scales in mutter's display configuration, and the configuration's serial and
  // their current modes; nothing when the Shell does not answer.
  struct MonitorState {
    unsigned serial = 0;
    std::string mode;
    std::string secondMode;  // empty without a second monitor
    double scale = 0, secondScale = 0;
    int secondLeft = 0;
  };
  std::optional<MonitorState> Monitor();
  // The second monitor's left edge in mutter's layout: the first one's logical width.
  int SecondLeft() const;
  // Each monitor at its scale, the second at SecondLeft().
  void PutScales();

  std::string input_;  // gnome_input where User() reaches it
  int width_ = 0, height_ = 0;
  TPoint second_{};  // the second monitor's size; none when empty
  double scale_ = 1, secondScale_ = 1;
  int readings_ = 0;
};

}  // namespace xh
