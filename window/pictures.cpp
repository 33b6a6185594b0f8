// The pictures at the monitor's scale.
#include "window/pictures.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "gfx/bmp.h"

// Picks the picture scale for a monitor, converts design pixels to it, and decodes embedded
// pictures, passing gzipped ones through Gunzip before DecodeBmp.
double PictureScaleFor(double monitorScale) {
  double chosen = kPictureScales[0];
  // The last scale that passes wins, so kPictureScales must be in ascending order. NaN fails every
  // comparison and leaves the first entry.
  for (double scale : kPictureScales)
    if (monitorScale >= scale) chosen = scale;
  return chosen;
}

double ScaleOfDpi(double dpi) { return dpi > 0 ? dpi / 96.0 : 1.0; }

int32_t Scaled(int32_t designPixels, double scale) { return Round(designPixels * scale); }

// Scaling edges instead of sizes keeps rectangles that touch in the design touching after
// rounding.
TRect ScaledRect(const TRect& design, double scale) {
  return {Scaled(design.Left, scale), Scaled(design.Top, scale), Scaled(design.Right, scale),
          Scaled(design.Bottom, scale)};
}

namespace {

// The whole of a gzip stream, unpacked.
std::vector<unsigned char> Gunzip(const unsigned char* data, size_t size) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("cannot unpack a picture");
  std::vector<unsigned char> out(size * 8);
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = uInt(size);
  int status = Z_OK;
  // Truncated input ends the loop as well: once inflate can make no progress it returns
  // Z_BUF_ERROR, and the check below throws.
  while (status == Z_OK) {
    if (stream.total_out == out.size()) out.resize(out.size() * 2);
    // Set again on each pass, because the resize may have moved the buffer.
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = uInt(out.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
  }
  out.resize(stream.total_out);
  // Comes before the throw, which would otherwise leak zlib's state.
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("a picture's compressed bytes are damaged");
  return out;
}

}  // namespace

Bitmap DecodePicture(EmbeddedFile file) {
  if (!file.gzipped) return DecodeBmp(file.data, file.size);
  const std::vector<unsigned char> bmp = Gunzip(file.data, file.size);
  return DecodeBmp(bmp.data(), bmp.size());
}
