// The how-to visibility rule, on plain values.
#include "window/howto_rule.h"

// Decides the how-to picture's visibility from plain values: a pointer outside the zone shows it,
// and with neither condition met it stays as it was.
bool PointerInHowtoZone(TPoint pointer, const TRect& zone) { return zone.Contains(pointer.X, pointer.Y); }

bool SelectionOverlapsHowtoZone(const TRect& selection, const TRect& zone) {
  return !Intersect(selection, zone).IsEmpty();
}

bool HowtoVisibleAfter(TPoint pointer, const TRect& selection, bool visibleBefore, const TRect& zone) {
  bool visible = visibleBefore;
  if (!PointerInHowtoZone(pointer, zone)) visible = true;
  // Tested last, so an overlapping selection hides the picture even when the pointer is outside
  // the zone.
  if (SelectionOverlapsHowtoZone(selection, zone)) visible = false;
  return visible;
}
