// A FUSE mirror of a real folder standing in for a network desktop: its server can be stopped and resumed
// like one whose host went away and came back. bindfs serves it; the mirror is mounted until destruction.
#pragma once
#include <string>

#include "tests/e2e/x_harness.h"

namespace xh {

class StallableFolder {
 public:
  // Mirrors `backing` (made when missing) at `mountPoint`; throws std::runtime_error with bindfs's output
  // when the mount does not appear within 5 s. With an `owner`, the backing folder is theirs and the
  // mirror open to them (the tests' other user, as programs on sway run).
  StallableFolder(XHarness& h, std::string backing, std::string mountPoint, int owner = -1);
  ~StallableFolder();  // resumes, unmounts and ends the server
  StallableFolder(const StallableFolder&) = delete;
  StallableFolder& operator=(const StallableFolder&) = delete;

  // Every call into the mirror waits from Stop until Resume.
  void Stop();
  void Resume();
  const std::string& Backing() const { return backing_; }

 private:
  XHarness& h_;
  std::string backing_, mountPoint_;
  Process server_;
};

}  // namespace xh
