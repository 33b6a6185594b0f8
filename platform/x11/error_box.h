// The error report on X11: a modal box with a title line, the stop icon, wrapped text and one OK button.
#pragma once
#include <string>

#include "gfx/types.h"
#include "window/report_layout.h"

