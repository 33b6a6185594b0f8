// Windows figures inside the program's own code: the grab of the primary monitor into the DIB section
// and the shading of it, as deskclip.exe does them at start. Run under Wine on an X server of the size
// to measure (bench_startup_win32 does that at 1920x1080 and 3840x2160).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "capture/shade.h"
#include "window/monitor_choice.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_services.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main() {
  Win32Services os;
  std::string error;
  std::unique_ptr<Win32Platform> platform = Win32Platform::Open(os, error);
  if (!platform) {
    std::printf("bench_grab_win32: %s\n", error.c_str());
    return 1;
  }
  platform->CoverOutputs(ChooseOutputs(platform->Outputs(), TMonitorChoice::Primary, std::nullopt));
  const TPoint size = platform->CoveredSize();
  const size_t n = size_t(size.X) * size_t(size.Y);
  std::vector<double> grab, shade;
  for (int i = 0; i < 21; ++i) {
    const auto t0 = Clock::now();
    Bitmap screen = platform->GrabScreen(size.X, size.Y);
    const auto t1 = Clock::now();
    if (screen.Empty()) {
      std::printf("bench_grab_win32: the grab failed\n");
      return 1;
    }
    ShadePixels(screen.Data(), screen.MutableData(), n);  // in place, as the start does on an unshared layer
    const auto t2 = Clock::now();
    grab.push_back(Ms(t0, t1));
    shade.push_back(Ms(t1, t2));
  }
  std::printf("%dx%d  grab %.2f ms  shade %.2f ms (%s loop)  grab + shade %.2f ms (medians of 21)\n", size.X,
              size.Y, Median(grab), Median(shade), ShadeLoops().wide ? "AVX2" : "baseline",
              Median(grab) + Median(shade));
  std::fflush(stdout);
  return 0;
}
