// The clip as a PNG for the clipboard: lossless, 8-bit RGB, exactly the clip's pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Encodes width x height pixels, row y starting at pixels + y * stride (pixels 0xXXRRGGBB), as a PNG of
// colour type 2 with each row's filter chosen by the smallest sum of magnitudes, bands of rows compressed
// on as many threads as the machine has cores for (up to eight). A width or height of 0 gives empty data.
// Runs out of memory as std::bad_alloc.
std::vector<uint8_t> EncodePng(const uint32_t* pixels, int width, int height, ptrdiff_t stride);
