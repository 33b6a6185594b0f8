// The few value types every part of deskclip shares: rectangles, points, colours and rounding.
#pragma once
#include <cmath>
#include <cstdint>

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Covers columns Left..Right-1 and rows Top..Bottom-1; empty when Right <= Left or Bottom <= Top.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;

  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  int64_t Width() const { return int64_t(Right) - Left; }
  int64_t Height() const { return int64_t(Bottom) - Top; }
  int64_t Area() const { return IsEmpty() ? 0 : Width() * Height(); }
  bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

inline TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top,
          a.Right < b.Right ? a.Right : b.Right, a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
  return r.IsEmpty() ? TRect{} : r;
}

// Smallest rectangle holding both; an empty side contributes nothing.
inline TRect Union(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b.IsEmpty() ? TRect{} : b;
  if (b.IsEmpty()) return a;
  return {a.Left < b.Left ? a.Left : b.Left, a.Top < b.Top ? a.Top : b.Top,
          a.Right > b.Right ? a.Right : b.Right, a.Bottom > b.Bottom ? a.Bottom : b.Bottom};
}

// The rectangle moved by (dx, dy).
inline TRect Offset(const TRect& r, int32_t dx, int32_t dy) {
  return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

inline bool ContainsRect(const TRect& outer, const TRect& inner) {
  return inner.IsEmpty() || (inner.Left >= outer.Left && inner.Top >= outer.Top &&
                             inner.Right <= outer.Right && inner.Bottom <= outer.Bottom);
}

// Colours are 0x00BBGGRR; pixels in bitmaps are little-endian words with bytes blue, green, red, fourth,
// that is 0xXXRRGGBB as a number.
using TColor = uint32_t;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;

constexpr uint32_t ColorToPixel(TColor c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr uint32_t RGBPixel(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
constexpr uint8_t PixelRed(uint32_t p) { return uint8_t(p >> 16); }
constexpr uint8_t PixelGreen(uint32_t p) { return uint8_t(p >> 8); }
constexpr uint8_t PixelBlue(uint32_t p) { return uint8_t(p); }

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline int32_t Round(double v) { return int32_t(std::nearbyint(v)); }
