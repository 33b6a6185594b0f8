// Which window systems a Linux start tries, and in which order: a plain rule on the environment's values
// and the backends this build has.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct TBackendChoice {
  // Names to try in turn; a later one only when the one before found no server to talk to at all.
  std::vector<std::string> order;
  // Why none can be tried (a forced name this build lacks or does not know); empty otherwise.
  std::string error;
};

// `forced`: DESKCLIP_BACKEND ("x11" or "wayland", empty for none). With WAYLAND_DISPLAY set, Wayland, whose
// verdict is final when a compositor answers (a Wayland desktop that cannot be grabbed natively cannot be
// grabbed through its Xwayland either), else X11. `built`: the backends of this build.
TBackendChoice ChooseBackends(std::string_view forced, bool waylandDisplaySet, const std::vector<std::string>& built);
