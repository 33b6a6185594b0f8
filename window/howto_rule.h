// When the how-to picture shows: it gets out of the way of the pointer and of a selection reaching into
// its corner. Win32's PtInRect and IntersectRect semantics: right and bottom edges are exclusive.
#pragma once
#include "gfx/types.h"

// 0 <= X < 500 and 0 <= Y < 238: the how-to zone in view coordinates.
bool PointerInHowtoZone(TPoint pointer);
// The selection shares at least one pixel with the zone; touching its edge or zero extent is no overlap.
bool SelectionOverlapsHowtoZone(const TRect& selection);
// The picture's visibility after a move on the view at `pointer` that left `selection`.
bool HowtoVisibleAfter(TPoint pointer, const TRect& selection, bool visibleBefore);
