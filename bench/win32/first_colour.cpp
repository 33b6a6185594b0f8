// Host side of the Win32 start-up bench (Linux, X11): starts a command, times exec to a colour covering
// the screen, then presses Esc through XTEST and times the exit.
//   first_colour [--colour RRGGBB] [--runs N] [--timeout-ms MS] [--poll-us US] -- COMMAND [ARGS...]
// The screen counts as covered when the centre and four points near the corners all show the colour.
// Prints one line per run and the medians; exits non-zero when a run never shows the colour, keeps
// running after Esc, or exits with a failure status. Build: g++ -O2 first_colour.cpp -lX11 -lXtst
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The centre first: while it does not show the colour, one round trip per poll is all the X server,
// which shares the CPUs with the program under test, is asked for.
bool Covered(Display* dpy, unsigned long colour) {
  const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
  const int points[5][2] = {{w / 2, h / 2}, {2, 2}, {w - 3, 2}, {2, h - 3}, {w - 3, h - 3}};
  for (const auto& p : points) {
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), p[0], p[1], 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    const unsigned long pixel = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    if (pixel != colour) return false;
  }
  return true;
}

// Waits for the child up to ms; its wait status, or -1 if it still runs.
int WaitExit(pid_t pid, double ms) {
  const auto end = Clock::now() + std::chrono::duration<double, std::milli>(ms);
  int status = 0;
  while (Clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long colour = 0x808080;
  int runs = 5;
  double timeoutMs = 20000;
  long pollUs = 1000;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--colour") && i + 1 < argc) colour = std::strtoul(argv[++i], nullptr, 16);
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--timeout-ms") && i + 1 < argc) timeoutMs = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--poll-us") && i + 1 < argc) pollUs = std::atol(argv[++i]);
    else {
      std::fprintf(stderr, "first_colour: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (i + 1 >= argc || runs < 1) {
    std::fprintf(stderr, "usage: first_colour [--colour RRGGBB] [--runs N] [--timeout-ms MS] [--poll-us US] -- COMMAND [ARGS...]\n");
    return 2;
  }
  char** command = argv + i + 1;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "first_colour: cannot open the display\n");
    return 2;
  }
  const KeyCode esc = XKeysymToKeycode(dpy, XK_Escape);

  std::vector<double> shown, ended;
  for (int run = 1; run <= runs; ++run) {
    if (Covered(dpy, colour)) {
      std::fprintf(stderr, "first_colour: the screen shows %06lx before the start\n", colour);
      return 1;
    }
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execvp(command[0], command);
      std::perror(command[0]);
      _exit(127);
    }
    bool seen = false;
    Clock::time_point t1;
    while (Ms(t0, Clock::now()) < timeoutMs) {
      if (Covered(dpy, colour)) {
        t1 = Clock::now();
        seen = true;
        break;
      }
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "first_colour: run %d: the command ended (status %d) before showing the colour\n", run,
                     status);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(pollUs));
    }
    if (!seen) {
      std::fprintf(stderr, "first_colour: run %d: no %06lx after %.0f ms\n", run, colour, timeoutMs);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return 1;
    }
    XTestFakeKeyEvent(dpy, esc, True, CurrentTime);
    XTestFakeKeyEvent(dpy, esc, False, CurrentTime);
    XFlush(dpy);
    const auto t2 = Clock::now();
    const int status = WaitExit(pid, 5000);
    const auto t3 = Clock::now();
    if (status == -1) {
      std::fprintf(stderr, "first_colour: run %d: still running 5 s after Esc\n", run);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "first_colour: run %d: ended with wait status %d\n", run, status);
      return 1;
    }
    shown.push_back(Ms(t0, t1));
    ended.push_back(Ms(t2, t3));
    std::printf("run %d: exec -> colour %.0f ms, Esc -> exit %.0f ms\n", run, shown.back(), ended.back());
    std::fflush(stdout);
    // The colour must be gone before the next start.
    const auto gone = Clock::now();
    while (Covered(dpy, colour) && Ms(gone, Clock::now()) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("median of %d: exec -> colour %.0f ms, Esc -> exit %.0f ms\n", runs, Median(shown), Median(ended));
  XCloseDisplay(dpy);
  return 0;
}
