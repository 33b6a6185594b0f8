// The screen grab's choice of monitor on X11.
#pragma once
#include <X11/Xlib.h>

#include "gfx/types.h"

// The primary monitor in root coordinates (RandR 1.5's monitors; a server without a primary, Xvfb, gets
// its first one), else the whole screen.
TRect PrimaryMonitor(Display* display, Window root, int screen);
