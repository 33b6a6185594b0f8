// The desktop portal's Screenshot over the session bus: the grab of desktops that let no program copy the
// screen itself (KDE, GNOME). sd-bus is loaded only here, when the portal is asked.
#pragma once
#include <cstdint>
#include <string>

#include "gfx/bitmap.h"

// How long a request may go unanswered.
struct TPortalLimits {
  // The first request may start the portal and its backend by D-Bus activation (0.3 to 2 s measured on
  // headless sway); a portal that has not answered a request without a dialog in 20 s is not going to.
  uint64_t quietUsec = 20'000'000;
  // With a dialog a person answers, which takes what it takes; the limit only keeps deskclip from waiting
  // unseen for ever on a portal that never answers.
  uint64_t dialogUsec = 300'000'000;
  // The quiet request's limit where the portal may first ask for the screenshot permission. The portal
  // waits kPortalQuestionSeconds for that answer (its call to the desktop's question has D-Bus's default
  // timeout) and after that never answers the request (up to 1.18) or refuses it (1.20): a person has
  // that long, and deskclip waits a little longer, for the portal to start and the question to come up.
  uint64_t questionUsec = 35'000'000;
};

// How long the desktop portal waits for the answer to its screenshot permission question.
constexpr int kPortalQuestionSeconds = 25;

// Asks org.freedesktop.portal.Screenshot for a picture of the desktop, first without a dialog and, if
// that is refused, once more letting the portal ask the user; reads the PNG file it names and removes
// that file, a picture of the screen nobody asked to keep. The picture may hold more than one output.
// A request given up (its limit passed, or SIGTERM, SIGINT or SIGHUP came while waiting) is closed, so
// that no dialog of it stays; the signal then takes its course. Empty, with `error` saying what failed,
// when there is no session bus or portal, the portal refuses or does not answer in time, or its file is
// not a readable PNG. With `byPerson`, whether that was the person at the screen's doing (the dialog
// cancelled, or the permission question left unanswered) rather than the desktop's.
Bitmap PortalScreenshot(std::string& error, const TPortalLimits& limits = {}, bool* byPerson = nullptr);
