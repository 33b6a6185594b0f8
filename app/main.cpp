// The program entry on Linux: the POSIX services under Wayland or X11.
//
// Which window system: DESKCLIP_BACKEND=wayland or =x11 forces one. Otherwise, with WAYLAND_DISPLAY set
// and a compositor answering there, Wayland, whose verdict is final: a Wayland desktop that cannot be
// grabbed natively cannot be grabbed through its Xwayland either. With no compositor answering, X11.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/program.h"
#include "platform/posix/posix_services.h"
#if DESKCLIP_HAVE_X11
#include "platform/x11/x11_platform.h"
#endif
#if DESKCLIP_HAVE_WAYLAND
#include "platform/wayland/wayland_platform.h"
#endif

namespace {

std::unique_ptr<TPlatform> OpenX11(TOsServices& os, std::string& error) {
#if DESKCLIP_HAVE_X11
  return X11Platform::Open(os, error);
#else
  (void)os;
  error = "this deskclip was built without X11";
  return nullptr;
#endif
}

std::unique_ptr<TPlatform> OpenWayland(TOsServices& os, std::string& error, bool* noCompositor = nullptr) {
#if DESKCLIP_HAVE_WAYLAND
  return WaylandPlatform::Open(os, error, noCompositor);
#else
  (void)os;
  if (noCompositor) *noCompositor = true;
  error = "this deskclip was built without Wayland";
  return nullptr;
#endif
}

std::unique_ptr<TPlatform> OpenWindowSystem(TOsServices& os, std::string& error) {
  const char* forced = std::getenv("DESKCLIP_BACKEND");
  const std::string backend = forced ? forced : "";
  if (backend == "x11") return OpenX11(os, error);
  if (backend == "wayland") return OpenWayland(os, error);
  if (!backend.empty()) {
    error = "DESKCLIP_BACKEND is \"" + backend + "\"; it may be x11 or wayland";
    return nullptr;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!wayland || !*wayland) return OpenX11(os, error);
  bool noCompositor = false;
  std::string waylandError;
  std::unique_ptr<TPlatform> platform = OpenWayland(os, waylandError, &noCompositor);
  if (platform || !noCompositor) {
    error = waylandError;
    return platform;
  }
  // Neither answers: the line says so of both.
  platform = OpenX11(os, error);
  if (!platform) error = waylandError + "; " + error;
  return platform;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version answer before anything is grabbed, shown or marked.
  const TCommandLineAnswer answer = AnswerCommandLine({argv + (argc > 0 ? 1 : 0), argv + argc}, PosixUsage());
  if (answer.kind != TCommandLineAnswer::TKind::Run) {
    std::fputs(answer.text.c_str(), answer.toStandardError ? stderr : stdout);
    // An answer that could not be written (a full disk, a closed pipe) is no success.
    if (std::fflush(stdout) != 0 && answer.exitCode == 0) return 1;
    return answer.exitCode;
  }
  // A file-size limit below a clip (a quota, prlimit) must fail the write, which the save reports,
  // rather than kill the program.
  std::signal(SIGXFSZ, SIG_IGN);
  PosixServices os;
  return RunProgram(os, OpenWindowSystem);
}
