// Windows start-up figures under Wine on a private Xvfb: exec -> first shaded frame of deskclip.exe
// against exec -> first frame of a trivial Win32 popup (bench/win32/trivial_popup.cpp), on the same warm
// wineserver, alternating, medians; then the grab and the shading inside the program at 1920x1080 and
// 3840x2160 (bench_grab_win32.exe). The Windows build is build-windows/ (DESKCLIP_WIN_BUILD to change).
//   bench_startup_win32 [RUNS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/shade.h"
#include "tests/e2e/x_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string WinBuild() {
  const char* dir = std::getenv("DESKCLIP_WIN_BUILD");
  return dir && *dir ? dir : DESKCLIP_SOURCE_DIR "/build-windows";
}
std::string Prefix() { return WinBuild() + "/wine-prefix-bench"; }

constexpr uint32_t kRoot = 0x4080C0;
constexpr uint32_t kPopup = 0x808080;

// The centre and four points near the corners (clear of the how-to picture at the top left).
bool Covered(xh::XHarness& x, int w, int h, uint32_t colour) {
  const int points[5][2] = {{w / 2, h / 2}, {2, 2}, {w - 3, 2}, {2, h - 3}, {w - 3, h - 3}};
  for (const auto& p : points)
    if (x.ReadScreen({p[0], p[1], p[0] + 1, p[1] + 1}).Pixel(0, 0) != colour) return false;
  return true;
}

// One start: exec of wine -> the colour covers the screen, then Esc and the exit. -1 on failure.
double TimeStart(xh::XHarness& x, const std::string& exe, uint32_t colour, int w, int h) {
  const auto t0 = Clock::now();
  xh::Process p = x.Launch({{"WINEPREFIX", Prefix()}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}},
                           "/usr/bin/wine", {exe});
  double ms = -1;
  while (Ms(t0, Clock::now()) < 30000) {
    if (Covered(x, w, h, colour)) {
      ms = Ms(t0, Clock::now());
      break;
    }
    usleep(500);
  }
  x.Key(XK_Escape);
  if (x.WaitExit(p, 10000) != 0) ms = -1;
  return ms;
}

// What any grab of this X screen from a Windows program under Wine costs at least: a native client's
// XGetImage of the whole root window (no shared memory; Wine's screen reads use none either).
double XTransferFloor(const std::string& displayName, int runs) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return -1;
  const int screen = DefaultScreen(display);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, unsigned(DisplayWidth(display, screen)),
                              unsigned(DisplayHeight(display, screen)), AllPlanes, ZPixmap);
    times.push_back(Ms(t0, Clock::now()));
    if (image) XDestroyImage(image);
  }
  XCloseDisplay(display);
  return Median(times);
}

void BenchStart(int runs) {
  const int w = 1920, h = 1080;
  xh::XHarness x;
  x.StartXvfb(w, h);
  x.PaintRoot(Bitmap(w, h, TColor(((kRoot & 0xFF) << 16) | (kRoot & 0xFF00) | (kRoot >> 16))));
  // Bind the prefix's wineserver to this X server and keep it warm, as on a desktop in use.
  x.Run({DESKCLIP_SOURCE_DIR "/tools/wine/run.sh", "--prefix", Prefix(), "--display", x.DisplayName(), "--persist",
         "--timeout", "120", "--", "cmd", "/c", "exit", "0"});
  const std::string deskclip = WinBuild() + "/deskclip.exe", popup = WinBuild() + "/bench/trivial_popup.exe";
  const uint32_t shaded = ShadePixel(kRoot);
  TimeStart(x, popup, kPopup, w, h);  // warm-up of both
  TimeStart(x, deskclip, shaded, w, h);
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    const double tp = TimeStart(x, popup, kPopup, w, h);
    const double td = TimeStart(x, deskclip, shaded, w, h);
    if (tp < 0 || td < 0) {
      std::printf("run %d failed (popup %.1f ms, deskclip %.1f ms)\n", i + 1, tp, td);
      std::exit(1);
    }
    a.push_back(tp);
    b.push_back(td);
    std::printf("run %d  trivial popup %.1f ms  deskclip.exe %.1f ms\n", i + 1, tp, td);
  }
  std::printf("1920x1080  exec -> first frame under Wine (medians of %d, alternating, warm wineserver): "
              "trivial popup %.1f ms, deskclip.exe %.1f ms, ratio %.2fx\n",
              runs, Median(a), Median(b), Median(b) / Median(a));
  const double floor = XTransferFloor(x.DisplayName(), runs);
  std::printf("1920x1080  the screen's X transfer alone (XGetImage of the root from a native client, median of %d): "
              "%.1f ms = %.2fx of the trivial popup's start\n",
              runs, floor, floor / Median(a));
  std::system(("WINEPREFIX='" + Prefix() + "' wineserver -k 2>/dev/null").c_str());
}

void BenchGrab(int w, int h) {
  xh::XHarness x;
  x.StartXvfb(w, h);
  x.PaintRoot(xh::TestPicture(w, h));
  xh::Process p = x.Launch({}, DESKCLIP_SOURCE_DIR "/tools/wine/run.sh",
                           {"--prefix", Prefix(), "--display", x.DisplayName(), "--timeout", "300", "--",
                            WinBuild() + "/bench/bench_grab_win32.exe"});
  const int status = x.WaitExit(p, 300000);
  std::string out = xh::XHarness::ReadFile(p.stdoutPath);
  std::printf("%s", status == 0 ? out.c_str() : ("bench_grab_win32 failed: " + out + "\n").c_str());
  std::system(("WINEPREFIX='" + Prefix() + "' wineserver -k 2>/dev/null").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("deskclip Windows bench under Wine (%s)\n", WinBuild().c_str());
  if (std::system((DESKCLIP_SOURCE_DIR "/tools/wine/prefix.sh '" + Prefix() + "'").c_str()) != 0) return 1;
  BenchStart(runs);
  BenchGrab(1920, 1080);
  BenchGrab(3840, 2160);
  return 0;
}
