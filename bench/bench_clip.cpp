// Click to file: how long a full-screen clip takes from the click on "Clip!" to the finished JPEG on the
// desktop, at 1920x1080 and 3840x2160 on Xvfb, against `scrot -q 90` grabbing and saving the same screen
// in the same run.
#include <sys/inotify.h>
#include <sys/wait.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/x_harness.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// A screen with smooth areas and sharp edges, like windows and text on a desktop.
Bitmap DesktopLike(int w, int h) {
  Bitmap b = Bitmap::Uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = b.MutableRow(y);
    for (int x = 0; x < w; ++x) {
      bool text = (y % 24) < 12 && ((x * 7 + y * 3) % 11) < 4 && (x / 300) % 2 == 0;
      row[x] = text ? RGBPixel(20, 20, 20)
                    : RGBPixel(uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(128 + ((x / 64 + y / 64) % 2) * 64));
    }
  }
  return b;
}

// Reads what the watch has seen so far; waits up to timeoutMs for something when nothing is there.
bool ReadEvents(int inotifyFd, int timeoutMs) {
  pollfd p{inotifyFd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  alignas(inotify_event) char buf[4096];
  return read(inotifyFd, buf, sizeof buf) > 0;
}

double ScrotOnce(const std::string& display, const std::string& out) {
  fs::remove(out);
  std::string env = "DISPLAY=" + display;
  std::vector<char*> envp{env.data(), nullptr};
  std::vector<std::string> args{"scrot", "-q", "90", "-o", out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "scrot", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = Clock::now();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(out) ? Ms(t0, t1) : -1;
}

void Bench(int w, int h, int rounds) {
  xh::XHarness x;
  x.StartXvfb(w, h);
  x.PaintRoot(DesktopLike(w, h));

  std::vector<double> scrot;
  for (int i = 0; i < rounds; ++i) scrot.push_back(ScrotOnce(x.DisplayName(), x.Home() + "/scrot.jpg"));

  xh::Process p = x.Launch();
  if (!x.WaitForWindow("deskclip")) {
    std::printf("%dx%d: deskclip did not start\n", w, h);
    return;
  }
  int fd = inotify_init1(IN_CLOEXEC);
  // A clip appears under its name complete, in one step: its creation there is the moment it is done.
  inotify_add_watch(fd, x.Desktop().c_str(), IN_CREATE | IN_MOVED_TO);
  std::vector<double> clip;
  for (int i = 0; i < rounds; ++i) {
    // Nearly the whole screen: the pointer cannot go past the last column and row.
    x.Drag(0, 0, w - 1, h - 1, 3);
    usleep(100 * 1000);
    x.MoveTo(w / 2, h / 2);
    usleep(50 * 1000);
    while (ReadEvents(fd, 0)) {
    }
    const size_t before = std::distance(fs::directory_iterator(x.Desktop()), fs::directory_iterator());
    auto t0 = Clock::now();
    x.Button(1, true);
    x.Button(1, false);
    XSync(x.display(), False);
    bool done = ReadEvents(fd, 5000);
    auto t1 = Clock::now();
    const size_t after = std::distance(fs::directory_iterator(x.Desktop()), fs::directory_iterator());
    if (done && after == before + 1) clip.push_back(Ms(t0, t1));
    usleep(100 * 1000);
  }
  close(fd);
  const double c = Median(clip), s = Median(scrot);
  std::printf("%4dx%-4d click to file %.1f ms (median of %zu) | scrot -q 90 %.1f ms | ratio %.3fx\n", w, h, c,
              clip.size(), s, s > 0 ? c / s : -1.0);
  x.Key(0xff1b);  // Escape
  x.WaitExit(p);
}

}  // namespace

int main() {
  Bench(1920, 1080, 9);
  Bench(3840, 2160, 7);
}
