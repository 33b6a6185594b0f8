// Saving a full-screen clip: SaveImage (encode + choose a name + write) against libjpeg's encode alone of
// the same pixels, and the cjpeg program on the same picture as an outside reference. Medians of 10 runs.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/support/headless_session.h"
#include "platform/posix/files.h"
#include "save/jpeg.h"

extern char** environ;

namespace {

constexpr int kRuns = 10;

// Like a photo of a screen: gradients, noise, and dark strokes like text.
Bitmap PhotoLike(int width, int height) {
  Bitmap b = Bitmap::Uninitialized(width, height);
  uint32_t state = 12345;
  auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int y = 0; y < height; ++y) {
    uint32_t* row = b.MutableRow(y);
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 28) - 8;
      const bool stroke = (y % 24 < 14) && (x % 9 == 0 || (y % 24 == 7 && x % 40 < 30));
      row[x] = stroke ? RGBPixel(20, 20, 20)
                      : RGBPixel(clamp(x * 255 / width + noise), clamp(y * 255 / height + noise),
                                 clamp(128 + (x + y) % 64 - 32 + noise));
    }
  }
  return b;
}

// The contenders run in turns, so that load from elsewhere on the machine falls on all of them alike;
// `after` runs untimed after each turn (removing the file just written).
struct Contender {
  Contender(const char* label, std::function<void()> run, std::function<void()> after = [] {})
      : label(label), run(std::move(run)), after(std::move(after)) {}
  const char* label;
  std::function<void()> run;
  std::function<void()> after;
  std::vector<double> ms;
};

double CpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void RunInTurns(std::vector<Contender>& contenders) {
  for (int i = -1; i < kRuns; ++i)  // turn -1 warms up: first touches of fresh memory are not measured
    for (Contender& c : contenders) {
      auto start = std::chrono::steady_clock::now();
      c.run();
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      c.after();
      if (i >= 0) c.ms.push_back(ms);
    }
}

// The plain libjpeg encode of packed RGB rows with the clip profile, into libjpeg's own memory buffer.
size_t LibjpegAlone(const std::vector<uint8_t>& rgb, int width, int height) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(cinfo.next_scanline) * size_t(width) * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return size;
}

bool RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Bench(int width, int height, const std::string& folder) {
  const Bitmap screen = PhotoLike(width, height);
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t p = screen.Pixel(x, y);
      uint8_t* d = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      d[0] = PixelRed(p), d[1] = PixelGreen(p), d[2] = PixelBlue(p);
    }

  HeadlessPlatform platform;
  platform.screenSize = {width, height};
  platform.CoverOutputs(platform.Outputs());
  platform.screen = screen;
  platform.desktop = folder;
  platform.realNameTaken = PosixNameTaken;
  platform.realPublish = PosixPublishNewFile;
  TApplication app(platform, "Deskclip");
  TForm1 form(platform);
  form.FormCreate();
  form.SelectionRect = {0, 0, width, height};
  std::string path;
  form.GetFileNameForSave(path);
  size_t fileSize = 0;

  const std::string ppm = folder + "/bench.ppm", jpg = folder + "/bench.jpg";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
  }
  bool cjpegOk = true;
  const std::vector<uint8_t> encoded = EncodeJpeg(screen.Data(), width, height, width);
  std::vector<Contender> c = {
      {"SaveImage (encode + name + write)", [&] { form.SaveImage(); },
       [&] {
         fileSize = size_t(std::ifstream(path, std::ios::binary | std::ios::ate).tellg());
         std::remove(path.c_str());
       }},
      {"EncodeJpeg alone, BGRX rows", [&] { EncodeJpeg(screen.Data(), width, height, width); }},
      {"EncodeJpeg alone, packed RGB rows",
       [&] { EncodeJpeg(screen.Data(), width, height, width, TJpegInput::PackedRgb); }},
      {"libjpeg encode alone, RGB rows", [&] { LibjpegAlone(rgb, width, height); }},
      {"publishing the file alone", [&] { PosixPublishNewFile(jpg, encoded); }, [&] { std::remove(jpg.c_str()); }},
      {"cjpeg -quality 90 -dct float (PPM)",
       [&] { cjpegOk &= RunProgram({"cjpeg", "-quality", "90", "-dct", "float", "-outfile", jpg, ppm}); }},
  };
  RunInTurns(c);
  // CPU time, which load elsewhere on the machine disturbs less than the wall time: of the calling
  // thread (which entropy-codes and computes the rows no helper took) and of all threads, against
  // libjpeg on one thread. On idle cores the calling thread's figure is about the encode's wall time;
  // where the other cores are busy, the helpers take fewer rows and it rises towards libjpeg's.
  std::vector<double> callerCpu, allCpu, oneThreadCpu;
  for (int i = 0; i < kRuns; ++i) {
    const double t0 = CpuMs(CLOCK_THREAD_CPUTIME_ID), p0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    EncodeJpeg(screen.Data(), width, height, width);
    callerCpu.push_back(CpuMs(CLOCK_THREAD_CPUTIME_ID) - t0);
    allCpu.push_back(CpuMs(CLOCK_PROCESS_CPUTIME_ID) - p0);
    const double l0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    LibjpegAlone(rgb, width, height);
    oneThreadCpu.push_back(CpuMs(CLOCK_THREAD_CPUTIME_ID) - l0);
  }
  if (!platform.errorBoxes.empty()) std::printf("  error: %s\n", platform.errorBoxes.back().second.c_str());
  std::vector<double> ratios;
  for (int i = 0; i < kRuns; ++i) ratios.push_back(c[0].ms[size_t(i)] / c[3].ms[size_t(i)]);

  std::printf("%dx%d  (clip file %zu bytes)\n", width, height, fileSize);
  for (const Contender& k : c) std::printf("  %-38s %8.2f ms\n", k.label, Median(k.ms));
  std::printf("  EncodeJpeg CPU: calling thread %.2f ms, all threads %.2f ms; libjpeg alone %.2f ms\n",
              Median(callerCpu), Median(allCpu), Median(oneThreadCpu));
  std::printf("  SaveImage / libjpeg alone, per turn    %8.3f    (target <= 1.15)\n", Median(ratios));
  if (!cjpegOk) std::printf("  (cjpeg failed or is missing: its figure is meaningless)\n");
  std::remove(ppm.c_str());
  std::remove(jpg.c_str());
}

}  // namespace

int main() {
  char folder[] = "/tmp/deskclip-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::printf("deskclip save bench: medians of %d runs\n", kRuns);
  Bench(1920, 1080, folder);
  Bench(3840, 2160, folder);
  rmdir(folder);
  return 0;
}
