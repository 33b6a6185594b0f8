// The embedded pictures as the program decodes them, and the BMP decoder itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "gfx/bmp.h"
#include "window/pictures.h"

namespace {

// Decodes the embedded pictures and checks their pixels against tables of sizes, colours and
// places, then tries the BMP decoder on files built in memory. The design-size pictures come first
// and go straight to DecodeBmp; those at 1.5 and 2 times go through DecodePicture and are held to
// the same places and pixel counts, multiplied by the scale or its square. Several loops count
// mismatches and check the total at the end, some of them printing at most five. The tests share
// constant tables and helpers but no changing state, so their order does not matter.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// Drops the fourth byte, so that comparisons with the colour constants look at red, green and blue
// alone.
uint32_t Rgb(uint32_t p) { return p & 0xFFFFFF; }
// Brightness in whole numbers, weighted 3:6:1 and divided by 10, so black gives 0 and pure white
// exactly 255. Pure blue gives only 25, which is why a saturated blue counts as dark here.
int Luma(uint32_t p) { return (PixelRed(p) * 3 + PixelGreen(p) * 6 + PixelBlue(p)) / 10; }

struct Picture {
  const char* name;
  EmbeddedFile (*file)();
  int width, height;
  // Compared with the whole decoded pixel, not through Rgb, so the fourth byte has to be 0 as
  // well.
  uint32_t bottomLeft;
};

const Picture kPictures[] = {
    {"clip_large", ClipLargeBmp, 200, 78, kWhite},       {"clip_small", ClipSmallBmp, 100, 40, kWhite},
    {"clipped_large", ClippedLargeBmp, 200, 78, kWhite}, {"clipped_small", ClippedSmallBmp, 100, 40, kWhite},
    {"icon", IconBmp, 32, 29, 0x000000},
};

// Every language's how-to picture, each with the same frame, lines and places.
struct Howto {
  const char* name;
  THowtoLanguage language;
};
const Howto kHowtos[] = {
    {"English", THowtoLanguage::English}, {"Japanese", THowtoLanguage::Japanese},
    {"German", THowtoLanguage::German},   {"French", THowtoLanguage::French},
    {"Spanish", THowtoLanguage::Spanish}, {"simplified Chinese", THowtoLanguage::ChineseSimplified},
};

// Takes the design-size picture, which is stored as a plain BMP and needs no unpacking before
// DecodeBmp.
Bitmap HowtoPicture(THowtoLanguage language) {
  return DecodeBmp(HowtoBmp(language).data, HowtoBmp(language).size);
}

// Reads four bytes, lowest first, as BMP headers store numbers. The top byte is widened before the
// shift, because a value of 128 or more shifted by 24 would not fit a signed int.
uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

TEST(Artwork, EveryPictureIsAnUncompressed24BitBmpOfItsSize) {
  for (const Picture& pic : kPictures) {
    SCOPED_TRACE(pic.name);
    EmbeddedFile f = pic.file();
    // An ASSERT, since the header bytes read next lie within these 54: 14 of file header and 40 of
    // info header.
    ASSERT_GE(f.size, 54u);
    EXPECT_EQ(f.data[28], 24) << "bits per pixel";
    EXPECT_EQ(U32(f.data + 30), 0u) << "compression";
    // Rows are padded to a multiple of four bytes. The icon's 32 pixels take 96 bytes, which needs
    // no padding, so its file is 54 + 96 * 29 = 2838 bytes.
    EXPECT_EQ(f.size, 54u + size_t((pic.width * 3 + 3) & ~3) * pic.height);
    Bitmap b = DecodeBmp(f.data, f.size);
    EXPECT_EQ(b.Width(), pic.width);
    EXPECT_EQ(b.Height(), pic.height);
    EXPECT_EQ(b.Pixel(0, pic.height - 1), pic.bottomLeft);
  }
  for (const Howto& howto : kHowtos) {
    SCOPED_TRACE(howto.name);
    EmbeddedFile f = HowtoBmp(howto.language);
    ASSERT_GE(f.size, 54u);
    EXPECT_EQ(f.data[28], 24) << "bits per pixel";
    EXPECT_EQ(U32(f.data + 30), 0u) << "compression";
    // A row of 500 pixels takes 1500 bytes, already a multiple of four, so the padding term can be
    // left out.
    EXPECT_EQ(f.size, 54u + size_t(500 * 3) * 238);
    Bitmap b = DecodeBmp(f.data, f.size);
    EXPECT_EQ(b.Width(), 500);
    EXPECT_EQ(b.Height(), 238);
    EXPECT_EQ(b.Pixel(0, 237), kBlack);
  }
}

TEST(Artwork, EachLanguageHasAPictureOfItsOwn) {
  // Starting j after i compares each pair once and never a picture with itself: 15 pairs for six
  // languages.
  for (size_t i = 0; i < std::size(kHowtos); ++i)
    for (size_t j = i + 1; j < std::size(kHowtos); ++j) {
      const EmbeddedFile a = HowtoBmp(kHowtos[i].language), b = HowtoBmp(kHowtos[j].language);
      // Sizes are compared first, so std::equal runs only when b has as many bytes as a and cannot
      // read past its end.
      EXPECT_FALSE(a.size == b.size && std::equal(a.data, a.data + a.size, b.data))
          << kHowtos[i].name << " and " << kHowtos[j].name;
    }
}

// ---------------------------------------------------------------------------------------------
// The four capsule pictures: pure white is the background and nothing else.

struct Capsule {
  const char* name;
  EmbeddedFile (*file)();
  bool red;  // "Clipped!" is red, "Clip!" blue
};

const Capsule kCapsules[] = {
    {"clip_large", ClipLargeBmp, false},
    {"clip_small", ClipSmallBmp, false},
    {"clipped_large", ClippedLargeBmp, true},
    {"clipped_small", ClippedSmallBmp, true},
};

// Signed distance from the centre of pixel (x, y) to the edge of the capsule that fills columns
// 1..w-1 and rows 1..h-1 of a w x h picture; negative inside.
double CapsuleDistance(int x, int y, int w, int h) {
  // The capsule is a line segment along the middle row, thickened by r. For 200 x 78, r is 38.5,
  // cy and left are 39.5 and right is 161.5, so the rounded ends touch x = 1 and x = 200.
  const double r = (h - 1) / 2.0, cy = 1 + r, left = 1 + r, right = w - r;
  const double px = x + 0.5, py = y + 0.5;
  // Clamping to the segment gives flat sides between left and right and half circles beyond them.
  // Pixel (100, 39) lies on the segment and gets -38.5; pixel (100, 0) is 39 away from it and gets
  // 0.5.
  const double nearestX = px < left ? left : px > right ? right : px;
  return std::hypot(px - nearestX, py - cy) - r;
}

// Pure white in column 0, row 0 and clear of the capsule's edge, nowhere well inside it.
void ExpectWhiteExactlyOutsideTheCapsule(const Bitmap& b) {
  const int w = b.Width(), h = b.Height();
  // Row 0 and column 0 need loops of their own: where they run closest to the capsule their
  // distance is 0.5, inside the band that the general check below leaves open.
  for (int x = 0; x < w; ++x) EXPECT_EQ(Rgb(b.Pixel(x, 0)), kWhite) << "row 0, column " << x;
  for (int y = 0; y < h; ++y) EXPECT_EQ(Rgb(b.Pixel(0, y)), kWhite) << "column 0, row " << y;
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double d = CapsuleDistance(x, y, w, h);
      // From -1.5 to 1.0 either answer passes, which leaves room for the blended pixels along the
      // edge.
      const bool white = Rgb(b.Pixel(x, y)) == kWhite;
      // Well inside nothing is pure white; clear of the edge nothing is anything else (no halo).
      if ((d < -1.5 && white) || (d > 1.0 && !white)) {
        // The count goes on after the fifth report, so a badly wrong picture yields a few
        // positions and a total instead of thousands of failures.
        if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " at distance " << d;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Artwork, CapsulePicturesAreWhiteExactlyOutsideTheCapsule) {
  for (const Capsule& c : kCapsules) {
    SCOPED_TRACE(c.name);
    ExpectWhiteExactlyOutsideTheCapsule(DecodeBmp(c.file().data, c.file().size));
  }
}

TEST(Artwork, CapsuleColoursFollowTheLighting) {
  for (const Capsule& c : kCapsules) {
    SCOPED_TRACE(c.name);
    Bitmap b = DecodeBmp(c.file().data, c.file().size);
    // The sample rows below scale with the height by integer division. At height 78 the rim is
    // read in row 3 and the bottom in row 74; at height 40 in rows 2 and 38.
    const int w = b.Width(), h = b.Height(), mid = w / 2;
    // The rim along the top is dark, the bottom of the body is the lightest part of the tube.
    const uint32_t rim = b.Pixel(mid, 2 * h / 78 + 1), bottom = b.Pixel(mid, h - 1 - 3 * h / 78);
    EXPECT_LT(Luma(rim), 60);
    EXPECT_GT(Luma(bottom), Luma(rim) + 60);
    // The body's colour family: blue for "Clip!", red for "Clipped!".
    const uint32_t side = b.Pixel(w / 10, h / 2);
    // The side sample sits a tenth of the way in at half height, (20, 39) in a large picture and
    // (10, 20) in a small one. A lead of more than 50 between red and blue tells the families
    // apart without fixing an exact shade.
    if (c.red) {
      EXPECT_GT(PixelRed(side), PixelBlue(side) + 50);
    } else {
      EXPECT_GT(PixelBlue(side), PixelRed(side) + 50);
    }
  }
}

TEST(Artwork, ClipLabelIsGreenAndClippedLabelIsNearWhite) {
  // Count label-coloured pixels in the middle band of the large pictures.
  auto count = [](EmbeddedFile f, bool (*is)(uint32_t)) {
    // The window of 40 rows by 160 columns holds 6400 pixels and keeps clear of the capsule's rim
    // and of the outer part of its round ends.
    Bitmap b = DecodeBmp(f.data, f.size);
    int n = 0;
    for (int y = 20; y < 60; ++y)
      for (int x = 20; x < 180; ++x) n += is(b.Pixel(x, y));
    return n;
  };
  // These lambdas capture nothing, which lets them convert to the plain function pointer that
  // count takes.
  auto green = [](uint32_t p) { return PixelGreen(p) > 90 && PixelRed(p) < 40 && PixelBlue(p) < 40; };
  auto pale = [](uint32_t p) { return PixelRed(p) > 240 && PixelGreen(p) > 225 && PixelBlue(p) > 220; };
  // Lower bounds rather than exact counts, so the lettering may change a little. The zero below is
  // strict: a single green pixel in the red picture's window means the wrong label.
  EXPECT_GT(count(ClipLargeBmp(), green), 500);
  EXPECT_GT(count(ClippedLargeBmp(), pale), 800);
  EXPECT_EQ(count(ClippedLargeBmp(), green), 0);
}

// ---------------------------------------------------------------------------------------------
// The how-to panel.

struct Band {
  int top, bottom;  // inclusive rows holding one line of text
};
// Rows of the design-size picture, in order and without overlap. The scaled tests multiply these
// same numbers, so a change here moves what they expect too.
const Band kTextBands[] = {{29, 48}, {63, 80}, {86, 103}, {107, 132}, {148, 167}, {186, 203}};
// The paper, all four limits inclusive. In a 500 x 238 picture this leaves 15 columns or rows of
// frame on each side, plus the light line at column 15 and row 15.
constexpr int kPanelLeft = 16, kPanelRight = 484, kPanelTop = 16, kPanelBottom = 222;

TEST(Artwork, HowtoPanelIsWhiteBetweenTheLinesOfText) {
  auto inBand = [](int y) {
    for (const Band& band : kTextBands)
      if (y >= band.top && y <= band.bottom) return true;
    return false;
  };
  for (const Howto& howto : kHowtos) {
    SCOPED_TRACE(howto.name);
    Bitmap b = HowtoPicture(howto.language);
    int wrong = 0;
    for (int y = kPanelTop; y <= kPanelBottom; ++y) {
      // Columns 16 to 23 and 471 to 484 must stay blank even in rows that hold text.
      for (int x = kPanelLeft; x <= kPanelRight; ++x) {
        // Outside the text bands, and in the margins left and right of every line, only paper.
        const bool margin = x < 24 || x > 470;
        // The order of the conditions matters: the counter goes up only for a pixel already found
        // to be ink where paper belongs.
        if ((margin || !inBand(y)) && Rgb(b.Pixel(x, y)) != kWhite && ++wrong <= 5)
          ADD_FAILURE() << "ink at " << x << "," << y;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Artwork, HowtoHasBlackTextInEveryBand) {
  for (const Howto& howto : kHowtos) {
    Bitmap b = HowtoPicture(howto.language);
    for (const Band& band : kTextBands) {
      SCOPED_TRACE(testing::Message() << howto.name << ", band from row " << band.top);
      // Counts dark pixels over the panel's full width. Requiring more than 150 shows that a line
      // is really there, which the test for white gaps cannot tell: an empty panel would pass that
      // one.
      int black = 0;
      for (int y = band.top; y <= band.bottom; ++y)
        for (int x = kPanelLeft; x <= kPanelRight; ++x) black += Luma(b.Pixel(x, y)) < 40;
      EXPECT_GT(black, 150);
      // Nothing of the line spills over the band's edges.
      for (int x = kPanelLeft; x <= kPanelRight; ++x) {
        // The rows just outside the band must be blank across the panel, so a band in the table
        // cannot be shorter than the text it stands for.
        EXPECT_EQ(Rgb(b.Pixel(x, band.top - 1)), kWhite) << x;
        EXPECT_EQ(Rgb(b.Pixel(x, band.bottom + 1)), kWhite) << x;
      }
    }
  }
}

TEST(Artwork, HowtoShowsTheClipButtonInlineInEveryLanguage) {
  // The capsule of the third line, in the same place in every picture: its blue body left and right of
  // the green label, exactly as in the Japanese picture the others follow.
  const Bitmap japanese = HowtoPicture(THowtoLanguage::Japanese);
  for (const Howto& howto : kHowtos) {
    SCOPED_TRACE(howto.name);
    Bitmap b = HowtoPicture(howto.language);
    // Whole pixels are compared, with no tolerance. The columns stop at 104, so the words further
    // right in the same rows are free to differ between languages.
    int different = 0;
    for (int y = 107; y <= 132; ++y)
      for (int x = 37; x <= 104; ++x) different += b.Pixel(x, y) != japanese.Pixel(x, y);
    EXPECT_EQ(different, 0);
  }
}

TEST(Artwork, HowtoFrameIsTheSameInEveryLanguage) {
  const Bitmap japanese = HowtoPicture(THowtoLanguage::Japanese);
  for (const Howto& howto : kHowtos) {
    SCOPED_TRACE(howto.name);
    Bitmap b = HowtoPicture(howto.language);
    // The area compared is exactly what lies outside the panel limits above: columns up to 15 and
    // from 485, rows up to 15 and from 223. It therefore includes the light line.
    int different = 0;
    for (int y = 0; y < 238; ++y)
      for (int x = 0; x < 500; ++x)
        if (x <= 15 || x >= 485 || y <= 15 || y >= 223) different += b.Pixel(x, y) != japanese.Pixel(x, y);
    EXPECT_EQ(different, 0);
  }
}

TEST(Artwork, HowtoFrameIsDarkBurlWithALightLineOnTopAndLeft) {
  Bitmap b = HowtoPicture(THowtoLanguage::Japanese);
  const int w = b.Width(), h = b.Height();
  double sum[3] = {0, 0, 0};
  int n = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Skips the panel together with its light line, since x and y start at 15 here and not at
      // 16. What remains is the bare frame, 500 * 238 - 470 * 208 = 21240 pixels, so the light
      // line does not shift the averages.
      if (x >= 15 && x < w - 15 && y >= 15 && y < h - 15) continue;
      const uint32_t p = b.Pixel(x, y);
      // An ASSERT ends the test at the first white pixel, where an EXPECT could report thousands.
      ASSERT_NE(Rgb(p), kWhite) << x << "," << y;
      sum[0] += PixelRed(p), sum[1] += PixelGreen(p), sum[2] += PixelBlue(p), ++n;
    }
  }
  // Reddish brown on average.
  EXPECT_NEAR(sum[0] / n, 108, 25);
  // With the tolerances the mean red lies in 83 to 133 and the mean green in 38 to 78, so red
  // leads green in any frame that passes.
  EXPECT_NEAR(sum[1] / n, 58, 20);
  EXPECT_NEAR(sum[2] / n, 38, 15);
  // The light grey line along the panel's top and left.
  for (int x = 15; x <= kPanelRight; ++x) {
    // Equal channels make it a grey; the upper limit keeps pure white from passing, so the line
    // must differ from the paper beside it.
    const uint32_t p = b.Pixel(x, 15);
    EXPECT_TRUE(PixelRed(p) == PixelGreen(p) && PixelGreen(p) == PixelBlue(p) && Luma(p) > 150 && Luma(p) < 255) << x;
  }
  // Starts at 15 again, so the corner pixel is checked as part of both lines.
  for (int y = 15; y <= kPanelBottom; ++y) {
    const uint32_t p = b.Pixel(15, y);
    EXPECT_TRUE(PixelRed(p) == PixelGreen(p) && PixelGreen(p) == PixelBlue(p) && Luma(p) > 150 && Luma(p) < 255) << y;
  }
}

TEST(Artwork, HowtoFrameShading) {
  Bitmap b = HowtoPicture(THowtoLanguage::Japanese);
  // The mean is taken over columns 40 to 459, away from the corners where the side frames would
  // mix in. Averaging 420 pixels also evens out the grain, leaving the shading across the frame.
  auto rowMean = [&](int y) {
    double s = 0;
    for (int x = 40; x < 460; ++x) s += Luma(b.Pixel(x, y));
    return s / 420;
  };
  // The same for a column, over the 160 rows from 40 to 199.
  auto colMean = [&](int x) {
    double s = 0;
    for (int y = 40; y < 200; ++y) s += Luma(b.Pixel(x, y));
    return s / 160;
  };
  struct Case {
    const char* what;
    double darker, lighter;
  };
  // Each row compares two lines of one side of the frame. The top covers rows 0 to 14, so row 14
  // touches the light line; the bottom covers rows 223 to 237, so row 237 is the picture's last.
  const Case cases[] = {
      {"top darkens toward the panel", rowMean(14), rowMean(3)},
      {"left darkens toward the panel", colMean(14), colMean(3)},
      {"bottom darkens toward the outer edge", rowMean(237), rowMean(225)},
      {"right darkens toward the outer edge", colMean(499), colMean(487)},
  };
  for (const Case& c : cases) {
    // Both limits are needed: the dark end has to be nearly black, and the other end clearly
    // lighter, so an evenly dark frame fails.
    EXPECT_LT(c.darker, 15) << c.what;
    EXPECT_GT(c.lighter, c.darker + 40) << c.what;
  }
}

TEST(Artwork, IconShowsABlueSelectionInAWindow) {
  Bitmap b = DecodeBmp(IconBmp().data, IconBmp().size);
  // Blue is the low byte of a 0x00RRGGBB pixel.
  constexpr uint32_t kBlue = 0x0000FF;
  // The outline is one pixel thick, from (10, 10) to (27, 22) inclusive; the loops further down
  // require pure white from (11, 11) to (26, 21), directly inside it.
  for (int x = 10; x <= 27; ++x) {
    EXPECT_EQ(Rgb(b.Pixel(x, 10)), kBlue) << x;
    EXPECT_EQ(Rgb(b.Pixel(x, 22)), kBlue) << x;
  }
  for (int y = 10; y <= 22; ++y) {
    EXPECT_EQ(Rgb(b.Pixel(10, y)), kBlue) << y;
    EXPECT_EQ(Rgb(b.Pixel(27, y)), kBlue) << y;
  }
  for (int y = 11; y <= 21; ++y)
    for (int x = 11; x <= 26; ++x) EXPECT_EQ(Rgb(b.Pixel(x, y)), kWhite) << x << "," << y;
  // Dark navy title bar above, black shadow along the bottom row and the right column.
  const uint32_t title = b.Pixel(5, 3);
  EXPECT_TRUE(PixelBlue(title) > PixelRed(title) + 40 && Luma(title) < 80);
  // Row 28 is the last of the icon's 29 rows and column 31 the last of its 32 columns.
  EXPECT_EQ(Rgb(b.Pixel(16, 28)), kBlack);
  EXPECT_EQ(Rgb(b.Pixel(31, 14)), kBlack);
}

// ---------------------------------------------------------------------------------------------
// The same pictures drawn anew at 1.5 and 2 times their size.

constexpr double kDrawnScales[] = {1.5, 2.0};

TEST(ArtworkAtAScale, EveryPictureIsStoredCompressedAndHasTheDesignsSizeTimesTheScale) {
  for (double scale : kDrawnScales) {
    // Asked for once per scale; the rows below pair its four files with the design's sizes, not
    // the scaled ones.
    const TButtonPictures buttons = ButtonPictures(scale);
    const struct {
      const char* name;
      EmbeddedFile file;
      int width, height;
    } rows[] = {{"clip_large", buttons.clipLarge, 200, 78},
                {"clip_small", buttons.clipSmall, 100, 40},
                {"clipped_large", buttons.clippedLarge, 200, 78},
                {"clipped_small", buttons.clippedSmall, 100, 40}};
    for (const auto& r : rows) {
      SCOPED_TRACE(testing::Message() << r.name << " at " << scale);
      EXPECT_TRUE(r.file.gzipped);
      // DecodePicture is given the whole EmbeddedFile, with its gzipped mark, where DecodeBmp
      // takes bare bytes that must already be a BMP.
      const Bitmap b = DecodePicture(r.file);
      // At 1.5 the large button is 300 x 117 and the small one 150 x 60; at 2 they are 400 x 156
      // and 200 x 80.
      EXPECT_EQ(b.Width(), std::lround(r.width * scale));
      EXPECT_EQ(b.Height(), std::lround(r.height * scale));
      // The tolerances at the edge stay in pixels of the picture and do not grow with the scale,
      // so a larger picture is held to a relatively sharper edge.
      ExpectWhiteExactlyOutsideTheCapsule(b);
    }
    for (const Howto& howto : kHowtos) {
      SCOPED_TRACE(testing::Message() << howto.name << " at " << scale);
      const Bitmap b = DecodePicture(HowtoBmp(howto.language, scale));
      EXPECT_EQ(b.Width(), std::lround(500 * scale));
      EXPECT_EQ(b.Height(), std::lround(238 * scale));
      EXPECT_EQ(Rgb(b.Pixel(0, b.Height() - 1)), kBlack);
    }
  }
  // Any other scale is the design's.
  EXPECT_EQ(ButtonPictures(1.25).clipLarge.data, ClipLargeBmp().data);
  // Comparing the data pointers shows that the very same embedded bytes are returned, not merely
  // an equal picture. A scale of 3 is not served by the picture for 2.
  EXPECT_EQ(HowtoBmp(THowtoLanguage::German, 3.0).data, HowtoBmp(THowtoLanguage::German).data);
}

TEST(ArtworkAtAScale, TheLabelsKeepTheirColours) {
  for (double scale : kDrawnScales) {
    SCOPED_TRACE(scale);
    const Bitmap clip = DecodePicture(ButtonPictures(scale).clipLarge);
    const Bitmap clipped = DecodePicture(ButtonPictures(scale).clippedLarge);
    // This lambda captures the scale, while the colour tests passed to it still capture nothing
    // and so fit its function pointer.
    auto count = [scale](const Bitmap& b, bool (*is)(uint32_t)) {
      int n = 0;
      for (int y = int(20 * scale); y < int(60 * scale); ++y)
        for (int x = int(20 * scale); x < int(180 * scale); ++x) n += is(b.Pixel(x, y));
      return n;
    };
    auto green = [](uint32_t p) { return PixelGreen(p) > 90 && PixelRed(p) < 40 && PixelBlue(p) < 40; };
    auto pale = [](uint32_t p) { return PixelRed(p) > 240 && PixelGreen(p) > 225 && PixelBlue(p) > 220; };
    // Areas grow with the square of the scale: more than 1125 green pixels are wanted at 1.5 and
    // more than 2000 at 2.
    EXPECT_GT(count(clip, green), 500 * scale * scale);
    EXPECT_GT(count(clipped, pale), 800 * scale * scale);
    EXPECT_EQ(count(clipped, green), 0);
  }
}

// The how-to's lines sit in the design's bands times the scale, with paper between them, the frame's
// width and light line scaled.
TEST(ArtworkAtAScale, HowtoKeepsItsLayoutTimesTheScale) {
  for (double scale : kDrawnScales) {
    for (const Howto& howto : kHowtos) {
      SCOPED_TRACE(testing::Message() << howto.name << " at " << scale);
      const Bitmap b = DecodePicture(HowtoBmp(howto.language, scale));
      auto inBand = [scale](int y) {
        // A band is widened to whole rows, so a row that it only partly covers belongs to it. At
        // 1.5 the band 29 to 48 spans 43.5 to 73.5 and takes in rows 43 to 73.
        for (const Band& band : kTextBands)
          if (y >= std::floor(band.top * scale) && y < std::ceil((band.bottom + 1) * scale)) return true;
        return false;
      };
      // At 1.5 the border rounds from 22.5 to 23 and the line from 1.5 to 2, so the panel covers
      // columns 25 to 726 of 750. At scale 1 the same formulas give the 16 and 484 of the design.
      const int border = int(std::lround(15 * scale)), line = int(std::lround(scale));
      const int panelLeft = border + line, panelRight = b.Width() - border - 1;
      // Border and line are as thick on top as on the left, so one value serves both.
      const int panelTop = panelLeft, panelBottom = b.Height() - border - 1;
      int stray = 0;
      for (int y = panelTop; y <= panelBottom; ++y)
        for (int x = panelLeft; x <= panelRight; ++x)
          if (!inBand(y) && Rgb(b.Pixel(x, y)) != kWhite && ++stray <= 5) ADD_FAILURE() << "ink at " << x << "," << y;
      EXPECT_EQ(stray, 0);
      for (const Band& band : kTextBands) {
        int black = 0;
        // Rounds both ends down, so at 1.5 the first band is counted over rows 43 to 72, one row
        // less than inBand allows.
        for (int y = int(band.top * scale); y <= int((band.bottom + 1) * scale) - 1; ++y)
          for (int x = panelLeft; x <= panelRight; ++x) black += Luma(b.Pixel(x, y)) < 40;
        EXPECT_GT(black, 150 * scale * scale) << "band from row " << band.top;
      }
      // The frame: dark at the panel's edge along the top, the light line just inside it.
      EXPECT_LT(Luma(b.Pixel(b.Width() / 2, border - 1)), 30);
      // Row border is the first row of the light line and the row above it the last of the frame;
      // both are read at mid-width.
      const uint32_t light = b.Pixel(b.Width() / 2, border);
      EXPECT_TRUE(PixelRed(light) == PixelGreen(light) && Luma(light) > 150 && Luma(light) < 255);
    }
  }
}

// Drawn at 2, not the design's pixels doubled: a doubled picture is uniform in every aligned 2 x 2 block,
// the text drawn at its size is not along its edges.
TEST(ArtworkAtAScale, TheDoubleSizeHowtoIsDrawnAtItsSizeNotStretched) {
  for (const Howto& howto : kHowtos) {
    SCOPED_TRACE(howto.name);
    const Bitmap b = DecodePicture(HowtoBmp(howto.language, 2.0));
    // Looks at the second and third bands and the gap between them, 41 by 440 blocks or 18040 in
    // all. The loops start on even coordinates, so each block matches one design pixel, and a
    // stretched picture would count 0.
    int mixedBlocks = 0;
    for (int y = 2 * 63; y < 2 * 104; y += 2)
      for (int x = 2 * 30; x < 2 * 470; x += 2) {
        const uint32_t p = Rgb(b.Pixel(x, y));
        // A block counts once, however many of its other three pixels differ from the top left
        // one.
        mixedBlocks += Rgb(b.Pixel(x + 1, y)) != p || Rgb(b.Pixel(x, y + 1)) != p || Rgb(b.Pixel(x + 1, y + 1)) != p;
      }
    EXPECT_GT(mixedBlocks, 1000);
  }
}

// ---------------------------------------------------------------------------------------------
// DecodeBmp on hand-made files.

// A w x h BMP whose pixel (x, y) has red 10*x+1, green 10*y+2, blue 200 (rows as the file stores them).
std::vector<unsigned char> MakeBmp(int w, int h, int bits, bool topDown, uint32_t headerSize = 40) {
  // Bytes per row, rounded up to a multiple of four. Three 24-bit pixels take 9 bytes and are
  // stored in 12; three 32-bit pixels fill their 12 exactly.
  const int stride = (w * bits / 8 + 3) & ~3;
  const uint32_t offset = 14 + headerSize;
  std::vector<unsigned char> v(offset + size_t(stride) * h, 0);
  // Writes the low n bytes of x, lowest first. Fields that are never put, such as the compression
  // at byte 30, stay 0 from the vector's initial fill.
  auto put = [&](size_t at, uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v[at + i] = uint8_t(x >> (8 * i));
  };
  v[0] = 'B', v[1] = 'M';
  put(2, uint32_t(v.size()), 4);
  put(10, offset, 4);
  put(14, headerSize, 4);
  put(18, uint32_t(w), 4);
  // A negative height marks rows stored from the top down; the conversion to unsigned keeps its
  // two's complement bits.
  put(22, uint32_t(topDown ? -h : h), 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  for (int y = 0; y < h; ++y) {
    // In a bottom-up file picture row 0 is stored last: with h = 2 it goes to stored row 1.
    const size_t row = offset + size_t(stride) * (topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &v[row + size_t(x) * (bits / 8)];
      // BMP stores a pixel as blue, green, red. Each position gets its own red and green, so
      // swapped channels, mirrored rows or a wrong stride show up as wrong values.
      p[0] = 200, p[1] = uint8_t(10 * y + 2), p[2] = uint8_t(10 * x + 1);
      if (bits == 32) p[3] = 0x7F;  // whatever the file says, the fourth byte decodes as 0
    }
  }
  return v;
}

TEST(DecodeBmp, ReadsEveryLayout) {
  struct Case {
    const char* what;
    int bits;
    bool topDown;
    uint32_t headerSize;
  };
  const Case cases[] = {
      {"24-bit bottom-up", 24, false, 40},
      {"24-bit top-down", 24, true, 40},
      {"32-bit bottom-up", 32, false, 40},
      {"24-bit with a V5 header", 24, false, 124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Width 3 makes 24-bit rows need padding.
    std::vector<unsigned char> file = MakeBmp(3, 2, c.bits, c.topDown, c.headerSize);
    // Width and height are asserted before any pixel is read, so a wrong size cannot lead to reads
    // outside the picture.
    Bitmap b = DecodeBmp(file.data(), file.size());
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(b.Pixel(x, y), RGBPixel(uint8_t(10 * x + 1), uint8_t(10 * y + 2), 200));
  }
}

TEST(DecodeBmp, AcceptsALastRowWithoutItsPadding) {
  std::vector<unsigned char> file = MakeBmp(3, 2, 24, false);
  // Removes exactly the three padding bytes, leaving the last stored row its 9 bytes of pixels.
  // That row is picture row 0, so Pixel(2, 0) reads the final three bytes of the file.
  file.resize(file.size() - 3);
  EXPECT_EQ(DecodeBmp(file.data(), file.size()).Pixel(2, 0), RGBPixel(21, 2, 200));
}

TEST(DecodeBmp, RejectsMalformedFiles) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<unsigned char>&);
  };
  // Each entry spoils one thing in a 78-byte file whose pixels start at byte 54. "Pixels cut off"
  // takes the three padding bytes and one byte of a pixel, just one more than the test above
  // accepts. Setting byte 11 to 0x10 moves the pixel offset to 4150, and 0xFF in byte 21, the top
  // byte of the width, makes it negative.
  const Case cases[] = {
      {"empty", [](std::vector<unsigned char>& v) { v.clear(); }},
      {"truncated header", [](std::vector<unsigned char>& v) { v.resize(30); }},
      {"bad magic", [](std::vector<unsigned char>& v) { v[1] = 'A'; }},
      {"8-bit depth", [](std::vector<unsigned char>& v) { v[28] = 8; }},
      {"16-bit depth", [](std::vector<unsigned char>& v) { v[28] = 16; }},
      {"RLE compressed", [](std::vector<unsigned char>& v) { v[30] = 1; }},
      {"JPEG compressed", [](std::vector<unsigned char>& v) { v[30] = 4; }},
      {"pixels cut off", [](std::vector<unsigned char>& v) { v.resize(v.size() - 4); }},
      {"pixel offset past the end", [](std::vector<unsigned char>& v) { v[11] = 0x10; }},
      {"pixel offset inside the header", [](std::vector<unsigned char>& v) { v[10] = 20; }},
      {"core header", [](std::vector<unsigned char>& v) { v[14] = 12; }},
      {"zero width", [](std::vector<unsigned char>& v) { v[18] = 0; }},
      {"zero height", [](std::vector<unsigned char>& v) { v[22] = 0; }},
      {"negative width", [](std::vector<unsigned char>& v) { v[21] = 0xFF; }},
      {"huge height", [](std::vector<unsigned char>& v) { v[25] = 0x7F; }},
      {"two planes", [](std::vector<unsigned char>& v) { v[26] = 2; }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one kind of damage does not hide another.
    std::vector<unsigned char> file = MakeBmp(3, 2, 24, false);
    c.spoil(file);
    EXPECT_THROW(DecodeBmp(file.data(), file.size()), std::runtime_error) << c.what;
  }
}

TEST(DecodeBmp, Reads32BitBitfieldsOnlyWithThePlainMasks) {
  auto withMasks = [](uint32_t r, uint32_t g, uint32_t b) {
    // The header of 52 bytes puts the masks at bytes 54 to 65, and the pixels begin right after
    // them at 66.
    std::vector<unsigned char> v = MakeBmp(3, 2, 32, false, 52);  // V2 header: masks inside it
    v[30] = 3;                                                     // BI_BITFIELDS
    const uint32_t masks[3] = {r, g, b};
    for (int m = 0; m < 3; ++m)
      for (int i = 0; i < 4; ++i) v[54 + 4 * m + i] = uint8_t(masks[m] >> (8 * i));
    return v;
  };
  std::vector<unsigned char> plain = withMasks(0xFF0000, 0xFF00, 0xFF);
  EXPECT_EQ(DecodeBmp(plain.data(), plain.size()).Pixel(1, 1), RGBPixel(11, 12, 200));
  // Red and blue exchanged must be refused; decoding them as if they were the plain masks would
  // silently swap the colours.
  std::vector<unsigned char> swapped = withMasks(0xFF, 0xFF00, 0xFF0000);
  EXPECT_THROW(DecodeBmp(swapped.data(), swapped.size()), std::runtime_error);
}

}  // namespace
