// Test-only program: shows the X11 error box with the caption and text given as arguments, then ends
// with code 0 once the box is closed.
#include <cstdio>

#include "platform/posix/posix_services.h"
#include "platform/x11/x11_platform.h"
#include "window/monitor_choice.h"

int main(int argc, char** argv) {
  std::string error;
  PosixServices os;
  auto platform = X11Platform::Open(os, error);
  if (!platform) {
    std::fprintf(stderr, "error_box_hook: %s\n", error.c_str());
    return 2;
  }
  platform->CoverOutputs(ChooseOutputs(platform->Outputs(), TMonitorChoice::Primary, std::nullopt));
  platform->ShowErrorBox(argc > 1 ? argv[1] : "Deskclip", argc > 2 ? argv[2] : "Something failed.");
  std::puts("closed");
  return 0;
}
