// When the how-to picture shows: it gets out of the way of the pointer and of a selection reaching into
// its corner. Win32's PtInRect and IntersectRect semantics: right and bottom edges are exclusive.
#pragma once
#include "gfx/types.h"
#include "window/constants.h"

// The zone is the how-to picture's own bounds, (0, 0, its width, its height), in view coordinates: the
// design's 500 x 238 unless the picture is drawn at a scale.

// 0 <= X < 500 and 0 <= Y < 238 at the design: the pointer is in the how-to zone.
bool PointerInHowtoZone(TPoint pointer, const TRect& zone = deskclip::kHowtoZone);
// The selection shares at least one pixel with the zone; touching its edge or zero extent is no overlap.
bool SelectionOverlapsHowtoZone(const TRect& selection, const TRect& zone = deskclip::kHowtoZone);
// The picture's visibility after a move on the view at `pointer` that left `selection`.
bool HowtoVisibleAfter(TPoint pointer, const TRect& selection, bool visibleBefore,
                       const TRect& zone = deskclip::kHowtoZone);
