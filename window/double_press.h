// Double presses for window systems that report single presses only (X11, Wayland): which press of a
// button counts as the second of a double-click.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "window/controls.h"

// Two presses of one button count as a double press when the second comes within `intervalMs` of the
// first and within `distance` pixels of it in each direction; the press after a double starts afresh.
class TDoublePressDetector {
 public:
  static constexpr unsigned long kDefaultIntervalMs = 400;
  static constexpr int kDefaultDistance = 4;

  bool Press(int button, unsigned long timeMs, int x, int y) {
    bool isDouble = armed_ && button == button_ && timeMs - time_ <= intervalMs &&
                    std::abs(x - x_) <= distance && std::abs(y - y_) <= distance;
    armed_ = !isDouble;
    button_ = button;
    time_ = timeMs;
    x_ = x;
    y_ = y;
    return isDouble;
  }

  // Forgets the last press: the next one starts afresh (after a modal box, say).
  void Reset() { armed_ = false; }

  unsigned long intervalMs = kDefaultIntervalMs;
  int distance = kDefaultDistance;

 private:
  bool armed_ = false;
  int button_ = 0;
  unsigned long time_ = 0;
  int x_ = 0, y_ = 0;
};
