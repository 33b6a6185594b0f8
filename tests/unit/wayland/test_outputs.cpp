// Which output the window covers, and its size and place, from what the outputs told about themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/wayland/wayland_outputs.h"

namespace {

using wayland::Output;
using wayland::Outputs;

// An output as its events describe it; `logical` false for a compositor without xdg-output.
struct Told {
  int width, height;
  bool logical = true;
  int x = 0, y = 0;
};

Outputs Announced(const std::vector<Told>& told) {
  Outputs outputs;
  for (const Told& t : told) {
    auto o = std::make_unique<Output>();
    o->name = uint32_t(outputs.size() + 1);
    o->modeWidth = t.width;
    o->modeHeight = t.height;
    o->logicalKnown = t.logical;
    o->logicalX = t.x;
    o->logicalY = t.y;
    outputs.push_back(std::move(o));
  }
  return outputs;
}

TEST(WaylandOutputs, TheWindowCoversTheOutputAtTheOriginElseTheFirstWithASize) {
  struct Case {
    const char* what;
    std::vector<Told> told;
    uint32_t chosen;  // the announced number, 0 for none
  } cases[] = {
      {"one output", {{1920, 1080}}, 1},
      {"the origin announced second", {{1280, 720, true, 1920, 0}, {1920, 1080}}, 2},
      {"the origin announced third", {{800, 600, true, 0, 1080}, {1280, 720, true, 1920, 0}, {640, 480}}, 3},
      {"no xdg-output: the first", {{1280, 720, false}, {1920, 1080, false}}, 1},
      {"an output without a mode is passed over", {{0, 0}, {1280, 720, true, 1920, 0}}, 2},
      {"no output with a size", {{0, 0}}, 0},
      {"no output at all", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outputs outputs = Announced(c.told);
    const Output* chosen = wayland::ChooseOutput(outputs);
    EXPECT_EQ(chosen ? chosen->name : 0u, c.chosen);
  }
}

TEST(WaylandOutputs, ATurnedOutputSwapsItsSidesAndItsPlaceFollowsItsScale) {
  Output o;
  o.modeWidth = 1280;
  o.modeHeight = 720;
  for (int transform = 0; transform < 8; ++transform) {
    o.transform = transform;
    const bool turned = transform % 2 == 1;  // 90 and 270 degrees, flipped or not
    EXPECT_EQ(wayland::DeviceSize(o), turned ? TPoint({720, 1280}) : TPoint({1280, 720})) << transform;
  }
  // Without xdg-output: at the origin, the device size at the output's scale.
  o.scale = 2;
  EXPECT_EQ(wayland::PlaceOf(o, {1280, 720}).logical, TRect({0, 0, 640, 360}));
  // With it, where and how large it says.
  o.logicalX = 640;
  o.logicalWidth = 800;
  o.logicalHeight = 450;
  EXPECT_EQ(wayland::PlaceOf(o, {1280, 720}).logical, TRect({640, 0, 1440, 450}));
}

// Pointer positions as the compositor sends them (wl_fixed: the nearest 1/256 of a logical pixel) become
// the device pixel under them: device pixel 701 at 1.5 arrives as 467.33203 (below 467.3333), and must
// not become 700; a position inside a pixel stays in it.
TEST(WaylandOutputs, APointerPositionIsTheDevicePixelUnderIt) {
  auto fixed = [](double v) { return std::round(v * 256.0) / 256.0; };
  const struct {
    double scale;
    double logical;
    int device;
  } rows[] = {
      {1, 0, 0},           {1, 99.5, 99},          {2, fixed(350.5), 701},   {2, fixed(350.49), 700},
      {1.5, fixed(701 / 1.5), 701}, {1.5, fixed(100 / 1.5), 100}, {1.5, fixed(1919 / 1.5), 1919},
      {1.5, fixed(700.9 / 1.5), 700}, {1.25, fixed(81 / 1.25), 81}, {1.25, fixed(80.5 / 1.25), 80},
      {1.75, fixed(333 / 1.75), 333},
  };
  for (const auto& r : rows)
    EXPECT_EQ(wayland::DevicePixel(r.logical, r.scale), r.device) << r.logical << " at " << r.scale;
}

// The pictures' scale: sway announces 2 for an output at 1.5 or 1.25; the logical size tells the truth.
TEST(WaylandOutputs, TheExactScaleComesFromTheLogicalSizeElseTheAnnouncedOne) {
  struct Case {
    int modeWidth, modeHeight, transform, announced, logicalWidth;
    double exact;
  } cases[] = {
      {1920, 1080, 0, 2, 1280, 1.5},  {1920, 1080, 0, 2, 1536, 1.25}, {1920, 1080, 0, 1, 1920, 1.0},
      {3840, 2160, 0, 2, 1920, 2.0},  {1920, 1080, 1, 2, 720, 1.5},   // turned: the logical width is the short side
      {1280, 720, 0, 2, 0, 2.0},      // no xdg-output
      {2560, 1440, 0, 2, 1706, 1.5},  // 1706.67 rounded down by the compositor: still 1.5 to 1/120
      {2048, 1440, 0, 2, 2048, 2.0},  // mutter's layout in device pixels: the announced scale
      {3840, 2160, 0, 3, 1536, 2.5},  // 2.5, announced as 3
  };
  for (const Case& c : cases) {
    Output o;
    o.modeWidth = c.modeWidth;
    o.modeHeight = c.modeHeight;
    o.transform = c.transform;
    o.scale = c.announced;
    o.logicalWidth = c.logicalWidth;
    EXPECT_DOUBLE_EQ(wayland::ExactScale(o), c.exact) << c.modeWidth << " over " << c.logicalWidth;
  }
}

// One desk of device pixels for a window over several outputs: the layout kept where the scales agree,
// never an overlap where they do not, each output at its own device size.
TEST(WaylandOutputs, TheDeviceDeskKeepsTheLayoutAndNeverOverlapsOutputs) {
  struct Case {
    const char* what;
    std::vector<TOutputPlace> places;  // logical rectangle, device size
    std::vector<TRect> desk;
  } cases[] = {
      {"one output", {{{0, 0, 1280, 720}, {1280, 720}}}, {{0, 0, 1280, 720}}},
      {"two at scale 1, the second left of the first",
       {{{0, 0, 1280, 720}, {1280, 720}}, {{-1024, 0, 0, 768}, {1024, 768}}},
       {{0, 0, 1280, 720}, {-1024, 0, 0, 768}}},
      {"scale 1 beside scale 2: a gap after the first",
       {{{0, 0, 1280, 720}, {1280, 720}}, {{1280, 0, 2560, 720}, {2560, 1440}}},
       {{0, 0, 1280, 720}, {2560, 0, 5120, 1440}}},
      {"scale 2 first, scale 1 right of it",
       {{{0, 0, 640, 360}, {1280, 720}}, {{640, 0, 1664, 768}, {1024, 768}}},
       {{0, 0, 1280, 720}, {1280, 0, 2304, 768}}},
      {"1.5 beside 1.25 below",
       {{{0, 0, 1280, 720}, {1920, 1080}}, {{0, 720, 1024, 1296}, {1280, 720}}},
       {{0, 0, 1920, 1080}, {0, 1080, 1280, 1800}}},
      {"a logical left that does not land on a device pixel rounds up",
       {{{0, 0, 1280, 720}, {1920, 1080}}, {{1281, 0, 2561, 720}, {1280, 720}}},
       {{0, 0, 1920, 1080}, {1922, 0, 3202, 720}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TRect> desk = wayland::DeviceDesk(c.places);
    EXPECT_EQ(desk, c.desk);
    for (size_t i = 0; i < desk.size(); ++i)
      for (size_t j = i + 1; j < desk.size(); ++j) EXPECT_TRUE(Intersect(desk[i], desk[j]).IsEmpty()) << i << ", " << j;
  }
}

}  // namespace
