// KWin's own screenshot interface (org.kde.KWin.ScreenShot2) over the session bus: on KDE the grab
// without the pointer, which the desktop portal there always draws in. KWin grants it to programs whose
// installed desktop entry lists it under X-KDE-DBUS-Restricted-Interfaces.
#pragma once
#include <string>

#include "gfx/bitmap.h"

// The output of that name (as xdg-output names it) in its device pixels, without the cursor. Empty, with
// `error` saying why, when there is no KWin on the session bus, KWin refuses deskclip, or its pixels do
// not arrive whole.
Bitmap KWinScreenshot(const std::string& outputName, std::string& error);
