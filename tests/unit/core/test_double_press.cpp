// Which press of a button is the second of a double-click, for window systems that report presses only.
#include <gtest/gtest.h>

#include <vector>

#include "window/double_press.h"

namespace {

// Feeds sequences of timed presses to a TDoublePressDetector and compares its answer to each press
// with the expected one. A row runs through a detector of its own, so a remembered press counts
// within its row and does not leak into the next. Limits are tested in pairs, one press exactly on
// the limit and one a single step past it.
struct Press {
  int button;
  unsigned long timeMs;
  int x, y;
  bool reset = false;  // the error box closed before this press
};

TEST(DoublePress, TimeDistanceButtonAndResetDecide) {
  constexpr unsigned long kMs = TDoublePressDetector::kDefaultIntervalMs;
  constexpr int kNear = TDoublePressDetector::kDefaultDistance;
  struct Row {
    const char* what;
    std::vector<Press> presses;
    std::vector<bool> doubles;
  };
  // At the distance, the second press is off by kNear on both axes at once and still pairs, so
  // each axis is judged by itself and not the straight line. In the wrapping row the unsigned
  // difference 49 - (~0ul - 50) is 100 ms, inside the interval.
  const Row rows[] = {
      {"within the interval", {{1, 1000, 50, 50}, {1, 1000 + kMs, 50, 50}}, {false, true}},
      {"just past the interval", {{1, 1000, 50, 50}, {1, 1001 + kMs, 50, 50}}, {false, false}},
      {"at the distance", {{1, 1000, 50, 50}, {1, 1100, 50 + kNear, 50 - kNear}}, {false, true}},
      {"just past the distance", {{1, 1000, 50, 50}, {1, 1100, 50, 51 + kNear}}, {false, false}},
      {"another button", {{1, 1000, 50, 50}, {3, 1100, 50, 50}}, {false, false}},
      {"another button, then the first again", {{1, 1000, 50, 50}, {3, 1100, 50, 50}, {1, 1200, 50, 50}},
       {false, false, false}},
      {"the press after a double starts afresh", {{1, 1000, 50, 50}, {1, 1100, 50, 50}, {1, 1200, 50, 50}},
       {false, true, false}},
      {"three quick presses, then a fourth", {{1, 0, 5, 5}, {1, 100, 5, 5}, {1, 200, 5, 5}, {1, 300, 5, 5}},
       {false, true, false, true}},
      {"a reset between two presses", {{1, 1000, 50, 50}, {1, 1100, 50, 50, true}}, {false, false}},
      {"after a reset a pair counts again", {{1, 1000, 50, 50}, {1, 1100, 50, 50, true}, {1, 1200, 50, 50}},
       {false, false, true}},
      {"the clock wrapping round", {{1, ~0ul - 50, 50, 50}, {1, 49, 50, 50}}, {false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TDoublePressDetector detector;
    std::vector<bool> got;
    for (const Press& p : row.presses) {
      if (p.reset) detector.Reset();
      got.push_back(detector.Press(p.button, p.timeMs, p.x, p.y));
    }
    EXPECT_EQ(got, row.doubles);
  }
}

}  // namespace
