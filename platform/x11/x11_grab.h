// The monitors of an X screen.
#pragma once
#include <X11/Xlib.h>

#include <vector>

#include "platform/outputs.h"

// The monitors in root coordinates, as RandR 1.5 lists them with the primary marked (a server may name
// none: Xvfb); without RandR 1.5, or with no monitor of any size, the whole screen as the primary. Each
// has the scale Xft.dpi states in the root window's resources.
std::vector<TOutput> MonitorsOf(Display* display, Window root, int screen);
