// Key repeat on Wayland: the compositor's rate and delay as the repeat timer, and the catch-up limit.
#include <gtest/gtest.h>

#include "platform/wayland/key_repeat.h"

TEST(KeyRepeat, TheCompositorsRateAndDelayBecomeTheTimer) {
  struct Row {
    int32_t rate, delayMs;
    long firstNs, intervalNs;  // both 0: never
  } rows[] = {
      {25, 600, 600000000, 40000000},  // sway's defaults
      {33, 250, 250000000, 30303030},
      {1, 1500, 1500000000, 1000000000},
      {0, 600, 0, 0},    // repeat turned off
      {-5, 600, 0, 0},
      {50, 0, 1, 20000000},  // no delay: at once, never disarmed by a zero
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rate << "/s after " << r.delayMs << " ms");
    const itimerspec t = KeyRepeatTimer(r.rate, r.delayMs);
    EXPECT_EQ(t.it_value.tv_sec * 1000000000L + t.it_value.tv_nsec, r.firstNs);
    EXPECT_EQ(t.it_interval.tv_sec * 1000000000L + t.it_interval.tv_nsec, r.intervalNs);
  }
}

TEST(KeyRepeat, ASlowLoopCatchesUpALittleNeverInABurst) {
  EXPECT_EQ(RepeatsToDeliver(1), 1u);
  EXPECT_EQ(RepeatsToDeliver(3), 3u);
  EXPECT_EQ(RepeatsToDeliver(500), 4u);
}
