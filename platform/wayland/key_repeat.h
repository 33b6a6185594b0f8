// Key repeat on Wayland, which leaves it to the client: the compositor's rate and delay turned into the
// timer that repeats a held key, and how many repeats one wake of the loop hands on.
#pragma once
#include <sys/timerfd.h>

#include <cstdint>

// The timer for a key just pressed: first after `delayMs`, then `rate` times a second; all zero (never)
// for a rate of 0 or less, which the compositor sends to turn repeating off.
itimerspec KeyRepeatTimer(int32_t rate, int32_t delayMs);

// Of the repeats that fell due while the loop was busy, this many count: enough to catch up after a slow
// frame, never a burst that runs on after the key is let go.
uint64_t RepeatsToDeliver(uint64_t due);
