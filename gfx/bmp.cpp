// BMP decoding.
#include "gfx/bmp.h"

#include <cstdint>
#include <stdexcept>

namespace {
uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

Bitmap DecodeBmp(const unsigned char* data, size_t size) {
  if (size < 54 || data[0] != 'B' || data[1] != 'M') throw std::runtime_error("not a BMP picture");
  uint32_t offset = U32(data + 10);
  int32_t width = int32_t(U32(data + 18)), height = int32_t(U32(data + 22));
  if (U16(data + 28) != 24 || U32(data + 30) != 0) throw std::runtime_error("not an uncompressed 24-bit BMP");
  bool bottomUp = height > 0;
  if (!bottomUp) height = -height;
  if (width <= 0 || height <= 0) throw std::runtime_error("BMP without pixels");
  size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  if (offset > size || (size - offset) / stride < size_t(height)) throw std::runtime_error("truncated BMP");
  Bitmap b = Bitmap::Uninitialized(width, height);
  for (int y = 0; y < height; ++y) {
    const unsigned char* src = data + offset + stride * size_t(bottomUp ? height - 1 - y : y);
    uint32_t* dst = b.MutableRow(y);
    for (int x = 0; x < width; ++x) dst[x] = RGBPixel(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
  }
  return b;
}
