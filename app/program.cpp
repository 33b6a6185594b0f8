// The start-up and exit sequence.
#include "app/program.h"

#include <cstdio>

void StartProgram(TPlatform& platform, TApplication& app, TForm1& form) {
  platform.CreateWindowFor(form, app);
  app.Guarded([&] { form.FormCreate(); });
  form.CentreOnScreen();
}

int RunProgram(TOsServices& os, const TOpenWindowSystem& open) {
  const std::string executable = os.ExecutablePath();
  // Before anything is shown or heard.
  if (os.TakeInstanceMark(executable) == TInstanceState::OtherRunning) return 0;
  std::string error;
  std::unique_ptr<TPlatform> platform = open(os, error);
  if (!platform) {
    std::fprintf(stderr, "deskclip: %s\n", error.c_str());
    return 1;
  }
  TApplication application(*platform, ApplicationTitle(executable));
  TForm1 form(*platform);
  StartProgram(*platform, application, form);
  platform->Run();
  // The window was closed from outside.
  platform->Terminate();
  return 0;
}
