// A private GNOME Shell for end-to-end tests: a WaylandSession whose compositor is GNOME Shell 43 started
// headless with one virtual monitor, a private system bus (the Shell will not run without one), a session
// bus on which D-Bus starts the desktop portal with its GNOME backend, and the output read back by the
// Shell itself without the cursor. No input devices: mutter offers none to clients.
#pragma once
#include <string>

#include "tests/e2e/wayland_session.h"

namespace xh {

class GnomeHarness : public WaylandSession {
 public:
  GnomeHarness();            // the private folders; no compositor yet
  ~GnomeHarness() override;  // kills the programs started here, newest first, the Shell and the buses among them

  // Starts both buses and the Shell with a monitor of this size, leaves the overview it starts in, and
  // waits until the Shell reads its screen back and the desktop portal offers its Screenshot. Throws
  // std::runtime_error carrying the Shell's log.
  void Start(int width = 1280, int height = 720);

  // The Shell starts in the overview and goes there again when its start-up animation ends: this leaves
  // it. False when the Shell did not take the order.
  bool LeaveOverview();

  // What the Shell and the bus's services wrote so far.
  std::string Log() const;

  // The output without the cursor, as the Shell's screenshot interface gives it. Throws
  // std::runtime_error.
  Bitmap ReadScreen();
  // Reads the screen until it equals `expected` or the timeout passes; returns the last reading.
  Bitmap WaitForScreen(const Bitmap& expected, int timeoutMs = 5000);

 protected:
  // XDG_CURRENT_DESKTOP=GNOME, XDG_SESSION_TYPE=wayland and the private system bus.
  void Environment(std::map<std::string, std::optional<std::string>>& env) const override;

 private:
  std::string readback_;  // gnome_readback where User() reaches it
  std::string systemBus_;
  Process shell_;
  int width_ = 0;
  int readings_ = 0;
};

}  // namespace xh
