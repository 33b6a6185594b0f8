// Which grab and cover each desktop's globals allow, and the one line for those that cannot run deskclip.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "platform/wayland/wayland_strategy.h"

namespace {

using Globals = std::set<std::string>;

// The globals that matter here, as `wayland-info` lists them on each desktop (Debian 12 versions).
const Globals kSway = {"wl_compositor", "wl_subcompositor", "wl_shm", "wl_seat", "wl_output", "xdg_wm_base",
                       "zxdg_output_manager_v1", "zwlr_layer_shell_v1", "zwlr_screencopy_manager_v1",
                       "zwlr_virtual_pointer_manager_v1"};
const Globals kKwin = {"wl_compositor", "wl_subcompositor", "wl_shm", "wl_seat", "wl_output", "xdg_wm_base",
                       "zxdg_output_manager_v1", "zwlr_layer_shell_v1", "org_kde_plasma_shell"};
const Globals kMutter = {"wl_compositor", "wl_subcompositor", "wl_shm", "wl_seat", "wl_output", "xdg_wm_base",
                         "zxdg_output_manager_v1", "gtk_shell1"};
// There is no wl_seat here, which is what the weston_headless row expects its problem line to
// name.
const Globals kWestonHeadless = {"wl_compositor", "wl_subcompositor", "wl_shm", "wl_output", "xdg_wm_base"};

// Takes the set by value, so erasing leaves the shared constants whole for the other rows. Erasing
// a name that is not in the set does nothing: a misspelt one would quietly test the full desktop.
Globals Without(Globals g, std::initializer_list<const char*> names) {
  for (const char* n : names) g.erase(n);
  return g;
}

// One row of the table: the globals going in, and the grab, cover and start of the problem line
// expected out. Grab and cover are compared even where a problem is expected, so such rows must
// give them too.
struct Case {
  const char* desktop;
  Globals globals;
  TWaylandGrab grab;
  TWaylandCover cover;
  const char* problemStart;  // empty: it runs
};
// GoogleTest finds this through the argument's namespace and prints the desktop's name in a
// failure instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.desktop; }

class WaylandStrategy : public testing::TestWithParam<Case> {};

TEST_P(WaylandStrategy, FollowsTheGlobals) {
  const Case& c = GetParam();
  const TWaylandStrategy s = ChooseWaylandStrategy(c.globals);
  EXPECT_EQ(s.Grab, c.grab);
  EXPECT_EQ(s.Cover, c.cover);
  // The empty start needs its own branch: as a prefix it would match any text, so an unexpected
  // problem would pass.
  if (*c.problemStart == 0) {
    EXPECT_EQ(s.Problem, "");
  } else {
    // With position 0, rfind is a prefix test: it gives 0 if the text starts with problemStart,
    // otherwise npos.
    EXPECT_EQ(s.Problem.rfind(c.problemStart, 0), 0u) << s.Problem;
    // One line that says what works.
    EXPECT_EQ(s.Problem.find('\n'), std::string::npos);
    EXPECT_NE(s.Problem.find("X11 session"), std::string::npos) << s.Problem;
    EXPECT_NE(s.Problem.find("sway"), std::string::npos) << s.Problem;
  }
}

// The lambda at the end makes the desktop part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Desktops, WaylandStrategy,
    testing::Values(
        Case{"sway", kSway, TWaylandGrab::Screencopy, TWaylandCover::LayerShell, ""},
        Case{"sway_without_layer_shell", Without(kSway, {"zwlr_layer_shell_v1"}), TWaylandGrab::Screencopy,
             TWaylandCover::FullscreenToplevel, ""},
        // No screencopy: the desktop portal grabs; KWin covers with layer-shell, mutter only with a toplevel.
        Case{"kwin", kKwin, TWaylandGrab::Portal, TWaylandCover::LayerShell, ""},
        Case{"mutter", kMutter, TWaylandGrab::Portal, TWaylandCover::FullscreenToplevel, ""},
        Case{"weston_headless", kWestonHeadless, TWaylandGrab::Portal, TWaylandCover::FullscreenToplevel,
             "this Wayland desktop has no seat"},
        Case{"sway_without_any_shell", Without(kSway, {"zwlr_layer_shell_v1", "xdg_wm_base"}),
             TWaylandGrab::Screencopy, TWaylandCover::Missing, "cannot cover the screen"},
        Case{"sway_without_a_seat", Without(kSway, {"wl_seat"}), TWaylandGrab::Screencopy,
             TWaylandCover::LayerShell, "this Wayland desktop has no seat"},
        Case{"no_shared_memory", Without(kSway, {"wl_shm"}), TWaylandGrab::Missing, TWaylandCover::Missing,
             "this Wayland desktop offers no surfaces"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.desktop); });

TEST(WaylandGlobals, HiddenNamesAreLeftOutAndOthersKept) {
  const Globals announced = {"a", "b", "c"};
  EXPECT_EQ(VisibleGlobals(announced, ""), announced);
  EXPECT_EQ(VisibleGlobals(announced, "b"), (Globals{"a", "c"}));
  // Commas separate the names to hide, and one that was not announced changes nothing.
  EXPECT_EQ(VisibleGlobals(announced, "a,c,unknown"), (Globals{"b"}));
  // Only whole names: a prefix hides nothing.
  EXPECT_EQ(VisibleGlobals(announced, "a,"), (Globals{"b", "c"}));
  EXPECT_EQ(VisibleGlobals({"zwlr_layer_shell_v1"}, "zwlr_layer"), (Globals{"zwlr_layer_shell_v1"}));
}

}  // namespace
