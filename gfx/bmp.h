// Decoding of the uncompressed BMP pictures the program carries.
#pragma once
#include <cstddef>

#include "gfx/bitmap.h"

// Uncompressed 24-bit or 32-bit BMP (BITMAPINFOHEADER or one of its longer successors), rows
// bottom-up or top-down, to a Bitmap whose fourth byte is 0. Throws std::runtime_error when the data
// is not such a picture: too short, wrong magic, another depth, compressed, or its pixels cut off.
Bitmap DecodeBmp(const unsigned char* data, size_t size);
