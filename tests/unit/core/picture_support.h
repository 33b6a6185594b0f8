// Pictures for the tests of saving: a photo-like test picture, JPEG decoding, and pixel distances.
#pragma once
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>  // after <cstdio>, which it needs

#include "gfx/bitmap.h"

namespace save_support {

// A decoded picture as 0x00RRGGBB pixels; empty when the data is no JPEG libjpeg can read.
inline Bitmap DecodeJpeg(const std::vector<uint8_t>& data) {
  struct Error {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
  };
  struct Decoder {
    jpeg_decompress_struct cinfo{};
    Error error{};
    std::vector<uint8_t> rgb;  // lives with the decoder, whose memory libjpeg sees, not in a register
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
  } d;
  d.cinfo.err = jpeg_std_error(&d.error.pub);
  d.error.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); };
  d.error.pub.output_message = [](j_common_ptr) {};
  if (setjmp(d.error.jump)) return Bitmap();
  jpeg_create_decompress(&d.cinfo);
  jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  d.cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d.cinfo);
  const int w = int(d.cinfo.output_width), h = int(d.cinfo.output_height);
  d.rgb.resize(size_t(w) * size_t(h) * 3);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = d.rgb.data() + size_t(d.cinfo.output_scanline) * size_t(w) * 3;
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  Bitmap out = Bitmap::Uninitialized(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &d.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      out.SetPixel(x, y, RGBPixel(p[0], p[1], p[2]));
    }
  return out;
}

// Two pictures of one size with the same colours everywhere; the fourth byte is not looked at.
inline bool SameColours(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if ((a.Pixel(x, y) & 0xFFFFFF) != (b.Pixel(x, y) & 0xFFFFFF)) return false;
  return true;
}

inline int ChannelDistance(uint32_t a, uint32_t b) {
  auto d = [](int x, int y) { return x > y ? x - y : y - x; };
  return std::max({d(PixelRed(a), PixelRed(b)), d(PixelGreen(a), PixelGreen(b)), d(PixelBlue(a), PixelBlue(b))});
}

// Mean over all channels of |decoded - expected|, expected being rectangle r of `source`.
inline double MeanError(const Bitmap& decoded, const Bitmap& source, TRect r) {
  double sum = 0;
  for (int y = 0; y < decoded.Height(); ++y)
    for (int x = 0; x < decoded.Width(); ++x) {
      uint32_t a = decoded.Pixel(x, y), b = source.Pixel(r.Left + x, r.Top + y);
      sum += std::abs(PixelRed(a) - PixelRed(b)) + std::abs(PixelGreen(a) - PixelGreen(b)) +
             std::abs(PixelBlue(a) - PixelBlue(b));
    }
  return sum / (3.0 * decoded.Width() * decoded.Height());
}

}  // namespace save_support

namespace save_support {

// A picture like a screen photo: smooth gradients, some noise, and sharp dark strokes like text.
inline Bitmap PhotoLike(int width, int height, uint32_t seed = 1) {
  Bitmap b = Bitmap::Uninitialized(width, height);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    uint32_t* row = b.MutableRow(y);
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      int noise = int(state >> 28) - 8;
      auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      uint8_t r = clamp(x * 255 / std::max(width, 1) + noise);
      uint8_t g = clamp(y * 255 / std::max(height, 1) + noise);
      uint8_t bl = clamp(128 + ((x + y) % 64) - 32 + noise);
      const bool stroke = (y % 24 < 14) && (x % 9 == 0 || (y % 24 == 7 && x % 40 < 30));
      row[x] = stroke ? RGBPixel(20, 20, 20) : RGBPixel(r, g, bl);
    }
  }
  return b;
}

}  // namespace save_support
