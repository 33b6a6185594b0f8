// deskclip.exe end to end under Wine on a private Xvfb: the screen read back and compared with the same
// session run on the headless platform, the JPEG files on Wine's desktop, the error box as Windows shows
// it, the sounds at ALSA's file plugin, a desktop that stops answering, memory running out at start, the
// single instance, the keys and the ends.
// Each test starts its own Xvfb;
// they share one Wine prefix (build-windows/wine-prefix-e2e), whose desktop each test points at its own
// private home.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "capture/shade.h"
#include "tests/support/headless_session.h"
#include "tests/e2e/stallable_folder.h"
#include "tests/e2e/clip_check.h"
#include "tests/e2e/wine/wine_paths.h"
#include "tests/e2e/x_harness.h"
#include "tests/support/png_support.h"
#include "window/pictures.h"
#include "window/virtual_keys.h"

namespace fs = std::filesystem;
using xh::StallableFolder;
using wine_paths::RunSh;
using wine_paths::WinBuild;
using xh::XHarness;

namespace {

constexpr int kW = 1920, kH = 1080;

// The start of a BITMAPINFOHEADER, as the clipboard's CF_DIB begins.
#pragma pack(push, 1)
struct DibHeader {
  uint32_t size;
  int32_t width, height;
  uint16_t planes, bitCount;
};
#pragma pack(pop)
// A cold Wine (a new X server means a new wineserver) takes seconds before the first window.
constexpr int kWineStartMs = 60000;

std::string Prefix() { return WinBuild() + "/wine-prefix-e2e"; }
std::string DeskclipExe() { return WinBuild() + "/deskclip.exe"; }
std::string BoxInspectorExe() { return WinBuild() + "/tests/e2e/wine/box_inspector.exe"; }
std::string WindowRefuserExe() { return WinBuild() + "/tests/e2e/wine/window_refuser.exe"; }
std::string ClipboardReaderExe() { return WinBuild() + "/tests/e2e/wine/clipboard_reader.exe"; }

// Mean and worst absolute difference per channel between `decoded` and the picture's area at (left, top).
double MeanError(const Bitmap& decoded, const Bitmap& picture, int left, int top, int* worst) {
  double sum = 0;
  for (int y = 0; y < decoded.Height(); ++y)
    for (int x = 0; x < decoded.Width(); ++x) {
      const uint32_t got = decoded.Pixel(x, y), want = picture.Pixel(left + x, top + y);
      for (int d : {std::abs(PixelRed(got) - PixelRed(want)), std::abs(PixelGreen(got) - PixelGreen(want)),
                    std::abs(PixelBlue(got) - PixelBlue(want))}) {
        sum += d;
        *worst = std::max(*worst, d);
      }
    }
  return sum / (3.0 * decoded.Width() * decoded.Height());
}

// The marker codes of the segments before the scan.
std::vector<int> Markers(const std::vector<uint8_t>& jpeg) {
  std::vector<int> out;
  for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
    out.push_back(jpeg[i + 1]);
    if (jpeg[i + 1] == 0xDA) break;
    i += 2 + ((size_t(jpeg[i + 2]) << 8) | jpeg[i + 3]);
  }
  return out;
}

// The sample bytes of a WAV file: what ALSA's file plugin receives when it plays.
std::vector<uint8_t> WavSamples(const std::string& path) {
  const std::vector<uint8_t> wav = xh::ReadBytes(path);
  const char tag[] = "data";
  auto data = std::search(wav.begin(), wav.end(), tag, tag + 4);
  if (data == wav.end()) return {};
  return std::vector<uint8_t>(data + 8, wav.end());
}

// Today's clip name in the C locale, which Wine turns into en-US: M/d/yyyy without its separators.
std::string TodaysName() {
  const std::time_t now = std::time(nullptr);
  const std::tm* t = std::localtime(&now);
  return std::to_string(t->tm_mon + 1) + std::to_string(t->tm_mday) + std::to_string(t->tm_year + 1900);
}

std::string Output(const XHarness&, const xh::Process& p) {
  return XHarness::ReadFile(p.stdoutPath) + XHarness::ReadFile(p.stderrPath);
}

// The prefix's user folder (C:\users\<name>), whose Desktop is linked to a Unix folder.
fs::path WineUserFolder(const std::string& prefix = Prefix()) {
  for (const auto& entry : fs::directory_iterator(prefix + "/drive_c/users"))
    if (entry.path().filename() != "Public") return entry.path();
  return {};
}

// A prefix of its own whose screen has this resolution (LogPixels): Windows at 150 % for 144, 200 % for 192.
std::string PrefixAtDpi(int dpi) { return WinBuild() + "/wine-prefix-dpi" + std::to_string(dpi); }

class WineSession {
 public:
  // In the shared prefix, or in another one whose monitor the program sees at `monitorScale`.
  explicit WineSession(std::string prefix = Prefix(), double monitorScale = 1.0)
      : WineSession(std::move(prefix), monitorScale, {}) {}
  // On a real Xorg with these monitors (where the model has no say), in the shared prefix.
  explicit WineSession(const std::vector<XHarness::XMonitor>& monitors) : WineSession(Prefix(), 1.0, monitors) {}

 private:
  // On one Xvfb screen of kW x kH, or on a real Xorg with `monitors`.
  WineSession(std::string prefix, double monitorScale, const std::vector<XHarness::XMonitor>& monitors)
      : prefix_(std::move(prefix)), model{picture, "C:\\deskclip\\deskclip.exe", monitorScale} {
    if (monitors.empty()) {
      h.StartXvfb(kW, kH);
    } else {
      h.StartXorg(monitors);
      picture = xh::SmoothPicture(DisplayWidth(h.display(), 0), DisplayHeight(h.display(), 0));
    }
    h.PaintRoot(picture);
    soundOut = h.RouteSoundToFile();
    // C:\users\<name>\Desktop is this test's desktop.
    fs::create_directories(h.Desktop());
    const fs::path desktop = WineUserFolder(prefix_) / "Desktop";
    fs::remove_all(desktop);
    fs::create_directory_symlink(h.Desktop(), desktop);
    model.platform.pathSeparator = '\\';
    model.platform.desktop = "C:\\desk";
    model.platform.folders.insert(model.platform.desktop);
  }

 public:
  ~WineSession() {
    SetDesktopWritable(true);  // else the private home could not be removed
    // Whatever still runs in the prefix goes before the X server does.
    std::system(("WINEPREFIX='" + prefix_ + "' wineserver -k 2>/dev/null").c_str());
  }

 private:
  const std::string prefix_;

 public:
  XHarness h;
  Bitmap picture = xh::SmoothPicture(kW, kH);
  // The same program on the headless platform, fed the same input: what the screen must show.
  HeadlessSession model;
  xh::Process p;
  std::string soundOut;


  // Read-only for everyone; as root, whom permissions do not stop, immutable as well.
  bool SetDesktopWritable(bool writable) {
    const std::string path = "'" + h.Desktop() + "'";
    const bool root = getuid() == 0;
    // An immutable folder cannot have its mode changed: the flag goes last and comes off first.
    if (writable) {
      if (root) std::system(("chattr -i " + path).c_str());
      return std::system(("chmod 755 " + path).c_str()) == 0;
    }
    return std::system(("chmod 555 " + path).c_str()) == 0 &&
           (!root || std::system(("chattr +i " + path).c_str()) == 0);
  }

  xh::Process Launch(const std::string& exe = DeskclipExe(), const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{"--prefix", prefix_, "--display", h.DisplayName(), "--timeout", "300", "--", exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return h.Launch({}, RunSh(), argv);
  }
  // Started, and showing its first frame (input before it may be lost).
  void Start() {
    p = Launch();
    ASSERT_NE(h.WaitForWindow("deskclip", kWineStartMs), 0u) << Output(h, p);
    ExpectScreenAsModel("at start");
  }

  void ExpectScreenAsModel(const std::string& when, int timeoutMs = 5000) {
    std::string first;
    const Bitmap& expected = model.Presented();
    EXPECT_EQ(xh::CountDifferences(h.WaitForScreen(expected, 0, 0, timeoutMs), expected, &first), 0)
        << when << ": " << first;
  }
  void Drag(int x0, int y0, int x1, int y1) {
    h.Drag(x0, y0, x1, y1);
    model.Press(TMouseButton::mbLeft, x0, y0);
    for (int i = 1; i <= 5; ++i) model.Move(x0 + (x1 - x0) * i / 5, y0 + (y1 - y0) * i / 5, ssLeft);
    model.Release(TMouseButton::mbLeft, x1, y1);
  }
  void Click(int x, int y) {
    h.Click(x, y);
    model.Click(x, y);
  }
  void MoveTo(int x, int y) {
    h.MoveTo(x, y);
    model.Move(x, y);
  }
  // A key by its keysym, held modifiers by theirs; the model gets its virtual-key code and shift state.
  void Key(unsigned long keysym, uint16_t key, TShiftState shift = 0) {
    std::vector<unsigned long> held;
    if (shift & ssShift) held.push_back(XK_Shift_L);
    if (shift & ssCtrl) held.push_back(XK_Control_L);
    h.Key(keysym, held);
    model.Key(key, shift);
  }
  fs::path WaitForFile(const fs::path& path) {
    for (int i = 0; i < 250 && !fs::exists(path); ++i) usleep(20000);
    usleep(50000);
    return path;
  }
  // Waits until the file plugin's output begins with these samples (each sound replaces the file).
  bool SoundArrives(const std::vector<uint8_t>& samples) {
    for (int i = 0; i < 250; ++i) {
      const std::vector<uint8_t> out = xh::ReadBytes(soundOut);
      if (!samples.empty() && out.size() >= samples.size() && std::equal(samples.begin(), samples.end(), out.begin()))
        return true;
      usleep(20000);
    }
    return false;
  }
  // Waits until exactly `count` windows titled so show (the program's and its box).
  bool WindowsTitled(const std::string& title, size_t count) {
    for (int i = 0; i < 250; ++i) {
      if (TitledWindows(title) == count) return true;
      usleep(20000);
    }
    return false;
  }
  size_t TitledWindows(const std::string& title) {
    Display* d = h.display();
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    size_t found = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      char* name = nullptr;
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      if (XFetchName(d, children[i], &name) && name) {
        found += title == name;
        XFree(name);
      }
    }
    XFree(children);
    return found;
  }
  bool BoxGoes() {
    for (int i = 0; i < 50; ++i) {
      if (InspectBox(0) == std::vector<std::string>{"no box"}) return true;
      usleep(100000);
    }
    return false;
  }
  // The error box as Windows describes it: "owner …", "icon …", "caption …", "text …", "owner-enabled …".
  std::vector<std::string> InspectBox(int timeoutMs) {
    xh::Process inspector =
        h.Launch({}, RunSh(), {"--prefix", Prefix(), "--display", h.DisplayName(), "--timeout", "60", "--",
                               BoxInspectorExe(), std::to_string(timeoutMs)});
    h.WaitExit(inspector, timeoutMs + 30000);
    std::vector<std::string> lines;
    std::string text = XHarness::ReadFile(inspector.stdoutPath);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start - (end > start && text[end - 1] == '\r' ? 1 : 0)));
    return lines;
  }
};

class WineEndToEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(fs::exists(DeskclipExe())) << DeskclipExe() << " is not built: run tools/build-windows.sh";
    ASSERT_TRUE(fs::exists(BoxInspectorExe())) << BoxInspectorExe() << " is not built";
    ASSERT_EQ(std::system((DESKCLIP_SOURCE_DIR "/tools/wine/prefix.sh '" + Prefix() + "'").c_str()), 0);
  }
};

}  // namespace

// A system hook that refuses the program's window: a program without a console has no stderr anyone
// sees, so a box says what failed, and closing it ends the program with 1.
TEST_F(WineEndToEnd, AWindowRefusedByASystemHookIsReportedInABoxAndEndsWithOne) {
  WineSession s;
  xh::Process refuser = s.h.Launch(
      {}, RunSh(), {"--prefix", Prefix(), "--display", s.h.DisplayName(), "--timeout", "300", "--", WindowRefuserExe()});
  for (int waited = 0; waited < kWineStartMs && XHarness::ReadFile(refuser.stdoutPath).find("ready") == std::string::npos;
       waited += 50)
    usleep(50000);
  ASSERT_NE(XHarness::ReadFile(refuser.stdoutPath).find("ready"), std::string::npos) << Output(s.h, refuser);
  s.p = s.Launch();
  EXPECT_EQ(s.InspectBox(kWineStartMs),
            (std::vector<std::string>{"owner none", "icon stop", "caption deskclip",
                                      "text cannot create the window: the system refused it.", "owner-enabled 0"}));
  s.h.Key(XK_Return);
  EXPECT_EQ(s.h.WaitExit(s.p, 10000), 1) << Output(s.h, s.p);
  EXPECT_FALSE(s.h.WindowShown("deskclip"));
}

// One session through everything a clip involves, as a user would go: the start, two clips, a clip the
// desktop refuses, and the double-click that ends it.
TEST_F(WineEndToEnd, ClipsSaveJpegsOnTheDesktopAFailureIsReportedAndADoubleClickEnds) {
  WineSession s;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  EXPECT_TRUE(s.SoundArrives(WavSamples(WinBuild() + "/startup.wav"))) << "the start-up sound";
  const std::string name = TodaysName();
  const fs::path desktop = s.h.Desktop();

  // A drag shows the frame, the clean snapshot inside it and "Clip!" where the placement rule puts it.
  s.Drag(300, 300, 901, 601);
  s.ExpectScreenAsModel("after the drag");

  // The click on "Clip!" saves the selection as a baseline JFIF JPEG and shows "Clipped!".
  s.Click(600, 450);
  const fs::path first = s.WaitForFile(desktop / (name + ".jpg"));
  ASSERT_TRUE(fs::exists(first)) << Output(s.h, s.p);
  s.ExpectScreenAsModel("after the clip");
  EXPECT_TRUE(s.SoundArrives(WavSamples(WinBuild() + "/clip.wav"))) << "the clip sound";
  const std::vector<uint8_t> jpeg = xh::ReadBytes(first);
  ASSERT_GT(jpeg.size(), 20u);
  EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 11), std::string("JFIF\0", 5));
  const std::vector<int> markers = Markers(jpeg);
  EXPECT_EQ(markers.front(), 0xE0) << "JFIF first";
  EXPECT_NE(std::find(markers.begin(), markers.end(), 0xC0), markers.end()) << "baseline frame (SOF0)";
  EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xC2), markers.end()) << "no progressive frame";
  const Bitmap decoded = xh::DecodeJpeg(jpeg);
  ASSERT_EQ(decoded.Width(), 601);
  ASSERT_EQ(decoded.Height(), 301);
  // Quality 90 on these ramps: a mean error near 0.5; the shaded layer or swapped channels exceed 3.
  int worst = 0;
  EXPECT_LE(MeanError(decoded, s.picture, 300, 300, &worst), 3.0);
  EXPECT_LE(worst, 40);

  // A second clip takes the next number.
  s.Drag(1000, 500, 1601, 801);
  s.Click(1300, 650);
  EXPECT_TRUE(fs::exists(s.WaitForFile(desktop / (name + "1.jpg"))));
  s.ExpectScreenAsModel("after the second clip");

  // The desktop made unwritable: the owned error box with the stop icon and the path as Windows writes it.
  ASSERT_TRUE(s.SetDesktopWritable(false));
  s.model.platform.folders.clear();
  s.Drag(200, 600, 801, 901);
  s.Click(500, 750);
  const std::vector<std::string> box = s.InspectBox(10000);
  const std::string user = WineUserFolder().filename().string();
  EXPECT_EQ(box, (std::vector<std::string>{"owner deskclip", "icon stop", "caption deskclip",
                                           "text Cannot create file C:\\users\\" + user + "\\Desktop\\" + name + "2.jpg.",
                                           "owner-enabled 0"}));
  ASSERT_EQ(s.model.platform.errorBoxes.size(), 1u);
  EXPECT_EQ(fs::exists(desktop / (name + "2.jpg")), false);
  ASSERT_TRUE(s.SetDesktopWritable(true));
  // Gone altogether for the next round.
  const fs::path away = s.h.Home() + "/Desktop.away";
  fs::rename(desktop, away);

  // Enter closes it and "Clip!" stays.
  s.h.Key(XK_Return);
  EXPECT_TRUE(s.BoxGoes()) << "Enter closes the box";
  s.ExpectScreenAsModel("after the box");

  // Again, at a user's pace: the click that opens the box, Enter, and a click on "Clip!" within the
  // system's double-click time. The click after the box is a single one, and it saves.
  s.Click(500, 750);
  ASSERT_TRUE(s.WindowsTitled("deskclip", 2)) << "the box again";
  s.h.Key(XK_Return);
  EXPECT_TRUE(s.WindowsTitled("deskclip", 1)) << "Enter closes the box";
  fs::rename(away, desktop);
  s.model.platform.folders.insert(s.model.platform.desktop);
  usleep(100000);  // Wine drops a click within a millisecond of the box closing, while the owner is disabled
  s.Click(500, 750);
  EXPECT_TRUE(fs::exists(s.WaitForFile(desktop / (name + "2.jpg")))) << Output(s.h, s.p);
  s.ExpectScreenAsModel("after the retry");
  EXPECT_TRUE(s.h.Running(s.p)) << "the click after the box was taken for a double-click";
  EXPECT_EQ(s.model.platform.errorBoxes.size(), 2u);

  // A double-click on the view ends it with 0.
  s.h.DoubleClick(1500, 200);
  EXPECT_EQ(s.h.WaitExit(s.p, 10000), 0) << Output(s.h, s.p);

  // The last clip stays on the clipboard after the end, as a DIB and as a PNG of exactly its pixels.
  const std::string dibPath = s.h.Home() + "/clip.dib", pngPath = s.h.Home() + "/clip.png";
  xh::Process reader = s.h.Launch({}, RunSh(), {"--prefix", Prefix(), "--display", s.h.DisplayName(), "--timeout",
                                                "60", "--", ClipboardReaderExe(), "Z:" + dibPath, "Z:" + pngPath});
  ASSERT_EQ(s.h.WaitExit(reader, 90000), 0) << Output(s.h, reader);
  const TRect clip{200, 600, 801, 901};
  const std::vector<uint8_t> dib = xh::ReadBytes(dibPath);
  ASSERT_GE(dib.size(), 40u);
  DibHeader header;
  std::memcpy(&header, dib.data(), sizeof header);
  EXPECT_EQ(header.width, 601);
  EXPECT_EQ(header.height, 301);  // rows bottom-up
  EXPECT_EQ(header.bitCount, 24);
  const size_t rowBytes = (601 * 3 + 3) & ~size_t(3);
  ASSERT_EQ(dib.size(), header.size + rowBytes * 301);
  long dibDifferences = 0;
  for (int y = 0; y < 301; ++y)
    for (int x = 0; x < 601; ++x) {
      const uint8_t* p = dib.data() + header.size + size_t(300 - y) * rowBytes + 3 * size_t(x);
      dibDifferences += RGBPixel(p[2], p[1], p[0]) != (s.picture.Pixel(clip.Left + x, clip.Top + y) & 0xFFFFFF);
    }
  EXPECT_EQ(dibDifferences, 0);
  std::string error;
  const Bitmap png = png_support::ReadPng(xh::ReadBytes(pngPath), error);
  ASSERT_EQ(png.Width(), 601) << error << XHarness::ReadFile(reader.stdoutPath);
  long pngDifferences = 0;
  for (int y = 0; y < 301; ++y)
    for (int x = 0; x < 601; ++x)
      pngDifferences += png.Pixel(x, y) != (s.picture.Pixel(clip.Left + x, clip.Top + y) & 0xFFFFFF);
  EXPECT_EQ(pngDifferences, 0);
}

// The single instance follows the executable's name; Esc ends the program with 0.
// Two monitors of different sizes, the smaller primary beside the other and lower (Windows puts it at
// (0, 0), the other at (-1280, -128)): the window covers the primary, the monitor MonitorFromPoint gives
// for the cursor, or both; each covered monitor shows its own snapshot shaded, a clip from each holds its
// pixels, and Esc ends it.
TEST_F(WineEndToEnd, OnTwoMonitorsItCoversThePrimaryTheOneUnderThePointerOrBoth) {
  const std::vector<XHarness::XMonitor> monitors = {{1280, 1024, 0, 0}, {1024, 768, 1280, 128, true}};
  const TRect first{0, 0, 1280, 1024}, primary{1280, 128, 2304, 896};
  struct Row {
    const char* what;
    std::vector<std::string> args;
    TPoint pointer;
    std::vector<TRect> covered;
  } rows[] = {
      {"no option", {}, {100, 900}, {primary}},
      {"pointer on the other", {"--monitor", "pointer"}, {100, 900}, {first}},
      {"all", {"--monitor=all"}, {2000, 800}, {primary, first}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WineSession s(monitors);
    s.h.MoveTo(r.pointer.X, r.pointer.Y);
    s.p = s.Launch(DeskclipExe(), r.args);
    const Window window = s.h.WaitForWindow("deskclip", kWineStartMs);
    ASSERT_NE(window, 0u) << Output(s.h, s.p);
    TRect area;
    for (const TRect& m : r.covered) area = Union(area, m);
    EXPECT_EQ(s.h.WindowRect(window), area);
    int clips = 0;
    for (const TRect& m : r.covered) {
      // Below the how-to picture's corner: the snapshot shaded, exactly.
      const TRect below{m.Left, m.Top + 260, m.Right, m.Bottom};
      Bitmap expected = Bitmap::Uninitialized(int(below.Width()), int(below.Height()));
      for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
          expected.SetPixel(x, y, ShadePixel(s.picture.Pixel(below.Left + x, below.Top + y)));
      std::string difference;
      const Bitmap shown = s.h.WaitForScreen(expected, below.Left, below.Top, 10000);
      EXPECT_EQ(xh::CountDifferences(shown, expected, &difference), 0) << difference;
      const TRect selection{m.Left + 40, m.Top + 300, m.Left + 400, m.Top + 560};
      s.h.Drag(selection.Left, selection.Top, selection.Right, selection.Bottom);
      s.h.Click((selection.Left + selection.Right) / 2, (selection.Top + selection.Bottom) / 2);
      const std::string number = clips ? std::to_string(clips) : "";
      const fs::path file = s.WaitForFile(fs::path(s.h.Desktop()) / (TodaysName() + number + ".jpg"));
      ++clips;
      ASSERT_TRUE(fs::exists(file)) << Output(s.h, s.p);
      xh::ExpectClipOf(file, s.picture, selection);
    }
    s.h.Key(XK_Escape);
    EXPECT_EQ(s.h.WaitExit(s.p, 10000), 0) << Output(s.h, s.p);
  }
}

TEST_F(WineEndToEnd, ASecondCopyEndsAtOnceAnotherNameRunsAndEscEnds) {
  WineSession s;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  xh::Process second = s.Launch();
  EXPECT_EQ(s.h.WaitExit(second, 30000), 0) << Output(s.h, second);
  EXPECT_TRUE(s.h.Running(s.p));

  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 10000), 0) << Output(s.h, s.p);
  EXPECT_FALSE(s.h.WindowShown("deskclip"));

  // Under another name the mark is another one: both run.
  s.p = s.Launch();
  ASSERT_NE(s.h.WaitForWindow("deskclip", kWineStartMs), 0u) << Output(s.h, s.p);
  const std::string other = s.h.Home() + "/Other.exe";
  fs::copy_file(DeskclipExe(), other);
  xh::Process renamed = s.Launch(other);
  EXPECT_NE(s.h.WaitForWindow("Other", kWineStartMs), 0u) << Output(s.h, renamed);
  EXPECT_TRUE(s.h.Running(renamed));
  EXPECT_TRUE(s.h.Running(s.p));
}

// Memory that runs out at start, an address-space limit just above what Wine itself needs: across the
// band the Wine loader, the window system's driver (no monitor can be named), the window or the X
// connection fail in turn, or the driver's load is left half done and the window system never answers;
// above it the program shows. At every limit of a sweep across it, the program ends by itself with 1, or
// shows and ends on Esc (or glibc, out of memory for a thread of Wine's own, ends the process as a whole);
// no thread of the program crashes and it never stays (a crash leaves the process behind
// with its crash dialog, and a hang as well, both with the instance mark), and afterwards a start works.
TEST_F(WineEndToEnd, MemoryRunningOutAtStartEndsWithOneOrShowsAndNeverCrashes) {
  WineSession s;
  // The prefix's wineserver starts here, free of the limit, and serves the runs under it.
  xh::Process warm = s.h.Launch({}, RunSh(), {"--prefix", Prefix(), "--display", s.h.DisplayName(), "--persist",
                                              "--timeout", "60", "--", "cmd", "/c", "exit"});
  ASSERT_EQ(s.h.WaitExit(warm, kWineStartMs), 0) << Output(s.h, warm);
  int ended = 0, shown = 0;
  for (int mib = 1700; mib <= 1820; mib += 6) {
    SCOPED_TRACE("--as " + std::to_string(mib) + " MiB");
    xh::Process p = s.h.Launch({}, "/usr/bin/prlimit",
                               {"--as=" + std::to_string(int64_t(mib) << 20), RunSh(), "--prefix", Prefix(), "--display",
                                s.h.DisplayName(), "--timeout", "60", "--", DeskclipExe()});
    // A start that never gets to show is ended by the program itself after 20 s.
    bool showed = false;
    for (int waited = 0; waited < 40000 && s.h.Running(p) && !(showed = s.h.WindowShown("deskclip")); waited += 100)
      usleep(100000);
    if (showed) {
      // A box, where one shows, takes Return; then the window takes Esc.
      s.h.Key(XK_Return);
      usleep(300000);
      s.h.Key(XK_Escape);
    }
    const int code = s.h.WaitExit(p, showed ? 20000 : 1000);
    const std::string output = Output(s.h, p);
    if (output.find("cannot allocate memory for thread-local data") != std::string::npos) {
      // glibc's abort when it finds no memory for a thread's share of a library's thread-local data: the loader
      // starting one of Wine's own processes, before the program runs, or one of Wine's threads on its Unix
      // side, even once the window shows (where the address space's layout puts that limit varies from run
      // to run). Wine's launcher reports it as 127; the process is gone and leaves nothing behind.
      EXPECT_EQ(code, 127) << output;
    } else if (showed) {
      EXPECT_TRUE(code == 0 || code == 1) << code << ": " << output;
      ++shown;
    } else if (output.find("libgcc_s.so.1 must be installed for pthread_exit") != std::string::npos) {
      // The program has ended with its line; then, under the same limit, glibc could not load what one of
      // Wine's threads needs to exit, and Wine's process fell over on its way out, after the program.
      EXPECT_NE(output.find("deskclip: "), std::string::npos) << output;
      ++ended;
    } else {
      EXPECT_EQ(code, 1) << output;
      ++ended;
    }
    EXPECT_EQ(output.find("Unhandled"), std::string::npos) << output;
  }
  // The sweep reaches from starts that cannot be made to starts that show.
  EXPECT_GT(ended, 0);
  EXPECT_GT(shown, 0);
  ASSERT_NO_FATAL_FAILURE(s.Start());
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 10000), 0) << Output(s.h, s.p);
}

// The save waits on a desktop that stopped answering: the loop still takes Esc, which ends the program
// with 0 and publishes nothing; a desktop that answers again gets the clip.
TEST_F(WineEndToEnd, AStalledDesktopDoesNotHoldEsc) {
  for (bool escWhileStalled : {true, false}) {
    SCOPED_TRACE(escWhileStalled ? "Esc while the desktop stalls" : "the desktop answers again");
    WineSession s;
    StallableFolder desk(s.h, s.h.Home() + "/remote", s.h.Desktop());
    ASSERT_NO_FATAL_FAILURE(s.Start());
    s.Drag(300, 300, 901, 601);
    s.ExpectScreenAsModel("after the drag");
    desk.Stop();
    s.h.Click(600, 450);
    usleep(300000);
    EXPECT_TRUE(s.h.Running(s.p));
    if (escWhileStalled) {
      s.h.Key(XK_Escape);
      EXPECT_EQ(s.h.WaitExit(s.p, 10000), 0) << Output(s.h, s.p);
      desk.Resume();
      usleep(300000);
      EXPECT_TRUE(fs::is_empty(desk.Backing())) << "nothing may be published after Esc";
    } else {
      // The pointer reaches nothing while the save waits: this drag leaves no trace.
      s.h.Drag(1200, 200, 1500, 500);
      desk.Resume();
      const fs::path clip = fs::path(desk.Backing()) / (TodaysName() + ".jpg");
      EXPECT_TRUE(fs::exists(s.WaitForFile(clip))) << "the save finishes once the desktop answers";
      s.model.Click(600, 450);
      s.ExpectScreenAsModel("after the save that waited");
      s.h.Key(XK_Escape);
      EXPECT_EQ(s.h.WaitExit(s.p, 10000), 0) << Output(s.h, s.p);
    }
  }
}

// A program without a console of its own answers on the outputs its caller redirected, before anything
// starts: no display is needed.
TEST_F(WineEndToEnd, HelpVersionAndAMistakeAnswerOnTheRedirectedOutputs) {
  xh::XHarness h;
  struct Row {
    std::string option;
    int exitCode;
    std::string out, err;
  } rows[] = {
      {"--help", 0, WindowsUsage(), ""},
      {"--version", 0, VersionText(), ""},
      {"--bogus", 2, "", "deskclip: unknown option '--bogus'\n" + WindowsUsage()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    xh::Process p = h.Launch({{"DISPLAY", std::nullopt}}, RunSh(),
                             {"--prefix", Prefix(), "--timeout", "60", "--", DeskclipExe(), row.option});
    EXPECT_EQ(h.WaitExit(p, 90000), row.exitCode);
    EXPECT_EQ(xh::XHarness::ReadFile(p.stdoutPath), row.out);
    // Wine may add lines of its own on stderr.
    const std::string err = xh::XHarness::ReadFile(p.stderrPath);
    if (row.err.empty()) {
      EXPECT_EQ(err.find("deskclip"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(row.err), std::string::npos) << err;
    }
  }
}

// At 150 % and 200 % (LogPixels 144 and 192) the program, per-monitor aware, gets device pixels and draws
// its pictures for the monitor: the how-to drawn at 1.5 or 2, then the large "Clip!" and "Clipped!" drawn
// at that scale, each where the headless model on a monitor of that scale puts it.
TEST_F(WineEndToEnd, AtLogPixels144And192ThePicturesAreDrawnAtTheMonitorsScale) {
  const struct {
    int dpi;
    double scale;
  } rows[] = {{144, 1.5}, {192, 2.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "LogPixels " << row.dpi);
    const std::string prefix = PrefixAtDpi(row.dpi);
    ASSERT_EQ(std::system((DESKCLIP_SOURCE_DIR "/tools/wine/prefix.sh '" + prefix + "' " + std::to_string(row.dpi))
                              .c_str()),
              0);
    WineSession s(prefix, row.scale);
    ASSERT_EQ(s.model.form->ImageHowto->Picture().Width(), Scaled(500, row.scale)) << "the model's pictures";
    ASSERT_NO_FATAL_FAILURE(s.Start());
    // 1201 x 501 gets the large button at both scales, centred on (1300, 750).
    s.Drag(1901, 1001, 700, 500);
    s.ExpectScreenAsModel("after the drag");
    s.Click(1300, 750);
    ASSERT_TRUE(fs::exists(s.WaitForFile(fs::path(s.h.Desktop()) / (TodaysName() + ".jpg")))) << Output(s.h, s.p);
    s.ExpectScreenAsModel("after the clip");
    s.h.Key(XK_Escape);
    EXPECT_EQ(s.h.WaitExit(s.p, 10000), 0);
  }
}

// The keys in one session: arrows refine a selection, Return clips it; M shows the magnifier and M again
// takes it away; a clip made with the keys alone, the pointer moved by the program.
TEST_F(WineEndToEnd, ArrowsRefineReturnClipsTheMagnifierShowsAndTheKeysAloneClip) {
  WineSession s;
  ASSERT_NO_FATAL_FAILURE(s.Start());
  const std::string name = TodaysName();
  const fs::path desktop = s.h.Desktop();

  s.Drag(300, 300, 901, 601);
  for (int i = 0; i < 3; ++i) s.Key(XK_Right, vk::Right);
  s.Key(XK_Down, vk::Down, ssShift);
  s.Key(XK_Left, vk::Left, ssCtrl);
  EXPECT_EQ(s.model.form->SelectionRect, (TRect{299, 300, 903, 611}));
  s.ExpectScreenAsModel("after the keys");
  s.Key(XK_Return, vk::Return);
  const fs::path first = s.WaitForFile(desktop / (name + ".jpg"));
  ASSERT_TRUE(fs::exists(first)) << Output(s.h, s.p);
  xh::ExpectClipOf(first, s.picture, {299, 300, 903, 611});
  s.ExpectScreenAsModel("after Return");

  const Bitmap before = s.model.Presented();
  s.Key(XK_m, vk::Letter('M'));
  s.ExpectScreenAsModel("with the magnifier");
  s.Key(XK_m, vk::Letter('M'));
  s.ExpectScreenAsModel("M twice");
  std::string differs;
  EXPECT_EQ(xh::CountDifferences(s.model.Presented(), before, &differs), 0) << differs;

  // With a selection the arrows refine it; Space starts a new one, and during it they move the pointer.
  s.MoveTo(1000, 700);
  s.Key(XK_space, vk::Space);
  for (int i = 0; i < 5; ++i) s.Key(XK_Right, vk::Right, ssShift);
  for (int i = 0; i < 4; ++i) s.Key(XK_Down, vk::Down, ssShift);
  s.Key(XK_Left, vk::Left);
  s.Key(XK_space, vk::Space);
  EXPECT_EQ(s.model.form->SelectionRect, (TRect{1000, 700, 1049, 740}));
  s.ExpectScreenAsModel("after a selection by the keys alone");
  s.Key(XK_KP_Enter, vk::Return);
  const fs::path second = s.WaitForFile(desktop / (name + "1.jpg"));
  ASSERT_TRUE(fs::exists(second)) << Output(s.h, s.p);
  xh::ExpectClipOf(second, s.picture, {1000, 700, 1049, 740});
  s.ExpectScreenAsModel("after the second clip");
}
