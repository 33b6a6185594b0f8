// The clip-button placement rule.
#include "window/placement.h"

#include <cstdlib>

#include "window/constants.h"

using namespace deskclip;

TPoint SelectionCentre(const TRect& selection) {
  // The differences are taken in floating point, so selections far outside the window cannot overflow.
  const int32_t y = selection.Top + std::abs(Round((double(selection.Top) - selection.Bottom) / 2.0));
  const int32_t x = selection.Left + std::abs(Round((double(selection.Left) - selection.Right) / 2.0));
  return {x, y};
}

TPoint CentredTopLeft(TPoint centre, int width, int height) {
  return {centre.X - Round(width / 2.0), centre.Y - Round(height / 2.0)};
}

TClipPlacement PlaceClipButton(const TRect& selection, const TRect& monitor, TPoint largeSize, TPoint smallSize) {
  const int64_t w = std::llabs(int64_t(selection.Left) - selection.Right);
  const int64_t h = std::llabs(int64_t(selection.Top) - selection.Bottom);
  auto place = [](TClipButton button, TPoint centre, TPoint size) {
    return TClipPlacement{button, centre, CentredTopLeft(centre, size.X, size.Y)};
  };
  if (w < 2 && h < 2) return {};
  if (w > kLargeMinWidth && h > kLargeMinHeight) return place(TClipButton::Large, SelectionCentre(selection), largeSize);
  if (w > kSmallMinWidth && h > kSmallMinHeight) return place(TClipButton::Small, SelectionCentre(selection), smallSize);
  if (int64_t(monitor.Bottom) - selection.Bottom < kRoomBelow || int64_t(monitor.Right) - selection.Right < kRoomRight)
    return place(TClipButton::Small, {selection.Left, selection.Top - kAboveOffset}, smallSize);
  return place(TClipButton::Small, {selection.Right + kBelowRightX, selection.Bottom + kBelowRightY}, smallSize);
}
