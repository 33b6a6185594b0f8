// The start-up sequence, and the ends of a start that fails or a window closed from outside.
#include "app/program.h"

#include <exception>
#include <stdexcept>

bool CoverChosenOutputs(TPlatform& platform, TMonitorChoice choice) {
  // Only where it matters: asking for the pointer is a round trip to the window system.
  if (choice != TMonitorChoice::Primary) platform.FollowPointer();
  const std::optional<TPoint> pointer =
      choice != TMonitorChoice::Primary ? platform.PointerPosition() : std::nullopt;
  const std::vector<TOutput> chosen = ChooseOutputs(platform.Outputs(), choice, pointer);
  if (chosen.empty()) return false;
  platform.CoverOutputs(chosen);
  return true;
}

void StartProgram(TPlatform& platform, TFormInput& input, TForm1& form) {
  platform.CreateWindowFor(form, input);
  bool created = false;
  input.App().Guarded([&] {
    form.FormCreate();
    created = true;
  });
  // Without the screen's picture there is nothing to clip from: said, never shown as white. (A creation
  // that failed was reported already, and goes on as before.)
  if (created && !form.HasSnapshot()) throw std::runtime_error(kNoScreenPicture);
  form.CentreOnScreen();
}

namespace {

// The one way a start the program cannot go on from ends: the program's end, with the window system gone
// (never opened, or destroyed on the way here): the mark given back for the next start, said where the
// user sees it, and 1.
int FailStart(TOsServices& os, const std::string& message) { return EndProgram(os, nullptr, message); }

}  // namespace

int RunProgram(TOsServices& os, const TOpenWindowSystem& open, TMonitorChoice monitor) {
  const std::string executable = os.ExecutablePath();
  // Before anything is shown or heard.
  if (os.TakeInstanceMark(executable) == TInstanceState::OtherRunning) return 0;
  try {
    std::string error;
    std::unique_ptr<TPlatform> platform = open(os, error);
    if (!platform) return FailStart(os, error);
    if (!CoverChosenOutputs(*platform, monitor)) return FailStart(os, "cannot find a monitor to cover");
    TApplication application(*platform, ApplicationTitle(executable));
    TForm1 form(*platform);
    TFormInput input(form, application, *platform);
    StartProgram(*platform, input, form);
    platform->Run({form.Left, form.Top});
    // The window was closed from outside.
    platform->Terminate();
  } catch (const std::exception& e) {
    // The window system, the window and the form are gone by now: nothing of them is left showing.
    return FailStart(os, ErrorMessage(e));
  }
  return 0;
}
