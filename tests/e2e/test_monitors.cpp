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

#include "capture/shade.h"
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
  TPoint pointer;                // where the pointer rests at start
  std::vector<size_t> covered;   // the monitors covered, by index into the layout
};

void RunCase(const Case& c) {
  SCOPED_TRACE(c.what);
  XHarness h;
  h.StartXorg(c.layout);
  const Bitmap root = h.ReadScreen();
  const Bitmap picture = xh::SmoothPicture(root.Width(), root.Height());
  h.PaintRoot(picture);
  h.MoveTo(c.pointer.X, c.pointer.Y);
  xh::Process p = h.Launch({}, xh::DeskclipPath(), c.args);
  const Window w = h.WaitForWindow("deskclip");
  ASSERT_NE(w, 0u) << XHarness::ReadFile(p.stderrPath);
  TRect area;
  for (size_t i : c.covered) area = Union(area, RectOf(c.layout[i]));
  EXPECT_EQ(h.WindowRect(w), area);

  for (size_t i = 0; i < c.layout.size(); ++i) {
    SCOPED_TRACE("monitor " + std::to_string(i));
    const TRect m = BelowHowto(RectOf(c.layout[i]));
    const bool covered = std::find(c.covered.begin(), c.covered.end(), i) != c.covered.end();
    const Bitmap expected = covered ? Shaded(Crop(picture, m)) : Crop(picture, m);
    std::string first;
    EXPECT_EQ(xh::CountDifferences(h.WaitForScreen(expected, m.Left, m.Top), expected, &first), 0) << first;
  }

  // A clip from each covered monitor, well inside it: the next free name each time.
  const std::string base = xh::TodaysClipBase();
  for (size_t n = 0; n < c.covered.size(); ++n) {
    const TRect m = RectOf(c.layout[c.covered[n]]);
    SCOPED_TRACE("clip on monitor " + std::to_string(c.covered[n]));
    const TRect selection{m.Left + 40, m.Top + 300, m.Left + 400, m.Top + 560};
    h.Drag(selection.Left, selection.Top, selection.Right, selection.Bottom);
    h.Click((selection.Left + selection.Right) / 2, (selection.Top + selection.Bottom) / 2);
    const fs::path file = fs::path(h.Desktop()) / (base + (n ? std::to_string(n) : "") + ".jpg");
    ASSERT_TRUE(xh::WaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; }))
        << file << XHarness::ReadFile(p.stderrPath);
    usleep(50000);  // written in one piece, but the size is known before the last bytes land
    xh::ExpectClipOf(file, picture, selection);
  }

  h.Key(XK_Escape);
  EXPECT_EQ(h.WaitExit(p, 3000), 0) << XHarness::ReadFile(p.stderrPath);
}

TEST(Monitors, PrimaryAndPointerCoverOneMonitorExactlyAndLeaveTheOthersLive) {
  const Case cases[] = {
      {"no option: the primary, not at the origin", kTwo, {}, {100, 100}, {1}},
      {"primary named", kTwo, {"--monitor", "primary"}, {100, 100}, {1}},
      {"pointer on the first", kTwo, {"--monitor", "pointer"}, {100, 900}, {0}},
      {"pointer on the primary", kTwo, {"--monitor=pointer"}, {2000, 800}, {1}},
      {"pointer on the third of three", kThree, {"--monitor", "pointer"}, {2900, 50}, {2}},
  };
  for (const Case& c : cases) RunCase(c);
}

}  // namespace
