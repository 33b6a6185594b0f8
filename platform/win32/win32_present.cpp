// The Win32 presenter.
#include "platform/win32/win32_present.h"

#include <algorithm>

// Copies the dirty areas of a window's content to the screen in horizontal bands, each composed
// into the shared buffer and sent to the window before the next overwrites it. The width is raised
// to at least 1, so the division by it stays sensible.
Win32Presenter::Win32Presenter(HWND window, int width)
    : window_(window), width_(std::max(width, 1)), band_(size_t(width_) * kPresentBandRows) {}

void Win32Presenter::Present(const TWindow& content, const std::vector<TRect>& dirty) {
  const TRect bounds{0, 0, content.Width(), content.Height()};
  WindowDC dc(window_);
  if (!dc.Get()) return;
  bool drawn = false;
  for (const TRect& d : dirty) {
    // Clipping keeps Compose inside the content when a dirty area reaches past its edges.
    const TRect r = Intersect(d, bounds);
    if (r.IsEmpty()) continue;
    const int w = int(r.Width());
    // The band holds kPresentBandRows rows of the window's width: as many rows of this area, packed.
    const int rowsPerBand = std::max(1, int(band_.size() / size_t(w)));
    // Narrow areas get taller bands: a quarter of the window's width fits four times
    // kPresentBandRows rows.
    for (int top = r.Top; top < r.Bottom; top += rowsPerBand) {
      const int h = std::min(rowsPerBand, r.Bottom - top);
      content.Compose({r.Left, top, r.Right, top + h}, band_.data(), w);
      BITMAPINFO info = TopDownInfo(w, h);
      SetDIBitsToDevice(dc.Get(), r.Left, top, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), band_.data(), &info,
                        DIB_RGB_COLORS);
      drawn = true;
    }
  }
  // GDI may batch calls; flushing gets the drawing carried out before returning.
  if (drawn) GdiFlush();
}
