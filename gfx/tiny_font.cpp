// The tiny bitmap font.
#include "gfx/tiny_font.h"

#include <cstdint>

namespace {

// Each row of a glyph holds its five columns in bits 4 (left) to 0 (right).
struct TGlyph {
  char32_t code;
  uint8_t rows[kTinyHeight];
};
constexpr TGlyph kGlyphs[] = {
    {U'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {U'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {U'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {U'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {U'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {U'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {U'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {U'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {U'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {U'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {U',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {U'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {U'\u00B7', {0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00, 0x00}}, {U'\u00D7', {0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x00}},
};

// Null means no glyph, as for a space; DrawTinyText then leaves the cell blank.
const TGlyph* GlyphOf(char32_t c) {
  for (const TGlyph& g : kGlyphs)
    if (g.code == c) return &g;
  return nullptr;
}

// Calls each(code) for the characters of UTF-8 text; a broken sequence counts as one unknown character.
template <typename Each>
void ForEachCharacter(std::string_view text, Each&& each) {
  // Every branch moves i on by at least one byte, so the loop ends on malformed text too.
  for (size_t i = 0; i < text.size();) {
    const auto lead = uint8_t(text[i]);
    if (lead < 0x80) {
      each(char32_t(lead));
      ++i;
    } else if ((lead & 0xE0) == 0xC0 && i + 1 < text.size()) {
      // Two-byte form: C2 B7 gives (0x02 << 6) | 0x37 = 0xB7, the middle dot in the table.
      each(char32_t(((lead & 0x1F) << 6) | (uint8_t(text[i + 1]) & 0x3F)));
      i += 2;
    } else {
      // Three- and four-byte sequences land here as well: the lead and its continuation bytes
      // become one U+FFFD, which has no glyph.
      each(char32_t(0xFFFD));
      ++i;
      while (i < text.size() && (uint8_t(text[i]) & 0xC0) == 0x80) ++i;
    }
  }
}

}  // namespace

// Counts characters without a glyph too, since DrawTinyText advances for them; both must step
// alike for measured and drawn text to line up.
int TinyTextWidth(std::string_view text) {
  int n = 0;
  ForEachCharacter(text, [&](char32_t) { ++n; });
  return n * kTinyAdvance;
}

// x and y are the top left corner of the first cell, and the text stays on one line.
void DrawTinyText(Bitmap& bitmap, int x, int y, std::string_view text, uint32_t pixel) {
  ForEachCharacter(text, [&](char32_t c) {
    if (const TGlyph* g = GlyphOf(c))
      for (int row = 0; row < kTinyHeight; ++row)
        for (int col = 0; col < 5; ++col)
          if ((g->rows[row] >> (4 - col)) & 1) {
            const int px = x + col, py = y + row;
            // SetPixel checks no bounds, so text partly outside the picture is clipped here, pixel
            // by pixel.
            if (px >= 0 && py >= 0 && px < bitmap.Width() && py < bitmap.Height()) bitmap.SetPixel(px, py, pixel);
          }
    x += kTinyAdvance;
  });
}
