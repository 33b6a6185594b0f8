// A private KWin for end-to-end tests: a WaylandSession whose compositor is KWin 5 started with its
// virtual backend (one output of a chosen size, or several alike in a row; no GPU), a session bus on
// which D-Bus starts the desktop portal with its KDE backend as on a Plasma desktop, input through KWin's
// fake input device (its absolute motion spans every output), and each output read back by KWin itself
// (org.kde.KWin.ScreenShot2, without the cursor).
#pragma once
#include <string>
#include <vector>

#include "tests/e2e/wayland_session.h"

namespace xh {

struct KWinOptions {
  // The output's size in device pixels and its scale (`--scale`, fractional ones too).
  int width = 1280;
  int height = 720;
  double scale = 1;
  // How many outputs of that size and scale (`--output-count`): KWin lays them out in a row, left to
  // right, named Virtual-0 (at the origin), Virtual-1 and so on.
  int outputs = 1;
  // Folders whose share/applications KWin reads desktop entries from, before the system's: where a
  // program is installed whose entry grants it KWin's screenshot interface.
  std::vector<std::string> prefixes;
};

class KWinHarness : public WaylandSession {
 public:
  KWinHarness();            // the private folders; no compositor yet
  ~KWinHarness() override;  // kills the programs started here, newest first, then KWin and the bus

  // Starts the session bus, then KWin, and waits until KWin serves its display and answers on the bus,
  // and until the desktop portal offers its Screenshot. Throws std::runtime_error carrying KWin's log.
  void Start(const KWinOptions& options = {});

  // What KWin and the bus's services wrote so far.
  std::string Log() const;

  // KWin's name of the output at that place in the row.
  static std::string OutputName(int index) { return "Virtual-" + std::to_string(index); }

  // An output without the cursor, as KWin's screenshot interface gives it (to kwin_readback, which a
  // desktop entry of this session entitles to it): the one of that name, or with none KWin's active
  // output (the one the pointer is on). Throws std::runtime_error.
  Bitmap ReadScreen(const std::string& output = {});
  // Reads the output until it equals `expected` or the timeout passes; returns the last reading.
  Bitmap WaitForScreen(const Bitmap& expected, int timeoutMs = 5000, const std::string& output = {});
  // Reads the screen until it shows something other than black twice alike; that reading. Throws
  // std::runtime_error when it does not settle in time.
  Bitmap WaitUntilSettled(int timeoutMs);

 protected:
  // XDG_CURRENT_DESKTOP=KDE and XDG_SESSION_TYPE=wayland, as a Plasma session gives every program.
  void Environment(std::map<std::string, std::optional<std::string>>& env) const override;

 private:
  std::string readback_;  // kwin_readback where User() reaches it
  Process kwin_;
  int width_ = 0, height_ = 0;
};

}  // namespace xh
