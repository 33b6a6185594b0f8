// Where the "Clip!" button goes after a release: large and centred on a big selection, small and
// centred on a middling one, small beside a narrow or flat one (below-right, or above when there is no
// room). Plain values in, plain values out; the form applies the result to its controls.
#pragma once
#include "gfx/types.h"

enum class TClipButton { None, Large, Small };

struct TClipPlacement {
  TClipButton Button = TClipButton::None;
  TPoint Centre;   // the point the button is centred on
  TPoint TopLeft;  // the button's resulting top-left corner
  friend bool operator==(const TClipPlacement&, const TClipPlacement&) = default;
};

// Left + Round(w / 2), Top + Round(h / 2), halves to even, for a normalised selection.
TPoint SelectionCentre(const TRect& selection);

// The top-left corner that centres a control of the given size on `centre`; odd halves go to even.
TPoint CentredTopLeft(TPoint centre, int width, int height);

// The first step of the placement table that applies, for a selection on `monitor` (in the window's
// pixels: the whole window where it covers one monitor) and the two buttons' current control sizes. For a
// selection inside the monitor positions are never clamped to it (a button beside a selection at the edge
// may stand partly outside). A selection that reaches past it (a drag onto a monitor the window does not
// cover) gets its button moved onto it, or it could end where no click reaches it. With the buttons drawn
// at a picture scale, the thresholds, room and offsets are that many times the design's (Round, halves to
// even), so each button relates to its selection as at the design: a large one still fits inside, a small
// one beside keeps its gap.
TClipPlacement PlaceClipButton(const TRect& selection, const TRect& monitor, TPoint largeSize, TPoint smallSize,
                               double pictureScale = 1.0);
