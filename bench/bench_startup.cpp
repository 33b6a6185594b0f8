// Start-up figures at 1920x1080 and 3840x2160 on Xvfb: shading against a plain copy; for deskclip, the
// floor client (x11_floor) and flameshot, alternating, the time from exec to the window mapped and to the
// first frame on screen, the CPU time the program spent until its window was mapped, and peak memory; and
// deskclip on a screen whose desktop asks for scale 2 (Xft.dpi 192), with its pictures drawn at 2.
#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/shade.h"
#include "platform/posix/posix_services.h"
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
  // Into fresh memory, as the start shades: plain anonymous memory, and the OS services' screen picture
  // (large pages where the kernel gives them).
  PosixServices os;
  std::vector<double> plain, screenPicture;
  for (int i = 0; i < 15; ++i) {
    void* fresh = mmap(nullptr, n * 4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) return;
    auto t0 = Clock::now();
    ShadePixels(src.Data(), static_cast<uint32_t*>(fresh), n);
    plain.push_back(Ms(t0, Clock::now()));
    munmap(fresh, n * 4);
    t0 = Clock::now();
    Bitmap picture = os.NewScreenPicture(w, h);
    ShadePixels(src.Data(), picture.MutableData(), n);
    screenPicture.push_back(Ms(t0, Clock::now()));
  }
  std::printf("%dx%d  shade into fresh memory: plain %.2f ms, NewScreenPicture %.2f ms (median of 15)\n", w, h,
              Median(plain), Median(screenPicture));
}

long PeakKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A program started against the same screen: the floor (the least any clipper must do), deskclip, and
// flameshot where it is installed. `shadedFrame`: its first frame is the snapshot shaded as deskclip
// shades it; otherwise the first frame is the first change of the watched rows.
struct Contender {
  std::string name;
  std::string executable;
  std::vector<std::string> args;
  bool shadedFrame;
  std::vector<double> mapped, frame, peaks, cpuToMap;
  std::string resources = {};  // the root window's RESOURCE_MANAGER while it starts; none when empty
};

// What xrdb would leave on the root window, or nothing.
void SetResources(Display* d, const std::string& resources) {
  if (resources.empty())
    XDeleteProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER);
  else
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
  XSync(d, False);
}

// The time the process's threads have spent on a CPU so far, in ms: what it did before an event, less
// sensitive to other load on the machine than the wall time is.
double CpuMs(pid_t pid) {
  double ns = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double onCpu = 0;
    if (in >> onCpu) ns += onCpu;
  }
  return ns / 1e6;
}

// Waits for the first top-level window of any client to be mapped; false after the timeout.
bool WaitForMap(Display* d, Clock::time_point t0, int timeoutMs) {
  while (Ms(t0, Clock::now()) < timeoutMs) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify) return true;
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 1);
  }
  return false;
}

bool WaitForProbe(xh::XHarness& x, const TRect& r, const Bitmap& probe, bool equal, Clock::time_point t0,
                  int timeoutMs) {
  while (Ms(t0, Clock::now()) < timeoutMs) {
    if ((xh::CountDifferences(x.ReadScreen(r), probe) == 0) == equal) return true;
    usleep(500);
  }
  return false;
}

void Report(const char* what, const std::string& name, const std::vector<double>& v, int w, int h) {
  if (v.empty()) return;
  std::printf("%dx%d  %-10s exec -> %-12s median %6.1f ms  min %6.1f  max %6.1f  (%zu runs)\n", w, h,
              name.c_str(), what, Median(v), *std::min_element(v.begin(), v.end()),
              *std::max_element(v.begin(), v.end()), v.size());
}

void BenchStart(int w, int h, int runs, const char* other) {
  xh::XHarness x;
  x.StartXvfb(w, h);
  Bitmap picture = xh::TestPicture(w, h);
  x.PaintRoot(picture);
  // The last rows presented: once they show shaded, the whole first frame is on screen.
  constexpr int kProbe = 8;
  const TRect probeRect{w - kProbe, h - kProbe, w, h};
  const Bitmap original = x.ReadScreen(probeRect);
  Bitmap shaded(kProbe, kProbe);
  for (int y = 0; y < kProbe; ++y)
    for (int px = 0; px < kProbe; ++px) shaded.SetPixel(px, y, ShadePixel(original.Pixel(px, y)));

  std::vector<Contender> contenders{{"floor", X11_FLOOR_EXE, {}, true, {}, {}, {}, {}},
                                    {"deskclip", xh::DeskclipPath(), {}, true, {}, {}, {}, {}}};
  if (other) contenders.push_back({"other", other, {}, true, {}, {}, {}, {}});
  contenders.push_back({"deskclip@2", xh::DeskclipPath(), {}, true, {}, {}, {}, {}, "Xft.dpi:\t192\n"});
  if (access("/usr/bin/flameshot", X_OK) == 0)
    contenders.push_back({"flameshot", "/usr/bin/flameshot", {"gui"}, false, {}, {}, {}, {}});
  else
    std::printf("%dx%d  flameshot is not installed: left out\n", w, h);

  Display* d = x.display();
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, True);
  // Alternating, so that a change of load weighs on all alike.
  for (int i = 0; i < runs; ++i) {
    for (Contender& c : contenders) {
      SetResources(d, c.resources);
      XSync(d, True);
      auto t0 = Clock::now();
      xh::Process p = x.Launch({}, c.executable, c.args);
      const bool mapped = WaitForMap(d, t0, 5000);
      auto t1 = Clock::now();
      const double cpu = CpuMs(p.pid);
      const bool shown = WaitForProbe(x, probeRect, c.shadedFrame ? shaded : original, c.shadedFrame, t0, 5000);
      auto t2 = Clock::now();
      if (mapped && shown) {
        c.mapped.push_back(Ms(t0, t1));
        c.frame.push_back(Ms(t0, t2));
        c.peaks.push_back(double(PeakKb(p.pid)) * 1024.0);
        c.cpuToMap.push_back(cpu);
      } else {
        std::printf("%dx%d  %s run %d: %s\n", w, h, c.name.c_str(), i, mapped ? "no frame showed" : "no window mapped");
      }
      x.Kill(p, SIGTERM);
      if (!WaitForProbe(x, probeRect, original, true, Clock::now(), 3000))
        std::printf("%dx%d  %s run %d: the screen did not come back\n", w, h, c.name.c_str(), i);
    }
  }
  const double frame = double(w) * h * 4;
  for (const Contender& c : contenders) {
    Report("mapped", c.name, c.mapped, w, h);
    if (!c.cpuToMap.empty())
      std::printf("%dx%d  %-10s CPU time of the program until mapped: median %.1f ms\n", w, h, c.name.c_str(),
                  Median(c.cpuToMap));
    Report(c.shadedFrame ? "shaded frame" : "first frame", c.name, c.frame, w, h);
    if (!c.peaks.empty())
      std::printf("%dx%d  %-10s peak RSS %.1f MB = %.2f x (W x H x 4)\n", w, h, c.name.c_str(),
                  Median(c.peaks) / 1048576.0, Median(c.peaks) / frame);
  }
  if (!contenders[0].mapped.empty() && !contenders[1].mapped.empty())
    std::printf("%dx%d  deskclip / floor: mapped %.2f x (target at most 1.30 x), shaded frame %.2f x\n", w, h,
                Median(contenders[1].mapped) / Median(contenders[0].mapped),
                Median(contenders[1].frame) / Median(contenders[0].frame));
}

}  // namespace

int main(int argc, char** argv) {
  // bench_startup [runs] [another deskclip, e.g. an older build, to start beside this one]
  int runs = argc > 1 ? std::atoi(argv[1]) : 11;
  const char* other = argc > 2 ? argv[2] : nullptr;
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) BenchShade(w, h);
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) BenchStart(w, h, runs, other);
}
