// The choice of grab and cover from the announced globals.
#include "platform/wayland/wayland_strategy.h"

#include <sstream>

namespace {
// Turns a set of interface names into a grab, a cover and, where something needed is absent, a
// one-line problem text. Hard requirements are tested first, then the preferred interface of each
// kind before its fallback. A filled Problem is what says the program cannot run, since Grab and
// Cover may be set beside it. PortalProblem words a portal grab that fails later, after the choice
// was made.
const char* const kWhatWorks =
    "deskclip works on wlroots desktops (sway, Hyprland, river, labwc, Wayfire), on KDE and GNOME through "
    "the desktop portal, and in X11 sessions";
}  // namespace

std::set<std::string> VisibleGlobals(const std::set<std::string>& announced, const std::string& hidden) {
  std::set<std::string> visible = announced;
  std::istringstream names(hidden);
  // Splits at commas only and trims nothing: "wl_seat, wl_shm" erases wl_seat but looks for "
  // wl_shm" with its space.
  for (std::string name; std::getline(names, name, ',');) visible.erase(name);
  return visible;
}

TWaylandStrategy ChooseWaylandStrategy(const std::set<std::string>& globals) {
  auto has = [&](const char* name) { return globals.count(name) > 0; };
  TWaylandStrategy s;
  if (!has("wl_compositor") || !has("wl_shm") || !has("wl_output")) {
    s.Problem = std::string("this Wayland desktop offers no surfaces, shared memory or output to programs; ") +
                kWhatWorks;
    // Leaves Grab and Cover both Missing.
    return s;
  }
  // A compositor's own copy is silent and takes milliseconds; the portal may ask the user and takes a
  // round through other processes.
  s.Grab = has("zwlr_screencopy_manager_v1") ? TWaylandGrab::Screencopy : TWaylandGrab::Portal;
  if (has("zwlr_layer_shell_v1"))
    s.Cover = TWaylandCover::LayerShell;
  else if (has("xdg_wm_base"))
    s.Cover = TWaylandCover::FullscreenToplevel;

  // One problem is reported at a time: with cover and seat both absent, the text names the cover.
  if (s.Cover == TWaylandCover::Missing)
    s.Problem = std::string("cannot cover the screen: this Wayland desktop offers neither zwlr_layer_shell_v1 "
                            "nor xdg_wm_base; ") + kWhatWorks;
  else if (!has("wl_seat"))
    s.Problem = std::string("this Wayland desktop has no seat, so no pointer or keyboard reaches programs; ") +
                kWhatWorks;
  return s;
}

std::string PortalProblem(const std::string& failure, bool byPerson) {
  const std::string line = "cannot grab the screen through the desktop portal: " + failure;
  if (byPerson) return line;
  return line +
         "; deskclip needs the portal's Screenshot (xdg-desktop-portal) on desktops without "
         "zwlr_screencopy_manager_v1, such as KDE and GNOME, and works without it on wlroots desktops (sway, "
         "Hyprland, river, labwc, Wayfire) and in X11 sessions";
}
