// The choice of grab and cover from the announced globals.
#include "platform/wayland/wayland_strategy.h"

#include <sstream>

std::set<std::string> VisibleGlobals(const std::set<std::string>& announced, const std::string& hidden) {
  std::set<std::string> visible = announced;
  std::istringstream names(hidden);
  for (std::string name; std::getline(names, name, ',');) visible.erase(name);
  return visible;
}

TWaylandStrategy ChooseWaylandStrategy(const std::set<std::string>& globals) {
  auto has = [&](const char* name) { return globals.count(name) > 0; };
  TWaylandStrategy s;
  if (!has("wl_compositor") || !has("wl_shm") || !has("wl_output")) {
    s.Problem = "this Wayland desktop offers no surfaces, shared memory or output to programs; "
                "run deskclip on a wlroots desktop (sway, Hyprland, river, labwc, Wayfire) or in an X11 session";
    return s;
  }
  // The grab comes first: without one there is nothing to show, whatever could cover the screen.
  if (has("zwlr_screencopy_manager_v1")) s.Grab = TWaylandGrab::Screencopy;
  if (has("zwlr_layer_shell_v1"))
    s.Cover = TWaylandCover::LayerShell;
  else if (has("xdg_wm_base"))
    s.Cover = TWaylandCover::FullscreenToplevel;

  if (s.Grab == TWaylandGrab::Missing)
    s.Problem = "cannot grab the screen: this Wayland desktop lets no program copy it "
                "(no zwlr_screencopy_manager_v1, as on KDE and GNOME); deskclip works on wlroots desktops "
                "(sway, Hyprland, river, labwc, Wayfire) and in X11 sessions";
  else if (s.Cover == TWaylandCover::Missing)
    s.Problem = "cannot cover the screen: this Wayland desktop offers neither zwlr_layer_shell_v1 nor "
                "xdg_wm_base; deskclip works on wlroots desktops (sway, Hyprland, river, labwc, Wayfire) "
                "and in X11 sessions";
  else if (!has("wl_seat"))
    s.Problem = "this Wayland desktop has no seat, so no pointer or keyboard reaches programs; deskclip works "
                "on wlroots desktops (sway, Hyprland, river, labwc, Wayfire) and in X11 sessions";
  return s;
}
