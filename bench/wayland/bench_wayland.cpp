// Wayland figures in one run on a private headless sway (1280x720, pixman):
// - start: exec to the first shaded frame on the output, for deskclip and for layer_floor (the least a
//   program can do to cover the output), and the screencopy grab alone; target: deskclip at most
//   1.1 x (the floor plus the grab);
// - click to file: the release on "Clip!" over a full-output selection to the JPEG on the desktop,
//   against grim saving the same output as a quality-90 JPEG, from exec to exit; target: at most
//   0.5 x grim. Debian's grim is built without JPEG ("jpeg support disabled"), so the grim figure is
//   `grim -t ppm - | cjpeg -quality 90` (libjpeg-turbo, as grim's own JPEG would be); where grim can
//   write JPEG itself, `grim -t jpeg -q 90` is timed too.
// The output is watched from here through screencopy of a small region, a few milliseconds a look.
//
//   bench_wayland [RUNS]            the figures above on sway, RUNS runs each (11)
//   bench_wayland desktops [RUNS]   exec to the first frame on KWin (deskclip installed, so that KWin grants
//                                   it its own grab) and on GNOME Shell (the portal's grab, permission
//                                   stored), above a fullscreen window, RUNS runs each (5). These desktops
//                                   offer no screencopy: the screen is read back through their own
//                                   screenshot interfaces, a whole output a reading, so the figure is a
//                                   range: from the start of the last reading without the frame to the end
//                                   of the first one with it; the readings' own time is printed beside it.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/shade.h"
#include "tests/e2e/clip_check.h"
#include "tests/e2e/deskclip_on_sway.h"
#include "tests/e2e/gnome_harness.h"
#include "tests/e2e/kwin_harness.h"
#include "tests/e2e/sway_harness.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// A screencopy client of its own: reads a region of the first output, or grabs all of it.
class Probe {
 public:
  explicit Probe(const std::string& socket) {
    display_ = wl_display_connect(socket.c_str());
    if (!display_) throw std::runtime_error("cannot connect to " + socket);
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &kRegistry, this);
    wl_display_roundtrip(display_);
    if (!shm_ || !output_ || !copier_) throw std::runtime_error("no shm, output or screencopy");
  }
  ~Probe() { wl_display_disconnect(display_); }

  // The region's pixels as 0x00RRGGBB (XRGB frames, as sway's are); empty when the copy failed.
  Bitmap Read(int x, int y, int w, int h) {
    return Copy(zwlr_screencopy_manager_v1_capture_output_region(copier_, 0, output_, x, y, w, h), true);
  }
  // A grab of the whole output into shared memory, as deskclip makes it; its width, 0 when it failed.
  int Grab() { return Copy(zwlr_screencopy_manager_v1_capture_output(copier_, 0, output_), false).Width(); }

 private:
  struct Frame {
    uint32_t format = 0, width = 0, height = 0, stride = 0;
    bool described = false, ready = false, failed = false;
  };
  static void OnBuffer(void* d, zwlr_screencopy_frame_v1*, uint32_t f, uint32_t w, uint32_t h, uint32_t s) {
    auto* fr = static_cast<Frame*>(d);
    fr->format = f, fr->width = w, fr->height = h, fr->stride = s;
  }
  static void OnFlags(void*, zwlr_screencopy_frame_v1*, uint32_t) {}
  static void OnReady(void* d, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Frame*>(d)->ready = true;
  }
  static void OnFailed(void* d, zwlr_screencopy_frame_v1*) {
    static_cast<Frame*>(d)->failed = static_cast<Frame*>(d)->described = true;
  }
  static void OnDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
  static void OnDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
  static void OnBufferDone(void* d, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(d)->described = true; }
  static constexpr zwlr_screencopy_frame_v1_listener kFrame{OnBuffer, OnFlags,  OnReady,     OnFailed,
                                                           OnDamage, OnDmabuf, OnBufferDone};

  Bitmap Copy(zwlr_screencopy_frame_v1* frame, bool pixels) {
    Frame f;
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrame, &f);
    while (!f.described && wl_display_dispatch(display_) >= 0) {
    }
    Bitmap out;
    const size_t size = size_t(f.stride) * f.height;
    int fd = f.failed ? -1 : memfd_create("probe", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, off_t(size)) == 0) {
      void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
      wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(size));
      wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(f.width), int32_t(f.height),
                                                    int32_t(f.stride), f.format);
      wl_shm_pool_destroy(pool);
      zwlr_screencopy_frame_v1_copy(frame, buffer);
      while (!f.ready && !f.failed && wl_display_dispatch(display_) >= 0) {
      }
      if (f.ready && !pixels) {
        out = Bitmap(int(f.width), 1);
      } else if (f.ready) {
        out = Bitmap::Uninitialized(int(f.width), int(f.height));
        for (uint32_t y = 0; y < f.height; ++y)
          for (uint32_t x = 0; x < f.width; ++x)
            out.SetPixel(int(x), int(y), static_cast<uint32_t*>(p)[y * f.stride / 4 + x] & 0xFFFFFF);
      }
      wl_buffer_destroy(buffer);
      munmap(p, size);
    }
    if (fd >= 0) close(fd);
    zwlr_screencopy_frame_v1_destroy(frame);
    return out;
  }

  static void Global(void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
    auto* self = static_cast<Probe*>(data);
    const std::string i(interface);
    if (i == wl_shm_interface.name)
      self->shm_ = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    else if (i == wl_output_interface.name && !self->output_)
      self->output_ = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1));
    else if (i == zwlr_screencopy_manager_v1_interface.name)
      self->copier_ = static_cast<zwlr_screencopy_manager_v1*>(
          wl_registry_bind(r, name, &zwlr_screencopy_manager_v1_interface, 3));
  }
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener kRegistry{Global, GlobalRemove};

  wl_display* display_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_output* output_ = nullptr;
  zwlr_screencopy_manager_v1* copier_ = nullptr;
};

constexpr int kW = 1280, kH = 720, kProbe = 8;

// Milliseconds from `start` until the bottom-right probe shows `expected`; -1 after 5 s.
double Until(Probe& probe, const Bitmap& expected, Clock::time_point start) {
  while (Ms(start, Clock::now()) < 5000) {
    if (xh::CountDifferences(probe.Read(kW - kProbe, kH - kProbe, kProbe, kProbe), expected) == 0)
      return Ms(start, Clock::now());
  }
  return -1;
}

void Report(const char* what, const std::vector<double>& v) {
  std::printf("  %-34s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)\n", what, Median(v),
              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

// Starts deskclip `runs` times above a fullscreen window on `desktop`, each time from
// exec to the first reading that shows the shaded frame, then Esc and the window again.
template <typename Desktop>
void DesktopStarts(const char* name, Desktop& desktop, const std::string& exe, int runs) {
  const Bitmap picture = xh::SmoothPicture(kW, kH), expected = xh::ExpectedStart(picture);
  xh::WaylandInput input(desktop);
  xh::Process window = desktop.Launch({desktop.Reachable(xh::WaylandInputLogPath()), "fullscreen"});
  input.Move(kW / 2, kH / 2);
  if (xh::CountDifferences(desktop.WaitForScreen(picture, 30000), picture) != 0)
    throw std::runtime_error(std::string(name) + ": the fullscreen window never showed whole");
  // The frame came after the last reading without it began (not before exec), and before the first reading
  // with it ended.
  std::vector<double> after, before, reading;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    xh::Process p = desktop.Launch({exe});
    double notYet = 0, seen = -1;
    while (seen < 0 && Ms(t0, Clock::now()) < 30000) {
      const auto r0 = Clock::now();
      const Bitmap screen = desktop.ReadScreen();
      const auto r1 = Clock::now();
      reading.push_back(Ms(r0, r1));
      if (xh::CountDifferences(screen, expected) == 0)
        seen = Ms(t0, r1);
      else
        notYet = Ms(t0, r0);
    }
    input.Key("Escape");
    desktop.WaitExit(p);
    desktop.WaitForScreen(picture, 10000);
    if (seen < 0) {
      std::printf("%s run %d: the frame did not show\n", name, i);
      continue;
    }
    after.push_back(notYet);
    before.push_back(seen);
  }
  std::printf("%s %dx%d, llvmpipe\n", name, kW, kH);
  if (!before.empty()) {
    Report("exec -> shaded frame, at least", after);
    Report("exec -> shaded frame, at most", before);
  }
  Report("one read-back of the screen", reading);
}

int Desktops(int runs) {
  {
    xh::KWinHarness kwin;
    const std::string prefix = kwin.Base() + "/prefix", log = kwin.Base() + "/install.log";
    const std::string command = std::string(CMAKE_COMMAND) + " --install '" + DESKCLIP_BINARY_DIR + "' --prefix '" +
                                prefix + "' > '" + log + "' 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cmake --install failed");
    kwin.Start({.width = kW, .height = kH, .prefixes = {prefix}});
    DesktopStarts("KWin 5.27 --virtual, deskclip installed (KWin's own grab)", kwin, prefix + "/bin/deskclip", runs);
  }
  {
    xh::GnomeHarness gnome;
    gnome.Start(kW, kH);
    gnome.AllowPortalScreenshots();
    DesktopStarts("GNOME Shell 43 --headless (the portal's grab)", gnome, gnome.Reachable(xh::DeskclipPath()), runs);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "desktops") return Desktops(argc > 2 ? std::atoi(argv[2]) : 5);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 11;
  const Bitmap picture = xh::TestPicture(kW, kH);
  xh::SwayHarness sway;
  xh::SwayOptions options;
  options.width = kW;
  options.height = kH;
  options.xwayland = false;
  options.background = picture;
  sway.Start(options);
  xh::WaylandInput input(sway);
  input.Move(0, kH - 1);
  sway.WaitForScreen(picture);
  Probe probe(sway.RuntimeDir() + "/" + sway.WaylandDisplay());
  const std::string deskclip = sway.Reachable(xh::DeskclipPath());
  const std::string floor = sway.Reachable(LAYER_FLOOR_EXE);

  Bitmap floorProbe(kProbe, kProbe), shadedProbe = Bitmap::Uninitialized(kProbe, kProbe);
  for (int y = 0; y < kProbe; ++y)
    for (int x = 0; x < kProbe; ++x) {
      floorProbe.SetPixel(x, y, 0x123456);
      shadedProbe.SetPixel(x, y, ShadePixel(picture.Pixel(kW - kProbe + x, kH - kProbe + y)));
    }

  std::vector<double> grab, floorStart, start;
  for (int i = 0; i < 21; ++i) {
    const auto t0 = Clock::now();
    if (probe.Grab() != kW) std::printf("grab %d failed\n", i);
    grab.push_back(Ms(t0, Clock::now()));
  }
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    xh::Process p = sway.Launch({floor});
    const double f = Until(probe, floorProbe, t0);
    sway.Kill(p);
    sway.WaitForScreen(picture);
    t0 = Clock::now();
    p = sway.Launch({deskclip});
    const double d = Until(probe, shadedProbe, t0);
    input.Key("Escape");
    sway.WaitExit(p);
    sway.WaitForScreen(picture);
    if (f < 0 || d < 0) {
      std::printf("run %d: a frame did not show (floor %.1f, deskclip %.1f)\n", i, f, d);
      continue;
    }
    floorStart.push_back(f);
    start.push_back(d);
  }

  // Click to file: a full-output selection each time, the file removed before the next.
  std::vector<double> click, grim;
  xh::Process p = sway.Launch({deskclip}, {{"LC_TIME", "C"}});
  Until(probe, shadedProbe, Clock::now());
  const fs::path desktop = sway.Desktop();
  for (int i = 0; i < runs; ++i) {
    input.Drag(0, 0, kW - 1, kH - 1);
    usleep(200000);
    input.Move(kW / 2, kH / 2);
    input.Down();
    const auto t0 = Clock::now();
    input.Up();
    double t = -1;
    while (Ms(t0, Clock::now()) < 5000 && t < 0) {
      for (const auto& e : fs::directory_iterator(desktop))
        if (e.path().extension() == ".jpg") t = Ms(t0, Clock::now());
      if (t < 0) usleep(200);
    }
    if (t >= 0) click.push_back(t);
    usleep(100000);
    if (i == 0)
      for (const auto& e : fs::directory_iterator(desktop)) {
        const Bitmap clip = xh::DecodeJpeg(xh::ReadBytes(e.path()));
        std::printf("  the clip: %dx%d, %ju bytes\n", clip.Width(), clip.Height(), uintmax_t(fs::file_size(e.path())));
      }
    for (const auto& e : fs::directory_iterator(desktop)) fs::remove(e.path());
  }
  input.Key("Escape");
  sway.WaitExit(p);
  std::vector<double> grimJpeg;
  const bool grimWritesJpeg =
      sway.Run({"/usr/bin/grim", "-t", "jpeg", "-q", "90", sway.Home() + "/grim.jpg"}) == 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    int status = sway.Run({"/bin/sh", "-c", "grim -t ppm - | cjpeg -quality 90 > \"$HOME/grim.jpg\""});
    if (status == 0) grim.push_back(Ms(t0, Clock::now()));
    if (!grimWritesJpeg) continue;
    t0 = Clock::now();
    status = sway.Run({"/usr/bin/grim", "-t", "jpeg", "-q", "90", sway.Home() + "/grim.jpg"});
    if (status == 0) grimJpeg.push_back(Ms(t0, Clock::now()));
  }

  std::printf("headless sway %dx%d, pixman renderer\n", kW, kH);
  Report("screencopy grab of the output", grab);
  Report("exec -> layer_floor frame (floor)", floorStart);
  Report("exec -> deskclip shaded frame", start);
  if (!start.empty() && !floorStart.empty())
    std::printf("  start: %.1f ms against a target of 1.1 x (%.1f + %.1f) = %.1f ms (%.2f x floor + grab)\n",
                Median(start), Median(floorStart), Median(grab), 1.1 * (Median(floorStart) + Median(grab)),
                Median(start) / (Median(floorStart) + Median(grab)));
  if (!click.empty()) Report("release on Clip! -> JPEG on desktop", click);
  if (!grim.empty()) Report("grim -t ppm | cjpeg -quality 90", grim);
  if (!grimJpeg.empty()) Report("grim -t jpeg -q 90", grimJpeg);
  if (!grimWritesJpeg) std::printf("  (this grim writes no JPEG itself)\n");
  if (!click.empty() && !grim.empty())
    std::printf("  click to file: %.2f x grim (target at most 0.50 x)\n",
                Median(click) / Median(grimJpeg.empty() ? grim : grimJpeg));
}
