// The plain rules of the selection: the rectangle a drag spans, the blue frame around it, and which of
// the three looks a view pixel has, so that a move can repaint only the pixels whose look changes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "gfx/types.h"

namespace deskclip {
// The frame drawn around the selection.
constexpr int kFrameWidth = 3;
constexpr TColor kFrameColor = clBlue;
}  // namespace deskclip

// The selection spanned by a drag from `anchor` to (x, y), whichever way it went. The anchor pixel
// belongs to it only when the pointer is right of and below the anchor.
inline TRect DragRect(TPoint anchor, int32_t x, int32_t y) {
  return {Min(anchor.X, x), Min(anchor.Y, y), Max(anchor.X, x), Max(anchor.Y, y)};
}

// `r` grown by the frame width on each side and clamped to a window of width x height. Selections of
// any size are accepted (a drag goes on outside the window), so the growth is done in 64 bits.
inline TRect FrameRect(const TRect& r, int32_t width, int32_t height) {
  const int64_t f = deskclip::kFrameWidth;
  return {int32_t(std::max<int64_t>(0, int64_t(r.Left) - f)), int32_t(std::max<int64_t>(0, int64_t(r.Top) - f)),
          int32_t(std::min<int64_t>(width, int64_t(r.Right) + f)),
          int32_t(std::min<int64_t>(height, int64_t(r.Bottom) + f))};
}

// Every view pixel shows the shaded layer, the frame's blue or the clean layer.
enum class TViewLook { Shaded, Blue, Clean };

// What a painted selection puts on the view: blue on its frame rectangle, clean inside the selection,
// shaded elsewhere. The default (nothing painted) is shaded everywhere.
struct TPaintedSelection {
  TRect Frame;
  TRect Selection;
  friend bool operator==(const TPaintedSelection&, const TPaintedSelection&) = default;

  TViewLook LookAt(int32_t x, int32_t y) const {
    if (Selection.Contains(x, y)) return TViewLook::Clean;
    if (Frame.Contains(x, y)) return TViewLook::Blue;
    return TViewLook::Shaded;
  }
};

inline TPaintedSelection PaintedSelection(const TRect& selection, int32_t width, int32_t height) {
  return {FrameRect(selection, width, height), selection};
}

// Calls paint(rect, look) for pieces of `view` that together hold exactly the pixels whose look differs
// between `before` and `after`. The edges of the four rectangles cut the view into at most 9 x 9 cells
// of one look each; changed cells next to each other in a row with the same new look go out as one.
template <typename Paint>
void ForEachChangedPiece(const TPaintedSelection& before, const TPaintedSelection& after, const TRect& view,
                         Paint&& paint) {
  if (view.IsEmpty()) return;
  auto cuts = [](int32_t lo, int32_t hi, std::initializer_list<int32_t> edges, int32_t* out) {
    int n = 0;
    out[n++] = lo;
    out[n++] = hi;
    for (int32_t e : edges)
      if (e > lo && e < hi) out[n++] = e;
    // At most ten values: an insertion sort (GCC 12 also warns wrongly about std::sort's path for long
    // ranges on arrays this short).
    for (int i = 1; i < n; ++i)
      for (int k = i; k > 0 && out[k - 1] > out[k]; --k) std::swap(out[k - 1], out[k]);
    return int(std::unique(out, out + n) - out);
  };
  int32_t xs[10], ys[10];
  const int nx = cuts(view.Left, view.Right,
                      {before.Frame.Left, before.Frame.Right, before.Selection.Left, before.Selection.Right,
                       after.Frame.Left, after.Frame.Right, after.Selection.Left, after.Selection.Right},
                      xs);
  const int ny = cuts(view.Top, view.Bottom,
                      {before.Frame.Top, before.Frame.Bottom, before.Selection.Top, before.Selection.Bottom,
                       after.Frame.Top, after.Frame.Bottom, after.Selection.Top, after.Selection.Bottom},
                      ys);
  for (int j = 0; j + 1 < ny; ++j) {
    int runStart = -1;
    TViewLook runLook = TViewLook::Shaded;
    for (int i = 0; i + 1 < nx; ++i) {
      const TViewLook now = after.LookAt(xs[i], ys[j]);
      const bool changed = before.LookAt(xs[i], ys[j]) != now;
      if (runStart >= 0 && (!changed || now != runLook)) {
        paint(TRect{xs[runStart], ys[j], xs[i], ys[j + 1]}, runLook);
        runStart = -1;
      }
      if (changed && runStart < 0) {
        runStart = i;
        runLook = now;
      }
    }
    if (runStart >= 0) paint(TRect{xs[runStart], ys[j], xs[nx - 1], ys[j + 1]}, runLook);
  }
}
