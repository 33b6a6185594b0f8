// PNG files read back by libpng, for the tests of the clipboard's pictures.
#pragma once
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/bitmap.h"

namespace png_support {

// The picture libpng reads from the bytes, as 0x00RRGGBB; empty with the reason when it cannot.
inline Bitmap ReadPng(const std::vector<uint8_t>& bytes, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = image.message;
    return {};
  }
  image.format = PNG_FORMAT_BGRA;
  Bitmap b = Bitmap::Uninitialized(int(image.width), int(image.height));
  if (!png_image_finish_read(&image, nullptr, b.MutableData(), 0, nullptr)) {
    error = image.message;
    return {};
  }
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, b.Pixel(x, y) & 0xFFFFFF);
  return b;
}

}  // namespace png_support
