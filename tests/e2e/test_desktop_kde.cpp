// deskclip on KDE: a real KWin (virtual backend) with the desktop portal and its KDE backend, the program
// started above a fullscreen window. Installed, KWin grants it its own screenshot interface: the first
// frame is the screen as KWin reads it back without the pointer, which rests in the middle of the
// screen. Run from the build, KWin refuses it and the portal's picture is taken: it leaves no file and no
// pictures folder behind, and the portal answers at once although the home has no pictures folder; and
// its permission question, where it asks one, goes when deskclip is ended while it waits. On two outputs
// --monitor pointer and all cover the output under the pointer, or both.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/clip_check.h"
#include "tests/e2e/deskclip_on_sway.h"
#include "tests/e2e/desktop_clip.h"
#include "tests/e2e/kwin_harness.h"
#include "window/pictures.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// SmoothPicture mirrored left to right: no part of it equals SmoothPicture.
Bitmap MirroredPicture(int width, int height) {
  const Bitmap smooth = xh::SmoothPicture(width, height);
  Bitmap mirrored = Bitmap::Uninitialized(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) mirrored.SetPixel(x, y, smooth.Pixel(width - 1 - x, y) & 0xFFFFFF);
  return mirrored;
}

// KWin, a fullscreen window showing SmoothPicture, input devices, and the pointer in the middle of the
// screen; deskclip installed into a prefix whose desktop entry KWin reads, or not installed. At a
// fractional scale the window's picture is enlarged by KWin: the screen it settles on is the picture.
// With two outputs the window is on the first, and another on the second shows MirroredPicture.
class DeskclipOnKWin {
 public:
  explicit DeskclipOnKWin(bool installed, const xh::KWinOptions& output = {})
      : picture(xh::SmoothPicture(output.width, output.height)),
        second(output.outputs > 1 ? MirroredPicture(output.width, output.height) : Bitmap{}) {
    xh::KWinOptions options = output;
    if (installed) {
      const std::string prefix = kwin.Base() + "/prefix", log = kwin.Base() + "/install.log";
      const std::string command = std::string(CMAKE_COMMAND) + " --install '" + DESKCLIP_BINARY_DIR +
                                  "' --prefix '" + prefix + "' > '" + log + "' 2>&1";
      if (std::system(command.c_str()) != 0)
        throw std::runtime_error("cmake --install failed: " + xh::XHarness::ReadFile(log));
      exe = prefix + "/bin/deskclip";
      options.prefixes.push_back(prefix);
      kwin.Start(options);
    } else {
      kwin.Start(options);
      exe = kwin.Reachable(xh::DeskclipPath());
    }
    pictureScale = PictureScaleFor(output.scale);
    input = std::make_unique<xh::WaylandInput>(kwin);
    const std::string log = kwin.Reachable(xh::WaylandInputLogPath());
    // With one output, on the one KWin picks; read back as its active one.
    const std::string firstOutput = second.Empty() ? "" : xh::KWinHarness::OutputName(0);
    std::vector<std::string> argv{log, "fullscreen"};
    if (!firstOutput.empty()) argv.push_back(firstOutput);
    window = kwin.Launch(argv);
    if (!second.Empty()) secondWindow = kwin.Launch({log, "fullscreen", xh::KWinHarness::OutputName(1), "mirrored"});
    input->Move(output.width / 2, output.height / 2);
    std::string first;
    if (output.scale != int(output.scale)) picture = kwin.WaitUntilSettled(20000);
    if (xh::CountDifferences(kwin.WaitForScreen(picture, 20000, firstOutput), picture, &first) != 0)
      throw std::runtime_error("the fullscreen window never showed whole: " + first + "\n" +
                               xh::XHarness::ReadFile(window.stderrPath) + kwin.Log());
    if (!second.Empty() &&
        xh::CountDifferences(kwin.WaitForScreen(second, 20000, xh::KWinHarness::OutputName(1)), second, &first) != 0)
      throw std::runtime_error("the second output's window never showed whole: " + first + "\n" +
                               xh::XHarness::ReadFile(secondWindow.stderrPath) + kwin.Log());
  }

  // Starts deskclip and waits for its first frame: the shade of the screen with the how-to picture.
  // The differences left.
  long LaunchAndWaitForFirstFrame(std::string* first) {
    p = kwin.Launch({exe}, {{"LC_TIME", "C"}});
    const Bitmap expected = xh::ExpectedStart(picture, THowtoLanguage::English, pictureScale);
    return xh::CountDifferences(kwin.WaitForScreen(expected, 30000), expected, first);
  }
  // The same, only over the how-to picture: the pointer may be in the portal's picture elsewhere.
  long LaunchAndWaitForHowto(std::string* first) {
    p = kwin.Launch({exe}, {{"LC_TIME", "C"}});
    const TRect area{16, 16, 521, 257};
    const Bitmap expected = xh::Crop(xh::ExpectedStart(picture), area);
    long diff = 0;
    for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(30); usleep(50000))
      if ((diff = xh::CountDifferences(xh::Crop(kwin.ReadScreen(), area), expected, first)) == 0) break;
    return diff;
  }

  // What the program and the desktop said, for a failure's message.
  std::string Logs() { return "deskclip: " + xh::XHarness::ReadFile(p.stderrPath) + "\n" + kwin.Log(); }

  xh::KWinHarness kwin;
  Bitmap picture;
  Bitmap second;  // the second output's picture, if there is one
  double pictureScale = 1;  // the scale the how-to and the buttons are drawn at on this output
  std::unique_ptr<xh::WaylandInput> input;
  xh::Process window, secondWindow, p;
  std::string exe;
};

// What the portal would have left in the home: KDE's portal writes ~/Pictures/Screenshot_*.png.
void ExpectNothingLeftInTheHome(const std::string& home) {
  EXPECT_FALSE(fs::exists(home + "/Pictures"));
  for (const auto& entry : fs::recursive_directory_iterator(home))
    EXPECT_NE(entry.path().extension(), ".png") << entry.path();
}

TEST(KdeDesktop, InstalledItStartsAboveAFullscreenWindowWithTheScreenWithoutThePointerClipsAndEndsOnEsc) {
  DeskclipOnKWin d(true);
  std::string first;
  ASSERT_EQ(d.LaunchAndWaitForFirstFrame(&first), 0) << first << "\n" << d.Logs();
  ExpectNothingLeftInTheHome(d.kwin.Home());

  ASSERT_NO_FATAL_FAILURE(
      xh::ExpectAClipThenEscAboveTheWindow(d.kwin, *d.input, d.p, d.window, d.picture, [&] { return d.Logs(); }));
  EXPECT_EQ(xh::CountDifferences(d.kwin.WaitForScreen(d.picture), d.picture, &first), 0) << first;
}

// At scale 1.5 the output is 1280x720 logical pixels over 1920x1080 device pixels: the whole output
// covered by the shaded picture, pixel for pixel, and the drag and "Clip!" where they are drawn.
TEST(KdeDesktop, AtScaleOneAndAHalfItCoversTheWholeOutputExactlyAndClips) {
  DeskclipOnKWin d(true, {.width = 1920, .height = 1080, .scale = 1.5});
  std::string first;
  ASSERT_EQ(d.LaunchAndWaitForFirstFrame(&first), 0) << first << "\n" << d.Logs();
  // KWin's fake input puts the pointer on whole logical pixels: a drag between device points that are
  // whole logical ones (multiples of 3 at 1.5), odd ones among them. The window's picture is enlarged by
  // KWin, so neighbouring pixels are alike: the clip is held against one two pixels off.
  ASSERT_NO_FATAL_FAILURE(xh::ExpectAClipThenEscAboveTheWindow(d.kwin, *d.input, d.p, d.window, d.picture,
                                                                [&] { return d.Logs(); }, {99, 99, 702, 402}, 2));
}

TEST(KdeDesktop, RefusedByKWinItTakesThePortalsPictureAndLeavesNothingInTheHome) {
  DeskclipOnKWin d(false);
  d.kwin.AllowPortalScreenshots();
  ASSERT_FALSE(fs::exists(d.kwin.Home() + "/Pictures"));
  std::string first;
  ASSERT_EQ(d.LaunchAndWaitForHowto(&first), 0) << first << "\n" << d.Logs();
  ExpectNothingLeftInTheHome(d.kwin.Home());
  d.input->Key("Escape");
  EXPECT_EQ(d.kwin.WaitExit(d.p, 5000), 0) << d.Logs();
}

// The portal asks first ("Allow Applications to Take Screenshots?") where the permission is not stored:
// deskclip ended while the question is open takes the question away with it.
TEST(KdeDesktop, APermissionQuestionLeftOpenGoesWithTheProgram) {
  DeskclipOnKWin d(false);
  d.p = d.kwin.Launch({d.exe}, {{"LC_TIME", "C"}});
  Bitmap screen;
  for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(30); usleep(100000))
    if (xh::CountDifferences(screen = d.kwin.ReadScreen(), d.picture) != 0) break;
  ASSERT_NE(xh::CountDifferences(screen, d.picture), 0) << "no question showed\n" << d.Logs();
  ASSERT_TRUE(d.kwin.Running(d.p)) << d.Logs();
  kill(d.p.pid, SIGTERM);
  EXPECT_EQ(d.kwin.WaitExit(d.p, 5000), 128 + SIGTERM) << d.Logs();
  std::string first;
  EXPECT_EQ(xh::CountDifferences(d.kwin.WaitForScreen(d.picture, 15000), d.picture, &first), 0)
      << "the question stays: " << first << "\n" << d.Logs();
}

// --monitor pointer and all on two outputs side by side, each with its fullscreen window, deskclip
// installed (KWin's pictures of each output, without the pointer). KWin puts the program's probe, a
// layer surface of no named output, on its active output, the one under the pointer: that output is
// the main one, with the how-to on it. `pointer` covers it alone, the other output showing its window as
// before; `all` covers both, the other shaded without the how-to. A drag and Return on a covered output
// save a clip of that output's own pixels (a drag that goes on onto the other output stays with the
// output of its press); Esc ends with 0, the key going to no window. Without the option the first output
// is covered wherever the pointer is.
struct MonitorRow {
  const char* what;
  const char* monitor;   // --monitor's value, if any
  bool pointerOnSecond;  // where the pointer rests as deskclip starts
  bool dragOnSecond;     // the drag and Return on that output, a covered one
  // The drag from its top left to its bottom right, in that output's pixels; it may reach past the
  // output's right edge onto the output beyond.
  TRect drag{201, 101, 602, 402};
};

void ExpectMonitorCoversAndClips(const MonitorRow& row) {
  SCOPED_TRACE(row.what);
  constexpr int kWidth = 1280, kHeight = 720;
  DeskclipOnKWin d(true, {.width = kWidth, .height = kHeight, .outputs = 2});
  const Bitmap* pictures[2] = {&d.picture, &d.second};
  const int pointer = row.pointerOnSecond ? 1 : 0;
  const int main = row.monitor ? pointer : 0;
  const bool all = row.monitor && std::string(row.monitor) == "all";
  d.input->Move(pointer * kWidth + kWidth / 2, kHeight / 2);

  std::vector<std::string> argv{d.exe};
  if (row.monitor) argv.insert(argv.end(), {"--monitor", row.monitor});
  d.p = d.kwin.Launch(argv, {{"LC_TIME", "C"}});
  Bitmap shaded = Bitmap::Uninitialized(kWidth, kHeight);
  const Bitmap& other = *pictures[1 - main];
  ShadePixels(other.Data(), shaded.MutableData(), size_t(kWidth) * size_t(kHeight));
  // The main output first: it shows once deskclip has covered what it covers.
  const struct {
    int output;
    Bitmap expected;
    int timeoutMs;
  } frames[] = {{main, xh::ExpectedStart(*pictures[main]), 30000}, {1 - main, all ? shaded : other, all ? 5000 : 0}};
  std::string first;
  for (const auto& [output, expected, timeoutMs] : frames) {
    const std::string name = xh::KWinHarness::OutputName(output);
    EXPECT_EQ(xh::CountDifferences(d.kwin.WaitForScreen(expected, timeoutMs, name), expected, &first), 0)
        << name << ": " << first << "\n" << d.Logs();
  }

  const int dragged = row.dragOnSecond ? 1 : 0;
  const TRect& r = row.drag;
  d.input->Drag(dragged * kWidth + r.Left, r.Top, dragged * kWidth + r.Right, r.Bottom);
  const TRect s = Intersect(r, {0, 0, kWidth, kHeight});
  d.input->Key("Return");
  const fs::path file = fs::path(d.kwin.Desktop()) / (xh::TodaysClipBase() + ".jpg");
  xh::WaitFor([&] { return fs::exists(file); }, 10000);
  usleep(50000);
  ASSERT_TRUE(fs::exists(file)) << d.Logs();
  xh::ExpectClipOf(file, *pictures[dragged], s);

  d.input->Key("Escape");
  EXPECT_EQ(d.kwin.WaitExit(d.p, 5000), 0) << d.Logs();
  for (const xh::Process* window : {&d.window, &d.secondWindow})
    EXPECT_EQ(xh::XHarness::ReadFile(window->stdoutPath).find("key Escape pressed"), std::string::npos)
        << xh::XHarness::ReadFile(window->stdoutPath);
}

TEST(KdeDesktop, MonitorPointerCoversTheOutputUnderThePointerAndLeavesTheOtherAsItWas) {
  const MonitorRow rows[] = {
      {"the pointer on the second output", "pointer", true, true},
      {"the pointer on the first output", "pointer", false, false},
      {"no option: the first output, the pointer on the second", nullptr, true, false},
  };
  for (const MonitorRow& row : rows) ExpectMonitorCoversAndClips(row);
}

TEST(KdeDesktop, MonitorAllCoversBothOutputsTheHowtoUnderThePointerAndClipsEither) {
  const MonitorRow rows[] = {
      {"the pointer on the first output, the drag on the second", "all", false, true},
      {"the pointer on the second output, the drag on the first", "all", true, false},
      {"the drag on the first goes on onto the second", "all", false, false, {901, 101, 1580, 402}},
  };
  for (const MonitorRow& row : rows) ExpectMonitorCoversAndClips(row);
}

}  // namespace
