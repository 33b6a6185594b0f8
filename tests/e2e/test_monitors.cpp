// The real program on a real Xorg with several monitors of different sizes (the dummy driver), the
// primary one not at the desktop's origin: which monitors --monitor covers, the first frame on each
// covered one exactly the shaded screen while the others stay live, a clip from each covered monitor
// holding exactly its pixels, and Esc.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "capture/shade.h"
#include "gfx/bmp.h"
#include "tests/e2e/clip_check.h"
#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;
using xh::XHarness;

namespace {

using Layout = std::vector<XHarness::XMonitor>;

// DUMMY0 at the origin, the smaller primary DUMMY1 beside it and lower; a third, smallest, above both.
const Layout kTwo = {{1280, 1024, 0, 0}, {1024, 768, 1280, 128, true}};
const Layout kThree = {{1280, 1024, 0, 0}, {1024, 768, 1280, 128, true}, {800, 600, 2304, 0}};

TRect RectOf(const XHarness::XMonitor& m) { return {m.x, m.y, m.x + m.width, m.y + m.height}; }

Bitmap Crop(const Bitmap& b, const TRect& r) {
  Bitmap out = Bitmap::Uninitialized(int(r.Width()), int(r.Height()));
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, b.Pixel(r.Left + x, r.Top + y));
  return out;
}

Bitmap Shaded(Bitmap b) {
  ShadePixels(b.Data(), b.MutableData(), size_t(b.Width()) * size_t(b.Height()));
  return b;
}

// The part of a monitor below the how-to picture's corner, where the first frame is the snapshot alone.
TRect BelowHowto(const TRect& m) { return {m.Left, m.Top + 260, m.Right, m.Bottom}; }

struct Case {
  const char* what;
  const Layout& layout;
  std::vector<std::string> args;
  TPoint pointer;               // where the pointer rests at start
  std::vector<size_t> covered;  // the monitors covered, by index into the layout, the main one first
};

// The program started on the layout over the smooth picture, its window shown.
struct Started {
  XHarness h;
  Bitmap picture;
  xh::Process p;
  Window window = 0;
  int clips = 0;

  explicit Started(const Case& c) {
    h.StartXorg(c.layout);
    picture = xh::SmoothPicture(h.ReadScreen().Width(), h.ReadScreen().Height());
    h.PaintRoot(picture);
    h.MoveTo(c.pointer.X, c.pointer.Y);
    p = h.Launch({}, xh::DeskclipPath(), c.args);
    window = h.WaitForWindow("deskclip");
  }

  // A drag from one corner to the other, then a click on the middle of `clipped`, where "Clip!" shows on
  // a selection of that size; the next free name then holds exactly `clipped`.
  void ExpectClip(TPoint from, TPoint to, const TRect& clipped) {
    h.Drag(from.X, from.Y, to.X, to.Y);
    h.Click((clipped.Left + clipped.Right) / 2, (clipped.Top + clipped.Bottom) / 2);
    const std::string number = clips ? std::to_string(clips) : "";
    const fs::path file = fs::path(h.Desktop()) / (xh::TodaysClipBase() + number + ".jpg");
    ++clips;
    ASSERT_TRUE(xh::WaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; }))
        << file << XHarness::ReadFile(p.stderrPath);
    usleep(50000);  // written in one piece, but the size is known before the last bytes land
    xh::ExpectClipOf(file, picture, clipped);
  }
};

void RunCase(const Case& c) {
  SCOPED_TRACE(c.what);
  Started s(c);
  ASSERT_NE(s.window, 0u) << XHarness::ReadFile(s.p.stderrPath);
  TRect area;
  for (size_t i : c.covered) area = Union(area, RectOf(c.layout[i]));
  EXPECT_EQ(s.h.WindowRect(s.window), area);

  // The first frame: each covered monitor the shaded screen, the others live, the how-to picture in the
  // main monitor's corner (the pointer, at its start, rests elsewhere in every case).
  for (size_t i = 0; i < c.layout.size(); ++i) {
    SCOPED_TRACE("monitor " + std::to_string(i));
    const TRect m = BelowHowto(RectOf(c.layout[i]));
    const bool covered = std::find(c.covered.begin(), c.covered.end(), i) != c.covered.end();
    const Bitmap expected = covered ? Shaded(Crop(s.picture, m)) : Crop(s.picture, m);
    std::string first;
    EXPECT_EQ(xh::CountDifferences(s.h.WaitForScreen(expected, m.Left, m.Top), expected, &first), 0) << first;
  }
  const Bitmap howto = DecodeBmp(HowtoBmp(THowtoLanguage::English).data, HowtoBmp(THowtoLanguage::English).size);
  const TRect main = RectOf(c.layout[c.covered.front()]);
  EXPECT_EQ(xh::CountDifferences(s.h.ReadScreen({main.Left + 16, main.Top + 16, main.Left + 16 + howto.Width(),
                                                 main.Top + 16 + howto.Height()}),
                                 howto),
            0);

  // A clip from each covered monitor, well inside it.
  for (size_t i : c.covered) {
    SCOPED_TRACE("clip on monitor " + std::to_string(i));
    const TRect m = RectOf(c.layout[i]);
    const TRect selection{m.Left + 40, m.Top + 300, m.Left + 400, m.Top + 560};
    s.ExpectClip({selection.Left, selection.Top}, {selection.Right, selection.Bottom}, selection);
  }
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0) << XHarness::ReadFile(s.p.stderrPath);
}

TEST(Monitors, PrimaryAndPointerCoverOneMonitorExactlyAndLeaveTheOthersLive) {
  const Case cases[] = {
      {"no option: the primary, not at the origin", kTwo, {}, {100, 900}, {1}},
      {"primary named", kTwo, {"--monitor", "primary"}, {100, 900}, {1}},
      {"pointer on the first", kTwo, {"--monitor", "pointer"}, {100, 900}, {0}},
      {"pointer on the primary", kTwo, {"--monitor=pointer"}, {2000, 800}, {1}},
      {"pointer on the third of three", kThree, {"--monitor", "pointer"}, {2900, 500}, {2}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(Monitors, AllCoversEveryMonitorWithItsOwnSnapshotTheHowtoWhereThePointerIs) {
  const Case cases[] = {
      {"two, the pointer on the first", kTwo, {"--monitor", "all"}, {100, 900}, {0, 1}},
      {"three, the pointer on the primary", kThree, {"--monitor=all"}, {2000, 800}, {1, 0, 2}},
      {"three, the pointer on the third", kThree, {"--monitor", "all"}, {2900, 500}, {2, 0, 1}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(Monitors, UnderAllADragOntoAnotherMonitorStaysOnTheMonitorOfItsPress) {
  Started s({"", kThree, {"--monitor", "all"}, {100, 900}, {}});
  ASSERT_NE(s.window, 0u) << XHarness::ReadFile(s.p.stderrPath);
  // From DUMMY0 onto the primary, and from the primary up onto the third above its top.
  s.ExpectClip({1000, 400}, {1500, 700}, {1000, 400, 1280, 700});
  s.ExpectClip({1900, 500}, {2600, 50}, {1900, 128, 2304, 500});

  // A save that fails on the third monitor: the box shows whole on the main one, where the pointer was
  // at start, not across the area around all three.
  fs::rename(s.h.Desktop(), s.h.Home() + "/Desktop.away");
  s.h.Drag(2400, 100, 2800, 400);
  s.h.Click(2600, 250);
  const Window box = s.h.WaitForWindow("deskclip-error");
  ASSERT_NE(box, 0u) << XHarness::ReadFile(s.p.stderrPath);
  const TRect r = s.h.WindowRect(box);
  EXPECT_NEAR((r.Left + r.Right) / 2, 640, 1);
  EXPECT_NEAR((r.Top + r.Bottom) / 2, 512, 1);
  // A key sent the instant the box maps may come before it holds the keyboard (seen under the sanitizers):
  // Esc again until it is gone.
  bool closed = false;
  for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
    s.h.Key(XK_Escape);
    closed = xh::WaitFor([&] { return !s.h.WindowShown("deskclip-error"); }, 1500);
  }
  ASSERT_TRUE(closed);
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
}

}  // namespace
