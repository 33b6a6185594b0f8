// Start-up figures: shading against a plain copy, time from exec to the shaded snapshot on screen, and
// the program's peak memory, at 1920x1080 and 3840x2160 on Xvfb.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "capture/shade.h"
#include "tests/e2e/x_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BenchShade(int w, int h) {
  size_t n = size_t(w) * size_t(h);
  Bitmap src = xh::TestPicture(w, h);
  std::vector<uint32_t> dst(n, 1);  // touched once, so both loops run on warm memory
  std::vector<double> shade, copy;
  for (int i = 0; i < 30; ++i) {
    auto t0 = Clock::now();
    std::memcpy(dst.data(), src.Data(), n * 4);
    auto t1 = Clock::now();
    ShadePixels(src.Data(), dst.data(), n);
    auto t2 = Clock::now();
    copy.push_back(Ms(t0, t1));
    shade.push_back(Ms(t1, t2));
  }
  std::printf("%dx%d  shade %.2f ms  memcpy %.2f ms  ratio %.2fx (median of 30, warm buffers)\n", w, h,
              Median(shade), Median(copy), Median(shade) / Median(copy));
}

long PeakKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void BenchStart(int w, int h, int runs) {
  xh::XHarness x;
  x.StartXvfb(w, h);
  Bitmap picture = xh::TestPicture(w, h);
  x.PaintRoot(picture);
  // The last rows presented: once they show shaded, the whole first frame is on screen.
  constexpr int kProbe = 8;
  Bitmap probe(kProbe, kProbe);
  for (int y = 0; y < kProbe; ++y)
    for (int px = 0; px < kProbe; ++px)
      probe.SetPixel(px, y, ShadePixel(picture.Pixel(w - kProbe + px, h - kProbe + y)));
  TRect probeRect{w - kProbe, h - kProbe, w, h};

  std::vector<double> times, peaks;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    xh::Process p = x.Launch();
    bool shown = false;
    while (!shown && Ms(t0, Clock::now()) < 5000) {
      shown = xh::CountDifferences(x.ReadScreen(probeRect), probe) == 0;
      if (!shown) usleep(500);
    }
    auto t1 = Clock::now();
    if (!shown) {
      std::printf("%dx%d  run %d: the frame did not show\n", w, h, i);
      continue;
    }
    times.push_back(Ms(t0, t1));
    peaks.push_back(double(PeakKb(p.pid)) * 1024.0);
    x.Kill(p, SIGTERM);
  }
  if (times.empty()) return;
  double frame = double(w) * h * 4;
  double peak = Median(peaks);
  std::printf("%dx%d  exec to shaded frame on screen: median %.1f ms, min %.1f, max %.1f (%zu runs)\n", w, h,
              Median(times), *std::min_element(times.begin(), times.end()),
              *std::max_element(times.begin(), times.end()), times.size());
  std::printf("%dx%d  peak RSS %.1f MB = %.2f x (W x H x 4) ; target 2.5 x + 8 MB = %.1f MB\n", w, h,
              peak / 1048576.0, peak / frame, (2.5 * frame + 8 * 1048576.0) / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 11;
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) BenchShade(w, h);
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) BenchStart(w, h, runs);
}
