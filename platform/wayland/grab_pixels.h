// A screen copy as the compositor wrote it, turned into the core's pixels where it lies.
#pragma once
#include <cstdint>

#include "gfx/bitmap.h"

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

// A frame in the mode's own layout (as screencopy hands it) turned into the output's orientation, which
// its wl_output transform gives (0 normal, 1..3 turned by 90, 180 and 270 degrees counter-clockwise,
// 4..7 the same after a flip around the vertical axis): the picture as the output shows it, as grim
// composes it. A turn by 90 or 270 swaps width and height. Transform 0 and unknown ones give the frame.
Bitmap TurnedToOutput(Bitmap frame, int transform);
