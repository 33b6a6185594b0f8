// A 32-bit picture (rows top-down, pixels 0xXXRRGGBB) with one-to-one rectangle copies and solid fills.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

#include "gfx/types.h"

// Each Bitmap is an independent value: copies share storage until one of them is written, and a write
// never shows in another copy. Storage may also be adopted from elsewhere (a shared-memory grab).
class Bitmap {
 public:
  Bitmap() = default;
  // A new picture of the given size, all of one colour (white by default, like a fresh screen bitmap).
  Bitmap(int width, int height, TColor fill = clWhite);
  // A new picture whose pixels the caller overwrites before reading any.
  static Bitmap Uninitialized(int width, int height);
  // Takes over pixels owned elsewhere; release runs when the last copy lets go.
  static Bitmap Adopt(int width, int height, uint32_t* pixels, std::function<void(uint32_t*)> release);

  int Width() const { return width_; }
  int Height() const { return height_; }
  TRect Bounds() const { return {0, 0, width_, height_}; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  const uint32_t* Row(int y) const { return pixels_.get() + ptrdiff_t(y) * width_; }
  const uint32_t* Data() const { return pixels_.get(); }
  uint32_t Pixel(int x, int y) const { return Row(y)[x]; }

  // Write access: first detaches this picture from any copy it shares storage with.
  uint32_t* MutableRow(int y) { return MutableData() + ptrdiff_t(y) * width_; }
  uint32_t* MutableData();
  void SetPixel(int x, int y, uint32_t pixel) { MutableRow(y)[x] = pixel; }

  bool SharesStorageWith(const Bitmap& other) const { return pixels_ && pixels_ == other.pixels_; }
  // True while another copy shares this picture's storage.
  bool IsShared() const { return pixels_ && pixels_.use_count() > 1; }

  // Copies rectangle r of src onto the same rectangle of this picture, limited to both pictures.
  void CopyRect(const Bitmap& src, const TRect& r);
  // Fills rectangle r with one colour, limited to the picture.
  void FillRect(const TRect& r, TColor color);

 private:
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<uint32_t[]> pixels_;
};

// The pixels of `area` one to one from `source`, white where the area lies beyond it (what a clip holds
// of a selection that reaches past the window); empty for an empty area.
Bitmap CutOut(const Bitmap& source, const TRect& area);
