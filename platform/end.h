// The end of the program, whatever ends it: its order is written here once, and a window system adds
// only its own clean-up to it.
#pragma once
#include <optional>
#include <string>

#include "platform/os_services.h"

// A window system's own part of the end. EndProgram calls each step once, in its order.
class TEndSteps {
 public:
  virtual ~TEndSteps() = default;
  // The window goes off the screen with what shows it: first, so that nothing of it stays in view while
  // the rest of the end runs.
  virtual void CloseWindow() = 0;
  // The clip on the clipboard goes to what keeps it after the process (a clipboard manager, the keeper
  // process), once the mark is given back: a new start need not wait for the handing over.
  virtual void KeepClipboard() {}
  // The connection to the window system, last.
  virtual void CloseConnection() {}
};

// The end, in its one order: the window; publishing given up (a save still waiting on a desktop that
// stopped answering never completes, its temporaries are removed); the instance mark given back; the
// failure, where there is one, told where the user sees it (after the mark: whatever becomes of the
// report, a box that a failing window system cannot show, the next start works); the clip kept; the
// connection closed. With no
// `steps` the window system is gone already (its connection broke, or a start failed and took it down),
// and nothing of it is left to close or to keep. Returns the exit code: 1 for a failure, else 0.
inline int EndProgram(TOsServices& os, TEndSteps* steps, const std::optional<std::string>& failure) {
  if (steps) steps->CloseWindow();
  os.AbandonPublishing();
  os.ReleaseInstanceMark();
  if (failure) os.ReportStartupFailure(*failure);
  if (steps) {
    steps->KeepClipboard();
    steps->CloseConnection();
  }
  return failure ? 1 : 0;
}
