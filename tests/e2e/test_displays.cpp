// The real program on screens of every depth Xvfb offers: the snapshot shaded in the screen's own colours,
// the clean selection, and a clip holding the colours the screen showed. An 8-bit screen goes through
// its colormap.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "capture/shade.h"
#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;
using xh::XHarness;

namespace {

constexpr int kW = 800, kH = 600;

// Blocks of 16 x 16 pixels in colours of a six-level cube, which an 8-bit screen can show exactly too;
// JPEG keeps flat blocks aligned with its own almost unchanged.
Bitmap BlockPicture() {
  Bitmap b = Bitmap::Uninitialized(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int bx = x / 16, by = y / 16;
      b.SetPixel(x, y, RGBPixel(uint8_t(51 * ((bx + by) % 6)), uint8_t(51 * ((bx * 2 + by) % 6)),
                                uint8_t(51 * ((bx + by * 3 + 1) % 6))));
    }
  return b;
}

Bitmap Crop(const Bitmap& b, const TRect& r) {
  Bitmap out = Bitmap::Uninitialized(int(r.Width()), int(r.Height()));
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, b.Pixel(r.Left + x, r.Top + y));
  return out;
}

}  // namespace

TEST(Displays, EveryDepthShowsTheSnapshotShadedAndClipsItsColours) {
  struct Row {
    int depth;
    int shadeError;  // how far a shaded colour may land from the exact shade on this screen
  } rows[] = {
      {24, 0},
      {16, 8},   // five or six bits a channel
      {30, 3},   // ten bits a channel, fed from eight
      {8, 32},   // the nearest of a six-level cube: half a step of 51, and the lookup's own rounding
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("depth " + std::to_string(row.depth));
    XHarness h;
    h.StartXvfb(kW, kH, row.depth);
    h.PaintRoot(BlockPicture());
    const Bitmap shown = h.ReadScreen();  // what the screen holds, in its own colours
    ASSERT_LE(xh::WorstChannelError(shown, BlockPicture()), 8) << "the test picture fits every depth";

    xh::Process p = h.Launch();
    ASSERT_NE(h.WaitForWindow("deskclip"), 0u) << XHarness::ReadFile(p.stderrPath);
    // An area away from the how-to picture and the selection below: the snapshot, shaded.
    const TRect away{544, 16, 784, 288};
    Bitmap shade = Crop(shown, away);
    ShadePixels(shade.Data(), shade.MutableData(), size_t(shade.Width()) * size_t(shade.Height()));
    Bitmap got;
    for (int i = 0; i < 150; ++i) {
      got = h.ReadScreen(away);
      if (xh::WorstChannelError(got, shade) <= row.shadeError) break;
      usleep(20000);
    }
    EXPECT_LE(xh::WorstChannelError(got, shade), row.shadeError);

    // The clean inside of a selection (above its "Clip!" button) is the screen exactly.
    const TRect selection{480, 320, 784, 576};
    h.Drag(selection.Left, selection.Top, selection.Right, selection.Bottom);
    const TRect inside{486, 326, 778, 400};
    std::string first;
    EXPECT_EQ(xh::CountDifferences(h.WaitForScreen(Crop(shown, inside), inside.Left, inside.Top), Crop(shown, inside),
                                   &first),
              0)
        << first;

    h.Click((selection.Left + selection.Right) / 2, (selection.Top + selection.Bottom) / 2);
    const fs::path file = fs::path(h.Desktop()) / (xh::TodaysClipBase() + ".jpg");
    for (int i = 0; i < 250 && !fs::exists(file); ++i) usleep(20000);
    usleep(50000);
    const Bitmap decoded = xh::DecodeJpeg(xh::ReadBytes(file));
    ASSERT_EQ(decoded.Width(), int(selection.Width())) << XHarness::ReadFile(p.stderrPath);
    ASSERT_EQ(decoded.Height(), int(selection.Height()));
    // Colour is stored at half resolution and blended across block edges when decoded: compare the
    // blocks' insides.
    Bitmap insides = Crop(shown, selection), decodedInsides = decoded;
    for (int y = 0; y < decoded.Height(); ++y)
      for (int x = 0; x < decoded.Width(); ++x)
        if (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12) decodedInsides.SetPixel(x, y, insides.Pixel(x, y));
    EXPECT_LE(xh::WorstChannelError(decodedInsides, insides), 12);

    h.Key(XK_Escape);
    EXPECT_EQ(h.WaitExit(p, 3000), 0);
  }
}
