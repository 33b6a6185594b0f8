// A screen copy as the compositor wrote it, turned into the core's pixels where it lies.
#pragma once
#include <cstdint>

// wl_shm format codes this backend reads (the 32-bit ones; ARGB and XRGB have their own small codes).
namespace shmformat {
constexpr uint32_t kArgb8888 = 0;
constexpr uint32_t kXrgb8888 = 1;
constexpr uint32_t kAbgr8888 = 0x34324241;  // 'AB24'
constexpr uint32_t kXbgr8888 = 0x34324258;  // 'XB24'
}  // namespace shmformat

// Whether a frame in this format can be read.
bool ReadableGrabFormat(uint32_t format);

// Rewrites a frame of `height` rows `stride` bytes apart into rows top-down, `width` words each, packed
// from the start, of 0x00RRGGBB: rows stored bottom-up (y-invert) are put the right way, padding goes,
// red and blue change places where the format has them the other way round, and the fourth byte is
// left as it is (the core ignores it, and a pass over a whole screen of fresh shared memory costs more
// than the grab). False, and nothing changed, for a format that is not readable or a stride below a row.
bool NormalizeGrab(uint8_t* data, uint32_t format, int width, int height, int stride, bool yInverted);
