// The error report on Wayland: a modal box with a title line, the stop icon, wrapped text and one OK
// button, laid out as on X11.
#pragma once
#include <string>

#include "gfx/types.h"
#include "window/report_layout.h"

