// Normalising a screen copy in place.
#include "platform/wayland/grab_pixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Brings a raw 32-bit screen copy into upright, tightly packed rows. NormalizeGrab works inside
// the caller's buffer, settling row order first, then the gaps between rows, then the colour
// bytes. TurnedToOutput is a separate step on a finished bitmap: it walks the output pixels and
// looks up the source pixel for each, so it needs a second bitmap.
bool ReadableGrabFormat(uint32_t format) {
  using namespace shmformat;
  return format == kArgb8888 || format == kXrgb8888 || format == kAbgr8888 || format == kXbgr8888;
}

bool NormalizeGrab(uint8_t* data, uint32_t format, int width, int height, int stride, bool yInverted) {
  using namespace shmformat;
  if (!ReadableGrabFormat(format) || width <= 0 || height <= 0 || stride < width * 4) return false;
  const size_t row = size_t(width) * 4;
  // Rows are still `stride` apart here, so this has to run before packing. With an odd height the
  // middle row stays put.
  if (yInverted) {
    std::vector<uint8_t> swap(row);
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      uint8_t* a = data + size_t(top) * size_t(stride);
      uint8_t* b = data + size_t(bottom) * size_t(stride);
      std::memcpy(swap.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, swap.data(), row);
    }
  }
  // Packing moves every row towards the start, never over one not yet moved.
  if (stride != int(row))
    for (int y = 1; y < height; ++y) std::memmove(data + size_t(y) * row, data + size_t(y) * size_t(stride), row);
  // Little-endian words: xRGB formats are 0xXXRRGGBB already, xBGR ones 0xXXBBGGRR.
  const bool swapRedBlue = format == kAbgr8888 || format == kXbgr8888;
  auto* px = reinterpret_cast<uint32_t*>(data);
  const size_t n = size_t(width) * size_t(height);
  if (swapRedBlue)
    for (size_t i = 0; i < n; ++i) {
      const uint32_t p = px[i];
      // Green and the fourth byte keep their place: 0x00332211 becomes 0x00112233.
      px[i] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
  return true;
}

Bitmap TurnedToOutput(Bitmap frame, int transform) {
  if (transform <= 0 || transform > 7 || frame.Empty()) return frame;
  const int fw = frame.Width(), fh = frame.Height();
  const bool sideways = transform % 2 == 1;
  const int w = sideways ? fh : fw, h = sideways ? fw : fh;
  const bool flipped = transform >= 4;
  const int turn = transform % 4;
  Bitmap out = Bitmap::Uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = out.MutableRow(y);
    for (int x = 0; x < w; ++x) {
      // Undoing the compositor's flip-then-turn: the turn back first, the flip of its result after.
      const int fx = flipped ? w - 1 - x : x;
      // For example, a 4x2 frame with transform 1 gives a 2x4 output, whose pixel (0, 0) comes
      // from (0, 1), the frame's bottom left.
      int sx = fx, sy = y;
      if (turn == 1) sx = y, sy = fh - 1 - fx;
      else if (turn == 2) sx = fw - 1 - fx, sy = fh - 1 - y;
      else if (turn == 3) sx = fw - 1 - y, sy = fx;
      row[x] = frame.Pixel(sx, sy);
    }
  }
  return out;
}
