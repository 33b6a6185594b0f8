// The real program on a private headless sway: a known picture as the background, input devices made
// before the program starts, the program started as sway's user, and the output read back with grim;
// its grab either sway's screencopy or, as on desktops without one, the desktop portal.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "assets/assets.h"
#include "capture/shade.h"
#include "gfx/bmp.h"
#include "selection/frame.h"
#include "tests/e2e/sway_harness.h"
#include "window/pictures.h"

namespace xh {

// What the program shows at start over `picture`: its shade, with the how-to picture at (16, 16), English
// under the harness's C locale; drawn at a picture scale, that picture at (16, 16) times the scale.
inline Bitmap ExpectedStart(const Bitmap& picture, THowtoLanguage language = THowtoLanguage::English,
                            double pictureScale = 1.0) {
  Bitmap expected = Bitmap::Uninitialized(picture.Width(), picture.Height());
  ShadePixels(picture.Data(), expected.MutableData(), size_t(picture.Width()) * size_t(picture.Height()));
  const Bitmap howto = DecodePicture(HowtoBmp(language, pictureScale));
  const int at = Scaled(16, pictureScale);
  // Cut by the output's edges.
  for (int y = 0; y < howto.Height() && at + y < picture.Height(); ++y)
    for (int x = 0; x < howto.Width() && at + x < picture.Width(); ++x)
      expected.SetPixel(at + x, at + y, howto.Pixel(x, y) & 0xFFFFFF);
  return expected;
}

inline Bitmap Crop(const Bitmap& b, const TRect& r) {
  Bitmap out = Bitmap::Uninitialized(int(r.Width()), int(r.Height()));
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, b.Pixel(r.Left + x, r.Top + y) & 0xFFFFFF);
  return out;
}

struct SwaySetup {
  int width = 1280;
  int height = 720;
  double scale = 1;
  std::string transform = "normal";
  bool xwayland = false;
  // The grab through the desktop portal: a session bus whose portal services start on demand, and
  // screencopy hidden from the program (DESKCLIP_WAYLAND_HIDE), as KDE and GNOME offer none.
  bool portal = false;
  SecondOutput second;
};

// What the program is told to overlook for the portal grab.
constexpr const char* kHiddenForPortal = "zwlr_screencopy_manager_v1";

class DeskclipOnSway {
 public:
  explicit DeskclipOnSway(const SwaySetup& setup = {}, Bitmap background = {})
      : picture(background.Empty() ? TestPicture(setup.width, setup.height) : std::move(background)),
        portal(setup.portal),
        pictureScale(PictureScaleFor(setup.scale)) {
    SwayOptions options;
    options.width = setup.width;
    options.height = setup.height;
    options.scale = setup.scale;
    options.transform = setup.transform;
    options.xwayland = setup.xwayland;
    options.second = setup.second;
    options.background = picture;
    sway.Start(options);
    // At a fractional scale the output shows the picture shrunk and grown again by sway: what it shows is
    // the screen the program must show shaded and clip from.
    picture = sway.StartScreen();
    if (portal) sway.StartSessionBus();
    input = std::make_unique<WaylandInput>(sway);
    exe = sway.Reachable(DeskclipPath());
    RestPointer();
  }

  // Puts the pointer in the bottom-left corner, away from the how-to picture at (16, 16) however small
  // the output (it gets out of the pointer's way), and waits until sway has hidden it: sway draws a
  // visible cursor into screen copies.
  void RestPointer() {
    input->Move(0, picture.Height() - 1);
    sway.WaitForScreen(picture);
  }

  // Starts the program and waits until its first frame shows (the how-to picture over the shade).
  // Returns false, with the reason, when it never shows. A DESKCLIP_WAYLAND_HIDE given adds to what the
  // portal grab hides.
  bool Launch(const std::map<std::string, std::optional<std::string>>& env = {}, std::string* why = nullptr) {
    std::map<std::string, std::optional<std::string>> all{{"LC_TIME", "C"}};
    for (const auto& [k, v] : env) all[k] = v;
    if (portal) {
      const std::optional<std::string> more = all["DESKCLIP_WAYLAND_HIDE"];
      all["DESKCLIP_WAYLAND_HIDE"] = std::string(kHiddenForPortal) + (more ? "," + *more : "");
    }
    p = sway.Launch({exe}, all);
    const TRect howtoArea = ScaledRect({16, 16, 516, 254}, pictureScale);
    const Bitmap howto = Crop(ExpectedStart(picture, THowtoLanguage::English, pictureScale),
                              Intersect(howtoArea, picture.Bounds()));
    std::string first;
    const long diff = WaitShows(howto, howtoArea.Left, howtoArea.Top, 5000, &first);
    if (diff != 0 && why)
      *why = first + "\nstderr: " + XHarness::ReadFile(p.stderrPath) + "\nsway: " + sway.Log();
    return diff == 0;
  }

  // Reads the output until `expected` shows at (x, y) or the timeout passes; the differences left.
  long WaitShows(const Bitmap& expected, int x, int y, int timeoutMs = 3000, std::string* first = nullptr) {
    const TRect r{x, y, x + expected.Width(), y + expected.Height()};
    long diff = 0;
    for (int waited = 0;; waited += 20) {
      diff = CountDifferences(Crop(sway.ReadScreen(), r), expected, first);
      if (diff == 0 || waited >= timeoutMs) return diff;
      usleep(20000);
    }
  }

  Bitmap ButtonOverView(EmbeddedFile file, int left, int top, int controlH, const TRect& selection) const {
    return xh::ButtonOverView(picture, file, left, top, controlH, selection);
  }

  // The view over `area` (on the output) with `selection` painted and no picture over it: the shaded
  // snapshot, the blue frame around the selection and the clean snapshot inside it, cut by the output's
  // edges.
  Bitmap ViewOver(const TRect& selection, const TRect& area) const {
    const TRect frame = FrameRect(selection, picture.Width(), picture.Height());
    Bitmap out = Bitmap::Uninitialized(int(area.Width()), int(area.Height()));
    for (int y = 0; y < out.Height(); ++y)
      for (int x = 0; x < out.Width(); ++x) {
        const int px = area.Left + x, py = area.Top + y;
        const uint32_t clean = picture.Pixel(px, py);
        out.SetPixel(x, y,
                     selection.Contains(px, py) ? clean
                     : frame.Contains(px, py)   ? ColorToPixel(deskclip::kFrameColor)
                                                : ShadePixel(clean));
      }
    return out;
  }

  std::filesystem::path WaitForFile(const std::filesystem::path& path, int timeoutMs = 5000) {
    for (int i = 0; i < timeoutMs / 20 && !std::filesystem::exists(path); ++i) usleep(20000);
    usleep(50000);  // published whole under its name; give the size a moment to be read back
    return path;
  }

  int WaitExit(int timeoutMs = 3000) { return sway.WaitExit(p, timeoutMs); }
  bool Running() { return sway.Running(p); }

  SwayHarness sway;
  Bitmap picture;
  bool portal;
  double pictureScale;  // the scale the program draws its buttons and how-to at on this output
  std::unique_ptr<WaylandInput> input;
  std::string exe;
  Process p;
};

}  // namespace xh
