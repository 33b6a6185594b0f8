// What a saved clip must hold, for the end-to-end tests of every desktop: a picture JPEG keeps close, and
// the check that a JPEG holds exactly an area of the screen.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gfx/bitmap.h"
#include "tests/e2e/x_harness.h"

namespace xh {

namespace fs = std::filesystem;

// Ramps of one step per pixel that turn back (no sharp edges): JPEG keeps them close, so decoded pixels
// can be held to a tight bound, while a clip taken one pixel off lands measurably further away.
inline Bitmap SmoothPicture(int w, int h) {
  auto ramp = [](int v, int half) { return std::abs(v % (2 * half) - half); };
  Bitmap b = Bitmap::Uninitialized(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, RGBPixel(uint8_t(40 + ramp(x, 200)), uint8_t(30 + ramp(y, 150)), uint8_t(60 + (x + y) / 20)));
  return b;
}

// Every pixel different from its neighbours: a clip one pixel off, or a lossy one, shows at once.
inline Bitmap NoisyPicture(int w, int h) {
  Bitmap b = Bitmap::Uninitialized(w, h);
  uint32_t v = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      v = v * 1103515245u + 12345u;
      b.SetPixel(x, y, (v >> 8) & 0xFFFFFF);
    }
  return b;
}

// Mean absolute difference per pixel and channel between `decoded` and the picture's area at (left, top);
// beyond the picture the area is white, as the program saves a selection that reaches past the window.
// With `counted`, only the decoded pixels inside it.
inline double ClipMeanError(const Bitmap& decoded, const Bitmap& picture, int left, int top,
                            TRect counted = {0, 0, 1 << 30, 1 << 30}) {
  counted = Intersect(counted, decoded.Bounds());
  if (counted.IsEmpty()) return 0;
  double sum = 0;
  for (int y = counted.Top; y < counted.Bottom; ++y)
    for (int x = counted.Left; x < counted.Right; ++x) {
      const bool on = picture.Bounds().Contains(left + x, top + y);
      const uint32_t got = decoded.Pixel(x, y), want = on ? picture.Pixel(left + x, top + y) : 0xFFFFFF;
      sum += std::abs(PixelRed(got) - PixelRed(want)) + std::abs(PixelGreen(got) - PixelGreen(want)) +
             std::abs(PixelBlue(got) - PixelBlue(want));
    }
  return sum / (3.0 * double(counted.Area()));
}

// The JPEG holds the picture's area at (left, top): close to it (quality 90 on these ramps gives about
// 0.5), and closer than to the area `off` pixels off in any direction (one; a picture a compositor
// enlarged has neighbours too alike for that, and takes two).
inline void ExpectClipOf(const fs::path& file, const Bitmap& picture, const TRect& area, int off = 1) {
  const Bitmap decoded = xh::DecodeJpeg(xh::ReadBytes(file));
  ASSERT_EQ(decoded.Width(), area.Width()) << file;
  ASSERT_EQ(decoded.Height(), area.Height()) << file;
  EXPECT_LE(ClipMeanError(decoded, picture, area.Left, area.Top), 3.0);
  // The shifted comparisons over the part that lies on the picture: a clip mostly white beyond the
  // window would hide a shift in its average.
  TRect on = Intersect(area, picture.Bounds());
  on = {on.Left - area.Left, on.Top - area.Top, on.Right - area.Left, on.Bottom - area.Top};
  const double at = ClipMeanError(decoded, picture, area.Left, area.Top, on);
  for (TPoint by : {TPoint{-off, 0}, TPoint{off, 0}, TPoint{0, -off}, TPoint{0, off}})
    EXPECT_LT(at + 0.1, ClipMeanError(decoded, picture, area.Left + by.X, area.Top + by.Y, on))
        << "offset " << by.X << "," << by.Y;
}

}  // namespace xh
