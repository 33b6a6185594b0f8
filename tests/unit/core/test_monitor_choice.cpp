// Which monitors the window covers, for the layouts people have: the primary one anywhere on the desktop,
// a server that names none, the pointer on another monitor, three monitors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "window/monitor_choice.h"

namespace {

using enum TMonitorChoice;

TOutput Monitor(const char* name, TRect rect, bool primary = false) { return {rect, 1.0, 0, primary, name}; }

// Left of the primary, which is smaller and not at the origin; the pointer's desktop coordinates.
const std::vector<TOutput> kTwo = {Monitor("DUMMY0", {0, 0, 1920, 1080}),
                                   Monitor("DUMMY1", {1920, 0, 3200, 1024}, true)};
// No primary named (Xvfb, some drivers).
const std::vector<TOutput> kUnnamed = {Monitor("A", {0, 0, 800, 600}), Monitor("B", {800, 0, 1600, 600})};
// Three in a row, one of them above the others' top; the primary in the middle.
const std::vector<TOutput> kThree = {Monitor("L", {-1280, 200, 0, 1224}), Monitor("M", {0, 0, 1920, 1080}, true),
                                     Monitor("R", {1920, 100, 3000, 2020})};
// A monitor without an area (a disconnected output left in the list) is never covered.
const std::vector<TOutput> kWithEmpty = {Monitor("OFF", {0, 0, 0, 0}, true), Monitor("ON", {0, 0, 640, 480})};

TEST(MonitorChoice, PicksTheCoveredOutputsFromTheDesk) {
  struct Row {
    const char* what;
    const std::vector<TOutput>& desk;
    TMonitorChoice choice;
    std::optional<TPoint> pointer;
    std::vector<std::string> covered;
  } rows[] = {
      {"primary not at the origin", kTwo, Primary, TPoint{10, 10}, {"DUMMY1"}},
      {"primary, pointer unknown", kTwo, Primary, std::nullopt, {"DUMMY1"}},
      {"no primary named: the first listed", kUnnamed, Primary, std::nullopt, {"A"}},
      {"pointer on the other monitor", kTwo, Pointer, TPoint{100, 500}, {"DUMMY0"}},
      {"pointer on the primary", kTwo, Pointer, TPoint{1920, 0}, {"DUMMY1"}},
      {"pointer on a right edge belongs to the next", kTwo, Pointer, TPoint{1919, 1079}, {"DUMMY0"}},
      {"pointer in the gap below the smaller one", kTwo, Pointer, TPoint{2000, 1050}, {"DUMMY1"}},
      {"pointer unknown: the primary", kTwo, Pointer, std::nullopt, {"DUMMY1"}},
      {"pointer with no primary named", kUnnamed, Pointer, TPoint{900, 10}, {"B"}},
      {"pointer left of the origin", kThree, Pointer, TPoint{-1, 1000}, {"L"}},
      {"pointer on the third", kThree, Pointer, TPoint{2999, 2019}, {"R"}},
      {"pointer above the left one", kThree, Pointer, TPoint{-5, 100}, {"M"}},
      {"all of two, pointer unknown: the primary first", kTwo, All, std::nullopt, {"DUMMY1", "DUMMY0"}},
      {"all of three, the pointer's first", kThree, All, TPoint{0, 0}, {"M", "L", "R"}},
      {"all of three, the pointer on the last", kThree, All, TPoint{2000, 1500}, {"R", "L", "M"}},
      {"all, the pointer on none: the primary first", kThree, All, TPoint{-5, 100}, {"M", "L", "R"}},
      {"all, no primary named", kUnnamed, All, std::nullopt, {"A", "B"}},
      {"a primary without an area", kWithEmpty, Primary, std::nullopt, {"ON"}},
      {"all but the one without an area", kWithEmpty, All, std::nullopt, {"ON"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> covered;
    for (const TOutput& o : ChooseOutputs(r.desk, r.choice, r.pointer)) covered.push_back(o.Name);
    EXPECT_EQ(covered, r.covered);
  }
}

TEST(MonitorChoice, ADeskWithoutAnyAreaHasNothingToCover) {
  for (TMonitorChoice choice : {Primary, Pointer, All}) {
    EXPECT_TRUE(ChooseOutputs({}, choice, TPoint{0, 0}).empty());
    EXPECT_TRUE(ChooseOutputs({Monitor("OFF", {5, 5, 5, 9}, true)}, choice, TPoint{5, 5}).empty());
  }
}

TEST(MonitorChoice, APointOnNoMonitorBelongsToTheNearestAndADragStaysOnItsMonitor) {
  // Window pixels of kTwo's area: the smaller monitor leaves a gap below it.
  const std::vector<TRect> monitors = {{1280, 128, 2304, 896}, {0, 0, 1280, 1024}};
  struct Row {
    TPoint point;
    TRect holding;
    TPoint confinedToFirst;
  } rows[] = {
      {{1280, 128}, monitors[0], {1280, 128}},
      {{1279, 1023}, monitors[1], {1280, 896}},
      {{2000, 1000}, monitors[0], {2000, 896}},  // the gap below the smaller one
      {{1400, 1000}, monitors[0], {1400, 896}},  // nearer to it than to the other's corner
      {{1290, 1000}, monitors[1], {1290, 896}},  // nearer to the other
      {{-50, -50}, monitors[1], {1280, 128}},
      {{5000, 10}, monitors[0], {2304, 128}},    // the right edge is a selection's own
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.point.X << "," << r.point.Y);
    EXPECT_EQ(MonitorHolding(monitors, r.point), r.holding);
    EXPECT_EQ(ConfinedTo(r.point, monitors[0]), r.confinedToFirst);
  }
  EXPECT_EQ(MonitorHolding({}, TPoint{1, 1}), TRect{});
}

TEST(MonitorChoice, NamesAreTheThreeWordsOnly) {
  EXPECT_EQ(MonitorChoiceNamed("primary"), Primary);
  EXPECT_EQ(MonitorChoiceNamed("pointer"), Pointer);
  EXPECT_EQ(MonitorChoiceNamed("all"), All);
  for (const char* bad : {"", "Primary", "ALL", "1", "pointer ", "mouse"})
    EXPECT_EQ(MonitorChoiceNamed(bad), std::nullopt) << bad;
}

}  // namespace
