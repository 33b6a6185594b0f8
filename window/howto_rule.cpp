// The how-to visibility rule, on plain values.
#include "window/howto_rule.h"

#include "window/constants.h"

using deskclip::kHowtoZone;

bool PointerInHowtoZone(TPoint pointer) { return kHowtoZone.Contains(pointer.X, pointer.Y); }

bool SelectionOverlapsHowtoZone(const TRect& selection) {
  return !Intersect(selection, kHowtoZone).IsEmpty();
}

bool HowtoVisibleAfter(TPoint pointer, const TRect& selection, bool visibleBefore) {
  bool visible = visibleBefore;
  if (!PointerInHowtoZone(pointer)) visible = true;
  // Tested last so that an overlapping selection hides the picture wherever the pointer is. With
  // the pointer inside the zone and no overlap, the earlier visibility stands.
  if (SelectionOverlapsHowtoZone(selection)) visible = false;
  return visible;
}
