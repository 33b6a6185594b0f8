// The clip's JPEG profile: the exact segment layout, the pixels that come back out of a decoder, and the
// edges (empty clips, a library error).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>

#include "save/errors.h"
#include "save/jpeg.h"
#include "tests/unit/core/picture_support.h"

using save_support::ChannelDistance;
using save_support::DecodeJpeg;

namespace {

struct Segment {
  uint8_t marker;
  std::vector<uint8_t> payload;  // after the two length bytes
};

// Splits a file into its marker segments up to the start of scan, checks that the entropy-coded data
// holds no marker but restarts-free stuffing, and that EOI ends the file. Fails the test otherwise.
std::vector<Segment> Segments(const std::vector<uint8_t>& f) {
  std::vector<Segment> out;
  EXPECT_GE(f.size(), 4u);
  if (f.size() < 4) return out;
  EXPECT_EQ(f[0], 0xFF);
  EXPECT_EQ(f[1], 0xD8);
  size_t i = 2;
  while (i + 4 <= f.size()) {
    EXPECT_EQ(f[i], 0xFF) << "at " << i;
    const uint8_t marker = f[i + 1];
    const size_t length = size_t(f[i + 2]) << 8 | f[i + 3];
    if (i + 2 + length > f.size()) {
      ADD_FAILURE() << "segment runs past the end";
      return out;
    }
    out.push_back({marker, std::vector<uint8_t>(f.begin() + long(i + 4), f.begin() + long(i + 2 + length))});
    i += 2 + length;
    if (marker == 0xDA) break;
  }
  for (; i + 1 < f.size(); ++i) {
    if (f[i] != 0xFF) continue;
    if (f[i + 1] == 0x00) {
      ++i;
      continue;
    }
    EXPECT_EQ(f[i + 1], 0xD9) << "marker inside the scan at " << i;
    EXPECT_EQ(i + 2, f.size()) << "bytes after EOI";
    return out;
  }
  ADD_FAILURE() << "no EOI";
  return out;
}

// The example tables of the JPEG standard (Annex K), in natural order.
const int kLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55,  64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Position in natural order of the k-th coefficient in zigzag order.
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                         41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                         30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::vector<uint8_t> Quality90(int tableIndex, const int* table) {
  std::vector<uint8_t> t{uint8_t(tableIndex)};
  for (int k = 0; k < 64; ++k) {
    int v = (table[kZigzag[k]] * 20 + 50) / 100;
    t.push_back(uint8_t(v < 1 ? 1 : v > 255 ? 255 : v));
  }
  return t;
}

std::vector<uint8_t> Encode(const Bitmap& b, TJpegInput input = TJpegInput::Bgrx) {
  return EncodeJpeg(b.Data(), b.Width(), b.Height(), b.Width(), input);
}

TEST(JpegProfile, FileLayoutIsExactlyTheBaselineJfifProfile) {
  struct Row {
    int width, height;
  };
  const Row rows[] = {{1, 1}, {1, 7}, {9, 1}, {17, 9}, {16, 16}, {333, 101}, {300, 2000}};
  const std::vector<uint8_t> app0 = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  const std::vector<uint8_t> sos = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    const std::vector<uint8_t> file = Encode(save_support::PhotoLike(row.width, row.height));
    const std::vector<Segment> s = Segments(file);
    ASSERT_EQ(s.size(), 9u);
    const uint8_t markers[] = {0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(s[i].marker, markers[i]) << "segment " << i;
    EXPECT_EQ(s[0].payload, app0);
    EXPECT_EQ(s[1].payload, Quality90(0, kLuminance));
    EXPECT_EQ(s[2].payload, Quality90(1, kChrominance));
    const std::vector<uint8_t> sof = {8,    uint8_t(row.height >> 8), uint8_t(row.height), uint8_t(row.width >> 8),
                                      uint8_t(row.width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    EXPECT_EQ(s[3].payload, sof);
    // The standard Huffman tables: DC ones hold 12 symbols (length 31), AC ones 162 (length 181).
    const uint8_t tableIds[] = {0x00, 0x10, 0x01, 0x11};
    const size_t lengths[] = {31, 181, 31, 181};
    for (size_t t = 0; t < 4; ++t) {
      EXPECT_EQ(s[4 + t].payload.size() + 2, lengths[t]) << "DHT " << t;
      EXPECT_EQ(s[4 + t].payload.at(0), tableIds[t]) << "DHT " << t;
    }
    EXPECT_EQ(s[8].payload, sos);
  }
}

TEST(JpegProfile, DecodedPixelsKeepColoursRowsAndColumns) {
  struct Row {
    const char* what;
    int width, height;
    std::function<uint32_t(int x, int y)> paint;
  };
  const uint32_t red = RGBPixel(255, 0, 0), blue = RGBPixel(0, 0, 255), green = RGBPixel(0, 255, 0);
  const uint32_t white = RGBPixel(255, 255, 255), black = RGBPixel(0, 0, 0);
  const Row rows[] = {
      {"pure red", 32, 24, [=](int, int) { return red; }},
      {"white over black", 16, 32, [=](int, int y) { return y < 16 ? white : black; }},
      {"blue left of green", 32, 16, [=](int x, int) { return x < 16 ? blue : green; }},
      {"one pixel high", 40, 1, [=](int x, int) { return x < 24 ? red : blue; }},
      {"one pixel wide", 1, 40, [=](int, int y) { return y < 24 ? white : black; }},
      {"odd sizes", 17, 9, [=](int x, int y) { return (x / 8 + y / 8) % 2 ? blue : white; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bitmap picture(row.width, row.height);
    for (int y = 0; y < row.height; ++y)
      for (int x = 0; x < row.width; ++x) picture.SetPixel(x, y, row.paint(x, y));
    const Bitmap decoded = DecodeJpeg(Encode(picture));
    ASSERT_EQ(decoded.Width(), row.width);
    ASSERT_EQ(decoded.Height(), row.height);
    // Away from the colour edges, where subsampling blurs, every pixel is its colour.
    for (int y = 0; y < row.height; ++y)
      for (int x = 0; x < row.width; ++x) {
        bool nearEdge = false;
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx) {
            int nx = std::clamp(x + dx, 0, row.width - 1), ny = std::clamp(y + dy, 0, row.height - 1);
            nearEdge |= row.paint(nx, ny) != row.paint(x, y);
          }
        if (!nearEdge) {
          ASSERT_LE(ChannelDistance(decoded.Pixel(x, y), row.paint(x, y)), 8) << x << "," << y;
        }
      }
  }
}

TEST(JpegProfile, AFullScreenClipComesBackAtItsSize) {
  // Smooth, so that any pixel far from its place or its colour shows in the mean.
  Bitmap screen = Bitmap::Uninitialized(1920, 1080);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) screen.SetPixel(x, y, RGBPixel(uint8_t(x * 255 / 1919), uint8_t(y * 255 / 1079), 200));
  const Bitmap decoded = DecodeJpeg(Encode(screen));
  ASSERT_EQ(decoded.Width(), 1920);
  ASSERT_EQ(decoded.Height(), 1080);
  EXPECT_LT(save_support::MeanError(decoded, screen, screen.Bounds()), 1.0);
}

// Handing libjpeg the 32-bit rows as they lie gives the very picture and layout of packed RGB rows.
TEST(JpegProfile, BgrxRowsEncodeLikePackedRgbRows) {
  const Bitmap picture = save_support::PhotoLike(257, 131, 7);
  const std::vector<uint8_t> bgrx = Encode(picture, TJpegInput::Bgrx);
  const std::vector<uint8_t> rgb = Encode(picture, TJpegInput::PackedRgb);
  const std::vector<Segment> a = Segments(bgrx), b = Segments(rgb);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].marker, b[i].marker);
    EXPECT_EQ(a[i].payload, b[i].payload);
  }
  const Bitmap da = DecodeJpeg(bgrx), db = DecodeJpeg(rgb);
  ASSERT_EQ(da.Width(), db.Width());
  ASSERT_EQ(da.Height(), db.Height());
  EXPECT_EQ(0, std::memcmp(da.Data(), db.Data(), size_t(da.Width()) * size_t(da.Height()) * 4));
}

// Rows taken from inside a wider picture: the stride is the picture's width, not the clip's.
TEST(JpegProfile, ARectangleInsideALargerPictureEncodesLikeItsCopy) {
  const Bitmap big = save_support::PhotoLike(300, 200, 3);
  const TRect r{37, 41, 37 + 101, 41 + 59};
  Bitmap copy = Bitmap::Uninitialized(101, 59);
  for (int y = 0; y < 59; ++y)
    for (int x = 0; x < 101; ++x) copy.SetPixel(x, y, big.Pixel(r.Left + x, r.Top + y));
  const Bitmap fromBig = DecodeJpeg(EncodeJpeg(big.Row(r.Top) + r.Left, 101, 59, big.Width()));
  const Bitmap fromCopy = DecodeJpeg(Encode(copy));
  ASSERT_EQ(fromBig.Width(), 101);
  ASSERT_EQ(fromBig.Height(), 59);
  EXPECT_EQ(0, std::memcmp(fromBig.Data(), fromCopy.Data(), 101 * 59 * 4));
}

TEST(JpegProfile, AnEmptyClipEncodesToNoBytes) {
  const Bitmap picture(4, 4);
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    EXPECT_TRUE(EncodeJpeg(picture.Data(), w, h, 4).empty());
  }
}

// A fatal library error becomes EJPEG with the library's code, and the encoder works again afterwards;
// on one row, and on enough rows to be shared among threads.
TEST(JpegProfile, ALibraryErrorRaisesEjpegWithItsCode) {
  for (int height : {1, 80}) {
    SCOPED_TRACE(height);
    const Bitmap tooWide(70000, height);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        Encode(tooWide);
        ADD_FAILURE() << "no error";
      } catch (const EJPEG& e) {
        EXPECT_EQ(e.MessageCode, JERR_IMAGE_TOO_BIG);
        EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(int(JERR_IMAGE_TOO_BIG)));
      }
    }
    EXPECT_EQ(DecodeJpeg(Encode(Bitmap(8, 8))).Width(), 8);
  }
}

}  // namespace

namespace {

// The profile spelled out against libjpeg itself: RGB rows, the library's defaults, the given DCT,
// quality 90 with baseline tables.
std::vector<uint8_t> EncodeDirectly(const Bitmap& picture, J_DCT_METHOD dct) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(picture.Width());
  cinfo.image_height = JDIMENSION(picture.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.dct_method = dct;
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(size_t(picture.Width()) * 3);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const uint32_t p = picture.Pixel(x, y);
      row[size_t(x) * 3] = PixelRed(p);
      row[size_t(x) * 3 + 1] = PixelGreen(p);
      row[size_t(x) * 3 + 2] = PixelBlue(p);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

}  // namespace

// Byte for byte the float DCT at quality 90 with baseline tables: any other DCT or setting gives other
// bytes on this picture, which the decoded-pixel checks alone would let pass.
TEST(EncodeJpeg, GivesExactlyTheBytesOfTheFloatDctProfile) {
  const Bitmap picture = save_support::PhotoLike(123, 77);
  const std::vector<uint8_t> profile = EncodeDirectly(picture, JDCT_FLOAT);
  ASSERT_NE(profile, EncodeDirectly(picture, JDCT_ISLOW)) << "the picture must tell the DCTs apart";
  for (TJpegInput input : {TJpegInput::Bgrx, TJpegInput::PackedRgb}) {
    SCOPED_TRACE(input == TJpegInput::Bgrx ? "BGRX rows" : "packed RGB rows");
    EXPECT_EQ(EncodeJpeg(picture.Data(), picture.Width(), picture.Height(), picture.Width(), input), profile);
  }
}

// The rows of a picture are encoded on several threads when there are enough of them (each thread's
// rows computed by a compressor of its own, one compressor coding them all): the bytes stay those of one
// compressor of the profile whether the size is a whole number of 16-pixel blocks or not, at the right
// edge, at the bottom (the last rows are padded), or both, and when there are more rows than wait at once.
TEST(EncodeJpeg, GivesTheProfilesBytesAtSizesOnAndOffTheBlockGrid) {
  struct Row {
    int width, height;
  };
  const Row rows[] = {{16, 64}, {17, 64}, {16, 65}, {31, 79}, {64, 48},  {1, 200},
                      {200, 1}, {333, 101}, {640, 480}, {1001, 333}, {1920, 1080}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    const Bitmap picture = save_support::PhotoLike(row.width, row.height, row.width + row.height);
    EXPECT_EQ(Encode(picture), EncodeDirectly(picture, JDCT_FLOAT));
  }
}
