// Clipping in the real program on Xvfb: the "Clip!" button on screen, the JPEG file on the desktop and its
// pixels, "Clipped!" in its place, the numbered second name, the small and the above-left buttons, a save
// into a missing desktop reported and retried, the clip sound reaching the sound device, and the keys: a
// selection refined with the arrows and clipped with Return, a clip made without the mouse, the magnifier.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "capture/shade.h"
#include "gfx/bmp.h"
#include "tests/e2e/clip_check.h"
#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;
using xh::XHarness;

namespace {

constexpr int kW = 1920, kH = 1080;

// Mean absolute difference per channel between `decoded` and the picture's area at (left, top).
std::array<double, 3> MeanError(const Bitmap& decoded, const Bitmap& picture, int left, int top, int* worst) {
  std::array<double, 3> sum{};
  for (int y = 0; y < decoded.Height(); ++y)
    for (int x = 0; x < decoded.Width(); ++x) {
      const uint32_t got = decoded.Pixel(x, y), want = picture.Pixel(left + x, top + y);
      const int d[3] = {std::abs(PixelRed(got) - PixelRed(want)), std::abs(PixelGreen(got) - PixelGreen(want)),
                        std::abs(PixelBlue(got) - PixelBlue(want))};
      for (int k = 0; k < 3; ++k) {
        sum[k] += d[k];
        if (worst) worst[k] = std::max(worst[k], d[k]);
      }
    }
  for (double& v : sum) v /= double(decoded.Width()) * decoded.Height();
  return sum;
}

// The marker codes of the segments before the scan.
std::vector<int> Markers(const std::vector<uint8_t>& jpeg) {
  std::vector<int> out;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    int marker = jpeg[i + 1];
    out.push_back(marker);
    if (marker == 0xDA) break;
    i += 2 + ((size_t(jpeg[i + 2]) << 8) | jpeg[i + 3]);
  }
  return out;
}

struct Clipping {
  XHarness h;
  Bitmap picture = xh::SmoothPicture(kW, kH);
  xh::Process p;
  Window window = 0;
  std::string soundOut;

  Clipping() {
    h.StartXvfb(kW, kH);
    h.PaintRoot(picture);
    soundOut = h.RouteSoundToFile();
  }
  void Launch() {
    p = h.Launch({{"LC_TIME", "C"}});
    window = h.WaitForWindow("deskclip");
    ASSERT_NE(window, 0u) << XHarness::ReadFile(p.stderrPath);
    // Input sent before the first frame may be lost: wait until the how-to picture shows.
    Bitmap howto = DecodeBmp(HowtoBmp(THowtoLanguage::English).data, HowtoBmp(THowtoLanguage::English).size);
    Bitmap shown = Bitmap::Uninitialized(howto.Width(), howto.Height());
    for (int y = 0; y < howto.Height(); ++y)
      for (int x = 0; x < howto.Width(); ++x) shown.SetPixel(x, y, howto.Pixel(x, y) & 0xFFFFFF);
    ASSERT_EQ(xh::CountDifferences(h.WaitForScreen(shown, 16, 16), shown), 0);
  }

  Bitmap ButtonOverView(EmbeddedFile file, int left, int top, int controlH, const TRect& selection) const {
    return xh::ButtonOverView(picture, file, left, top, controlH, selection);
  }
  long ShowsAt(const Bitmap& expected, int x, int y, std::string* first = nullptr) {
    return xh::CountDifferences(h.WaitForScreen(expected, x, y), expected, first);
  }

  fs::path WaitForFile(const fs::path& path, int timeoutMs = 5000) {
    for (int i = 0; i < timeoutMs / 20 && !fs::exists(path); ++i) usleep(20000);
    usleep(50000);  // published whole under its name, but give the size a moment to be read back
    return path;
  }
  std::vector<Window> TitledWindows(const std::string& title) {
    Display* d = h.display();
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      char* name = nullptr;
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      if (XFetchName(d, children[i], &name) && name) {
        if (strcasecmp(name, title.c_str()) == 0) out.push_back(children[i]);
        XFree(name);
      }
    }
    XFree(children);
    return out;
  }
  // The error box: a second window titled like the program, besides the program's own.
  Window WaitForErrorBox(int timeoutMs = 5000) {
    for (int i = 0; i < timeoutMs / 20; ++i) {
      for (Window w : TitledWindows("deskclip"))
        if (w != window) return w;
      usleep(20000);
    }
    return 0;
  }
};

TEST(ClipOnScreen, ClickingClipSavesTheSelectionAsAJpegShowsClippedAndNumbersTheNextName) {
  Clipping c;
  c.Launch();
  const std::string base = xh::TodaysClipBase();
  const fs::path desktop = c.h.Desktop();
  std::string first;

  c.h.MoveTo(100, 100);  // onto the how-to picture, which gets out of the way
  c.h.Drag(100, 100, 701, 401);
  const TRect selection{100, 100, 701, 401};
  EXPECT_EQ(c.ShowsAt(c.ButtonOverView(ClipLargeBmp(), 300, 210, 80, selection), 300, 210, &first), 0) << first;

  c.h.Click(400, 250);
  const fs::path file = c.WaitForFile(desktop / (base + ".jpg"));
  ASSERT_TRUE(fs::exists(file)) << XHarness::ReadFile(c.p.stderrPath);
  const std::vector<uint8_t> jpeg = xh::ReadBytes(file);
  const std::vector<int> markers = Markers(jpeg);
  EXPECT_NE(std::find(markers.begin(), markers.end(), 0xC0), markers.end()) << "baseline frame (SOF0)";
  EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xC2), markers.end()) << "no progressive frame";
  const Bitmap decoded = xh::DecodeJpeg(jpeg);
  ASSERT_EQ(decoded.Width(), 601);
  ASSERT_EQ(decoded.Height(), 301);
  // Quality 90 on these ramps gives a mean error near 0.5 and single pixels off by about 4 (measured);
  // mean 3 and max 40 per channel leave room for any libjpeg build while the shaded layer (red and green
  // at three quarters) or swapped channels exceed them. The area itself must fit best where it was
  // selected: one pixel off in any direction adds about 1 to the red or green error.
  int worst[3] = {};
  const std::array<double, 3> mean = MeanError(decoded, c.picture, 100, 100, worst);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "channel " << "RGB"[k]);
    EXPECT_LE(mean[k], 3.0);
    EXPECT_LE(worst[k], 40);
  }
  const double total = mean[0] + mean[1] + mean[2];
  for (TPoint off : {TPoint{-1, 0}, TPoint{1, 0}, TPoint{0, -1}, TPoint{0, 1}}) {
    const std::array<double, 3> m = MeanError(decoded, c.picture, 100 + off.X, 100 + off.Y, nullptr);
    EXPECT_LT(total + 0.3, m[0] + m[1] + m[2]) << "offset " << off.X << "," << off.Y;
  }
  EXPECT_EQ(c.ShowsAt(c.ButtonOverView(ClippedLargeBmp(), 300, 210, 80, selection), 300, 210, &first), 0) << first;

  // A second clip of another area takes the next number.
  c.h.Drag(1000, 500, 1601, 801);
  c.h.Click(1300, 650);
  EXPECT_TRUE(fs::exists(c.WaitForFile(desktop / (base + "1.jpg"))));
  EXPECT_EQ(xh::DecodeJpeg(xh::ReadBytes(desktop / (base + "1.jpg"))).Width(), 601);

  // A 200 x 100 selection gets the small button centred on it.
  c.h.Drag(1000, 100, 1200, 200);
  EXPECT_EQ(c.ShowsAt(c.ButtonOverView(ClipSmallBmp(), 1050, 130, 40, {1000, 100, 1200, 200}), 1050, 130, &first), 0)
      << first;
  // A narrow one with no room below gets it above its top-left corner.
  c.h.Drag(1850, 1000, 1900, 1040);
  EXPECT_EQ(c.ShowsAt(c.ButtonOverView(ClipSmallBmp(), 1800, 950, 40, {}), 1800, 950, &first), 0) << first;
}

TEST(ClipOnScreen, ASaveIntoAMissingDesktopIsReportedAndTheNextClickAfterwardsSaves) {
  Clipping c;
  c.Launch();
  const std::string base = xh::TodaysClipBase();
  const fs::path desktop = c.h.Desktop(), away = c.h.Home() + "/Desktop.away";
  std::string first;

  c.h.Drag(100, 500, 701, 801);  // large, centred on (400, 650)
  const Bitmap clip = c.ButtonOverView(ClipLargeBmp(), 300, 610, 80, {100, 500, 701, 801});
  ASSERT_EQ(c.ShowsAt(clip, 300, 610, &first), 0) << first;
  fs::rename(desktop, away);
  c.h.Click(400, 650);
  const Window box = c.WaitForErrorBox();
  ASSERT_NE(box, 0u) << XHarness::ReadFile(c.p.stderrPath);
  EXPECT_TRUE(fs::is_empty(away));
  EXPECT_FALSE(fs::exists(desktop));

  c.h.Key(XK_Return);
  for (int i = 0; i < 100 && c.WaitForErrorBox(0); ++i) usleep(20000);
  EXPECT_EQ(c.WaitForErrorBox(0), 0u) << "Enter closes the box";
  EXPECT_EQ(c.ShowsAt(clip, 300, 610, &first), 0) << "Clip! stays: " << first;

  fs::rename(away, desktop);
  // At once: the click that opened the box and this one are no double-click.
  c.h.Click(400, 650);

  EXPECT_TRUE(fs::exists(c.WaitForFile(desktop / (base + ".jpg"))));
  EXPECT_EQ(c.ShowsAt(c.ButtonOverView(ClippedLargeBmp(), 300, 610, 80, {100, 500, 701, 801}), 300, 610, &first), 0)
      << first;
  EXPECT_TRUE(c.h.Running(c.p));
}

// The clip sound through the real sound stack: ALSA's file plugin in the private home stands in for a
// device, and a stretch of clip.wav's samples must arrive there after the click.
TEST(ClipOnScreen, TheClipSoundPlays) {
  const fs::path wav = fs::path(xh::DeskclipPath()).parent_path() / "clip.wav";
  ASSERT_TRUE(fs::exists(wav)) << "the build puts the sounds beside the program";
  const std::vector<uint8_t> wavBytes = xh::ReadBytes(wav);
  // The sample data: after the "data" chunk header; a stretch from its middle, where the sound is loud.
  auto data = std::search(wavBytes.begin(), wavBytes.end(), std::begin("data"), std::end("data") - 1);
  ASSERT_NE(data, wavBytes.end());
  const size_t start = size_t(data - wavBytes.begin()) + 8;
  const size_t mid = start + (wavBytes.size() - start) / 2;
  const std::vector<uint8_t> probe(wavBytes.begin() + mid, wavBytes.begin() + mid + 32);

  Clipping c;
  c.Launch();
  auto probeArrived = [&] {
    const std::vector<uint8_t> out = xh::ReadBytes(c.soundOut);
    return std::search(out.begin(), out.end(), probe.begin(), probe.end()) != out.end();
  };
  // The device file is written afresh by each sound; the start-up sound's must not hold the probe.
  usleep(300000);
  ASSERT_FALSE(probeArrived());
  c.h.Drag(100, 500, 701, 801);
  c.h.Click(400, 650);
  ASSERT_TRUE(fs::exists(c.WaitForFile(c.h.Desktop() + "/" + xh::TodaysClipBase() + ".jpg")));
  bool heard = false;
  for (int i = 0; i < 150 && !heard; ++i) {
    usleep(40000);
    heard = probeArrived();
  }
  EXPECT_TRUE(heard) << "clip.wav's samples did not reach the device";
}

// Arrows refine a mouse's selection to the pixel and Return clips it: the file has the refined size
// and the screen's pixels there.
TEST(ClipOnScreen, ArrowsRefineTheSelectionAndReturnClipsIt) {
  Clipping c;
  c.Launch();
  std::string first;
  c.h.MoveTo(211, 133);  // onto the how-to picture, which gets out of the way
  c.h.Drag(211, 133, 712, 434);
  for (int i = 0; i < 3; ++i) c.h.Key(XK_Right);
  c.h.Key(XK_Down, {XK_Shift_L});
  c.h.Key(XK_Left, {XK_Control_L});  // the whole selection one to the left
  const TRect selection{210, 133, 714, 444};
  // 504 x 311: the large button, centred on the refined selection.
  EXPECT_EQ(c.ShowsAt(c.ButtonOverView(ClipLargeBmp(), 362, 249, 80, selection), 362, 249, &first), 0) << first;
  c.h.Key(XK_Return);
  const fs::path file = c.WaitForFile(c.h.Desktop() + "/" + xh::TodaysClipBase() + ".jpg");
  ASSERT_TRUE(fs::exists(file)) << XHarness::ReadFile(c.p.stderrPath);
  xh::ExpectClipOf(file, c.picture, selection);
  EXPECT_EQ(c.ShowsAt(c.ButtonOverView(ClippedLargeBmp(), 362, 249, 80, selection), 362, 249, &first), 0) << first;
}

// Without touching the mouse after pointing once: the arrows move the pointer, Space presses and releases,
// Return clips.
TEST(ClipOnScreen, AClipMadeWithTheKeysAlone) {
  Clipping c;
  c.Launch();
  c.h.MoveTo(800, 600);
  c.h.Key(XK_Left);
  c.h.Key(XK_space);
  for (int i = 0; i < 20; ++i) c.h.Key(XK_Right, {XK_Shift_L});
  for (int i = 0; i < 10; ++i) c.h.Key(XK_Down, {XK_Shift_L});
  c.h.Key(XK_Up);
  c.h.Key(XK_space);
  c.h.Key(XK_KP_Enter);
  const fs::path file = c.WaitForFile(c.h.Desktop() + "/" + xh::TodaysClipBase() + ".jpg");
  ASSERT_TRUE(fs::exists(file)) << XHarness::ReadFile(c.p.stderrPath);
  xh::ExpectClipOf(file, c.picture, {799, 600, 999, 699});
}

// M shows the magnifier beside the pointer; M again leaves the screen exactly as it was.
TEST(ClipOnScreen, TheMagnifierShowsAndMTwiceLeavesTheScreenAsItWas) {
  Clipping c;
  c.Launch();
  c.h.MoveTo(800, 600);
  c.h.Drag(800, 600, 1000, 700);
  std::string first;
  const TRect selection{800, 600, 1000, 700};
  ASSERT_EQ(c.ShowsAt(c.ButtonOverView(ClipSmallBmp(), 850, 630, 40, selection), 850, 630, &first), 0) << first;
  const Bitmap before = c.h.ReadScreen();
  // Below-right of the pointer, clear of the selection's frame.
  const TRect loupe{1024, 724, 1024 + 169, 724 + 181};
  Bitmap under = Bitmap::Uninitialized(int(loupe.Width()), int(loupe.Height()));
  for (int y = 0; y < under.Height(); ++y)
    for (int x = 0; x < under.Width(); ++x) under.SetPixel(x, y, before.Pixel(loupe.Left + x, loupe.Top + y));
  c.h.Key(XK_m);
  EXPECT_TRUE(xh::WaitFor([&] { return xh::CountDifferences(c.h.ReadScreen(loupe), under) > under.Width() * under.Height() / 2; }))
      << "the magnifier shows below-right of the pointer";
  c.h.Key(XK_m);
  EXPECT_EQ(c.ShowsAt(before, 0, 0, &first), 0) << first;
}

// The server repeats a held key: a held arrow moves the corner more than a pixel, while a held Space is one
// press of the button, not a flicker of presses and releases.
TEST(ClipOnScreen, AHeldArrowRepeatsAndAHeldSpaceIsOnePress) {
  Clipping c;
  c.Launch();
  Display* d = c.h.display();
  auto hold = [&](KeySym sym, int ms) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
    XSync(d, False);
    usleep(ms * 1000);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
    XSync(d, False);
  };
  c.h.MoveTo(800, 600);
  hold(XK_space, 1500);  // the press, held well past the repeat delay
  c.h.MoveTo(1000, 700);  // a drag, if the button is still down
  c.h.Key(XK_space);     // and its release
  hold(XK_Right, 1500);
  c.h.Key(XK_Return);
  const fs::path file = c.WaitForFile(c.h.Desktop() + "/" + xh::TodaysClipBase() + ".jpg");
  ASSERT_TRUE(fs::exists(file)) << XHarness::ReadFile(c.p.stderrPath);
  const Bitmap decoded = xh::DecodeJpeg(xh::ReadBytes(file));
  EXPECT_GT(decoded.Width(), 201);
  EXPECT_EQ(decoded.Height(), 100);
  xh::ExpectClipOf(file, c.picture, {800, 600, 800 + decoded.Width(), 700});
}

}  // namespace
