// Shared types and the bitmap: rounding, rectangle copies and fills limited to the picture, and
// pictures that stay independent although copies share storage.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/bitmap.h"

namespace {

// Only an exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.5001 gives
// 3. The result is not held to a byte's range, as 300.5 giving 300 shows.
TEST(Round, NearestWithHalvesToEven) {
  struct Row { double v; int expected; } rows[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}, {300.5, 300},
  };
  for (const Row& r : rows) EXPECT_EQ(Round(r.v), r.expected) << r.v;
}

TEST(TColor, BlueIsTheThirdByteAndBecomesTheLowByteOfAPixel) {
  EXPECT_EQ(clBlue, 0xFF0000u);
  EXPECT_EQ(ColorToPixel(clBlue), 0x0000FFu);
  // Red is the lowest byte of a TColor, so 0x00332211 has red 0x11, green 0x22 and blue 0x33.
  // Three different values reveal any two channels that change places.
  EXPECT_EQ(ColorToPixel(0x00332211), RGBPixel(0x11, 0x22, 0x33));
}

// A 6 x 4 picture whose pixel (x, y) is 10 * y + x, so a wrong row or column shows.
Bitmap Numbered() {
  // The row step of 10 exceeds the width of 6, so no two pixels share a value; they run from 0 up
  // to 35 at (5, 3).
  Bitmap b(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) b.SetPixel(x, y, uint32_t(10 * y + x));
  return b;
}

TEST(BitmapCopyRect, CopiesTheSameRectangleLimitedToBothPictures) {
  struct Row {
    const char* what;
    // Right and Bottom are exclusive: {1, 1, 3, 3} holds columns 1 and 2 of rows 1 and 2, four
    // pixels. Of {-5, -5, 2, 1} only columns 0 and 1 of row 0 lie in the picture.
    TRect r;
    int changed;  // pixels taken from the source
  } rows[] = {
      {"inside", {1, 1, 3, 3}, 4},
      {"partly outside left and top", {-5, -5, 2, 1}, 2},
      {"partly outside right and bottom", {4, 2, 100, 100}, 4},
      {"empty", {3, 3, 3, 5}, 0},
      {"inverted", {3, 3, 1, 1}, 0},
      {"wholly outside", {10, 10, 20, 20}, 0},
      {"whole picture and more", {-1, -1, 7, 5}, 24},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bitmap dst(6, 4, clBlack);
    dst.CopyRect(Numbered(), r.r);
    int changed = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        bool inside = r.r.Contains(x, y);
        EXPECT_EQ(dst.Pixel(x, y), inside ? uint32_t(10 * y + x) : 0u) << x << "," << y;
        // Counts the positions that Contains accepts, not changes in the bitmap, so the
        // rectangle's own edges are checked against the table as well.
        changed += inside;
      }
    EXPECT_EQ(changed, r.changed);
  }
}

TEST(BitmapCopyRect, ASmallerSourceLimitsTheCopy) {
  Bitmap dst(6, 4, clBlack);
  dst.CopyRect(Bitmap(2, 2, clWhite), {0, 0, 6, 4});
  // (1, 1) is the last pixel the 2 x 2 source has; the next two lie just past it and must keep the
  // black fill.
  EXPECT_EQ(dst.Pixel(1, 1), ColorToPixel(clWhite));
  EXPECT_EQ(dst.Pixel(2, 1), 0u);
  EXPECT_EQ(dst.Pixel(1, 2), 0u);
}

// A clip's pixels: one to one from the picture, white beyond it, at any place of the area.
TEST(BitmapCutOut, TakesTheAreaOneToOneAndWhiteBeyondThePicture) {
  Bitmap source = Bitmap::Uninitialized(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) source.SetPixel(x, y, uint32_t(10 * y + x));
  constexpr uint32_t w = 0xFFFFFF;
  const struct {
    const char* what;
    // May reach past the 4 x 3 picture: {2, 1, 5, 4} takes columns 2 and 3 of rows 1 and 2, while
    // column 4 and row 3 come out white.
    TRect area;
    std::vector<std::vector<uint32_t>> rows;
  } table[] = {
      {"inside", {1, 1, 3, 3}, {{11, 12}, {21, 22}}},
      {"past the right and bottom edges", {2, 1, 5, 4}, {{12, 13, w}, {22, 23, w}, {w, w, w}}},
      {"past the left and top edges", {-1, -1, 1, 1}, {{w, w}, {w, 0}}},
      {"wholly beyond", {6, 0, 8, 1}, {{w, w}}},
      {"empty", {2, 2, 2, 3}, {}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    const Bitmap cut = CutOut(source, row.area);
    ASSERT_EQ(cut.Height(), int(row.rows.size()));
    // The empty area is one row high but has no columns, and its clip must have height 0. The
    // table then has no rows[0] to take a width from.
    if (row.rows.empty()) continue;
    ASSERT_EQ(cut.Width(), int(row.rows[0].size()));
    // The mask leaves the top byte out of the comparison, so only the colour counts.
    for (int y = 0; y < cut.Height(); ++y)
      for (int x = 0; x < cut.Width(); ++x) EXPECT_EQ(cut.Pixel(x, y) & 0xFFFFFF, row.rows[y][x]) << x << "," << y;
  }
}

TEST(BitmapFillRect, FillsColumnsLeftToRightMinusOneLimitedToThePicture) {
  Bitmap b(6, 4, clBlack);
  // Of this rectangle only columns 0 and 1 of row 3 lie in the picture.
  b.FillRect({-2, 3, 2, 9}, clBlue);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(b.Pixel(x, y), (x < 2 && y == 3) ? ColorToPixel(clBlue) : 0u) << x << "," << y;
}

TEST(BitmapValue, AChangeToOneCopyNeverShowsInAnother) {
  Bitmap a = Numbered();
  Bitmap b = a;
  EXPECT_TRUE(b.SharesStorageWith(a));
  b.FillRect({0, 0, 6, 4}, clBlue);
  EXPECT_FALSE(b.SharesStorageWith(a));
  EXPECT_EQ(a.Pixel(5, 3), 35u);
  Bitmap c = a;
  // Now the original is written while c shares its storage: the separation must work in this
  // direction too, so c keeps the old 0.
  a.SetPixel(0, 0, 99);
  EXPECT_EQ(c.Pixel(0, 0), 0u);
  c.CopyRect(b, {0, 0, 1, 1});
  EXPECT_EQ(a.Pixel(0, 0), 99u);
  EXPECT_EQ(c.Pixel(0, 0), ColorToPixel(clBlue));
}

TEST(BitmapValue, AdoptedStorageIsReleasedOnceWhenTheLastCopyGoes) {
  // Declared outside the block because the release function refers to it and runs while the
  // block's bitmaps are being destroyed.
  int released = 0;
  {
    Bitmap a = Bitmap::Adopt(2, 2, new uint32_t[4]{1, 2, 3, 4}, [&](uint32_t* p) { ++released; delete[] p; });
    Bitmap b = a;
    b.SetPixel(0, 0, 7);  // b leaves the adopted storage
    EXPECT_EQ(a.Pixel(0, 0), 1u);
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);
}

}  // namespace
