// The program entry on Linux: the POSIX services under Wayland or X11.
//
// Which window system: DESKCLIP_BACKEND=wayland or =x11 forces one. Otherwise, with WAYLAND_DISPLAY set
// and a compositor answering there, Wayland, whose verdict is final: a Wayland desktop that cannot be
// grabbed natively cannot be grabbed through its Xwayland either. With no compositor answering, X11.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "app/backend_choice.h"
#include "app/command_line.h"
#include "app/program.h"
#include "platform/posix/clipboard_keeper.h"
#include "platform/posix/posix_services.h"
#if DESKCLIP_HAVE_X11
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_platform.h"
#endif
#if DESKCLIP_HAVE_WAYLAND
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_platform.h"
#endif

namespace {

// The window systems of this build.
struct TBackend {
  const char* name;
  // Null with a one-line reason; `noServer` says that nothing answered at all, so the next may be tried.
  std::unique_ptr<TPlatform> (*open)(TOsServices& os, std::string& error, bool& noServer);
  // The keeper of a clip after the program has ended (platform/posix/clipboard_keeper.h); its exit code.
  int (*keepClipboard)();
};

const TBackend kBackends[] = {
#if DESKCLIP_HAVE_X11
    {"x11", [](TOsServices& os, std::string& error, bool&) -> std::unique_ptr<TPlatform> {
       return X11Platform::Open(os, error);
     },
     KeepX11Clipboard},
#endif
#if DESKCLIP_HAVE_WAYLAND
    {"wayland", [](TOsServices& os, std::string& error, bool& noServer) -> std::unique_ptr<TPlatform> {
       return WaylandPlatform::Open(os, error, &noServer);
     },
     KeepWaylandClipboard},
#endif
};

const TBackend* BackendNamed(const std::string& name) {
  const TBackend* b = std::find_if(std::begin(kBackends), std::end(kBackends),
                                   [&](const TBackend& b) { return name == b.name; });
  return b == std::end(kBackends) ? nullptr : b;
}

std::unique_ptr<TPlatform> OpenWindowSystem(TOsServices& os, std::string& error) {
  std::vector<std::string> built;
  for (const TBackend& b : kBackends) built.push_back(b.name);
  const char* forced = std::getenv("DESKCLIP_BACKEND");
  const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  const TBackendChoice choice = ChooseBackends(forced ? forced : "", waylandDisplay && *waylandDisplay, built);
  error = choice.error;
  for (const std::string& name : choice.order) {
    bool noServer = false;
    std::string reason;
    std::unique_ptr<TPlatform> platform = BackendNamed(name)->open(os, reason, noServer);
    // Where neither answers, the line says so of both.
    error = error.empty() ? reason : error + "; " + reason;
    if (platform || !noServer) return platform;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // A program that stops reading a pasted clip must not end this one, nor the keeper.
  std::signal(SIGPIPE, SIG_IGN);
  // Started by an ending deskclip to keep its clip on the clipboard: nothing else.
  if (const char* keeper = std::getenv(kKeeperVariable)) {
    const TBackend* backend = BackendNamed(keeper);
    return backend && backend->keepClipboard ? backend->keepClipboard() : 1;
  }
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
  return RunProgram(os, OpenWindowSystem, answer.monitor);
}
