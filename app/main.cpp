// The program entry on Linux: the POSIX services under the X11 window system.
#include <csignal>

#include "app/program.h"
#include "platform/posix/posix_services.h"
#include "platform/x11/x11_platform.h"

int main() {
  // A file-size limit below a clip (a quota, prlimit) must fail the write, which the save reports,
  // rather than kill the program.
  std::signal(SIGXFSZ, SIG_IGN);
  PosixServices os;
  return RunProgram(os, X11Platform::Open);
}
