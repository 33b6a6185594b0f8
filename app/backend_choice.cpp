// The choice of window system at start.
#include "app/backend_choice.h"

#include <algorithm>

namespace {
// Takes every name but "x11" for Wayland, which holds because ChooseBackends has turned away
// unknown names before calling it.
std::string Named(std::string_view backend) { return backend == "x11" ? "X11" : "Wayland"; }
}  // namespace

TBackendChoice ChooseBackends(std::string_view forced, bool waylandDisplaySet, const std::vector<std::string>& built) {
  std::vector<std::string> wanted;
  if (!forced.empty()) {
    if (forced != "x11" && forced != "wayland")
      return {{}, "DESKCLIP_BACKEND is \"" + std::string(forced) + "\"; it may be x11 or wayland"};
    wanted = {std::string(forced)};
  } else if (waylandDisplaySet) {
    wanted = {"wayland", "x11"};
  } else {
    wanted = {"x11"};
  }
  TBackendChoice choice;
  // The order comes from wanted, not from built: built {"x11", "wayland"} still yields wayland
  // first when waylandDisplaySet is true.
  for (const std::string& name : wanted)
    if (std::find(built.begin(), built.end(), name) != built.end()) choice.order.push_back(name);
  // Every branch above fills wanted, so front() has an element.
  if (choice.order.empty()) choice.error = "this deskclip was built without " + Named(wanted.front());
  return choice;
}
