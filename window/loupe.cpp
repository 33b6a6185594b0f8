// The magnifier's rules.
#include "window/loupe.h"

#include <algorithm>

using namespace deskclip;

namespace {
// Finds a place for the magnifier and paints it. PlaceLoupe tests four spots around the point
// against the window and the rectangles to keep clear. PaintLoupe writes the grid, the centre
// outline and the caption strip in that order, later steps painting over earlier ones. Together
// they cover the whole bitmap, so it may come in uninitialized.
constexpr uint32_t kGridPixel = RGBPixel(0x60, 0x60, 0x60);
constexpr uint32_t kCaptionBackground = RGBPixel(0x20, 0x20, 0x20);
constexpr uint32_t kCaptionPixel = RGBPixel(0xFF, 0xFF, 0xFF);
constexpr uint32_t kOutsidePixel = RGBPixel(0, 0, 0);

bool Meets(const TRect& r, const std::vector<TRect>& others) {
  return std::any_of(others.begin(), others.end(), [&](const TRect& o) { return !Intersect(r, o).IsEmpty(); });
}

// A one-pixel ring on the rectangle's outermost rows and columns.
void Ring(Bitmap& b, const TRect& r, uint32_t pixel) {
  for (int x = r.Left; x < r.Right; ++x) b.SetPixel(x, r.Top, pixel), b.SetPixel(x, r.Bottom - 1, pixel);
  for (int y = r.Top; y < r.Bottom; ++y) b.SetPixel(r.Left, y, pixel), b.SetPixel(r.Right - 1, y, pixel);
}
}  // namespace

std::string LoupeCaption(TPoint point, const TRect& selection) {
  return std::to_string(point.X) + ", " + std::to_string(point.Y) + " \u00B7 " + std::to_string(selection.Width()) +
         " \u00D7 " + std::to_string(selection.Height());
}

TPoint PlaceLoupe(TPoint point, TPoint window, const std::vector<TRect>& keepClear) {
  const int w = kLoupeSize.X, h = kLoupeSize.Y, g = kLoupeGap;
  const TPoint candidates[] = {{point.X + g, point.Y + g},
                               {point.X - g - w, point.Y + g},
                               {point.X + g, point.Y - g - h},
                               {point.X - g - w, point.Y - g - h}};
  const TRect inside{0, 0, window.X, window.Y};
  auto at = [&](TPoint p) { return TRect{p.X, p.Y, p.X + w, p.Y + h}; };
  // Two passes in the same order of preference: the first also demands a clear spot, the second
  // accepts covering something as long as the loupe fits in the window.
  for (TPoint p : candidates)
    if (ContainsRect(inside, at(p)) && !Meets(at(p), keepClear)) return p;
  for (TPoint p : candidates)
    if (ContainsRect(inside, at(p))) return p;
  // std::clamp needs its upper bound no lower than its lower one. In a window smaller than the
  // loupe the bound becomes 0, and the loupe starts at the window's edge.
  return {std::clamp(candidates[0].X, 0, Max(window.X - w, 0)), std::clamp(candidates[0].Y, 0, Max(window.Y - h, 0))};
}

void PaintLoupe(Bitmap& out, const Bitmap& clean, TPoint point, const std::string& caption) {
  const int half = kLoupeCells / 2;
  for (int y = 0; y < kLoupeGridSize; ++y) {
    uint32_t* row = out.MutableRow(y);
    // Every kLoupeZoom-th row is a line. The last row, kLoupeCells * kLoupeZoom, is such a
    // multiple too, which closes the grid at the bottom.
    if (y % kLoupeZoom == 0) {
      std::fill_n(row, kLoupeGridSize, kGridPixel);
      continue;
    }
    // Cell row `half` shows point.Y itself: y = half * kLoupeZoom + 1 divides down to `half`,
    // which cancels the subtraction.
    const int sy = point.Y - half + y / kLoupeZoom;
    const bool rowInside = sy >= 0 && sy < clean.Height();
    const uint32_t* src = rowInside ? clean.Row(sy) : nullptr;
    for (int cell = 0; cell < kLoupeCells; ++cell) {
      const int sx = point.X - half + cell;
      // `rowInside` is tested first because `src` is null for a row outside the snapshot. The mask
      // keeps the three colour bytes and drops the top one.
      const uint32_t pixel = rowInside && sx >= 0 && sx < clean.Width() ? src[sx] & 0xFFFFFF : kOutsidePixel;
      uint32_t* at = row + cell * kLoupeZoom;
      at[0] = kGridPixel;
      std::fill_n(at + 1, kLoupeZoom - 1, pixel);
    }
    // Each cell draws only the line on its left, so the row's closing line is added here.
    row[kLoupeGridSize - 1] = kGridPixel;
  }
  // The centre cell: white on its grid lines, black just outside, to be seen on any picture.
  const int c = half * kLoupeZoom;
  // The right and bottom edges are exclusive, hence the + 1: at a zoom of 8 the white ring runs
  // from c to c + 8, the lines on both sides of the cell.
  Ring(out, {c, c, c + kLoupeZoom + 1, c + kLoupeZoom + 1}, RGBPixel(0xFF, 0xFF, 0xFF));
  Ring(out, {c - 1, c - 1, c + kLoupeZoom + 2, c + kLoupeZoom + 2}, RGBPixel(0, 0, 0));
  for (int y = kLoupeGridSize; y < kLoupeSize.Y; ++y) std::fill_n(out.MutableRow(y), kLoupeSize.X, kCaptionBackground);
  DrawTinyText(out, 4, kLoupeGridSize + 3, caption, kCaptionPixel);
}
