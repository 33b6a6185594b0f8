// The clip on the X11 clipboard, read by a real clipboard client (xclip): offered at the click as a PNG of
// exactly the selected pixels and as the file's JPEG, kept after Esc by the keeper process where no
// clipboard manager runs (which a new owner ends, and which lets a new deskclip start), handed to a real
// clipboard manager where one runs, and left by a save that fails.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "gfx/bmp.h"
#include "tests/e2e/clip_check.h"
#include "tests/e2e/x_harness.h"
#include "tests/support/png_support.h"

namespace fs = std::filesystem;
using xh::XHarness;

namespace {

constexpr int kW = 1280, kH = 720;
const TRect kSelection{300, 200, 701, 451};  // a large "Clip!" centred at (500, 325)

// The keeper processes serving this display.
std::vector<pid_t> Keepers(const std::string& display) {
  return xh::ProcessesWithEnvironment({"DESKCLIP_KEEP_CLIPBOARD=x11", "DISPLAY=" + display});
}

struct ClipboardSession {
  XHarness h;
  Bitmap picture = xh::NoisyPicture(kW, kH);
  xh::Process p;

  ClipboardSession() {
    h.StartXvfb(kW, kH);
    h.PaintRoot(picture);
  }
  ~ClipboardSession() {
    for (pid_t pid : Keepers(h.DisplayName())) kill(pid, SIGKILL);
  }
  void Launch() {
    p = h.Launch();
    ASSERT_NE(h.WaitForWindow("deskclip"), 0u) << XHarness::ReadFile(p.stderrPath);
    // Input sent before the first frame may be lost: wait until the how-to picture shows.
    const EmbeddedFile file = HowtoBmp(THowtoLanguage::English);
    Bitmap howto = DecodeBmp(file.data, file.size);
    for (int y = 0; y < howto.Height(); ++y)
      for (int x = 0; x < howto.Width(); ++x) howto.SetPixel(x, y, howto.Pixel(x, y) & 0xFFFFFF);
    ASSERT_EQ(xh::CountDifferences(h.WaitForScreen(howto, 16, 16), howto), 0);
  }
  // Selects kSelection and clicks "Clip!"; the file it saved, if any.
  fs::path Clip() {
    h.MoveTo(100, 100);  // the how-to picture gets out of the way
    h.Drag(kSelection.Left, kSelection.Top, kSelection.Right, kSelection.Bottom);
    usleep(100000);
    h.Click(500, 325);
    const fs::path file = fs::path(h.Desktop()) / (xh::TodaysClipBase() + ".jpg");
    for (int i = 0; i < 150 && !fs::exists(file); ++i) usleep(20000);
    usleep(50000);
    return file;
  }
  // What xclip reads from the clipboard in one format; empty when it cannot.
  std::vector<uint8_t> Paste(const std::string& target) {
    const std::string command =
        "DISPLAY=" + h.DisplayName() + " timeout 10 xclip -selection clipboard -t " + target + " -o 2>/dev/null";
    std::vector<uint8_t> out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[65536];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.insert(out.end(), buffer, buffer + n);
      pclose(pipe);
    }
    return out;
  }
  std::string Targets() {
    const std::vector<uint8_t> t = Paste("TARGETS");
    return std::string(t.begin(), t.end());
  }
  // The pixels the PNG on the clipboard holds that differ from the picture's selected area; -1 when there
  // is no PNG of the selection's size.
  long PngDifferences() {
    std::string error;
    const Bitmap got = png_support::ReadPng(Paste("image/png"), error);
    if (got.Width() != int(kSelection.Width()) || got.Height() != int(kSelection.Height())) return -1;
    long n = 0;
    for (int y = 0; y < got.Height(); ++y)
      for (int x = 0; x < got.Width(); ++x)
        n += got.Pixel(x, y) != (picture.Pixel(kSelection.Left + x, kSelection.Top + y) & 0xFFFFFF);
    return n;
  }
};

TEST(ClipboardOnX11, TheClipIsAnExactPngAndTheFilesJpegAndAKeeperServesItAfterEscUntilANewOwner) {
  ClipboardSession s;
  s.Launch();
  const fs::path file = s.Clip();
  ASSERT_TRUE(fs::exists(file)) << XHarness::ReadFile(s.p.stderrPath);
  const std::string targets = s.Targets();
  EXPECT_NE(targets.find("image/png\n"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/jpeg\n"), std::string::npos) << targets;
  EXPECT_EQ(s.PngDifferences(), 0);
  EXPECT_EQ(s.Paste("image/jpeg"), xh::ReadBytes(file));

  // Esc: the program ends at once; a keeper, without a window, serves the same clip.
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p), 0) << XHarness::ReadFile(s.p.stderrPath);
  EXPECT_EQ(Keepers(s.h.DisplayName()).size(), 1u);
  EXPECT_EQ(s.PngDifferences(), 0);
  EXPECT_EQ(s.Paste("image/jpeg"), xh::ReadBytes(file));

  // The keeper holds no instance mark: a new deskclip starts at once.
  xh::Process again = s.h.Launch();
  EXPECT_NE(s.h.WaitForWindow("deskclip"), 0u) << XHarness::ReadFile(again.stderrPath);
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(again), 0);

  // Another client takes the clipboard: the keeper ends.
  ASSERT_EQ(std::system(("echo taken | DISPLAY=" + s.h.DisplayName() + " xclip -selection clipboard -i").c_str()), 0);
  EXPECT_TRUE(xh::WaitFor([&] { return Keepers(s.h.DisplayName()).empty(); }));
  EXPECT_EQ(s.Paste("UTF8_STRING"), (std::vector<uint8_t>{'t', 'a', 'k', 'e', 'n', '\n'}));
}

TEST(ClipboardOnX11, ARunningClipboardManagerStoresTheClipAndNoKeeperIsLeft) {
  ClipboardSession s;
  // Xfce's settings daemon is the clipboard manager here, on a session bus of its own.
  xh::Process manager = s.h.Launch({}, "/usr/bin/dbus-run-session",
                                   {"--", "xfsettingsd", "--no-daemon", "--disable-wm-check"});
  const Atom managerAtom = XInternAtom(s.h.display(), "CLIPBOARD_MANAGER", False);
  ASSERT_TRUE(xh::WaitFor([&] { return XGetSelectionOwner(s.h.display(), managerAtom) != 0; }, 10000))
      << "xfsettingsd never became the clipboard manager: " << XHarness::ReadFile(manager.stderrPath);
  s.Launch();
  const fs::path file = s.Clip();
  ASSERT_TRUE(fs::exists(file)) << XHarness::ReadFile(s.p.stderrPath);
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p), 0) << XHarness::ReadFile(s.p.stderrPath);
  EXPECT_TRUE(Keepers(s.h.DisplayName()).empty());
  EXPECT_EQ(s.PngDifferences(), 0);
  EXPECT_EQ(s.Paste("image/jpeg"), xh::ReadBytes(file));
  s.h.Kill(manager, SIGTERM);
  s.h.WaitExit(manager);
}

TEST(ClipboardOnX11, ASaveThatFailsStillLeavesTheClipToPaste) {
  ClipboardSession s;
  fs::remove_all(s.h.Desktop());
  s.Launch();
  s.Clip();
  // The error box is up; the clipboard has the PNG, and no JPEG since no file was written.
  ASSERT_TRUE(xh::WaitFor([&] { return s.Targets().find("image/png") != std::string::npos; }));
  EXPECT_EQ(s.Targets().find("image/jpeg"), std::string::npos);
  EXPECT_EQ(s.PngDifferences(), 0);
  s.h.Kill(s.p);
}

}  // namespace
