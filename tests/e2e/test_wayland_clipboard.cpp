// The clip on the Wayland clipboard of a headless sway, read by a real clipboard client (wl-paste): offered
// as a PNG of exactly the selected pixels and as the file's JPEG, kept after Esc by the keeper through
// wlr data control until another client (wl-copy) takes the clipboard, and left by a save that fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/clip_check.h"
#include "tests/e2e/deskclip_on_sway.h"
#include "tests/support/png_support.h"

namespace fs = std::filesystem;
using xh::DeskclipOnSway;

namespace {

const TRect kSelection{300, 200, 701, 451};  // "Clip!" centred at (500, 325)

struct ClipboardOnSway {
  DeskclipOnSway d{{}, xh::NoisyPicture(1280, 720)};

  ~ClipboardOnSway() {
    for (pid_t pid : Keepers()) kill(pid, SIGKILL);
  }
  // The keeper processes of this sway session.
  std::vector<pid_t> Keepers() {
    return xh::ProcessesWithEnvironment({"DESKCLIP_KEEP_CLIPBOARD=wayland", "XDG_RUNTIME_DIR=" + d.sway.RuntimeDir()});
  }
  fs::path Clip() {
    d.input->Move(100, 100);  // the how-to picture gets out of the way
    d.input->Drag(kSelection.Left, kSelection.Top, kSelection.Right, kSelection.Bottom);
    // The program takes the injected events in order: "Clip!" is there by the time the click arrives.
    d.input->Click(500, 325);
    return d.WaitForFile(fs::path(d.sway.Desktop()) / (xh::TodaysClipBase() + ".jpg"));
  }
  // What wl-paste reads from the clipboard (with `-l`, the types); empty when it cannot.
  std::vector<uint8_t> Paste(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/wl-paste", "--no-newline"};
    argv.insert(argv.end(), args.begin(), args.end());
    xh::Process p = d.sway.Launch(argv);
    if (d.sway.WaitExit(p, 10000) != 0) return {};
    return xh::ReadBytes(p.stdoutPath);
  }
  std::string Types() {
    const std::vector<uint8_t> t = Paste({"--list-types"});
    return std::string(t.begin(), t.end());
  }
  long PngDifferences() {
    std::string error;
    const Bitmap got = png_support::ReadPng(Paste({"--type", "image/png"}), error);
    if (got.Width() != int(kSelection.Width()) || got.Height() != int(kSelection.Height())) return -1;
    long n = 0;
    for (int y = 0; y < got.Height(); ++y)
      for (int x = 0; x < got.Width(); ++x)
        n += got.Pixel(x, y) != (d.picture.Pixel(kSelection.Left + x, kSelection.Top + y) & 0xFFFFFF);
    return n;
  }
};

TEST(WaylandClipboard, TheClipIsAnExactPngAndTheFilesJpegAndAKeeperHoldsItAfterEscUntilANewOwner) {
  ClipboardOnSway s;
  std::string why;
  ASSERT_TRUE(s.d.Launch({}, &why)) << why;
  const fs::path file = s.Clip();
  ASSERT_TRUE(fs::exists(file)) << xh::XHarness::ReadFile(s.d.p.stderrPath);
  ASSERT_TRUE(xh::WaitFor([&] { return s.Types().find("image/jpeg") != std::string::npos; })) << s.Types();
  EXPECT_NE(s.Types().find("image/png"), std::string::npos);
  EXPECT_EQ(s.PngDifferences(), 0);
  EXPECT_EQ(s.Paste({"--type", "image/jpeg"}), xh::ReadBytes(file));

  // Esc: the program ends at once; the keeper, without a surface, holds the same clip.
  s.d.input->Key("Escape");
  EXPECT_EQ(s.d.sway.WaitExit(s.d.p), 0) << xh::XHarness::ReadFile(s.d.p.stderrPath);
  EXPECT_EQ(s.Keepers().size(), 1u);
  EXPECT_EQ(s.PngDifferences(), 0);
  EXPECT_EQ(s.Paste({"--type", "image/jpeg"}), xh::ReadBytes(file));

  // Another client takes the clipboard: the keeper ends.
  xh::Process copy = s.d.sway.Launch({"/usr/bin/wl-copy", "taken"});
  s.d.sway.WaitExit(copy, 10000);
  EXPECT_TRUE(xh::WaitFor([&] { return s.Keepers().empty(); }));
  const std::vector<uint8_t> text = s.Paste({});
  EXPECT_EQ(std::string(text.begin(), text.end()), "taken");
}

TEST(WaylandClipboard, TheKeeperHoldsNoDescriptorOfTheProgramThatStartedIt) {
  ClipboardOnSway s;
  std::string why;
  xh::InheritedPipe pipe;
  ASSERT_TRUE(s.d.Launch({}, &why)) << why;
  pipe.LetGo();
  ASSERT_TRUE(fs::exists(s.Clip())) << xh::XHarness::ReadFile(s.d.p.stderrPath);
  s.d.input->Key("Escape");
  EXPECT_EQ(s.d.sway.WaitExit(s.d.p), 0) << xh::XHarness::ReadFile(s.d.p.stderrPath);
  ASSERT_EQ(s.Keepers().size(), 1u);
  EXPECT_TRUE(pipe.SeesEnd(3000)) << "the keeper still holds the starter's pipe";
  EXPECT_EQ(s.PngDifferences(), 0);
}

TEST(WaylandClipboard, ASaveThatFailsStillLeavesTheClipToPaste) {
  ClipboardOnSway s;
  fs::remove_all(s.d.sway.Desktop());
  std::string why;
  ASSERT_TRUE(s.d.Launch({}, &why)) << why;
  s.Clip();
  ASSERT_TRUE(xh::WaitFor([&] { return s.Types().find("image/png") != std::string::npos; })) << s.Types();
  EXPECT_EQ(s.Types().find("image/jpeg"), std::string::npos);
  EXPECT_EQ(s.PngDifferences(), 0);
}

}  // namespace
