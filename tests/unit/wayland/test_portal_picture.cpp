// The desktop portal's answer made into the output's picture: which URIs name a local file, every PNG
// layout decoded to the core's pixels, damaged or oversized files refused cleanly, the output's part of
// a picture of the whole desktop, KWin's raw pixels, and the whole request on a private session bus against
// a portal that answers as told: its file removed once read, a request given up closed.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wayland/portal_grab.h"
#include "platform/wayland/portal_picture.h"

namespace {

// ---- URIs ----

TEST(PortalUri, OnlyALocalFileIsAccepted) {
  // Escapes are decoded once: "shot%25%C3%A9.png" gives "shot%" followed by the bytes C3 A9, and
  // the new "%" does not start another escape. An escaped slash or zero byte is refused, since
  // decoding it would add a path separator or end a C string early. A query or fragment is refused
  // too, not cut off.
  const struct {
    const char* uri;
    const char* path;  // null: refused
  } rows[] = {
      {"file:///tmp/out.png", "/tmp/out.png"},
      {"file:///home/a%20b/shot%25%C3%A9.png", "/home/a b/shot%\xC3\xA9.png"},
      {"file://localhost/tmp/x.png", "/tmp/x.png"},
      {"FILE://LocalHost/tmp/x.png", "/tmp/x.png"},
      {"file:///", "/"},
      {"file://otherhost/tmp/x.png", nullptr},
      {"file://tmp/x.png", nullptr},  // "tmp" is a host there
      {"file:/tmp/x.png", nullptr},
      {"file://", nullptr},
      {"/tmp/x.png", nullptr},
      {"http://localhost/tmp/x.png", nullptr},
      {"document:///tmp/x.png", nullptr},
      {"", nullptr},
      {"file:///tmp/x.png?size=1", nullptr},
      {"file:///tmp/x.png#top", nullptr},
      {"file:///tmp/x%00.png", nullptr},
      {"file:///tmp/..%2Fetc/passwd", nullptr},
      {"file:///tmp/x%2", nullptr},
      {"file:///tmp/x%zz.png", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uri);
    const std::optional<std::string> path = FileUriPath(row.uri);
    if (row.path) {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(*path, row.path);
    } else {
      // The message is built only when the expectation fails, and then the optional does hold a
      // value, so reading it here is sound.
      EXPECT_FALSE(path.has_value()) << *path;
    }
  }
}

// ---- PNG ----

struct Layout {
  // For the parameterized layouts this becomes part of the test's name, where gtest takes only
  // letters, digits and underscores. Layouts passed straight to Png may leave it empty.
  const char* name;
  int colorType;
  // Bits per sample, not per pixel: an RGB layout of depth 16 takes 48 bits for a pixel.
  int depth;
  bool interlaced;
};
// gtest finds this through the argument's type and prints the name in place of a dump of the
// struct's bytes.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// The odd width also makes packed rows end inside a byte: nine samples of 1 bit fill two bytes and
// nine of 2 bits fill three, with the rest left over.
constexpr int kW = 9, kH = 7;  // every Adam7 pass has pixels

// The entries must stay distinct, because RawRows turns a colour back into its index by searching
// here. A 2-bit picture can reach only the first four.
const uint32_t kPalette[] = {0x102030, 0xF0E0D0, 0x00FF00, 0x7F0080, 0xFFFFFF, 0x000000};

// A picture each layout can store exactly: grey levels the depth has, palette colours, or any colour;
// neighbouring pixels differ, so a shifted row or column shows.
uint32_t Colour(const Layout& l, int x, int y) {
  // The index stays below the number of entries WritePng stores. At depth 2 that is min(4, 6) = 4,
  // so the pixel at 1,1 takes entry 3, 0x7F0080; at depth 8 the six entries are the limit.
  if (l.colorType == PNG_COLOR_TYPE_PALETTE) return kPalette[(x + 2 * y) % std::min(1 << l.depth, 6)];
  if (!(l.colorType & PNG_COLOR_MASK_COLOR)) {
    // Depth 16 also counts 256 levels, as RawRows widens an 8-bit value. At depth 4 the pixel at
    // 1,1 has level 8 of 16, and 8 * 255 / 15 = 136, grey 0x888888. The division is exact for the
    // depths used, so RawRows can undo it.
    const int levels = l.depth < 8 ? 1 << l.depth : 256;
    const uint32_t v = uint32_t((x * 3 + y * 5) % levels * 255 / (levels - 1));
    return v * 0x010101;
  }
  // Red and green fit their bytes without a mask: at most 8 * 17 + 3 = 139 and 6 * 29 + 5 = 179.
  // Blue can reach 347, so it is masked to keep it out of green.
  return uint32_t(x * 17 + 3) << 16 | uint32_t(y * 29 + 5) << 8 | uint32_t((x * y * 7 + 11) & 0xFF);
}
// The pixel at 0,0 is fully transparent while its colour is not black, so a decoder that blends or
// multiplies by alpha gives a wrong pixel there. Larger sums wrap: 5 * 50 + 6 becomes 0.
uint8_t Alpha(int x, int y) { return uint8_t(x * 50 + y); }  // must not change the colour

// libpng hands over the file piece by piece; the pieces are joined in the vector that WritePng
// registered as the io pointer.
void AppendBytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// A vector has nothing to flush, but the callback has to exist: given a null one, libpng may use
// its stdio flush and take the vector for a FILE.
void FlushNothing(png_structp) {}

// The rows as libpng takes them for the layout: samples big-endian, small ones packed from the left.
std::vector<std::vector<uint8_t>> RawRows(const Layout& l) {
  std::vector<std::vector<uint8_t>> rows(kH);
  for (int y = 0; y < kH; ++y) {
    std::vector<uint8_t>& row = rows[size_t(y)];
    // Counts the bits packed into this row. It starts again at zero for the next one, because PNG
    // rows begin on a byte boundary.
    int bits = 0;
    auto sample = [&](unsigned v) {
      if (l.depth == 16) {
        // Repeats the byte in both halves: 0x12 becomes 0x1212 and 0xFF becomes 0xFFFF. A decoder
        // gets the same 8-bit value back whether it drops the low byte or scales the range.
        const unsigned wide = v * 257;
        row.push_back(uint8_t(wide >> 8));
        row.push_back(uint8_t(wide));
      } else if (l.depth == 8) {
        row.push_back(uint8_t(v));
      } else {
        // A fresh zero byte is needed whenever the previous one is full, since samples are merged
        // in by OR. At depth 2 the third sample finds 4 bits used and shifts by 8 - 2 - 4 = 2.
        // Unused bits at the row's end stay zero.
        if (bits % 8 == 0) row.push_back(0);
        row.back() |= uint8_t(v << (8 - l.depth - bits % 8));
        bits += l.depth;
      }
    };
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = Colour(l, x, y);
      if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
        // The search cannot miss, because Colour took this value from the same table.
        sample(unsigned(std::find(std::begin(kPalette), std::end(kPalette), c) - std::begin(kPalette)));
      } else if (l.colorType & PNG_COLOR_MASK_COLOR) {
        sample(c >> 16 & 0xFF);
        sample(c >> 8 & 0xFF);
        sample(c & 0xFF);
      } else {
        const unsigned levels = l.depth < 8 ? 1u << l.depth : 256u;
        // Undoes the scaling in Colour: at depth 4, grey 136 gives 136 * 15 / 255 = 8 again. With
        // 256 levels the value passes through unchanged.
        sample((c & 0xFF) * (levels - 1) / 255);
      }
      // PNG stores alpha after the colour or grey samples of its pixel, so it has to come last
      // here.
      if (l.colorType & PNG_COLOR_MASK_ALPHA) sample(Alpha(x, y));
    }
  }
  return rows;
}

// libpng reports a failure by a long jump back here: nothing in this frame needs destroying.
bool WritePng(const Layout& l, std::vector<std::vector<uint8_t>>& rows, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Both vectors belong to the caller and outlive the jump. Bytes written before a failure stay in
  // the output, so the caller must look at the result and not at whether the vector is empty.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendBytes, FlushNothing);
  png_set_IHDR(png, info, kW, kH, l.depth, l.colorType, l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[6];
  for (int i = 0; i < 6; ++i)
    palette[i] = {png_byte(kPalette[i] >> 16), png_byte(kPalette[i] >> 8), png_byte(kPalette[i])};
  // PNG allows no more entries than the depth can index, so a 2-bit picture gets four of the six.
  // The count must match the one in Colour, or pixels would point past the stored palette.
  if (l.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, std::min(1 << l.depth, 6));
  png_write_info(png, info);
  png_bytep pointers[kH];
  for (int y = 0; y < kH; ++y) pointers[y] = rows[size_t(y)].data();
  // libpng takes full-size rows here and makes the seven Adam7 passes itself, so RawRows needs no
  // separate form for interlaced layouts.
  png_write_image(png, pointers);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::vector<uint8_t> Png(const Layout& l) {
  std::vector<std::vector<uint8_t>> rows = RawRows(l);
  std::vector<uint8_t> out;
  // A fatal gtest assertion cannot be used in a function that returns a value. The failure is
  // recorded and whatever was written is still returned.
  if (!WritePng(l, rows, out)) ADD_FAILURE() << "cannot write the test picture";
  return out;
}

class PortalPng : public testing::TestWithParam<Layout> {};

// The sizes are asserted first, so that a refused picture stops the test with the decoder's reason
// before its pixels are read. Pixels are compared as whole words against colours whose top byte is
// zero.
TEST_P(PortalPng, DecodesToTheCoresPixels) {
  const Layout& l = GetParam();
  const std::vector<uint8_t> png = Png(l);
  std::string error;
  const Bitmap b = DecodePng(png.data(), png.size(), error);
  ASSERT_EQ(b.Width(), kW) << error;
  ASSERT_EQ(b.Height(), kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) EXPECT_EQ(b.Pixel(x, y), Colour(l, x, y)) << "at " << x << "," << y;
}

// The layouts differ in what a decoder must do: reduce 16 bits to 8, widen small grey samples,
// look up a palette, drop alpha and join interlaced passes. The 16-bit interlaced RGBA layout
// needs three of these at once.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PortalPng,
    testing::Values(Layout{"rgb8", PNG_COLOR_TYPE_RGB, 8, false},
                    Layout{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
                    Layout{"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
                    Layout{"rgba16_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
                    Layout{"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, true},
                    Layout{"grey1", PNG_COLOR_TYPE_GRAY, 1, false},
                    Layout{"grey4", PNG_COLOR_TYPE_GRAY, 4, false},
                    Layout{"grey8", PNG_COLOR_TYPE_GRAY, 8, false},
                    Layout{"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
                    Layout{"palette2", PNG_COLOR_TYPE_PALETTE, 2, false},
                    Layout{"palette8_interlaced", PNG_COLOR_TYPE_PALETTE, 8, true}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// The header's size, with its checksum made right again: the file is well-formed up to the pixels.
std::vector<uint8_t> WithSize(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  // The width starts at byte 16, after the 8-byte signature and the IHDR chunk's length and type
  // of 4 bytes each; the height follows at 20. Both are big-endian: 70000 is stored as 00 01 11
  // 70.
  for (int i = 0; i < 4; ++i) {
    png[16 + size_t(i)] = uint8_t(width >> (24 - 8 * i));
    png[20 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
  }
  const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));  // "IHDR" and its 13 bytes
  // The checksum follows the 13 header bytes, at 16 + 13 = 29. Were it left stale, the decoder
  // could refuse the file for that alone and the size would go untested.
  for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

TEST(PortalPng, ADamagedOrOversizedFileIsRefusedWithAReason) {
  const std::vector<uint8_t> good = Png({"", PNG_COLOR_TYPE_RGB, 8, false});
  // Cutting 20 bytes off the end takes the 12-byte IEND chunk, the last IDAT's 4-byte checksum and
  // 4 bytes of its data. Cutting to 20 leaves the header's width but not its height.
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
  std::vector<uint8_t> badChecksum = good;
  badChecksum[17] ^= 1;  // the width, checksum left as it was
  std::vector<uint8_t> badPixels = good;
  // The last 16 bytes are that IDAT's checksum and the IEND chunk. The range stops before them, so
  // 14 bytes of compressed data change while the checksum stays as written.
  for (size_t i = good.size() - 30; i < good.size() - 16; ++i) badPixels[i] ^= 0x5A;  // the last IDAT
  // The 40000 by 40000 row keeps both sides under 65536 and still comes to 1.6 billion pixels, so
  // it needs a limit on the product and not just on the sides.
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    const char* says;
  } rows[] = {
      {"nothing", {}, "not a PNG file"},
      {"a JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, "not a PNG file"},
      {"the signature alone", cut(8), "the PNG is damaged"},
      {"cut in the header", cut(20), "the PNG is damaged"},
      {"cut in the pixels", cut(good.size() - 20), "the PNG is damaged"},
      {"a header with a wrong checksum", badChecksum, "the PNG is damaged"},
      {"pixels with a wrong checksum", badPixels, "the PNG is damaged"},
      {"wider than 65536", WithSize(good, 70000, 2), "the PNG is damaged"},
      {"more pixels than any desktop", WithSize(good, 40000, 40000), "the PNG is damaged"},
      {"no pixels", WithSize(good, 0, 7), "the PNG is damaged"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string error;
    // In the "nothing" row the vector is empty, so its data pointer may be null along with a size
    // of 0.
    const Bitmap b = DecodePng(row.data.data(), row.data.size(), error);
    EXPECT_TRUE(b.Empty());
    // Searching backwards from position 0 can match only at the start, so this asks for a prefix.
    // The decoder may add details after it.
    EXPECT_EQ(error.rfind(row.says, 0), 0u) << error;
  }
}

// ---- the output's part ----

TEST(PortalPicture, TheOutputsPartOfTheDesktop) {
  const struct {
    const char* what;
    // In the picture's own pixels, as is the expected area. The desktop and the output's first
    // rectangle are in logical units, and the output's second member is its size in device pixels.
    TPoint picture;
    TOutputPlace output;
    TRect desktop;
    // The area is the logical rectangle, moved to the desktop's corner and scaled by picture over
    // desktop. For a scale 2 output shot at 2, 3840 / 1920 = 2 turns 1280..1920 into 2560..3840.
    // Shot at 1, the part would be 640x360 and not the output's 1280x720, so there is no area.
    std::optional<TRect> area;
  } rows[] = {
      {"one output", {1280, 720}, {{0, 0, 1280, 720}, {1280, 720}}, {0, 0, 1280, 720}, TRect{0, 0, 1280, 720}},
      {"one output at scale 2", {1280, 720}, {{0, 0, 640, 360}, {1280, 720}}, {0, 0, 640, 360},
       TRect{0, 0, 1280, 720}},
      {"only this output shot, though there are two", {1280, 720}, {{1280, 0, 2560, 720}, {1280, 720}},
       {0, 0, 2560, 720}, TRect{0, 0, 1280, 720}},
      {"left of two", {2560, 720}, {{0, 0, 1280, 720}, {1280, 720}}, {0, 0, 2560, 720}, TRect{0, 0, 1280, 720}},
      {"right of two", {2560, 720}, {{1280, 0, 2560, 720}, {1280, 720}}, {0, 0, 2560, 720},
       TRect{1280, 0, 2560, 720}},
      {"below a taller one", {1920, 1800}, {{0, 1080, 1280, 1800}, {1280, 720}}, {0, 0, 1920, 1800},
       TRect{0, 1080, 1280, 1800}},
      {"right of one at a negative position", {2560, 1024}, {{0, 0, 1280, 1024}, {1280, 1024}},
       {-1280, 0, 1280, 1024}, TRect{1280, 0, 2560, 1024}},
      {"scale 2 beside scale 1, shot at 2", {3840, 1440}, {{1280, 0, 1920, 360}, {1280, 720}}, {0, 0, 1920, 720},
       TRect{2560, 0, 3840, 720}},
      {"scale 1.5, logical sizes rounded", {3840, 1080}, {{1280, 0, 2560, 720}, {1920, 1080}}, {0, 0, 2560, 720},
       TRect{1920, 0, 3840, 1080}},
      {"scale 2 beside scale 1, shot at 1: not resampled", {1920, 720}, {{1280, 0, 1920, 360}, {1280, 720}},
       {0, 0, 1920, 720}, std::nullopt},
      {"a picture of something else", {800, 600}, {{0, 0, 1280, 720}, {1280, 720}}, {0, 0, 1280, 720},
       std::nullopt},
      {"the desktop at another height", {2560, 1080}, {{0, 0, 1280, 720}, {1280, 720}}, {0, 0, 2560, 720},
       std::nullopt},
      {"an output outside the desktop given", {2560, 720}, {{2560, 0, 3840, 720}, {1280, 720}}, {0, 0, 2560, 720},
       std::nullopt},
      {"an output of no size", {1280, 720}, {{0, 0, 0, 0}, {0, 0}}, {0, 0, 1280, 720}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<TRect> area = OutputInPicture(row.picture, row.output, row.desktop);
    // Fatal on a mismatch, so that the expected area below is read only when there is one.
    ASSERT_EQ(area.has_value(), row.area.has_value());
    if (area) {
      EXPECT_EQ(*area, *row.area) << area->Left << "," << area->Top << "," << area->Right << "," << area->Bottom;
    }
  }
}

TEST(PortalPicture, CuttingCopiesTheAreaAndKeepsAWholePictureAsItIs) {
  Bitmap desktop = Bitmap::Uninitialized(6, 4);
  // The bitmap starts with undefined contents, so every pixel is set before use. Steps of 16 per
  // row on a width of 6 keep the values distinct.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) desktop.SetPixel(x, y, uint32_t(y * 16 + x));
  // Right and bottom are exclusive, which makes this 3 by 3. Its first pixel is the desktop's 3,1,
  // with the value 1 * 16 + 3 = 19.
  const Bitmap right = CutPicture(desktop, {3, 1, 6, 4});
  ASSERT_EQ(right.Width(), 3);
  ASSERT_EQ(right.Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(right.Pixel(x, y), uint32_t((y + 1) * 16 + x + 3));
  // Asking for the full bounds must hand back the same storage: equal pixels in a fresh copy would
  // not pass.
  EXPECT_TRUE(CutPicture(desktop, desktop.Bounds()).SharesStorageWith(desktop));
}

// ---- KWin's raw pixels ----

TEST(RawPicture, EachOfQtsFormatsToTheCoresPixels) {
  // Two rows of two pixels, 12 bytes apart (4 bytes of padding), then the last row's padding left out.
  const uint32_t want[] = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  auto rows = [&](bool words) {
    // The second row has its 8 pixel bytes but no padding, 20 bytes in place of 24. A size check
    // of stride times height would wrongly refuse this buffer.
    std::vector<uint8_t> bytes(12 + 8, 0xEE);
    for (int i = 0; i < 4; ++i) {
      // Pixel 3 is at row 1, column 1: 12 + 4 = 16, and its four bytes end exactly at the buffer's
      // 20. The padding keeps 0xEE, so a reader that ignores the stride picks up wrong values.
      uint8_t* p = bytes.data() + (i / 2) * 12 + (i % 2) * 4;
      const uint32_t c = want[i] | 0xFF000000u;
      if (words)
        std::memcpy(p, &c, 4);
      else
        p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 0xFF;
    }
    return bytes;
  };
  for (uint32_t format : {4u, 5u, 6u, 16u, 17u, 18u}) {
    SCOPED_TRACE(format);
    // The formats below 16 are fed as 32-bit words in the machine's byte order, the others as
    // single bytes in the order red, green, blue, fourth.
    const std::vector<uint8_t> bytes = rows(format < 16);
    std::string error;
    const Bitmap picture = RawPicture(bytes.data(), bytes.size(), 2, 2, 12, format, error);
    ASSERT_EQ(picture.Width(), 2) << error;
    ASSERT_EQ(picture.Height(), 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(picture.Pixel(i % 2, i / 2), want[i]) << i;
  }
}

TEST(RawPicture, WhatCannotBeAPictureIsRefusedWithAReason) {
  const std::vector<uint8_t> bytes(64, 0);
  const struct {
    const char* what;
    // The size told to RawPicture, not the vector's. Two rows of two pixels with a stride of 8
    // need 8 + 8 = 16 bytes, so 15 is one short.
    size_t size;
    uint32_t width, height, stride, format;
    // A part of the message, found anywhere in it. The 16384x16384 row also has far too few bytes,
    // yet must be refused for its size, so the pixel count has to be looked at before the byte
    // count.
    const char* error;
  } rows[] = {
      {"another format", 64, 2, 2, 8, 13, "unknown format"},
      {"no pixels", 64, 0, 2, 8, 4, "0x2"},
      {"too many pixels", 64, 1u << 14, 1u << 14, 1u << 16, 4, "16384x16384"},
      {"rows shorter than their pixels", 64, 4, 2, 8, 4, "fewer bytes"},
      {"fewer bytes than the rows", 15, 2, 2, 8, 4, "fewer bytes"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string error;
    EXPECT_TRUE(RawPicture(bytes.data(), row.size, row.width, row.height, row.stride, row.format, error).Empty());
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
}

// ---- the request on a session bus ----

// A private session bus (dbus-daemon) in a folder of its own, DBUS_SESSION_BUS_ADDRESS pointing at it
// while it lives.
class PrivateBus {
 public:
  PrivateBus() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/deskclip-bus-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    const std::string socket = dir_ + "/bus", config = dir_ + "/bus.conf";
    // The stream is a temporary, closed at the end of this statement, so the configuration is on
    // disk before the daemon starts. The policy lets a client own any name, which ScriptedPortal
    // relies on for its portal, backend and permission store names.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                             "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string configArg = "--config-file=" + config;
    // With --nofork the daemon keeps the process id that posix_spawn returns, which the destructor
    // needs to stop and reap it. The config argument is a named string because argv points into
    // it.
    char* argv[] = {const_cast<char*>("/usr/bin/dbus-daemon"), const_cast<char*>("--nofork"),
                    const_cast<char*>(configArg.c_str()), nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0)
      throw std::runtime_error("cannot start /usr/bin/dbus-daemon (package dbus-daemon)");
    // The socket's file exists from the bind on; the daemon takes connections only once it listens.
    for (int i = 0; i < 500 && !Accepts(socket); ++i) usleep(10000);
    if (!Accepts(socket)) throw std::runtime_error("the session bus did not come up");
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer getenv gave. The separate flag tells
    // a variable that was unset from one that was empty.
    if (old) old_ = old;
    hadOld_ = old != nullptr;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
  }
  // The daemon is stopped and reaped before its folder goes, so it is not left running on removed
  // files. Tests declare the bus before the portal, so the portal disconnects first.
  ~PrivateBus() {
    if (hadOld_)
      setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }
  const std::string& Dir() const { return dir_; }

 private:
  static bool Accepts(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // A trial connection, closed again at once. A socket file that exists but is not yet listened
    // on refuses it, and the constructor then tries again 10 ms later, for about five seconds.
    const bool accepted = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return accepted;
  }

  pid_t pid_ = -1;
  std::string dir_, old_;
  bool hadOld_ = false;
};

// What a scripted portal does with one request: answer with a response code and URI, or never answer
// (code kNever).
constexpr uint32_t kNever = 99;
// The code goes out in the Response signal: the tests use 0 with a URI for a picture, 1 for
// cancelled and 2 for refused. An empty URI sends a result without a "uri" entry.
struct Reply {
  uint32_t code;
  std::string uri;
};

// org.freedesktop.portal.Desktop's Screenshot on that bus, answering the n-th request with the n-th reply
// given, as the portal does: the request's object path in the reply, then its Response signal. It notes
// whether each request allowed a dialog and every Close of a request, the portal's own and its
// backend's (which it also plays, as org.freedesktop.impl.portal.desktop.scripted). With `version`, its
// Screenshot has that version property; with `permission`, a permission store answers Lookup of the
// screenshot permission with that value for programs outside a sandbox ("" for no entry at all).
// With `folder`, a request made while that folder is missing is cancelled, as KDE's portal does
// without its pictures folder.
class ScriptedPortal {
 public:
  struct Options {
    uint32_t version;
    // Three states: no value keeps the permission store off the bus, an empty string has it answer
    // NotFound, and other text is the stored permission.
    std::optional<std::string> permission;
    std::string folder;
  };
  explicit ScriptedPortal(std::vector<Reply> replies) : ScriptedPortal(std::move(replies), {1, std::nullopt, ""}) {}
  ScriptedPortal(std::vector<Reply> replies, Options options)
      : replies_(std::move(replies)), options_(std::move(options)) {
    // The address comes from the environment, so a PrivateBus must already be alive. The objects
    // are added before the names are requested, so a client that sees a name finds its objects
    // there. Fallback tables serve the request paths, which are not known until a client supplies
    // its token.
    if (sd_bus_open_user(&bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot",
                                 kVtable, this) < 0 ||
        sd_bus_add_fallback_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop/request",
                                   "org.freedesktop.portal.Request", kRequestVtable, nullptr, this) < 0 ||
        sd_bus_add_fallback_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop/request",
                                   "org.freedesktop.impl.portal.Request", kRequestVtable, nullptr, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.impl.portal.desktop.scripted", 0) < 0)
      throw std::runtime_error("the scripted portal cannot serve on the session bus");
    if (options_.permission &&
        (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/impl/portal/PermissionStore",
                                  "org.freedesktop.impl.portal.PermissionStore", kStoreVtable, this) < 0 ||
         sd_bus_request_name(bus_, "org.freedesktop.impl.portal.PermissionStore", 0) < 0))
      throw std::runtime_error("the scripted permission store cannot serve on the session bus");
    // Started last, once the tables and names are in place. From here until the join this thread
    // alone uses the connection, as sd-bus connections are not made for sharing between threads;
    // the test reads only the locked records.
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        // Waits at most 20 ms (the argument is in microseconds), so the destructor's stop flag is
        // noticed soon even on a silent bus.
        sd_bus_wait(bus_, 20000);
      }
    });
  }
  // The thread must have ended before the connection is closed and freed, because it may still be
  // processing or waiting on it.
  ~ScriptedPortal() {
    stop_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  std::vector<bool> Interactive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return interactive_;
  }
  // Each request's path as made, and each Close as "interface path".
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::vector<std::string> Closes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closes_;
  }

 private:
  static int OnScreenshot(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& portal = *static_cast<ScriptedPortal*>(self);
    const char* parent = nullptr;
    std::string token;
    int interactive = 0;
    // Arguments have to be read in the order of the signature "sa{sv}", so the parent window is
    // taken off first although nothing uses it.
    sd_bus_message_read(m, "s", &parent);
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      if (std::strcmp(key, "handle_token") == 0) {
        const char* value = nullptr;
        sd_bus_message_read(m, "v", "s", &value);
        token = value;
      } else if (std::strcmp(key, "interactive") == 0) {
        sd_bus_message_read(m, "v", "b", &interactive);
      } else {
        // The value of an option not looked at still has to be consumed, or leaving the dictionary
        // entry would fail with data unread.
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    std::string sender;
    // Builds the path by the portal's convention, in which a sender ":1.42" becomes "1_42". The
    // client can work out the same path from its token and listen for the Response before it makes
    // the call.
    for (const char* c = sd_bus_message_get_sender(m); *c; ++c)
      if (*c != ':') sender += *c == '.' ? '_' : *c;
    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    // Requests beyond the script are refused with code 2, so a client that asks once too often
    // gets an answer and also shows in the records.
    Reply reply{2, ""};
    {
      std::lock_guard<std::mutex> lock(portal.mutex_);
      // The count before this request is its index into the replies. The lock covers just the
      // records, not the bus calls below.
      const size_t n = portal.interactive_.size();
      portal.interactive_.push_back(interactive != 0);
      portal.requests_.push_back(path);
      if (n < portal.replies_.size()) reply = portal.replies_[n];
    }
    // Replaces the scripted reply after that reply has been used up, so the next request still
    // gets the next one.
    if (!portal.options_.folder.empty() && !std::filesystem::is_directory(portal.options_.folder)) reply = {1, ""};
    sd_bus_reply_method_return(m, "o", path.c_str());
    // The method call has been answered with the path, so the client holds a valid request and
    // waits for a signal that does not come. Returning 1 tells sd-bus the call is handled.
    if (reply.code == kNever) return 1;
    if (reply.uri.empty())
      sd_bus_emit_signal(portal.bus_, path.c_str(), "org.freedesktop.portal.Request", "Response", "ua{sv}", reply.code,
                         0);
    else
      sd_bus_emit_signal(portal.bus_, path.c_str(), "org.freedesktop.portal.Request", "Response", "ua{sv}", reply.code,
                         1, "uri", "s", reply.uri.c_str());
    return 1;
  }
  static int OnClose(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& portal = *static_cast<ScriptedPortal*>(self);
    {
      std::lock_guard<std::mutex> lock(portal.mutex_);
      // One handler serves both Request interfaces, so the interface is recorded to tell the
      // portal's Close from its backend's.
      portal.closes_.push_back(std::string(sd_bus_message_get_interface(m)) + " " + sd_bus_message_get_path(m));
    }
    return sd_bus_reply_method_return(m, "");
  }
  static int OnLookup(sd_bus_message* m, void* self, sd_bus_error* error) {
    auto& portal = *static_cast<ScriptedPortal*>(self);
    // Reading the optional is sound because this table is registered only when a permission was
    // given.
    const std::string& value = *portal.options_.permission;
    if (value.empty()) return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "No entry for screenshot");
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    // Two entries, each an id and a list of one string. The empty id stands for programs outside a
    // sandbox; the sandboxed one says "no" and comes first, so a client that takes the first entry
    // without checking the id is caught.
    sd_bus_message_append(reply, "a{sas}", 2, "org.example.Sandboxed", 1, "no", "", 1, value.c_str());
    sd_bus_message_append(reply, "v", "s", "");
    const int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }
  static int GetVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                        sd_bus_error*) {
    return sd_bus_message_append(reply, "u", static_cast<ScriptedPortal*>(self)->options_.version);
  }
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Screenshot", "sa{sv}", "o", OnScreenshot, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_PROPERTY("version", "u", GetVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_VTABLE_END,
  };
  static constexpr sd_bus_vtable kRequestVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Close", "", "", OnClose, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  static constexpr sd_bus_vtable kStoreVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Lookup", "ss", "a{sas}v", OnLookup, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  sd_bus* bus_ = nullptr;
  std::vector<Reply> replies_;
  Options options_;
  // Guards the three records below, which the bus thread writes while the test reads them. The
  // replies and options do not change after construction and need no lock.
  mutable std::mutex mutex_;
  std::vector<bool> interactive_;
  std::vector<std::string> requests_, closes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Writes the first n bytes over any earlier content, so a smaller n makes a truncated file. The
// temporary stream is closed on return, before a portal names the file.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, size_t n) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n));
}

TEST(PortalRequest, AsksWithoutADialogThenWithOneReadsOnlyARegularLocalPngAndRemovesIt) {
  PrivateBus bus;
  const Layout rgb{"rgb8", PNG_COLOR_TYPE_RGB, 8, false};
  const std::vector<uint8_t> png = Png(rgb);
  const std::string good = bus.Dir() + "/shot.png", damaged = bus.Dir() + "/damaged.png", fifo = bus.Dir() + "/fifo",
                    link = bus.Dir() + "/link.png", other = bus.Dir() + "/other.png";
  // Made once, outside the loop, as no row expects it gone. A plain blocking open for reading
  // would hang on it, since nothing ever writes to it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::vector<Reply> replies;
    std::vector<bool> interactive;  // what each request allowed
    const char* error;              // null: the picture comes back
    std::vector<std::string> gone;  // the files removed; every other stays
    bool byPerson = false;          // the failure was the person's, not the desktop's
  } rows[] = {
      {"granted at once", {{0, "file://" + good}}, {false}, nullptr, {good}},
      {"refused, then granted with a dialog", {{2, ""}, {0, "file://" + good}}, {false, true}, nullptr, {good}},
      {"refused, then cancelled in the dialog", {{2, ""}, {1, ""}}, {false, true}, "cancelled in the desktop's dialog",
       {}, true},
      {"refused, also with a dialog", {{2, ""}, {2, ""}}, {false, true}, "refused the screenshot", {}},
      {"a picture that is no local file", {{0, "http://localhost" + good}}, {false}, "names no local file", {}},
      {"a FIFO where the picture should be", {{0, "file://" + fifo}}, {false}, "is not a regular file", {}},
      {"a damaged picture", {{0, "file://" + damaged}}, {false}, damaged.c_str(), {damaged}},
      {"a link to a picture: read, but neither removed", {{0, "file://" + link}}, {false}, nullptr, {}},
      {"a file that is not there", {{0, "file://" + bus.Dir() + "/none.png"}}, {false}, "cannot open", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A row may remove these files, so they are made anew for the next one. The damaged file's 40
    // bytes hold the 8-byte signature, the 25-byte header chunk and 7 bytes of what follows.
    WriteBytes(good, png, png.size());
    WriteBytes(other, png, png.size());
    WriteBytes(damaged, png, 40);
    std::filesystem::remove(link);
    // The link leads to a file no other row uses, so the check below can tell whether the link or
    // its target was removed.
    std::filesystem::create_symlink(other, link);
    ScriptedPortal portal(row.replies);
    std::string error;
    // Starts as the opposite of what is expected, so a request that leaves it unset fails the
    // check.
    bool byPerson = !row.byPerson;
    const Bitmap picture = PortalScreenshot(error, {}, &byPerson);
    EXPECT_EQ(portal.Interactive(), row.interactive);
    EXPECT_EQ(byPerson, row.byPerson);
    if (!row.error) {
      std::string why;
      const Bitmap expected = DecodePng(png.data(), png.size(), why);
      ASSERT_EQ(picture.Width(), expected.Width()) << error;
      ASSERT_EQ(picture.Height(), expected.Height());
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(picture.Pixel(x, y), expected.Pixel(x, y));
    } else {
      EXPECT_TRUE(picture.Empty());
      EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
    for (const std::string& file : {good, damaged, fifo, link, other}) {
      const bool gone = std::find(row.gone.begin(), row.gone.end(), file) != row.gone.end();
      // symlink_status looks at the link itself. Following it would report on the target and miss
      // a removed link.
      EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(file)), !gone) << file;
    }
    // A request answered is the portal's to end.
    EXPECT_TRUE(portal.Closes().empty());
  }
}

TEST(PortalRequest, ABusWithoutAPortalIsSaidSo) {
  PrivateBus bus;
  std::string error;
  EXPECT_TRUE(PortalScreenshot(error).Empty());
  EXPECT_NE(error.find("no desktop portal"), std::string::npos) << error;
}

// The closes a request given up must bring: the portal's and its backend's, where a permission dialog
// lives.
std::vector<std::string> ClosesOf(const std::string& path) {
  // In sorted order, "impl" before "portal", because callers compare it with Sorted closes: the
  // two calls may arrive either way round.
  return {"org.freedesktop.impl.portal.Request " + path, "org.freedesktop.portal.Request " + path};
}
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Where the portal may ask for the screenshot permission first, the quiet request waits as long as the
// portal waits for that answer, and no longer: after it the portal never answers, and five minutes of
// nothing on the screen would follow.
TEST(PortalRequest, ARequestGivenUpIsClosedAndOnlyAPossibleQuestionGetsTheQuestionsTime) {
  PrivateBus bus;
  // The limits lie far enough apart for the elapsed time to show which one applied: under one
  // second for the quiet limit of 0.2 s, and between one and three seconds for the question's.
  const TPortalLimits limits{200'000, 3'000'000, 1'000'000};  // µs: quiet, dialog, question
  const struct {
    const char* what;
    ScriptedPortal::Options options;
    bool questionTime;  // whether the quiet request was given the question's limit
  } rows[] = {
      {"a portal that never asks first", {1, std::nullopt, ""}, false},
      {"a portal that asks first, nothing stored", {2, std::string(), ""}, true},
      {"a portal that asks first, no permission store", {2, std::nullopt, ""}, true},
      {"a portal that asks first, permission given", {2, std::string("yes"), ""}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedPortal portal({{kNever, ""}}, row.options);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    // Running out of the question's time counts as the person's doing, running out of the quiet
    // limit as the desktop's. It starts as the opposite, so it must be set both ways.
    bool byPerson = !row.questionTime;
    EXPECT_TRUE(PortalScreenshot(error, limits, &byPerson).Empty());
    EXPECT_EQ(byPerson, row.questionTime);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
    EXPECT_EQ(error.find("answer \"Allow\" in time") != std::string::npos, row.questionTime) << error;
    if (row.questionTime) {
      EXPECT_GE(seconds, 1.0);
      EXPECT_LT(seconds, 3.0);
    } else {
      EXPECT_LT(seconds, 1.0);
    }
    const std::vector<std::string> requests = portal.Requests();
    // Exactly one request: after a timeout no second one with a dialog may follow, unlike after a
    // refusal.
    ASSERT_EQ(requests.size(), 1u);
    // The closes may still be on their way through the bus when PortalScreenshot returns, so they
    // get up to about a second to arrive.
    for (int i = 0; i < 100 && portal.Closes().size() < 2; ++i) usleep(10000);
    EXPECT_EQ(Sorted(portal.Closes()), ClosesOf(requests[0]));
  }
}

TEST(PortalRequest, TheScreenshotPermissionDecidesWhetherAQuietRequestMayAsk) {
  using P = TScreenshotPermission;
  // A question is possible from version 2 on, and only while no answer is known. Unknown, when the
  // store could not tell, counts like Unset; a stored Yes or No settles the matter without asking.
  const struct {
    uint32_t version;
    P permission;
    bool mayAsk;
  } rows[] = {
      {1, P::Unset, false}, {1, P::Unknown, false}, {2, P::Unset, true}, {2, P::Unknown, true},
      {2, P::Yes, false},   {2, P::No, false},      {3, P::Unset, true}, {0, P::Unset, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "version " << row.version << ", permission " << int(row.permission));
    EXPECT_EQ(QuietRequestMayAsk(row.version, row.permission), row.mayAsk);
  }
}

// The request runs in a child process, forked before the scripted portal's thread exists: a fork beside a
// running thread may copy a lock that thread holds (the allocator's), and the child would wait on it for
// good. The child is killed and reaped on every path, so it never outlives the test.
TEST(PortalRequest, ASignalWhileWaitingClosesTheRequestAndThenEndsTheProgram) {
  PrivateBus bus;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    // Holds the child back until the portal is on the bus, since it has to be forked before that
    // portal exists.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // With its own copy of the write end open, the child would never see the end of the pipe.
      // Closed, a parent that gives up makes read return 0 and the child leaves with 4.
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 1) _exit(4);
      std::string error;
      // The child must not return into the test: it holds a copy of the PrivateBus, whose
      // destructor would stop the parent's daemon and delete its folder. _exit also skips the test
      // framework's own cleanup.
      PortalScreenshot(error);
      _exit(3);  // not reached: the signal ends the program
    }
    close(go[0]);
    // A failed ASSERT returns from the test at once, so the cleanup sits in a destructor. The flag
    // keeps it from signalling a process id that has been reaped and may belong to another
    // process.
    struct Reaper {
      pid_t pid;
      bool reaped = false;
      ~Reaper() {
        if (reaped) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    } reaper{child};
    ScriptedPortal portal({{kNever, ""}});
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    // The signal is sent only once the portal has recorded a request, as there would be nothing to
    // close before that.
    for (int i = 0; i < 500 && portal.Requests().empty(); ++i) usleep(10000);
    ASSERT_EQ(portal.Requests().size(), 1u);
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    reaper.reaped = true;
    // The child must die of the signal itself, as its parent would expect of an interrupted
    // program. Leaving with 3 or 4, or any other exit code, does not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    for (int i = 0; i < 100 && portal.Closes().size() < 2; ++i) usleep(10000);
    EXPECT_EQ(Sorted(portal.Closes()), ClosesOf(portal.Requests()[0]));
  }
}

TEST(PortalRequest, OnKdeThePicturesFolderIsThereForTheRequestAndGoneAfterIt) {
  PrivateBus bus;
  const std::string home = bus.Dir() + "/home", pictures = home + "/Pictures";
  std::filesystem::create_directory(home);
  const Layout rgb{"rgb8", PNG_COLOR_TYPE_RGB, 8, false};
  const std::vector<uint8_t> png = Png(rgb);
  // Kept outside the test's home, so the Pictures folder stays empty and can be removed again.
  const std::string shot = bus.Dir() + "/shot.png";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  // Its default is then .config under HOME, which is the empty test home, so the settings of the
  // person running the tests are not read from there.
  unsetenv("XDG_CONFIG_HOME");
  const struct {
    const char* desktop;
    bool folderBefore;
    bool granted;
  } rows[] = {
      {"KDE", false, true},
      {"KDE", true, true},  // the user's own folder stays
      {"GNOME", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.desktop) + (row.folderBefore ? ", with the folder" : ", without the folder"));
    if (row.folderBefore) std::filesystem::create_directory(pictures);
    WriteBytes(shot, png, png.size());
    setenv("XDG_CURRENT_DESKTOP", row.desktop, 1);
    // The picture is granted only if the folder exists when the request arrives. For GNOME nothing
    // makes it, so the first reply turns into a cancel, and the second reply is a cancel as well.
    ScriptedPortal portal({{0, "file://" + shot}, {1, ""}}, {1, std::nullopt, pictures});
    std::string error;
    EXPECT_EQ(PortalScreenshot(error).Empty(), !row.granted) << error;
    // The folder must be as it was before the request: gone if it was made for it, still there if
    // it was the user's.
    EXPECT_EQ(std::filesystem::exists(pictures), row.folderBefore);
    // Clears the way for the next row. Removing a folder that is not there is no error.
    std::filesystem::remove(pictures);
  }
  unsetenv("XDG_CURRENT_DESKTOP");
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
