// Key repeat rules.
#include "platform/wayland/key_repeat.h"

#include <algorithm>

namespace {
constexpr long kNanosPerMs = 1000000, kNanosPerSecond = 1000000000;
constexpr uint64_t kMostRepeatsAtOnce = 4;

timespec FromNanos(long long ns) { return {time_t(ns / kNanosPerSecond), long(ns % kNanosPerSecond)}; }
}  // namespace

itimerspec KeyRepeatTimer(int32_t rate, int32_t delayMs) {
  if (rate <= 0) return {};
  // A zero first expiry would disarm the timer: a delay of 0 repeats at once.
  const long long delay = std::max<long long>(1, (long long)std::max(delayMs, 0) * kNanosPerMs);
  return {FromNanos(kNanosPerSecond / rate), FromNanos(delay)};
}

uint64_t RepeatsToDeliver(uint64_t due) { return std::min(due, kMostRepeatsAtOnce); }
