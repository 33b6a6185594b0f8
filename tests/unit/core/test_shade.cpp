// The shaded backdrop: the channel rule, the pixel rule, and how Printscreen fills the three layers.
#include <gtest/gtest.h>

#include <vector>

#include "capture/shade.h"
#include "tests/support/headless_session.h"

namespace {

// A small screen where every pixel differs, with the fourth byte set so clearing it shows.
Bitmap TestScreen(int w = 64, int h = 40) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, 0xA5000000u | RGBPixel(uint8_t(x * 4 + y), uint8_t(255 - x * 3), uint8_t(y * 6 + x)));
  return b;
}

Bitmap Shaded(const Bitmap& b) {
  Bitmap s = b;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) s.SetPixel(x, y, ShadePixel(b.Pixel(x, y)));
  return s;
}

bool SamePixels(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

}  // namespace

TEST(Shade, ChannelIsThreeQuartersRoundedHalfToEven) {
  struct Row {
    uint32_t v, expected;
  } rows[] = {{0, 0},  {1, 1},  {2, 2},   {3, 2},   {4, 3},   {5, 4},   {6, 4},
              {10, 8}, {14, 10}, {128, 96}, {253, 190}, {254, 190}, {255, 191}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.v);
    EXPECT_EQ(ShadeChannel(row.v), row.expected);
  }
}

TEST(Shade, PixelsShadeRedAndGreenKeepBlueAndClearTheFourthByte) {
  struct Row {
    const char* what;
    uint32_t in, out;
  } rows[] = {
      {"white", 0x00FFFFFF, RGBPixel(191, 191, 255)},
      {"white with the fourth byte set", 0xFFFFFFFF, RGBPixel(191, 191, 255)},
      {"pure blue", RGBPixel(0, 0, 255), RGBPixel(0, 0, 255)},
      {"pure red", RGBPixel(255, 0, 0), RGBPixel(191, 0, 0)},
      {"pure green", RGBPixel(0, 255, 0), RGBPixel(0, 191, 0)},
      {"black", 0x7F000000, 0},
      {"grey 6", RGBPixel(6, 6, 6), RGBPixel(4, 4, 6)},
      {"grey 2", RGBPixel(2, 2, 2), RGBPixel(2, 2, 2)},
      {"grey 10", RGBPixel(10, 10, 10), RGBPixel(8, 8, 10)},
  };
  // The bulk routine is checked at every position of a run long enough to be vectorised, in place and
  // into another buffer.
  std::vector<uint32_t> src, inPlace, out(0);
  for (int repeat = 0; repeat < 5; ++repeat)
    for (const Row& row : rows) src.push_back(row.in);
  inPlace = src;
  out.assign(src.size(), 0xDEADBEEF);
  ShadePixels(src.data(), out.data(), src.size());
  ShadePixels(inPlace.data(), inPlace.data(), inPlace.size());
  for (size_t i = 0; i < src.size(); ++i) {
    const Row& row = rows[i % std::size(rows)];
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ShadePixel(row.in), row.out);
    EXPECT_EQ(out[i], row.out);
    EXPECT_EQ(inPlace[i], row.out);
  }
}

TEST(Shade, ShadePixelsAgreesWithTheChannelRuleForEveryValue) {
  std::vector<uint32_t> src(256 * 256);
  for (uint32_t i = 0; i < src.size(); ++i) src[i] = (i << 8) | (i & 0xFF) | 0xFF000000u;  // r, g, b vary
  std::vector<uint32_t> dst(src.size());
  ShadePixels(src.data(), dst.data(), src.size());
  for (size_t i = 0; i < src.size(); ++i)
    ASSERT_EQ(dst[i], ShadePixel(src[i])) << "pixel " << std::hex << src[i];
}

// A screen's worth is shaded in two parts at once: each length around the split, in place and not, comes
// out as the pixel rule says, with nothing left over at the seam or the end.
TEST(Shade, ShadePixelsOfScreenSizesAgreesWithThePixelRule) {
  for (size_t n : {size_t(1) << 18, (size_t(1) << 18) - 1, (size_t(1) << 18) + 7, size_t(1920) * 1080 + 3}) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> src(n);
    uint32_t v = 99;
    for (uint32_t& p : src) p = v = v * 1664525u + 1013904223u;
    std::vector<uint32_t> out(n, 0xDEADBEEF), inPlace = src;
    ShadePixels(src.data(), out.data(), n);
    ShadePixels(inPlace.data(), inPlace.data(), n);
    size_t wrong = 0;
    for (size_t i = 0; i < n; ++i) wrong += out[i] != ShadePixel(src[i]) || inPlace[i] != out[i];
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(Printscreen, FillsTheCleanLayerWithTheGrabAndTheOthersWithItsShade) {
  Bitmap screen = TestScreen();
  HeadlessSession s(screen);
  const TForm1& f = *s.form;
  EXPECT_TRUE(SamePixels(f.Image2->Picture(), screen));
  EXPECT_TRUE(SamePixels(f.Image1->Picture(), Shaded(screen)));
  EXPECT_TRUE(SamePixels(f.Image3->Picture(), Shaded(screen)));
  EXPECT_EQ(s.form->Width(), screen.Width());
  EXPECT_EQ(s.form->Height(), screen.Height());
}

TEST(Printscreen, DrawingOnTheViewLeavesTheCleanAndShadedLayersAlone) {
  Bitmap screen = TestScreen();
  HeadlessSession s(screen);
  s.form->Image1->FillRect({10, 10, 30, 20}, clBlue);
  s.form->Image1->CopyRect(s.form->Image2->Picture(), {0, 0, 5, 5});
  EXPECT_EQ(s.form->Image1->Picture().Pixel(12, 12), ColorToPixel(clBlue));
  EXPECT_TRUE(SamePixels(s.form->Image2->Picture(), screen));
  EXPECT_TRUE(SamePixels(s.form->Image3->Picture(), Shaded(screen)));
}

// Nothing made up in place of the screen: the layers stay empty, and the start ends on that
// (RunProgram's table).
TEST(Printscreen, AFailedGrabLeavesNoSnapshot) {
  HeadlessSession s(TestScreen(30, 20));
  s.platform.screen = Bitmap();
  for (TImage* layer : {s.form->Image1, s.form->Image2, s.form->Image3}) layer->SetPicture(Bitmap());
  s.form->Printscreen();
  EXPECT_FALSE(s.form->HasSnapshot());
  EXPECT_TRUE(s.form->Image1->Picture().Empty());
  EXPECT_TRUE(s.form->Image3->Picture().Empty());
}

// The wide loop must give the baseline's pixels for every length around its vector width (the tail
// handling), at every alignment, in place and into another buffer.
TEST(Shade, TheWideLoopGivesTheBaselinesPixels) {
  const TShadeLoops loops = ShadeLoops();
  ASSERT_NE(loops.baseline, nullptr);
  if (!loops.wide) GTEST_SKIP() << "this build or this CPU has no AVX2 loop";
  std::vector<uint32_t> src(4096 + 64);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint32_t(i * 2654435761u) ^ uint32_t(i << 7);
  struct Row {
    size_t offset, n;
    bool inPlace;
  } rows[] = {{0, 0, false},  {0, 1, false},  {0, 7, false},   {0, 8, false},   {0, 9, false},
              {1, 15, false}, {3, 16, false}, {5, 17, false},  {0, 31, true},   {1, 32, true},
              {2, 33, true},  {7, 63, false}, {0, 4096, false}, {13, 4051, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "offset " << row.offset << ", " << row.n << " pixels"
                                    << (row.inPlace ? ", in place" : ""));
    std::vector<uint32_t> plain(src), wide(src);
    const uint32_t* from = src.data() + row.offset;
    loops.baseline(row.inPlace ? plain.data() + row.offset : from, plain.data() + row.offset, row.n);
    loops.wide(row.inPlace ? wide.data() + row.offset : from, wide.data() + row.offset, row.n);
    EXPECT_EQ(wide, plain);
    for (size_t i = 0; i < row.n; ++i) ASSERT_EQ(plain[row.offset + i], ShadePixel(src[row.offset + i])) << i;
  }
}
