// The real program on a headless sway through its Wayland backend: what it shows at start on the
// layer-shell overlay, on the fullscreen-toplevel fallback, at output scales 2, 1.5 and 1.25, on turned and
// flipped outputs, and with the desktop
// portal's grab, the ways it ends, the single instance, and desktops it cannot grab or cover.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/deskclip_on_sway.h"

namespace {

using xh::DeskclipOnSway;

struct StartCase {
  const char* name;
  xh::SwaySetup setup;
  const char* hide;  // DESKCLIP_WAYLAND_HIDE
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class WaylandStartUp : public testing::TestWithParam<StartCase> {};

// Bit-exact over the whole output: the window covers it, and holds no pixel of itself in its snapshot. At
// output scale 2 the how-to is the one drawn at 2, at (32, 32).
TEST_P(WaylandStartUp, ShowsTheShadedOutputWithTheHowtoAndRunsUntilEsc) {
  const StartCase& c = GetParam();
  DeskclipOnSway d(c.setup);
  std::map<std::string, std::optional<std::string>> env;
  if (*c.hide) env["DESKCLIP_WAYLAND_HIDE"] = c.hide;
  std::string why;
  ASSERT_TRUE(d.Launch(env, &why)) << why;
  const Bitmap expected = xh::ExpectedStart(d.picture, THowtoLanguage::English, d.pictureScale);
  std::string first;
  EXPECT_EQ(xh::CountDifferences(d.sway.WaitForScreen(expected), expected, &first), 0) << first;
  EXPECT_TRUE(d.Running());
  d.input->Key("Escape");
  EXPECT_EQ(d.WaitExit(), 0) << xh::XHarness::ReadFile(d.p.stderrPath);
  EXPECT_EQ(xh::XHarness::ReadFile(d.p.stderrPath), "");
}

INSTANTIATE_TEST_SUITE_P(
    Wayland, WaylandStartUp,
    testing::Values(StartCase{"LayerShell", {}, ""},
                    StartCase{"OddSize", {.width = 333, .height = 251}, ""},
                    StartCase{"Scale2", {.scale = 2}, ""},
                    // A compositor without viewports: the buffer marked with the integer scale.
                    StartCase{"Scale2WithoutViewporter", {.scale = 2}, "wp_viewporter"},
                    // Fractional scales: the buffer in device pixels shown through a viewport, the whole
                    // output covered.
                    StartCase{"Scale1_5", {.width = 1920, .height = 1080, .scale = 1.5}, ""},
                    StartCase{"Scale1_25", {.scale = 1.25}, ""},
                    StartCase{"Scale1_5FullscreenToplevel", {.width = 1920, .height = 1080, .scale = 1.5},
                              "zwlr_layer_shell_v1"},
                    // Turned and flipped outputs: the grab comes in the mode's layout and is turned into
                    // the output's own.
                    StartCase{"Turned90", {.width = 720, .height = 1280, .transform = "90"}, ""},
                    StartCase{"Turned180", {.transform = "180"}, ""},
                    StartCase{"FlippedTurned270", {.width = 720, .height = 1280, .transform = "flipped-270"}, ""},
                    StartCase{"Flipped", {.transform = "flipped"}, ""},
                    StartCase{"FullscreenToplevel", {}, "zwlr_layer_shell_v1"},
                    // As on KDE; and as on GNOME, which has no layer-shell either.
                    StartCase{"Portal", {.portal = true}, ""},
                    StartCase{"PortalFullscreenToplevel", {.portal = true}, "zwlr_layer_shell_v1"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(WaylandExit, EveryEndTheProgramKnowsExitsWithZero) {
  struct Row {
    const char* what;
    void (*act)(xh::WaylandInput&);
  } rows[] = {
      {"Esc", [](xh::WaylandInput& in) { in.Key("Escape"); }},
      {"Shift+Esc",
       [](xh::WaylandInput& in) {
         in.KeyDown("Shift_L");
         in.Key("Escape");
         in.KeyUp("Shift_L");
       }},
      {"double-click on the view",
       [](xh::WaylandInput& in) {
         in.Click(900, 600);
         in.Click(900, 600);
       }},
  };
  DeskclipOnSway d;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    d.RestPointer();
    std::string why;
    ASSERT_TRUE(d.Launch({}, &why)) << why;
    row.act(*d.input);
    EXPECT_EQ(d.WaitExit(), 0);
  }
}

TEST(WaylandExit, NothingElseEndsIt) {
  struct Row {
    const char* what;
    void (*act)(xh::WaylandInput&);
  } rows[] = {
      {"a", [](xh::WaylandInput& in) { in.Key("a"); }},
      {"Return", [](xh::WaylandInput& in) { in.Key("Return"); }},
      {"two clicks too slow",
       [](xh::WaylandInput& in) {
         in.Click(900, 600);
         usleep(700000);
         in.Click(900, 600);
       }},
      {"two clicks too far apart",
       [](xh::WaylandInput& in) {
         in.Click(900, 600);
         in.Click(930, 600);
       }},
      {"right double-click",
       [](xh::WaylandInput& in) {
         in.Click(900, 600, 3);
         in.Click(900, 600, 3);
       }},
  };
  DeskclipOnSway d;
  std::string why;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.act(*d.input);
    usleep(500000);  // beyond the double-click interval: the next row starts afresh
    EXPECT_TRUE(d.Running());
  }
  d.input->Key("Escape");
  EXPECT_EQ(d.WaitExit(), 0);
}

TEST(WaylandSingleInstance, ASecondCopyEndsAtOnceAndSilently) {
  DeskclipOnSway d;
  std::string why;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  const Bitmap before = d.sway.ReadScreen();
  xh::Process second = d.sway.Launch({d.exe});
  EXPECT_EQ(d.sway.WaitExit(second, 3000), 0);
  EXPECT_EQ(xh::XHarness::ReadFile(second.stderrPath), "");
  EXPECT_TRUE(d.Running());
  EXPECT_EQ(xh::CountDifferences(d.sway.ReadScreen(), before), 0);
}

// What a desktop that stops deskclip gets: one line on stderr starting with what failed and saying
// what works, exit 1, and no window, so the output never changes.
void ExpectRefusal(DeskclipOnSway& d, xh::Process& p, const std::string& says, int timeoutMs = 3000) {
  EXPECT_EQ(d.sway.WaitExit(p, timeoutMs), 1);
  const std::string err = xh::XHarness::ReadFile(p.stderrPath);
  EXPECT_EQ(err.rfind("deskclip: " + says, 0), 0u) << err;
  EXPECT_NE(err.find("X11 session"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(xh::CountDifferences(d.sway.ReadScreen(), d.picture), 0);
}

TEST(WaylandStartUp, TheHowtoSpeaksTheLanguageTheEnvironmentAsksFor) {
  DeskclipOnSway d;
  d.p = d.sway.Launch({d.exe}, {{"LC_ALL", std::nullopt}, {"LANG", "fr_FR.UTF-8"}});
  const Bitmap howto = xh::Crop(xh::ExpectedStart(d.picture, THowtoLanguage::French), {16, 16, 516, 254});
  std::string first;
  EXPECT_EQ(d.WaitShows(howto, 16, 16, 5000, &first), 0) << first << "\n" << xh::XHarness::ReadFile(d.p.stderrPath);
  d.input->Key("Escape");
  EXPECT_EQ(d.WaitExit(), 0);
}

TEST(WaylandStartUp, ADesktopWithoutACoverGetsOneLineAndExitOne) {
  DeskclipOnSway d;
  xh::Process p = d.sway.Launch({d.exe}, {{"DESKCLIP_WAYLAND_HIDE", "zwlr_layer_shell_v1,xdg_wm_base"}});
  ExpectRefusal(d, p, "cannot cover the screen");
}

// Without screencopy the grab is the desktop portal's; where that cannot be had, the line says how it
// failed. Each failure comes before the portal takes a screenshot.
TEST(WaylandStartUp, WithoutScreencopyOrAWorkingPortalItSaysWhatFailedAndExitsOne) {
  struct Row {
    const char* what;
    bool bus, services, pipewire;
    const char* says;
  } rows[] = {
      {"no session bus", false, false, false, "cannot reach the session bus"},
      {"a session bus without services", true, false, false, "no desktop portal"},
      {"the portal without PipeWire, so without its sway backend", true, true, false,
       "the desktop portal offers no Screenshot"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DeskclipOnSway d;  // a fresh session each: a bus, once started, stays
    if (row.bus) d.sway.StartSessionBus(row.services, row.pipewire);
    xh::Process p = d.sway.Launch({d.exe}, {{"DESKCLIP_WAYLAND_HIDE", xh::kHiddenForPortal}});
    // The portal and its backend may be started by D-Bus activation first.
    ExpectRefusal(d, p, std::string("cannot grab the screen through the desktop portal: ") + row.says, 20000);
  }
}

TEST(WaylandStartUp, AnUnknownBackendChoiceIsRefused) {
  DeskclipOnSway d;
  xh::Process p = d.sway.Launch({d.exe}, {{"DESKCLIP_BACKEND", "gdi"}});
  EXPECT_EQ(d.sway.WaitExit(p, 3000), 1);
  EXPECT_EQ(xh::XHarness::ReadFile(p.stderrPath),
            "deskclip: DESKCLIP_BACKEND is \"gdi\"; it may be x11 or wayland\n");
}

}  // namespace

namespace {

// WAYLAND_DISPLAY naming no compositor hands over to X11; with no X server either, one line names both.
TEST(WaylandStartUp, WithNoCompositorAndNoXServerItSaysSoOfBothOnOneLine) {
  xh::XHarness h;  // no server of any kind
  xh::Process p = h.Launch({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-nothing-here"}});
  EXPECT_EQ(h.WaitExit(p, 3000), 1);
  EXPECT_EQ(xh::XHarness::ReadFile(p.stderrPath),
            "deskclip: cannot connect to the Wayland display \"wayland-nothing-here\"; "
            "cannot open an X display: DISPLAY is not set\n");
}

}  // namespace
