// BMP decoding: file header, info header, then rows of blue-green-red(-unused) bytes padded to 4.
#include "gfx/bmp.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// The decoder checks the headers, then the layout, then that the pixel data fits, and only after
// that allocates and converts rows. Each failed check throws through Fail, so no partial picture
// is returned. Sizes and offsets are computed in 64 bits, which keeps header values from wrapping
// the bounds checks.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; V2..V5 headers extend it
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// The top byte is cast first because shifting it as a promoted int could reach the sign bit.
uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

[[noreturn]] void Fail(const char* why) { throw std::runtime_error(std::string("BMP: ") + why); }

}  // namespace

Bitmap DecodeBmp(const unsigned char* data, size_t size) {
  if (!data || size < kFileHeaderSize + kInfoHeaderSize) Fail("too short for its headers");
  if (data[0] != 'B' || data[1] != 'M') Fail("no BM signature");
  const unsigned char* info = data + kFileHeaderSize;
  const uint32_t headerSize = U32(info);
  if (headerSize < kInfoHeaderSize) Fail("unsupported header (older than BITMAPINFOHEADER)");
  // The subtraction cannot wrap, since size was checked against both minimum headers above.
  if (headerSize > size - kFileHeaderSize) Fail("header runs past the end");

  // Both dimensions are signed in the file; held in 64 bits, even the most negative height can be
  // negated.
  const int64_t width = int32_t(U32(info + 4));
  const int64_t signedHeight = int32_t(U32(info + 8));
  const unsigned planes = U16(info + 12), bits = U16(info + 14);
  const uint32_t compression = U32(info + 16);
  if (planes != 1) Fail("plane count is not 1");
  if (bits != 24 && bits != 32) Fail("unsupported bit depth");
  if (compression == kBiBitfields && bits == 32) {
    // Accepted only when the masks describe the plain layout, which reads like BI_RGB.
    const size_t masksAt = kFileHeaderSize + (headerSize >= 52 ? kInfoHeaderSize : headerSize);
    // Masks start at byte 54 both after a 40-byte header and inside one of 52 bytes or more.
    if (masksAt + 12 > size) Fail("colour masks run past the end");
    if (U32(data + masksAt) != 0xFF0000u || U32(data + masksAt + 4) != 0xFF00u || U32(data + masksAt + 8) != 0xFFu)
      Fail("unsupported colour masks");
  } else if (compression != kBiRgb) {
    Fail("compressed pictures are not supported");
  }
  const bool bottomUp = signedHeight > 0;
  const int64_t height = bottomUp ? signedHeight : -signedHeight;
  if (width <= 0 || height <= 0) Fail("no pixels");
  if (width > INT32_MAX / 4 || height > INT32_MAX) Fail("too large");

  const uint64_t bytesPerPixel = bits / 8;
  const uint64_t rowBytes = uint64_t(width) * bytesPerPixel;
  // Rounds up to a multiple of 4: five 24-bit pixels take 15 bytes, so the stride is 16.
  const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
  const uint64_t offset = U32(data + 10);
  if (offset < kFileHeaderSize + headerSize) Fail("pixels overlap the header");
  // The last row's padding may be missing; its pixels may not.
  if (offset > size || (size - offset) < stride * uint64_t(height - 1) + rowBytes) Fail("pixels cut off");

  Bitmap b = Bitmap::Uninitialized(int(width), int(height));
  for (int64_t y = 0; y < height; ++y) {
    // For a bottom-up picture of height 3, output row 0 reads stored row 2.
    const unsigned char* src = data + offset + stride * uint64_t(bottomUp ? height - 1 - y : y);
    uint32_t* dst = b.MutableRow(int(y));
    for (int64_t x = 0; x < width; ++x, src += bytesPerPixel) dst[x] = RGBPixel(src[2], src[1], src[0]);
  }
  return b;
}
