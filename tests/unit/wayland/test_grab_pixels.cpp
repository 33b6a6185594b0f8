// A screen copy in each readable layout becomes the core's pixels in place; others are refused untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "platform/wayland/grab_pixels.h"

namespace {

constexpr int kW = 3, kH = 4;

// Neighbouring pixels and channels all differ, so a swapped row, channel or shifted column shows.
uint32_t Expected(int x, int y) { return uint32_t(0x10 * (y + 1)) << 16 | uint32_t(0x20 + x) << 8 | uint32_t(0x40 + 4 * y + x); }

struct Layout {
  const char* name;
  uint32_t format;
  int stride;
  bool yInverted;
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// The frame as a compositor would write it: rows `stride` apart (padding 0xEE), bottom-up when
// inverted, the fourth byte set, red and blue stored per the format.
std::vector<uint8_t> Frame(const Layout& l) {
  std::vector<uint8_t> bytes(size_t(l.stride) * kH, 0xEE);
  const bool bgr = l.format == shmformat::kXbgr8888 || l.format == shmformat::kAbgr8888;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t p = Expected(x, y);
      const uint8_t r = p >> 16, g = p >> 8 & 0xFF, b = p & 0xFF;
      const int row = l.yInverted ? kH - 1 - y : y;
      uint8_t* at = &bytes[size_t(row) * l.stride + size_t(x) * 4];
      // Little-endian words: 0xAARRGGBB is stored B, G, R, A; 0xAABBGGRR is stored R, G, B, A.
      at[0] = bgr ? r : b;
      at[1] = g;
      at[2] = bgr ? b : r;
      at[3] = 0xFF;
    }
  return bytes;
}

class GrabPixels : public testing::TestWithParam<Layout> {};

TEST_P(GrabPixels, BecomeTopDownPackedRgbWords) {
  const Layout& l = GetParam();
  std::vector<uint8_t> bytes = Frame(l);
  ASSERT_TRUE(NormalizeGrab(bytes.data(), l.format, kW, kH, l.stride, l.yInverted));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint32_t got;
      std::memcpy(&got, &bytes[(size_t(y) * kW + size_t(x)) * 4], 4);
      EXPECT_EQ(got & 0xFFFFFF, Expected(x, y)) << "at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GrabPixels,
    testing::Values(Layout{"xrgb", shmformat::kXrgb8888, kW * 4, false},
                    Layout{"argb_inverted", shmformat::kArgb8888, kW * 4, true},
                    Layout{"xbgr_padded", shmformat::kXbgr8888, kW * 4 + 8, false},
                    Layout{"abgr_padded_inverted", shmformat::kAbgr8888, kW * 4 + 4, true}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(GrabPixels, AnUnreadableFrameIsRefusedAndLeftAlone) {
  const struct {
    const char* what;
    uint32_t format;
    int stride;
  } cases[] = {
      {"RGB565", 0x36314752, kW * 4},
      {"XRGB2101010", 0x30335258, kW * 4},
      {"a stride below a row", shmformat::kXrgb8888, kW * 4 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = Frame({"", shmformat::kXrgb8888, kW * 4, false});
    const std::vector<uint8_t> before = bytes;
    EXPECT_FALSE(NormalizeGrab(bytes.data(), c.format, kW, kH, c.stride, true));
    EXPECT_EQ(bytes, before);
  }
}

}  // namespace

// A frame of three by two in the mode's layout, turned as the output shows it for each wl_output
// transform: rows of the result, top first (on a turned output the picture is two by three).
TEST(TurnedToOutput, EveryTransformGivesThePictureAsTheOutputShowsIt) {
  const uint32_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
  Bitmap frame(3, 2);
  const uint32_t pixels[] = {a, b, c, d, e, f};
  for (int i = 0; i < 6; ++i) frame.SetPixel(i % 3, i / 3, pixels[i]);
  struct Row {
    int transform;
    const char* what;
    std::vector<std::vector<uint32_t>> rows;
  } table[] = {
      {0, "normal", {{a, b, c}, {d, e, f}}},
      {1, "90", {{d, a}, {e, b}, {f, c}}},
      {2, "180", {{f, e, d}, {c, b, a}}},
      {3, "270", {{c, f}, {b, e}, {a, d}}},
      {4, "flipped", {{c, b, a}, {f, e, d}}},
      {5, "flipped-90", {{a, d}, {b, e}, {c, f}}},
      {6, "flipped-180", {{d, e, f}, {a, b, c}}},
      {7, "flipped-270", {{f, c}, {e, b}, {d, a}}},
      {8, "unknown: as it came", {{a, b, c}, {d, e, f}}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    const Bitmap turned = TurnedToOutput(frame, row.transform);
    ASSERT_EQ(turned.Height(), int(row.rows.size()));
    ASSERT_EQ(turned.Width(), int(row.rows[0].size()));
    for (int y = 0; y < turned.Height(); ++y)
      for (int x = 0; x < turned.Width(); ++x) EXPECT_EQ(turned.Pixel(x, y), row.rows[y][x]) << x << "," << y;
  }
}
