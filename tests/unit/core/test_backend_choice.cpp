// The window systems a Linux start tries, for each environment and build.
#include <gtest/gtest.h>

#include "app/backend_choice.h"

namespace {

// Runs ChooseBackends on each row and compares both the order and the error text. With no forced
// name, a Wayland display puts wayland ahead of x11, and without one x11 stands alone, so a
// wayland-only build with no display ends in an error. A forced name gives that single system
// whatever the display flag says, or an error when the build lacks it. Names match by exact case,
// so "X11" is refused. In each row exactly one of order and error is empty.
TEST(BackendChoice, FollowsTheForcedNameTheWaylandDisplayAndTheBuild) {
  const std::vector<std::string> both = {"x11", "wayland"}, x11 = {"x11"}, wayland = {"wayland"};
  struct Row {
    const char* forced;
    bool waylandDisplay;
    std::vector<std::string> built;
    std::vector<std::string> order;
    const char* error;
  } rows[] = {
      {"", false, both, {"x11"}, ""},
      {"", true, both, {"wayland", "x11"}, ""},
      {"x11", true, both, {"x11"}, ""},
      {"wayland", false, both, {"wayland"}, ""},
      {"", true, x11, {"x11"}, ""},
      {"", false, wayland, {}, "this deskclip was built without X11"},
      {"", true, wayland, {"wayland"}, ""},
      {"x11", false, wayland, {}, "this deskclip was built without X11"},
      {"wayland", true, x11, {}, "this deskclip was built without Wayland"},
      {"X11", false, both, {}, "DESKCLIP_BACKEND is \"X11\"; it may be x11 or wayland"},
      {"win32", false, both, {}, "DESKCLIP_BACKEND is \"win32\"; it may be x11 or wayland"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "forced '" << r.forced << "' display " << r.waylandDisplay << " built "
                                    << r.built.size());
    const TBackendChoice choice = ChooseBackends(r.forced, r.waylandDisplay, r.built);
    EXPECT_EQ(choice.order, r.order);
    EXPECT_EQ(choice.error, r.error);
  }
}

}  // namespace
