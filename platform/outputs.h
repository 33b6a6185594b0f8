// What a window system tells about the monitors of the desk: one plain value per output.
#pragma once
#include <string>

#include "gfx/types.h"

struct TOutput {
  TRect Rect;          // where it lies on the desktop, in device pixels
  double Scale = 1.0;  // device pixels per logical pixel, as the desktop states it; 1.25, 1.5 too
  int Transform = 0;   // how it is turned: the system's own code (0: not turned)
  bool Primary = false;
  std::string Name;    // the system's name for it ("DP-1", "\\.\DISPLAY2"); may be empty
  friend bool operator==(const TOutput&, const TOutput&) = default;
};
