// The start-up and exit sequence.
#include "app/program.h"

#include <exception>

void StartProgram(TPlatform& platform, TFormInput& input, TForm1& form) {
  platform.CreateWindowFor(form, input);
  input.App().Guarded([&] { form.FormCreate(); });
  form.CentreOnScreen();
}

namespace {

// The one way a start the program cannot go on from ends: the mark given back for the next start, said
// where the user sees it, and 1. The mark goes first: whatever becomes of the report (a box that a
// failing window system cannot show), the next start works.
int FailStart(TOsServices& os, const std::string& message) {
  os.ReleaseInstanceMark();
  os.ReportStartupFailure(message);
  return 1;
}

}  // namespace

int RunProgram(TOsServices& os, const TOpenWindowSystem& open) {
  const std::string executable = os.ExecutablePath();
  // Before anything is shown or heard.
  if (os.TakeInstanceMark(executable) == TInstanceState::OtherRunning) return 0;
  try {
    std::string error;
    std::unique_ptr<TPlatform> platform = open(os, error);
    if (!platform) return FailStart(os, error);
    TApplication application(*platform, ApplicationTitle(executable));
    TForm1 form(*platform);
    TFormInput input(form, application, *platform);
    StartProgram(*platform, input, form);
    platform->Run();
    // The window was closed from outside.
    platform->Terminate();
  } catch (const std::exception& e) {
    // The window system, the window and the form are gone by now: nothing of them is left showing.
    return FailStart(os, ErrorMessage(e));
  }
  return 0;
}
