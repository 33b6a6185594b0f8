// What deskclip does on a Wayland desktop, decided from the globals the compositor announces: how it
// grabs the screen, what it covers the output with, or why it cannot run there. A plain function of a
// set of names, so every desktop's set can be checked without that desktop.
#pragma once
#include <set>
#include <string>

// Missing rather than None: X11 headers define None.
// Portal: the desktop portal's Screenshot over the session bus, for desktops that let no program copy
// the screen itself (KDE, GNOME); whether it answers shows only when it is asked.
enum class TWaylandGrab { Missing, Screencopy, Portal };
enum class TWaylandCover { Missing, LayerShell, FullscreenToplevel };

struct TWaylandStrategy {
  TWaylandGrab Grab = TWaylandGrab::Missing;
  TWaylandCover Cover = TWaylandCover::Missing;
  // Empty when deskclip can run; otherwise one line saying what the desktop lacks and what works.
  std::string Problem;
};

// The interface names announced by the compositor, less those named in `hidden` (a comma-separated
// list, from DESKCLIP_WAYLAND_HIDE: a test and debug switch that makes a desktop look poorer than it is).
std::set<std::string> VisibleGlobals(const std::set<std::string>& announced, const std::string& hidden);

TWaylandStrategy ChooseWaylandStrategy(const std::set<std::string>& globals);

// The one line for a portal grab that failed, `failure` saying how; where the desktop failed rather than
// the person at the screen declined (`byPerson`), with what deskclip needs and where it works without.
std::string PortalProblem(const std::string& failure, bool byPerson = false);
