// The shading of the backdrop: red and green to three quarters (rounded, halves to even), blue kept.
#pragma once
#include <cstddef>
#include <cstdint>

// Round(3v/4) with halves to the even neighbour, for v in 0..255.
constexpr uint32_t ShadeChannel(uint32_t v) {
  uint32_t x = 3 * v;
  return (x + 1 + ((x >> 2) & 1)) >> 2;
}

// One pixel 0xXXRRGGBB: red and green shaded, blue kept, the fourth byte cleared.
constexpr uint32_t ShadePixel(uint32_t p) {
  return (ShadeChannel((p >> 16) & 0xFF) << 16) | (ShadeChannel((p >> 8) & 0xFF) << 8) | (p & 0xFF);
}

// Shades n pixels from src into dst (which may be src) in one pass, with the widest loop the CPU runs.
void ShadePixels(const uint32_t* src, uint32_t* dst, size_t n);

// The loops ShadePixels chooses from: the baseline one, and the wide (AVX2) one when this build has it
// and this CPU runs it (null otherwise). Both give the same pixels.
using TShadeLoop = void (*)(const uint32_t* src, uint32_t* dst, size_t n);
struct TShadeLoops {
  TShadeLoop baseline;
  TShadeLoop wide;
};
TShadeLoops ShadeLoops();
