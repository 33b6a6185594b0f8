// The first paste of a clip as a PNG: the time the clipboard's offer takes to make its PNG when first
// asked for (what a pasting program waits for), against libpng at its quickest level
// (`pnmtopng -compression 1`, netpbm) on the same pixels, at 1920x1080 and 3840x2160. The picture is the
// end-to-end tests' noisy one, the hardest for a compressor, and their smooth one, which compresses.
// Medians of 5 runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "save/clip_offer.h"
#include "tests/e2e/clip_check.h"  // the test pictures; header-only

extern char** environ;

namespace {

constexpr int kRuns = 5;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double Ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// pnmtopng at level 1, from a PPM of the picture to /dev/null; false when it cannot run.
bool Pnmtopng(const std::string& ppm) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, ppm.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char name[] = "pnmtopng", level[] = "-compression", one[] = "1";
  char* argv[] = {name, level, one, nullptr};
  pid_t pid;
  const int rc = posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Bench(const char* what, const Bitmap& picture) {
  const int width = picture.Width(), height = picture.Height();
  const std::string ppm = "/tmp/deskclip-bench-paste-" + std::to_string(getpid()) + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t p = picture.Pixel(x, y);
        const char rgb[3] = {char(PixelRed(p)), char(PixelGreen(p)), char(PixelBlue(p))};
        out.write(rgb, 3);
      }
  }
  std::vector<double> paste, libpng;
  size_t bytes = 0;
  bool pnmtopngRan = true;
  for (int i = -1; i < kRuns; ++i) {  // turn -1 warms up
    // A fresh offer each turn: the PNG is made on its first paste.
    TClipOffer offer(picture, picture.Bounds());
    const double p = Ms([&] { bytes = offer.Data(TClipOffer::kPng)->size(); });
    const double l = Ms([&] { pnmtopngRan &= Pnmtopng(ppm); });
    if (i >= 0) paste.push_back(p), libpng.push_back(l);
  }
  std::remove(ppm.c_str());
  std::printf("%dx%d %s  (PNG %zu bytes)\n", width, height, what, bytes);
  std::printf("  first paste (TClipOffer's PNG)         %8.1f ms\n", Median(paste));
  std::printf("  pnmtopng -compression 1 (libpng)       %8.1f ms%s\n", Median(libpng),
              pnmtopngRan ? "" : "  (pnmtopng failed or is missing: meaningless)");
  std::printf("  first paste / libpng level 1           %8.3f    (target <= 0.25)\n", Median(paste) / Median(libpng));
}

}  // namespace

int main() {
  std::printf("deskclip first-paste bench: medians of %d runs\n", kRuns);
  for (TPoint size : {TPoint{1920, 1080}, TPoint{3840, 2160}}) {
    Bench("noise", xh::NoisyPicture(size.X, size.Y));
    Bench("smooth ramps", xh::SmoothPicture(size.X, size.Y));
  }
  return 0;
}
