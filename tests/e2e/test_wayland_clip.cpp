// Selecting and clipping in the real program on headless sway: the frame and the clean inside on screen,
// "Clip!" where the placement rule puts it, the JPEG on the desktop and its pixels (from screencopy's
// grab and from the desktop portal's), "Clipped!", the numbered second name, a failed save reported in
// the error box and retried, the box in device pixels at output scales 2 and 1.5, a desktop that stalls
// the save, at output scales 2, 1.5 and 1.25 and on a turned output the clip of exactly the device pixels
// dragged over, drags that end on another output, and the keys: arrows refine, Return clips, M twice
// leaves the screen as it was, a held arrow repeats; and `--monitor pointer` and `--monitor all` on two
// outputs, of one scale or two.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/vfs.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/posix/box_painter.h"
#include "window/pictures.h"
#include "window/placement.h"
#include "window/report_layout.h"
#include "tests/e2e/clip_check.h"
#include "tests/e2e/deskclip_on_sway.h"
#include "tests/support/png_support.h"

namespace fs = std::filesystem;
using xh::DeskclipOnSway;
using xh::ExpectClipOf;
using xh::SmoothPicture;

namespace {

using xh::WaitFor;

// The clipboard's PNG as a data-control client (wl-paste) reads it while the program runs, against the
// picture's `area`, white beyond the picture; -1 when it cannot be read or has another size.
long PastedPngDifferences(DeskclipOnSway& d, const TRect& area) {
  xh::Process paste = d.sway.Launch({"/usr/bin/wl-paste", "--no-newline", "--type", "image/png"});
  if (d.sway.WaitExit(paste, 10000) != 0) return -1;
  std::string error;
  const Bitmap got = png_support::ReadPng(xh::ReadBytes(paste.stdoutPath), error);
  if (got.Width() != int(area.Width()) || got.Height() != int(area.Height())) return -1;
  long n = 0;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) {
      const int px = area.Left + x, py = area.Top + y;
      n += got.Pixel(x, y) != (d.picture.Bounds().Contains(px, py) ? d.picture.Pixel(px, py) & 0xFFFFFF : 0xFFFFFFu);
    }
  return n;
}

constexpr uint32_t kBoxTitle = 0x2B4F8C, kBoxFrame = 0x808080, kBoxFace = 0xF0F0F0;

// The error box on screen, its frame `frame` pixels wide: around the first row of its title bar, the
// first with a run of the title's colour as wide as a box (the background may have a pixel of it here
// and there), down to where the frame's left side ends.
TRect FindErrorBox(const Bitmap& screen, int frame = 1) {
  for (int y = 0; y < screen.Height(); ++y)
    for (int x = 0, run = 0; x < screen.Width(); ++x) {
      run = (screen.Pixel(x, y) & 0xFFFFFF) == kBoxTitle ? run + 1 : 0;
      if (run < errorbox::kMinWidth - 2) continue;
      for (; x + 1 < screen.Width() && (screen.Pixel(x + 1, y) & 0xFFFFFF) == kBoxTitle; ++x) ++run;
      TRect box{x + 1 - run - frame, y - frame, x + 1 + frame, y};
      while (box.Bottom < screen.Height() && (screen.Pixel(box.Left, box.Bottom) & 0xFFFFFF) == kBoxFrame)
        ++box.Bottom;
      return box;
    }
  return {};
}

TRect WaitForErrorBox(DeskclipOnSway& d, bool shown, int timeoutMs = 5000, int frame = 1) {
  for (int waited = 0;; waited += 20) {
    const TRect box = FindErrorBox(d.sway.ReadScreen(), frame);
    if (box.IsEmpty() != shown || waited >= timeoutMs) return box;
    usleep(20000);
  }
}

// A FUSE mirror of a folder of sway's user over its desktop, standing in for a network desktop: its
// server can be stopped and resumed like one whose host went away and came back.
class StalledDesktop {
 public:
  explicit StalledDesktop(xh::SwayHarness& sway) : desktop_(sway.Desktop()), backing_(sway.Home() + "/remote") {
    fs::create_directories(backing_);
    if (geteuid() == 0 && chown(backing_.c_str(), sway.User(), sway.User()) != 0)
      throw std::runtime_error("cannot give " + backing_ + " to sway's user");
    // As root bindfs lets every user in (allow_other), sway's user included.
    server_ = xh::Spawn({"/usr/bin/bindfs", "-f", backing_, desktop_}, {"PATH=/usr/bin:/bin"}, "", "/dev/null",
                        sway.Home() + "/../bindfs.err");
    constexpr long kFuseMagic = 0x65735546;
    if (!WaitFor([&] {
          struct statfs st;
          return statfs(desktop_.c_str(), &st) == 0 && st.f_type == kFuseMagic;
        }))
      throw std::runtime_error("bindfs did not mount over " + desktop_);
  }
  ~StalledDesktop() {
    Resume();
    xh::Process p;
    p.pid = xh::Spawn({"/usr/bin/fusermount", "-u", "-z", desktop_}, {"PATH=/usr/bin:/bin"}, "", "/dev/null",
                      "/dev/null");
    waitpid(p.pid, nullptr, 0);
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  void Stop() { kill(server_, SIGSTOP); }
  void Resume() { kill(server_, SIGCONT); }
  const std::string& Backing() const { return backing_; }

 private:
  std::string desktop_, backing_;
  pid_t server_ = -1;
};

struct GrabCase {
  const char* name;
  bool portal;
};
void PrintTo(const GrabCase& c, std::ostream* os) { *os << c.name; }

class WaylandClipOfEachGrab : public testing::TestWithParam<GrabCase> {};

TEST_P(WaylandClipOfEachGrab, ClickingClipSavesTheSelectionShowsClippedAndNumbersTheNextName) {
  DeskclipOnSway d({.portal = GetParam().portal}, SmoothPicture(1280, 720));
  std::string why, first;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  const std::string base = xh::TodaysClipBase();
  const fs::path desktop = d.sway.Desktop();

  d.input->Move(100, 100);  // onto the how-to picture, which gets out of the way
  d.input->Drag(100, 100, 701, 401);
  const TRect selection{100, 100, 701, 401};
  // Inside the frame the clean picture, the frame itself blue-ish over it: the inside shows unshaded.
  EXPECT_EQ(d.WaitShows(xh::Crop(d.picture, {150, 300, 250, 380}), 150, 300, 3000, &first), 0) << first;
  EXPECT_EQ(d.WaitShows(d.ButtonOverView(ClipLargeBmp(), 300, 210, 80, selection), 300, 210, 3000, &first), 0)
      << first;

  d.input->Click(400, 250);
  const fs::path file = d.WaitForFile(desktop / (base + ".jpg"));
  ASSERT_TRUE(fs::exists(file)) << xh::XHarness::ReadFile(d.p.stderrPath);
  ExpectClipOf(file, d.picture, selection);
  EXPECT_EQ(d.WaitShows(d.ButtonOverView(ClippedLargeBmp(), 300, 210, 80, selection), 300, 210, 3000, &first), 0)
      << first;

  // A second clip of another area takes the next number; this drag ends on the output's last pixel.
  d.input->Drag(640, 400, 1279, 719);
  d.input->Click(959, 559);
  const fs::path second = d.WaitForFile(desktop / (base + "1.jpg"));
  ASSERT_TRUE(fs::exists(second));
  ExpectClipOf(second, d.picture, {640, 400, 1279, 719});

  // A narrow selection with no room below gets the small button above its top-left corner.
  d.input->Drag(1200, 680, 1250, 710);
  EXPECT_EQ(d.WaitShows(d.ButtonOverView(ClipSmallBmp(), 1150, 630, 40, {}), 1150, 630, 3000, &first), 0) << first;
  EXPECT_TRUE(d.Running());
}

// The portal's grab through a real session bus, xdg-desktop-portal and its sway backend (grim into a
// PNG file), as KDE and GNOME desktops give it.
INSTANTIATE_TEST_SUITE_P(Grabs, WaylandClipOfEachGrab,
                         testing::Values(GrabCase{"Screencopy", false}, GrabCase{"Portal", true}),
                         [](const testing::TestParamInfo<GrabCase>& info) { return std::string(info.param.name); });

// Every way of closing the box closes only the box; the click after it is no double-click and saves.
TEST(WaylandClip, AFailedSaveIsReportedInTheBoxAndTheNextClickSaves) {
  struct Row {
    const char* what;
    void (*close)(xh::WaylandInput&, const TRect& box);
  } rows[] = {
      {"Return", [](xh::WaylandInput& in, const TRect&) { in.Key("Return"); }},
      {"space", [](xh::WaylandInput& in, const TRect&) { in.Key("space"); }},
      {"Esc", [](xh::WaylandInput& in, const TRect&) { in.Key("Escape"); }},
      {"OK",
       [](xh::WaylandInput& in, const TRect& box) {
         const TRect ok = errorbox::OkButton(int(box.Width()), int(box.Height()));
         in.Click(box.Left + (ok.Left + ok.Right) / 2, box.Top + (ok.Top + ok.Bottom) / 2);
       }},
  };
  DeskclipOnSway d({}, SmoothPicture(1280, 720));
  std::string why, first;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  const fs::path desktop = d.sway.Desktop(), away = d.sway.Home() + "/Desktop.away";
  const TRect selection{100, 400, 701, 701};  // large, centred on (400, 550)
  d.input->Drag(100, 400, 701, 701);
  const Bitmap clip = d.ButtonOverView(ClipLargeBmp(), 300, 510, 80, selection);
  ASSERT_EQ(d.WaitShows(clip, 300, 510, 3000, &first), 0) << first;
  fs::rename(desktop, away);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    d.input->Click(400, 550);
    const TRect box = WaitForErrorBox(d, true);
    ASSERT_FALSE(box.IsEmpty()) << xh::XHarness::ReadFile(d.p.stderrPath);
    EXPECT_TRUE(fs::is_empty(away));
    row.close(*d.input, box);
    EXPECT_TRUE(WaitForErrorBox(d, false).IsEmpty()) << "the box stays";
    EXPECT_TRUE(d.Running());
    d.RestPointer();
    EXPECT_EQ(d.WaitShows(clip, 300, 510, 3000, &first), 0) << "Clip! stays: " << first;
  }
  // Once more, and the click after the box at once: the press that opened the box and this one are no
  // double-click, though close in time and place.
  d.input->Click(400, 550);
  ASSERT_FALSE(WaitForErrorBox(d, true).IsEmpty());
  // The box goes with Return before the click arrives: input reaches the program in order.
  d.input->Key("Return");
  fs::rename(away, desktop);
  d.input->Click(400, 550);
  const fs::path file = d.WaitForFile(desktop / (xh::TodaysClipBase() + ".jpg"));
  ASSERT_TRUE(fs::exists(file));
  ExpectClipOf(file, d.picture, selection);
  EXPECT_EQ(d.WaitShows(d.ButtonOverView(ClippedLargeBmp(), 300, 510, 80, selection), 300, 510, 3000, &first), 0)
      << first;
}

// The save waits on the desktop away from the event loop: Esc still ends the program, and nothing is
// published after it; the pointer meanwhile reaches nothing, so a drag made while the desktop stalls
// changes no selection, and the clip, once the desktop answers, is of the selection clicked.
TEST(WaylandClip, AStalledDesktopHoldsNeitherThePointerNorEsc) {
  for (bool escWhileStalled : {true, false}) {
    SCOPED_TRACE(escWhileStalled ? "Esc while the desktop stalls" : "the desktop answers again");
    DeskclipOnSway d({}, SmoothPicture(1280, 720));
    StalledDesktop desk(d.sway);
    std::string why, first;
    ASSERT_TRUE(d.Launch({}, &why)) << why;
    const TRect selection{100, 400, 701, 701};
    d.input->Drag(100, 400, 701, 701);
    const Bitmap clip = d.ButtonOverView(ClipLargeBmp(), 300, 510, 80, selection);
    ASSERT_EQ(d.WaitShows(clip, 300, 510, 3000, &first), 0) << first;
    desk.Stop();
    d.input->Click(400, 550);
    usleep(200000);
    if (escWhileStalled) {
      d.input->Key("Escape");
      EXPECT_EQ(d.WaitExit(), 0);
      desk.Resume();
      usleep(300000);
      EXPECT_TRUE(fs::is_empty(desk.Backing())) << "nothing may be published after Esc";
    } else {
      d.input->Drag(800, 100, 1200, 300);
      EXPECT_TRUE(d.Running());
      desk.Resume();
      const fs::path file = fs::path(desk.Backing()) / (xh::TodaysClipBase() + ".jpg");
      ASSERT_TRUE(WaitFor([&] { return fs::exists(file); })) << "the save finishes once the desktop answers";
      usleep(50000);
      ExpectClipOf(file, d.picture, selection);
      EXPECT_EQ(d.WaitShows(d.ButtonOverView(ClippedLargeBmp(), 300, 510, 80, selection), 300, 510, 3000, &first),
                0)
          << first;
      d.input->Key("Escape");
      EXPECT_EQ(d.WaitExit(), 0);
    }
  }
}

// The surface is in logical pixels (640x360 over 1280x720 device pixels at scale 2, 1280x720 over
// 1920x1080 at 1.5; turned on a turned output): the drag, given in device pixels of the output as it
// shows, must come back as the same device pixels, odd ones included, and "Clip!" must be taken where it
// is drawn. From 1.5 on the buttons are drawn at the scale, so 601 x 301 is a small one's there.
TEST(WaylandClip, AtEveryScaleAndTurnTheClipIsTheDevicePixelsDraggedOver) {
  struct Row {
    const char* what;
    xh::SwaySetup setup;
    TRect selection;
    double pictures;  // the scale the buttons are drawn at
    bool large;
    TPoint clip;  // the button's top left: centred on the selection
  } rows[] = {
      {"scale 2", {.scale = 2}, {201, 101, 802, 402}, 2.0, false, {401, 211}},
      {"scale 1.5", {.width = 1920, .height = 1080, .scale = 1.5}, {201, 101, 802, 402}, 1.5, false, {426, 221}},
      {"scale 1.25", {.scale = 1.25}, {201, 101, 802, 402}, 1.0, true, {401, 211}},
      {"turned 90", {.width = 720, .height = 1280, .transform = "90"}, {101, 201, 602, 502}, 1.0, true, {251, 311}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DeskclipOnSway d(row.setup, SmoothPicture(row.setup.width, row.setup.height));
    std::string why, first;
    ASSERT_TRUE(d.Launch({}, &why)) << why;
    const TRect& s = row.selection;
    d.input->Drag(s.Left, s.Top, s.Right, s.Bottom);
    EXPECT_EQ(d.WaitShows(d.ViewOver(s, {s.Left - 10, s.Top - 10, s.Left + 60, s.Top + 60}), s.Left - 10,
                          s.Top - 10, 3000, &first),
              0)
        << first;
    const TButtonPictures buttons = ButtonPictures(row.pictures);
    const EmbeddedFile button = row.large ? buttons.clipLarge : buttons.clipSmall;
    const int controlH = Scaled(row.large ? 80 : 40, row.pictures);
    EXPECT_EQ(d.WaitShows(d.ButtonOverView(button, row.clip.X, row.clip.Y, controlH, s), row.clip.X, row.clip.Y,
                          3000, &first),
              0)
        << first;
    d.input->Click(SelectionCentre(s).X, SelectionCentre(s).Y);
    const fs::path file = d.WaitForFile(d.sway.Desktop() + "/" + xh::TodaysClipBase() + ".jpg");
    ASSERT_TRUE(fs::exists(file)) << xh::XHarness::ReadFile(d.p.stderrPath);
    ExpectClipOf(file, d.picture, s);
  }
}

// The window covers the output at (0, 0) only. A drag pressed on it keeps reaching it on another output
// (Wayland's implicit grab), with points left of or right of the window, and its release there ends it:
// the selection goes on past the window's edge as on X11, painted where it lies on the window, "Clip!"
// placed by the rule inside the window (even where the selection's middle lies beyond it), the clip white
// beyond the window, and the clipboard's PNG the same pixels as the JPEG, white beyond the window too.
TEST(WaylandClip, ADragReleasedOnTheOtherOutputEndsThere) {
  struct Row {
    const char* what;
    bool secondOnLeft;
    std::vector<TPoint> path;  // pressed at the first point, released at the last
    TRect selection;
    TRect edge;  // an area of the view to compare, where the selection meets the window's edge
    TPoint clip;  // the large "Clip!"'s top left
  } rows[] = {
      {"released right of the window", false, {{700, 200}, {1100, 350}, {1279, 420}, {1281, 440}, {1500, 500}},
       {700, 200, 1500, 500}, {1210, 190, 1280, 510}, {1000, 310}},
      {"released left of it", true, {{900, 500}, {300, 300}, {0, 220}, {-1, 200}, {-300, 100}},
       {-300, 100, 900, 500}, {0, 260, 80, 510}, {200, 260}},
      {"released far right: the middle beyond the window", false, {{700, 200}, {1500, 400}, {2200, 500}},
       {700, 200, 2200, 500}, {1210, 190, 1280, 300}, {1080, 310}},
      {"out on the other output and back before the release", false,
       {{600, 200}, {1500, 600}, {2000, 100}, {1150, 650}}, {600, 200, 1150, 650}, {1100, 150, 1200, 700},
       {775, 385}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DeskclipOnSway d({.second = {1280, 720, row.secondOnLeft}}, SmoothPicture(1280, 720));
    std::string why, first;
    ASSERT_TRUE(d.Launch({}, &why)) << why;
    d.input->Move(row.path.front().X, row.path.front().Y);
    d.input->Down();
    for (size_t i = 1; i < row.path.size(); ++i) d.input->Move(row.path[i].X, row.path[i].Y);
    d.input->Up();
    EXPECT_EQ(d.WaitShows(d.ViewOver(row.selection, row.edge), row.edge.Left, row.edge.Top, 3000, &first), 0)
        << first;
    const Bitmap clip = d.ButtonOverView(ClipLargeBmp(), row.clip.X, row.clip.Y, 80, row.selection);
    EXPECT_EQ(d.WaitShows(clip, row.clip.X, row.clip.Y, 3000, &first), 0) << first;

    d.input->Click(row.clip.X + 100, row.clip.Y + 40);
    const fs::path file = d.WaitForFile(d.sway.Desktop() + "/" + xh::TodaysClipBase() + ".jpg");
    ASSERT_TRUE(fs::exists(file)) << xh::XHarness::ReadFile(d.p.stderrPath);
    ExpectClipOf(file, d.picture, row.selection);
    EXPECT_EQ(PastedPngDifferences(d, row.selection), 0);
  }
}

// At an output's scale the box keeps about its size in logical pixels and is drawn in device pixels,
// at the exact scale where that is fractional (sway announces the integer 2 for 1.5). A box drawn at
// another scale and resized by the compositor is either blurred (no hard edge under its title bar, its
// icon and OK button not the painter's pixels) or made of blocks of one colour (no detail of one device
// pixel in its text); this one has neither fault, and its OK button is where the shared layout puts it
// in device pixels.
TEST(WaylandClip, AtScalesTwoAndOneAndAHalfTheErrorBoxIsDrawnInDevicePixels) {
  struct Row {
    const char* what;
    xh::SwaySetup setup;
    TRect selection;  // gets the small "Clip!"
    TPoint clip;      // its top left
  } rows[] = {
      {"scale 2", {.scale = 2}, {100, 400, 701, 701}, {300, 510}},
      {"scale 1.5", {.width = 1920, .height = 1080, .scale = 1.5}, {201, 101, 802, 402}, {426, 221}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const double scale = row.setup.scale;
    const errorbox::TMetrics m = errorbox::Metrics(scale);
    DeskclipOnSway d(row.setup, SmoothPicture(row.setup.width, row.setup.height));
    std::string why, first;
    ASSERT_TRUE(d.Launch({}, &why)) << why;
    const TRect& s = row.selection;
    d.input->Drag(s.Left, s.Top, s.Right, s.Bottom);
    ASSERT_EQ(d.WaitShows(d.ButtonOverView(ButtonPictures(scale).clipSmall, row.clip.X, row.clip.Y,
                                           Scaled(40, scale), s),
                          row.clip.X, row.clip.Y, 3000, &first),
              0)
        << first;
    const fs::path desktop = d.sway.Desktop(), away = d.sway.Home() + "/Desktop.away";
    fs::rename(desktop, away);
    d.input->Click(SelectionCentre(s).X, SelectionCentre(s).Y);
    const TRect box = WaitForErrorBox(d, true, 5000, m.Frame);
    ASSERT_FALSE(box.IsEmpty()) << xh::XHarness::ReadFile(d.p.stderrPath);
    d.RestPointer();
    const Bitmap screen = d.sway.ReadScreen();
    // Whole logical pixels (placed on them too where the scale is whole), in the middle of the output,
    // no larger than a box at scale 1 may be.
    auto whole = [&](long pixels) { return std::abs(pixels / scale - std::round(pixels / scale)) < 1e-9; };
    EXPECT_TRUE(whole(box.Width()) && whole(box.Height())) << box.Width() << "x" << box.Height();
    if (scale == std::floor(scale)) {
      EXPECT_TRUE(whole(box.Left) && whole(box.Top)) << box.Left << "," << box.Top;
    }
    EXPECT_NEAR(box.Left + box.Right, row.setup.width, scale);
    EXPECT_NEAR(box.Top + box.Bottom, row.setup.height, scale);
    EXPECT_LE(box.Width(), m.MaxTextWidth + m.IconSize + 3 * m.Padding);

    const int titleBottom = box.Top + m.TitleHeight;
    long blurred = 0;
    for (int x = box.Left + m.Frame; x < box.Right - m.Frame; ++x)
      blurred += (screen.Pixel(x, titleBottom - 1) & 0xFFFFFF) != kBoxTitle ||
                 (screen.Pixel(x, titleBottom) & 0xFFFFFF) != kBoxFace;
    EXPECT_EQ(blurred, 0) << "the title bar's lower edge is not hard";
    // The text right of the icon: 2 x 2 blocks of device pixels that are not of one colour.
    long fine = 0;
    const int textLeft = box.Left + 2 * m.Padding + m.IconSize;
    for (int y = titleBottom + m.Padding; y + 1 < box.Bottom - m.ButtonHeight; y += 2)
      for (int x = textLeft; x + 1 < box.Right; x += 2) {
        const uint32_t p = screen.Pixel(x, y);
        fine += screen.Pixel(x + 1, y) != p || screen.Pixel(x, y + 1) != p || screen.Pixel(x + 1, y + 1) != p;
      }
    EXPECT_GT(fine, 100) << "no detail of one device pixel in the text";
    // The icon and the OK button, which do not depend on the text, are the painter's pixels at the scale.
    const std::unique_ptr<TBoxPainter> painter = TBoxPainter::Open(scale);
    ASSERT_TRUE(painter);
    const Bitmap painted = painter->Paint({.Width = int(box.Width()), .Height = int(box.Height())}, false);
    const TRect ok = errorbox::OkButton(int(box.Width()), int(box.Height()), scale);
    const TRect icon{m.Padding, m.TitleHeight + m.Padding, m.Padding + m.IconSize,
                     m.TitleHeight + m.Padding + m.IconSize};
    const struct {
      const char* what;
      TRect area;
    } parts[] = {{"the icon", icon}, {"the OK button", ok}};
    for (const auto& [what, area] : parts)
      EXPECT_EQ(d.WaitShows(xh::Crop(painted, area), box.Left + area.Left, box.Top + area.Top, 0, &first), 0)
          << what << ": " << first;

    d.input->Click(box.Left + (ok.Left + ok.Right) / 2, box.Top + (ok.Top + ok.Bottom) / 2);
    EXPECT_TRUE(WaitForErrorBox(d, false, 5000, m.Frame).IsEmpty()) << "OK leaves the box";
    EXPECT_TRUE(d.Running());
    fs::rename(away, desktop);
  }
}

// On Wayland the program cannot move the pointer, so the arrows start once a selection exists.
TEST(WaylandClip, ArrowsRefineReturnClipsTheMagnifierLeavesNoTraceAndAHeldArrowRepeats) {
  DeskclipOnSway d({}, SmoothPicture(1280, 720));
  std::string why, first;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  const fs::path desktop = d.sway.Desktop();
  const std::string base = xh::TodaysClipBase();

  d.input->Move(211, 133);  // onto the how-to picture, which gets out of the way
  d.input->Drag(211, 133, 712, 434);
  for (int i = 0; i < 3; ++i) d.input->Key("Right");
  d.input->KeyDown("Shift_L");
  d.input->Key("Down");
  d.input->KeyUp("Shift_L");
  const TRect selection{211, 133, 715, 444};  // 504 x 311: the large button centred on it
  EXPECT_EQ(d.WaitShows(d.ButtonOverView(ClipLargeBmp(), 363, 249, 80, selection), 363, 249, 3000, &first), 0)
      << first;
  d.input->Key("Return");
  const fs::path file = d.WaitForFile(desktop / (base + ".jpg"));
  ASSERT_TRUE(fs::exists(file)) << xh::XHarness::ReadFile(d.p.stderrPath);
  ExpectClipOf(file, d.picture, selection);
  const Bitmap clipped = d.ButtonOverView(ClippedLargeBmp(), 363, 249, 80, selection);
  ASSERT_EQ(d.WaitShows(clipped, 363, 249, 3000, &first), 0) << first;

  const Bitmap before = d.sway.ReadScreen();
  d.input->Key("m");
  EXPECT_TRUE(WaitFor([&] { return xh::CountDifferences(d.sway.ReadScreen(), before) > 169 * 181 / 2; }))
      << "the magnifier shows";
  d.input->Key("m");
  EXPECT_EQ(d.WaitShows(before, 0, 0, 3000, &first), 0) << "M twice: " << first;

  // Held for well over sway's repeat delay (600 ms at 25 a second): more than one pixel.
  d.input->KeyDown("Right");
  usleep(1300000);
  d.input->KeyUp("Right");
  d.input->Key("Return");
  const fs::path second = d.WaitForFile(desktop / (base + "1.jpg"));
  ASSERT_TRUE(fs::exists(second)) << xh::XHarness::ReadFile(d.p.stderrPath);
  const int width = xh::DecodeJpeg(xh::ReadBytes(second)).Width();
  EXPECT_GT(width, 505);
  EXPECT_LT(width, 504 + 40);
  ExpectClipOf(second, d.picture, {211, 133, 211 + width, 444});
  EXPECT_TRUE(d.Running());
}

// Keys that come while the program is busy are read together, with the modifiers' changes between them:
// each key keeps the modifiers it was pressed with (Shift+Down steps ten, the Right after Shift's release
// one), not the ones in force when the program gets to it.
TEST(WaylandClip, KeysReadTogetherKeepTheModifiersEachWasPressedWith) {
  DeskclipOnSway d({}, SmoothPicture(1280, 720));
  std::string why;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  d.input->Move(211, 133);
  d.input->Drag(211, 133, 712, 434);
  ASSERT_EQ(kill(d.p.pid, SIGSTOP), 0);
  d.input->KeyDown("Shift_L");
  d.input->Key("Down");
  d.input->KeyUp("Shift_L");
  d.input->Key("Right");
  d.input->KeyDown("Control_L");
  d.input->Key("Left");
  d.input->KeyUp("Control_L");
  d.input->Key("Return");
  ASSERT_EQ(kill(d.p.pid, SIGCONT), 0);
  const fs::path file = d.WaitForFile(fs::path(d.sway.Desktop()) / (xh::TodaysClipBase() + ".jpg"));
  ASSERT_TRUE(fs::exists(file)) << xh::XHarness::ReadFile(d.p.stderrPath);
  ExpectClipOf(file, d.picture, {210, 133, 712, 444});  // moved one left by Ctrl+Left
  EXPECT_TRUE(d.Running());
}

}  // namespace

// `--monitor pointer` covers the output holding the pointer at start, which sway tells through the
// output it puts an overlay of no named output on (its focused one), or without overlays a new window; without the option the first output is covered
// wherever the pointer is. The covered output's first frame is its picture shaded, exactly (the probe
// that found the output leaves no trace in the grab), the other output stays as it was, a clip from the
// covered one is its pixels, and Esc ends.
TEST(WaylandClip, MonitorPointerCoversTheOutputHoldingThePointer) {
  const Bitmap first = SmoothPicture(1280, 720);
  // Mirrored: no part of it equals the first output's picture.
  const Bitmap mirrored = SmoothPicture(1024, 768);
  Bitmap second = Bitmap::Uninitialized(1024, 768);
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) second.SetPixel(x, y, mirrored.Pixel(1023 - x, y) & 0xFFFFFF);
  struct Row {
    const char* what;
    std::vector<std::string> args;
    bool secondOnLeft;
    TPoint pointer;     // on the desktop, where it rests as the program starts
    const char* focus;  // the output sway's focus is then moved to (swaymsg focus output), if any
    bool coversSecond;  // else the first output
    bool noLayerShell = false;  // as on GNOME: the probe is a window, the cover a fullscreen toplevel
  } rows[] = {
      {"the pointer on the output right of the first", {"--monitor", "pointer"}, false, {1280 + 700, 500}, nullptr,
       true},
      {"the pointer on the output left of the first", {"--monitor=pointer"}, true, {-300, 600}, nullptr, true},
      {"the pointer on the first output", {"--monitor", "pointer"}, false, {900, 600}, nullptr, false},
      {"no option: the first output whatever the pointer", {}, false, {1280 + 700, 500}, nullptr, false},
      // sway puts an unnamed overlay on its focused output; focus moved from the keyboard's side takes the
      // pointer with it (sway's mouse_warping), so the two stay one.
      {"focus moved to the first output from the keyboard's side", {"--monitor", "pointer"}, false,
       {1280 + 700, 500}, "HEADLESS-1", false},
      {"no layer-shell: a window of one pixel finds the output", {"--monitor", "pointer"}, false, {1280 + 700, 500},
       nullptr, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DeskclipOnSway d({.second = {1024, 768, row.secondOnLeft, second}}, first);
    const char* coveredName = row.coversSecond ? "HEADLESS-2" : "HEADLESS-1";
    const char* otherName = row.coversSecond ? "HEADLESS-1" : "HEADLESS-2";
    const Bitmap& covered = row.coversSecond ? second : first;
    const Bitmap& other = row.coversSecond ? first : second;
    const TPoint origin{row.coversSecond ? (row.secondOnLeft ? -1024 : 1280) : 0, 0};
    // Both outputs show their pictures, the cursor hidden again: sway draws a shown one into copies.
    d.input->Move(row.pointer.X, row.pointer.Y);
    if (row.focus) {
      ASSERT_EQ(d.sway.Run({"/usr/bin/swaymsg", "focus", "output", row.focus}), 0);
    }
    std::string diff;
    // The differences left when the output has shown `expected` or the time is up.
    auto shows = [&](const char* output, const Bitmap& expected, int timeoutMs) {
      const Bitmap got = xh::PollScreen([&] { return d.sway.ReadOutput(output); }, expected, timeoutMs, 10);
      return xh::CountDifferences(got, expected, &diff);
    };
    ASSERT_EQ(shows(otherName, other, 5000), 0) << otherName << ": " << diff;
    ASSERT_EQ(shows(coveredName, covered, 5000), 0) << coveredName << ": " << diff;

    std::vector<std::string> argv{d.exe};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    std::map<std::string, std::optional<std::string>> env{{"LC_TIME", "C"}};
    if (row.noLayerShell) env["DESKCLIP_WAYLAND_HIDE"] = "zwlr_layer_shell_v1";
    d.p = d.sway.Launch(argv, env);
    const Bitmap start = xh::ExpectedStart(covered);
    EXPECT_EQ(shows(coveredName, start, 5000), 0)
        << coveredName << ": " << diff << "\nstderr: " << xh::XHarness::ReadFile(d.p.stderrPath);
    EXPECT_EQ(shows(otherName, other, 0), 0) << otherName << ": " << diff;

    const TRect s{201, 101, 602, 402};
    d.input->Drag(origin.X + s.Left, origin.Y + s.Top, origin.X + s.Right, origin.Y + s.Bottom);
    d.input->Key("Return");
    const fs::path file = d.WaitForFile(d.sway.Desktop() + "/" + xh::TodaysClipBase() + ".jpg");
    ASSERT_TRUE(fs::exists(file)) << xh::XHarness::ReadFile(d.p.stderrPath);
    ExpectClipOf(file, covered, s);
    d.input->Key("Escape");
    EXPECT_EQ(d.WaitExit(), 0) << xh::XHarness::ReadFile(d.p.stderrPath);
  }
}

// `--monitor all` covers both outputs, each with its own picture in its own device pixels and scale: the
// first frames are both pictures shaded, exactly, the how-to only on the output holding the pointer at
// start (at that output's picture scale); a drag on either output gets its "Clip!" at that output's
// picture scale and is clipped from that output's pixels, one that goes on to the other output stays on
// the output of its press; Esc ends.
TEST(WaylandClip, MonitorAllCoversEveryOutputEachInItsOwnPixelsAndScale) {
  struct Row {
    const char* what;
    xh::SwaySetup setup;  // the first output's size and scale, and the second output
    TPoint pointer;       // where it rests as the program starts, in the injector's pixels
    bool howtoOnSecond;
    bool dragOnSecond;                   // the drag is on the second output, else on the first
    TPoint press, release;               // the drag, in the injector's pixels
  };
  const Row rows[] = {
      {"scale 1, and scale 2 on the right: the pointer on the first, the drag on the second",
       {.second = {.width = 1024, .height = 768, .scale = 2}}, {600, 600}, false, true, {1280 + 60, 40}, {1280 + 400, 300}},
      {"the same, the pointer on the second: the how-to there, at scale 2; the drag on the first",
       {.second = {.width = 1024, .height = 768, .scale = 2}}, {1280 + 400, 300}, true, false, {301, 121}, {902, 522}},
      {"scale 1.5, and scale 1 on the left: the drag on the second goes on onto the first",
       {.width = 1920, .height = 1080, .scale = 1.5, .second = {.width = 1024, .height = 768, .onLeft = true}}, {600, 600}, false, true,
       {-1300, 200}, {300, 700}},
      {"scale 2, and scale 1 on the right: the pointer on the second",
       {.scale = 2, .second = {.width = 1024, .height = 768}}, {1280 + 800, 600}, true, false, {201, 101}, {1000, 601}},
      {"scale 1, and on the right one turned by 90 degrees: the drag on it",
       {.second = {.width = 600, .height = 800, .transform = "90"}}, {600, 600}, false, true, {1280 + 101, 201},
       {1280 + 502, 702}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const xh::SecondOutput& two = row.setup.second;
    // Mirrored: no part of it equals the first output's picture.
    const Bitmap mirrored = SmoothPicture(two.width, two.height);
    xh::SwaySetup setup = row.setup;
    setup.second.background = Bitmap::Uninitialized(two.width, two.height);
    for (int y = 0; y < two.height; ++y)
      for (int x = 0; x < two.width; ++x)
        setup.second.background.SetPixel(x, y, mirrored.Pixel(two.width - 1 - x, y) & 0xFFFFFF);
    DeskclipOnSway d(setup, SmoothPicture(setup.width, setup.height));

    // The injector moves in the first output's device pixels over the whole layout; each output's
    // device pixels from there.
    const double firstScale = setup.scale;
    const double secondLeft = two.onLeft ? -two.width / two.scale : setup.width / firstScale;
    auto onSecond = [&](TPoint p) { return p.X / firstScale >= secondLeft && (!two.onLeft || p.X < 0); };
    auto devicePixel = [&](TPoint p, bool second) {
      const double x = p.X / firstScale - (second ? secondLeft : 0), y = p.Y / firstScale;
      const double s = second ? two.scale : firstScale;
      return TPoint{int(std::floor(x * s + 1e-9)), int(std::floor(y * s + 1e-9))};
    };

    d.input->Move(row.pointer.X, row.pointer.Y);
    std::string diff;
    auto shows = [&](const char* output, const Bitmap& expected, int timeoutMs) {
      const Bitmap got = xh::PollScreen([&] { return d.sway.ReadOutput(output); }, expected, timeoutMs, 10);
      return xh::CountDifferences(got, expected, &diff);
    };
    // Both outputs show their pictures, the cursor hidden again: sway draws a shown one into copies.
    ASSERT_EQ(shows("HEADLESS-2", setup.second.background, 5000), 0) << diff;
    const Bitmap& first = d.picture;  // at a fractional scale, as sway shows it
    ASSERT_EQ(shows("HEADLESS-1", first, 5000), 0) << diff;
    const Bitmap& second = setup.second.background;

    d.p = d.sway.Launch({d.exe, "--monitor", "all"}, {{"LC_TIME", "C"}});
    auto start = [&](const Bitmap& picture, double scale, bool howto) {
      if (howto) return xh::ExpectedStart(picture, THowtoLanguage::English, PictureScaleFor(scale));
      Bitmap shaded = Bitmap::Uninitialized(picture.Width(), picture.Height());
      ShadePixels(picture.Data(), shaded.MutableData(), size_t(picture.Width()) * size_t(picture.Height()));
      return shaded;
    };
    EXPECT_EQ(shows("HEADLESS-1", start(first, firstScale, !row.howtoOnSecond), 5000), 0)
        << "HEADLESS-1: " << diff << "\nstderr: " << xh::XHarness::ReadFile(d.p.stderrPath);
    EXPECT_EQ(shows("HEADLESS-2", start(second, two.scale, row.howtoOnSecond), 3000), 0) << "HEADLESS-2: " << diff;

    // The selection in its output's device pixels: the release's point held to that output.
    const bool dragOnSecond = row.dragOnSecond;
    ASSERT_EQ(onSecond(row.press), dragOnSecond);
    const Bitmap& picture = dragOnSecond ? second : first;
    const TPoint a = devicePixel(row.press, dragOnSecond), b = devicePixel(row.release, dragOnSecond);
    const TRect s{std::min(a.X, b.X), std::min(a.Y, b.Y), std::clamp(std::max(a.X, b.X), 0, picture.Width()),
                  std::clamp(std::max(a.Y, b.Y), 0, picture.Height())};
    d.input->Drag(row.press.X, row.press.Y, row.release.X, row.release.Y);
    // The clean inside shows on the output of the press, in the middle of the selection.
    const TRect middle{(s.Left + s.Right) / 2 - 20, s.Top + 10, (s.Left + s.Right) / 2 + 20, s.Top + 40};
    const Bitmap after = xh::PollScreen(
        [&] { return xh::Crop(d.sway.ReadOutput(dragOnSecond ? "HEADLESS-2" : "HEADLESS-1"), middle); },
        xh::Crop(picture, middle), 3000, 10);
    EXPECT_EQ(xh::CountDifferences(after, xh::Crop(picture, middle), &diff), 0) << diff;
    // "Clip!" at the picture scale of the selection's output, whatever the main output's.
    const double buttonScale = PictureScaleFor(dragOnSecond ? two.scale : firstScale);
    const TButtonPictures buttons = ButtonPictures(buttonScale);
    const TPoint large = {Scaled(200, buttonScale), Scaled(80, buttonScale)};
    const TPoint small = {Scaled(100, buttonScale), Scaled(40, buttonScale)};
    const TClipPlacement placed = PlaceClipButton(s, picture.Bounds(), large, small, buttonScale);
    const bool isLarge = placed.Button == TClipButton::Large;
    ASSERT_TRUE(isLarge || placed.Button == TClipButton::Small);
    const Bitmap button = xh::ButtonOverView(picture, isLarge ? buttons.clipLarge : buttons.clipSmall,
                                             placed.TopLeft.X, placed.TopLeft.Y, (isLarge ? large : small).Y, s);
    const TRect at{placed.TopLeft.X, placed.TopLeft.Y, placed.TopLeft.X + button.Width(),
                   placed.TopLeft.Y + button.Height()};
    const Bitmap shown = xh::PollScreen(
        [&] { return xh::Crop(d.sway.ReadOutput(dragOnSecond ? "HEADLESS-2" : "HEADLESS-1"), at); }, button, 3000, 10);
    EXPECT_EQ(xh::CountDifferences(shown, button, &diff), 0) << "Clip! at " << buttonScale << ": " << diff;
    d.input->Key("Return");
    const fs::path file = d.WaitForFile(d.sway.Desktop() + "/" + xh::TodaysClipBase() + ".jpg");
    ASSERT_TRUE(fs::exists(file)) << xh::XHarness::ReadFile(d.p.stderrPath);
    ExpectClipOf(file, picture, s);
    d.input->Key("Escape");
    EXPECT_EQ(d.WaitExit(), 0) << xh::XHarness::ReadFile(d.p.stderrPath);
  }
}
