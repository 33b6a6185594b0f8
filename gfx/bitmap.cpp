// Copy-on-write storage and the clipped rectangle operations of Bitmap.
#include "gfx/bitmap.h"

#include <algorithm>
#include <cstring>

// Storage is a reference-counted array, and writes to an existing picture go through MutableData,
// which first makes a private copy if another Bitmap holds the same array. CopyRect and FillRect
// clip their rectangle before touching storage, so an empty result never causes that copy; then
// the first row written detaches the picture and later rows find it sole owner. Sizes of zero or
// less leave a 0 by 0 picture with null storage.
Bitmap::Bitmap(int width, int height, TColor fill) {
  if (width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  size_t n = size_t(width) * size_t(height);
  pixels_ = std::shared_ptr<uint32_t[]>(new uint32_t[n]);
  std::fill_n(pixels_.get(), n, ColorToPixel(fill));
}

Bitmap Bitmap::Uninitialized(int width, int height) {
  Bitmap b;
  if (width <= 0 || height <= 0) return b;
  b.width_ = width;
  b.height_ = height;
  b.pixels_ = std::shared_ptr<uint32_t[]>(new uint32_t[size_t(width) * size_t(height)]);
  return b;
}

// The pixels must be width * height values with no padding between rows, because Row steps by
// exactly width_.
Bitmap Bitmap::Adopt(int width, int height, uint32_t* pixels, std::function<void(uint32_t*)> release) {
  Bitmap b;
  b.width_ = width;
  b.height_ = height;
  b.pixels_ = std::shared_ptr<uint32_t[]>(pixels, std::move(release));
  return b;
}

uint32_t* Bitmap::MutableData() {
  // Pointers taken earlier from Row or Data keep pointing at the old array after this copy.
  if (pixels_ && pixels_.use_count() > 1) {
    size_t n = size_t(width_) * size_t(height_);
    std::shared_ptr<uint32_t[]> own(new uint32_t[n]);
    std::memcpy(own.get(), pixels_.get(), n * sizeof(uint32_t));
    pixels_ = std::move(own);
  }
  return pixels_.get();
}

void Bitmap::CopyRect(const Bitmap& src, const TRect& r) {
  TRect c = Intersect(Intersect(r, Bounds()), src.Bounds());
  if (c.IsEmpty()) return;
  if (SharesStorageWith(src) && pixels_.use_count() > 1) {
    // The same pixels on both sides: nothing would change, so keep sharing.
    return;
  }
  size_t bytes = size_t(c.Width()) * sizeof(uint32_t);
  for (int y = c.Top; y < c.Bottom; ++y) std::memcpy(MutableRow(y) + c.Left, src.Row(y) + c.Left, bytes);
}

void Bitmap::FillRect(const TRect& r, TColor color) {
  TRect c = Intersect(r, Bounds());
  if (c.IsEmpty()) return;
  uint32_t p = ColorToPixel(color);
  for (int y = c.Top; y < c.Bottom; ++y) std::fill_n(MutableRow(y) + c.Left, c.Width(), p);
}

// For a source 100 wide and an area from Left -10 to Right 20, the result is 30 wide: source
// columns 0 to 19 land at 10 to 29, and columns 0 to 9 keep the constructor's white.
Bitmap CutOut(const Bitmap& source, const TRect& area) {
  if (area.Width() <= 0 || area.Height() <= 0) return {};
  Bitmap out(int(area.Width()), int(area.Height()));
  const TRect inside = Intersect(source.Bounds(), area);
  for (int y = inside.Top; y < inside.Bottom; ++y) {
    const uint32_t* src = source.Row(y) + inside.Left;
    std::copy(src, src + inside.Width(), out.MutableRow(y - area.Top) + (inside.Left - area.Left));
  }
  return out;
}
