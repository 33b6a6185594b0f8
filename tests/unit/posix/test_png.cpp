// The clipboard's PNG, read back by libpng: every pixel exactly, for pictures where each row filter wins.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "save/png.h"
#include "tests/support/png_support.h"

namespace {

TEST(Png, LibpngReadsBackExactlyThePixelsOfEveryKindOfPicture) {
  std::mt19937 rng(7);
  struct Row {
    const char* what;
    int width, height;
    uint32_t (*paint)(int x, int y, std::mt19937& rng);
  } rows[] = {
      {"one pixel", 1, 1, [](int, int, std::mt19937&) { return 0x00123456u; }},
      {"noise (no filter wins)", 61, 17, [](int, int, std::mt19937& r) { return uint32_t(r()) & 0xFFFFFF; }},
      {"a ramp along the row (Sub)", 300, 5, [](int x, int, std::mt19937&) { return uint32_t(x * 0x010203) & 0xFFFFFF; }},
      {"a ramp down the columns (Up)", 7, 300, [](int x, int y, std::mt19937&) {
         return uint32_t((x * 37) << 16 | (y & 0xFF) << 8 | (y * 3 & 0xFF));
       }},
      {"a diagonal (Paeth)", 129, 129, [](int x, int y, std::mt19937&) { return uint32_t((x + y) * 0x010101) & 0xFFFFFF; }},
      {"high bytes set, which the picture ignores", 5, 3, [](int x, int, std::mt19937&) { return 0xFF000000u | uint32_t(x); }},
      // Bands of some 580 rows at this width, each deflated on its own thread: every band's first row
      // filtered against the row above it (where the bands meet, Up wins), and the streams joined.
      {"noise, a ramp and rows that Up predicts by turns across several bands", 300, 2000,
       [](int x, int y, std::mt19937& r) {
         const uint32_t column = uint32_t(x) * 2654435761u >> 8;
         switch (y / 97 % 4) {
           case 0: return uint32_t(r()) & 0xFFFFFF;
           case 2: return uint32_t(x * 0x010203) & 0xFFFFFF;
           default: return (column + uint32_t(y) * 0x010101u) & 0xFFFFFF;
         }
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A wider canvas: the rows are read `stride` apart, as from the middle of a snapshot.
    const int stride = r.width + 3;
    std::vector<uint32_t> canvas(size_t(stride) * size_t(r.height), 0x00ABCDEF);
    Bitmap expected = Bitmap::Uninitialized(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const uint32_t p = r.paint(x, y, rng);
        canvas[size_t(y) * stride + x] = p;
        expected.SetPixel(x, y, p & 0xFFFFFF);
      }
    const std::vector<uint8_t> png = EncodePng(canvas.data(), r.width, r.height, stride);
    std::string error;
    const Bitmap got = png_support::ReadPng(png, error);
    ASSERT_EQ(got.Width(), r.width) << error;
    ASSERT_EQ(got.Height(), r.height);
    EXPECT_EQ(std::memcmp(got.Data(), expected.Data(), size_t(r.width) * r.height * 4), 0);
  }
}

TEST(Png, AnEmptyPictureHasNoFile) {
  const uint32_t pixel = 0;
  EXPECT_TRUE(EncodePng(&pixel, 0, 1, 1).empty());
  EXPECT_TRUE(EncodePng(&pixel, 1, 0, 1).empty());
}

TEST(Png, AScreenPictureCompressesWell) {
  // Flat areas and text-like detail, as on a desktop: far below the raw 3 bytes a pixel, in one band as
  // in many.
  for (TPoint size : {TPoint{400, 300}, TPoint{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(size.X) + "x" + std::to_string(size.Y));
    Bitmap b(size.X, size.Y, clWhite);
    for (int y = 20; y < size.Y - 20; y += 12)
      for (int x = 20; x < size.X - 20; x += 3) b.SetPixel(x, y, 0x202020);
    const std::vector<uint8_t> png = EncodePng(b.Data(), b.Width(), b.Height(), b.Width());
    EXPECT_LT(png.size(), size_t(size.X) * size_t(size.Y) * 3 / 20);
  }
}

}  // namespace
