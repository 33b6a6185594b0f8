// The pointer moves the program made itself (the arrows before and during a drag), as the system reports
// them back: later than the program made them, and possibly after the program has moved the pointer again.
#pragma once
#include <algorithm>
#include <cstddef>
#include <deque>

#include "gfx/types.h"

// Which reported pointer moves are stale word of an earlier move of the program's own. A report of the
// latest move, or of a place the program never sent the pointer (the user moved it), is news; a report of
// an earlier one, with later moves still to come back, would take the pointer back where it no longer is.
class TPointerWarps {
 public:
  static constexpr size_t kKept = 64;  // a system that reports no moves of its own never fills it

  void Moved(TPoint to) {
    if (sent_.size() == kKept) sent_.pop_front();
    sent_.push_back(to);
  }

  // Whether a reported move to `at` is to be dropped; the moves reported up to it are forgotten.
  bool Stale(TPoint at) {
    const auto found = std::find(sent_.begin(), sent_.end(), at);
    if (found == sent_.end() || found + 1 == sent_.end()) {
      sent_.clear();
      return false;
    }
    sent_.erase(sent_.begin(), found + 1);
    return true;
  }

 private:
  std::deque<TPoint> sent_;
};
