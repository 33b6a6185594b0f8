// The magnifier's plain rules: its size, its caption, where it goes beside the point it follows, and its
// picture, the clean snapshot around that point enlarged with a grid.
#pragma once
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/tiny_font.h"
#include "window/constants.h"

// The grid: a one-pixel line before every cell and after the last.
constexpr int kLoupeGridSize = deskclip::kLoupeCells * deskclip::kLoupeZoom + 1;
// The caption's strip below the grid.
constexpr int kLoupeCaptionHeight = kTinyHeight + 6;
constexpr TPoint kLoupeSize{kLoupeGridSize, kLoupeGridSize + kLoupeCaptionHeight};

// "812, 534 · 601 × 401": the point, then the selection's width and height.
std::string LoupeCaption(TPoint point, const TRect& selection);

// The loupe's top-left corner for `point` in a window of `window` size: the first of below-right,
// below-left, above-right and above-left of the point, `kLoupeGap` away, that lies wholly in the window
// and meets none of `keepClear`; failing that, the first that lies in the window; failing that,
// below-right pushed into the window.
TPoint PlaceLoupe(TPoint point, TPoint window, const std::vector<TRect>& keepClear);

// Paints the loupe into `out` (kLoupeSize): `clean`'s pixels around `point`, each one a cell of the grid,
// black where they lie outside it; the centre cell outlined; the caption below.
void PaintLoupe(Bitmap& out, const Bitmap& clean, TPoint point, const std::string& caption);
