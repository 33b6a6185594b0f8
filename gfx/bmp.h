// Decoding of the uncompressed BMP pictures the program carries.
#pragma once
#include <cstddef>

#include "gfx/bitmap.h"

// Uncompressed 24-bit BMP, rows bottom-up or top-down, to a Bitmap; throws std::runtime_error when
// the data is not such a picture.
Bitmap DecodeBmp(const unsigned char* data, size_t size);
