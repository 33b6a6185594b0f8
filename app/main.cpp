// The program entry on Linux: the single-instance guard, the window from its layout, start-up,
// the message loop and the exit sequence.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/instance.h"
#include "platform/x11/x11_platform.h"
#include "window/application.h"
#include "window/form.h"

int main() {
  // A file-size limit below a clip (a quota, prlimit) must fail the write, which the save reports,
  // rather than kill the program.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string executable = OwnExecutablePath();

  // The guard: another instance means a silent end, before anything is shown or heard.
  InstanceMark mark(InstanceMarkFolder(std::getenv("XDG_RUNTIME_DIR"), "/tmp", geteuid()),
                    InstanceMutexName(executable));
  if (mark.State() == InstanceMark::TState::OtherRunning) return 0;

  std::string error;
  std::unique_ptr<X11Platform> platform = X11Platform::Open(error);
  if (!platform) {
    std::fprintf(stderr, "deskclip: %s\n", error.c_str());
    return 1;
  }
  // A screen that cannot be grabbed ends the program before anything is shown or heard; the mark goes
  // with the return.
  error = platform->GrabProblem();
  if (!error.empty()) {
    std::fprintf(stderr, "deskclip: %s\n", error.c_str());
    return 1;
  }
  platform->AtExit = [&mark] { mark.Release(); };

  TApplication application(*platform, ApplicationTitle(executable));
  TForm1 form(*platform);
  platform->CreateWindowFor(form, application, executable);
  // A failure here is reported and start-up goes on with the window at whatever size it has.
  application.Guarded([&] { form.FormCreate(); });
  form.CentreOnScreen();
  platform->Run();
  // The window was closed from outside.
  platform->Terminate();
}
