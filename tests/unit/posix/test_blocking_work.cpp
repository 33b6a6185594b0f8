// The event loop keeps running beside a work that blocks, and learns of its end through the descriptor.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/posix/blocking_work.h"

namespace {

// Whether `fd` is readable within `ms`.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

}  // namespace

TEST(RunBesideWork, ServesUntilTheWorkEndsAndHandsBackWhatItThrew) {
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "the work throws" : "the work returns");
    std::atomic<int> served{0};
    std::atomic<bool> released{false};
    // The work waits for the loop: it can end only after the loop ran a few times beside it.
    auto work = [&] {
      while (!released) std::this_thread::yield();
      if (throws) throw std::runtime_error("desktop gone");
    };
    bool sawEnd = false;
    std::exception_ptr error = RunBesideWork(work, [&](int doneFd) {
      if (++served == 3) released = true;
      if (served < 3) {
        EXPECT_FALSE(Readable(doneFd, 0)) << "the end is signalled before the work ended";
      }
      sawEnd = Readable(doneFd, 20);
      return sawEnd;
    });
    EXPECT_TRUE(sawEnd);
    EXPECT_GE(served, 3);
    if (throws) {
      ASSERT_TRUE(error);
      EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
    } else {
      EXPECT_FALSE(error);
    }
  }
}

TEST(RunBesideWork, ALoopThatThrowsWaitsForTheWorkAndPassesTheThrowOn) {
  std::atomic<bool> ended{false};
  // The work still runs when the loop throws: it must end before the throw leaves, as it uses the
  // caller's state.
  auto work = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = true;
  };
  try {
    RunBesideWork(work, [](int) -> bool { throw std::logic_error("the loop broke"); });
    ADD_FAILURE() << "the loop's throw was swallowed";
  } catch (const std::logic_error&) {
    EXPECT_TRUE(ended) << "the throw left before the work ended";
  }
}
