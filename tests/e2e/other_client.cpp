// Test-only program: another X client doing what other programs on a desktop do to ours.
//   hold-keyboard          takes the focus and grabs the keyboard (a menu, a game); lets the grab go on
//                          SIGUSR1 but keeps the focus; prints "held", then "released"
//   cover X Y W H          maps a solid green window over that area, as a program started later would
//   unmap WINDOW | destroy WINDOW
//                          takes another client's window off the screen, or destroys it
// It stays until killed, except for unmap and destroy, which end once done.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t release = 0;

Window MapWindow(Display* d, int x, int y, int w, int h, unsigned long pixel, bool overrideRedirect) {
  XSetWindowAttributes a{};
  a.override_redirect = overrideRedirect;
  a.background_pixel = pixel;
  Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XStoreName(d, win, "other-client");
  XMapRaised(d, win);
  XSync(d, False);
  return win;
}

[[noreturn]] void StayUntilKilled() {
  for (;;) pause();
}

int HoldKeyboard(Display* d) {
  std::signal(SIGUSR1, [](int) { release = 1; });
  Window win = MapWindow(d, 0, 0, 40, 40, WhitePixel(d, DefaultScreen(d)), true);
  XSetInputFocus(d, win, RevertToPointerRoot, CurrentTime);
  if (XGrabKeyboard(d, win, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) {
    std::fprintf(stderr, "other_client: cannot grab the keyboard\n");
    return 2;
  }
  XSync(d, False);
  std::puts("held");
  std::fflush(stdout);
  while (!release) pause();
  XUngrabKeyboard(d, CurrentTime);
  XSync(d, False);
  std::puts("released");
  std::fflush(stdout);
  StayUntilKilled();
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d || argc < 2) {
    std::fprintf(stderr, "other_client: no display or no command\n");
    return 2;
  }
  const std::string command = argv[1];
  if (command == "hold-keyboard") return HoldKeyboard(d);
  if (command == "cover" && argc == 6) {
    XColor green{};
    green.green = 0xFFFF;
    green.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &green);
    MapWindow(d, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), green.pixel, true);
    std::puts("mapped");
    std::fflush(stdout);
    StayUntilKilled();
  }
  if ((command == "unmap" || command == "destroy") && argc == 3) {
    Window target = Window(std::strtoul(argv[2], nullptr, 0));
    if (command == "unmap")
      XUnmapWindow(d, target);
    else
      XDestroyWindow(d, target);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
  }
  std::fprintf(stderr, "other_client: unknown command %s\n", command.c_str());
  return 2;
}
