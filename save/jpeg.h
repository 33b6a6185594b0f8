// The clip's JPEG profile: baseline, quality 90, float DCT, 2x2 luma sampling, JFIF, standard tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace deskclip {
constexpr int kJpegQuality = 90;
}  // namespace deskclip

// How the rows reach libjpeg. Bgrx hands the 32-bit pixel rows over as they lie in memory (bytes
// B, G, R, X); PackedRgb converts each row to R, G, B first, for a libjpeg without the colour-space
// extensions. Both give the same file.
enum class TJpegInput { Bgrx, PackedRgb };

// Encodes width x height pixels, row y starting at pixels + y * stride (pixels 0xXXRRGGBB). A width
// or height of 0 gives empty data. A libjpeg failure raises EJPEG. `prepareOutput`, when given, is shown
// the room reserved for the file before anything is written to it (TOsServices::PreferLargePages).
std::vector<uint8_t> EncodeJpeg(const uint32_t* pixels, int width, int height, ptrdiff_t stride,
                                TJpegInput input = TJpegInput::Bgrx,
                                const std::function<void(void*, size_t)>& prepareOutput = {});
