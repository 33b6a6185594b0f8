// A tiny built-in bitmap font, 5 x 7 pixels a glyph, for the few characters the magnifier's caption uses:
// digits, the minus sign, the comma, the space, the middle dot and the multiplication sign.
#pragma once
#include <string_view>

#include "gfx/bitmap.h"

// Pixels from one glyph's left edge to the next one's.
constexpr int kTinyAdvance = 6;
constexpr int kTinyHeight = 7;

// The width `text` (UTF-8) takes: one advance a character.
int TinyTextWidth(std::string_view text);
// Draws `text` with its top-left corner at (x, y) in `pixel`, cut off at the bitmap's edges; a character
// the font does not know takes its place as a space.
void DrawTinyText(Bitmap& bitmap, int x, int y, std::string_view text, uint32_t pixel);
