// The desktop portal's Screenshot over the session bus: the grab of desktops that let no program copy the
// screen itself (KDE, GNOME). sd-bus is loaded only here, when the portal is asked.
#pragma once
#include <string>

#include "gfx/bitmap.h"

// Asks org.freedesktop.portal.Screenshot for a picture of the desktop, first without a dialog and, if
// that is refused, once more letting the portal ask the user; reads the PNG file it names (and leaves
// the file, which is the portal's, where it is). The picture may hold more than one output. Empty, with
// `error` saying what failed, when there is no session bus or portal, the portal refuses or does not
// answer in time, or its file is not a readable PNG.
Bitmap PortalScreenshot(std::string& error);
