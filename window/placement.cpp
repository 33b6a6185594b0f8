// The clip-button placement rule.
#include "window/placement.h"

#include <algorithm>
#include <cstdlib>

#include "window/constants.h"
#include "window/pictures.h"

using namespace deskclip;

// Chooses the clip button's size and position for a selection. PlaceClipButton takes a first
// answer from TablePlacement, which goes by the selection's size and the room beside it, and has
// OntoMonitor correct it when the selection reaches past the monitor. Centre and top-left corner
// travel together and must be moved by the same amount.
TPoint SelectionCentre(const TRect& selection) {
  // The differences are taken in floating point, so selections far outside the window cannot overflow.
  const int32_t y = selection.Top + std::abs(Round((double(selection.Top) - selection.Bottom) / 2.0));
  // Left 10 and Right 21 give Round(-5.5) = -6, so the centre is at 16.
  const int32_t x = selection.Left + std::abs(Round((double(selection.Left) - selection.Right) / 2.0));
  return {x, y};
}

TPoint CentredTopLeft(TPoint centre, int width, int height) {
  return {centre.X - Round(width / 2.0), centre.Y - Round(height / 2.0)};
}

namespace {

// The button moved the least that puts it on the monitor (at its top left where it is larger).
TClipPlacement OntoMonitor(TClipPlacement p, const TRect& monitor, TPoint size) {
  // A button 100 wide at x = 950 on a monitor ending at 1000 moves to 900. The max is applied
  // last, so a button wider than the monitor lines up with its left edge.
  const int left = std::max(monitor.Left, std::min(p.TopLeft.X, monitor.Right - size.X));
  const int top = std::max(monitor.Top, std::min(p.TopLeft.Y, monitor.Bottom - size.Y));
  p.Centre = {p.Centre.X + (left - p.TopLeft.X), p.Centre.Y + (top - p.TopLeft.Y)};
  p.TopLeft = {left, top};
  return p;
}

TClipPlacement TablePlacement(const TRect& selection, const TRect& monitor, TPoint largeSize, TPoint smallSize,
                              double pictureScale) {
  auto at = [pictureScale](int designPixels) { return Scaled(designPixels, pictureScale); };
  // Widened before subtracting, since the distance between two 32-bit edges may not fit in 32
  // bits.
  const int64_t w = std::llabs(int64_t(selection.Left) - selection.Right);
  const int64_t h = std::llabs(int64_t(selection.Top) - selection.Bottom);
  auto place = [](TClipButton button, TPoint centre, TPoint size) {
    return TClipPlacement{button, centre, CentredTopLeft(centre, size.X, size.Y)};
  };
  // Both sides must be under 2 pixels: a plain click gets no button, while a selection 1 wide and
  // 300 high still goes on to the rules below.
  if (w < 2 && h < 2) return {};
  // Both limits are strict and both must be passed, so a wide but low selection falls through to
  // the smaller cases.
  if (w > at(kLargeMinWidth) && h > at(kLargeMinHeight))
    return place(TClipButton::Large, SelectionCentre(selection), largeSize);
  if (w > at(kSmallMinWidth) && h > at(kSmallMinHeight))
    return place(TClipButton::Small, SelectionCentre(selection), smallSize);
  // Too little room below or to the right puts the button above the selection's top-left corner.
  // The difference is negative when the selection runs past the monitor, which counts as too
  // little room.
  if (int64_t(monitor.Bottom) - selection.Bottom < at(kRoomBelow) ||
      int64_t(monitor.Right) - selection.Right < at(kRoomRight))
    return place(TClipButton::Small, {selection.Left, selection.Top - at(kAboveOffset)}, smallSize);
  return place(TClipButton::Small, {selection.Right + at(kBelowRightX), selection.Bottom + at(kBelowRightY)},
               smallSize);
}

}  // namespace

TClipPlacement PlaceClipButton(const TRect& selection, const TRect& monitor, TPoint largeSize, TPoint smallSize,
                               double pictureScale) {
  const TClipPlacement p = TablePlacement(selection, monitor, largeSize, smallSize, pictureScale);
  // For a selection wholly on the monitor the table's position stands unchanged.
  if (p.Button == TClipButton::None || ContainsRect(monitor, selection)) return p;
  return OntoMonitor(p, monitor, p.Button == TClipButton::Large ? largeSize : smallSize);
}
