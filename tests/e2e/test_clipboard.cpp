// The clip on the X11 clipboard, read by a real clipboard client (xclip): offered at the click as a PNG of
// exactly the selected pixels and as the file's JPEG, kept after Esc by the keeper process where no
// clipboard manager runs (which a new owner ends, and which lets a new deskclip start), handed to a real
// clipboard manager where one runs, and left by a save that fails.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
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
// Longer than the clipboard's owner waits for a reader to ask for the next piece.
constexpr int kStallSeconds = 6;
const TRect kSelection{300, 200, 701, 451};  // a large "Clip!" centred at (500, 325)

// The keeper processes serving this display.
std::vector<pid_t> Keepers(const std::string& display) {
  return xh::ProcessesWithEnvironment({"DESKCLIP_KEEP_CLIPBOARD=x11", "DISPLAY=" + display});
}

struct ClipboardSession {
  XHarness h;
  Bitmap picture = xh::NoisyPicture(kW, kH);
  TRect selection = kSelection;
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
  // Selects `selection` and clicks the large "Clip!" at its centre; the file it saved, if any.
  fs::path Clip() {
    h.MoveTo(100, 100);  // the how-to picture gets out of the way
    h.Drag(selection.Left, selection.Top, selection.Right, selection.Bottom);
    usleep(100000);
    h.Click((selection.Left + selection.Right) / 2, (selection.Top + selection.Bottom) / 2);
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
  // The pixels a PNG (by default the one on the clipboard) holds that differ from the picture's selected
  // area; -1 when it is no PNG of the selection's size.
  long PngDifferences() { return PngDifferences(Paste("image/png")); }
  long PngDifferences(const std::vector<uint8_t>& png) {
    std::string error;
    const Bitmap got = png_support::ReadPng(png, error);
    if (got.Width() != int(selection.Width()) || got.Height() != int(selection.Height())) return -1;
    long n = 0;
    for (int y = 0; y < got.Height(); ++y)
      for (int x = 0; x < got.Width(); ++x)
        n += got.Pixel(x, y) != (picture.Pixel(selection.Left + x, selection.Top + y) & 0xFFFFFF);
    return n;
  }
};

// A clipboard reader on a connection of its own that takes image/png piece by piece (INCR) as Xlib
// programs do, and can stop after a few pieces: leaving (its window goes with its connection, as with
// `xclip -o` killed in the middle) or falling silent.
class IncrReader {
 public:
  explicit IncrReader(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) throw std::runtime_error("cannot connect to " + display);
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d_, w_, PropertyChangeMask);
    property_ = XInternAtom(d_, "DESKCLIP_TEST_PASTE", False);
  }
  ~IncrReader() { XCloseDisplay(d_); }
  IncrReader(const IncrReader&) = delete;
  IncrReader& operator=(const IncrReader&) = delete;

  Window window() const { return w_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  bool Done() const { return done_; }

  // Asks for the clip as a PNG; true when the owner answers that it comes piece by piece.
  bool Ask() {
    bytes_.clear();
    done_ = false;
    XConvertSelection(d_, XInternAtom(d_, "CLIPBOARD", False), XInternAtom(d_, "image/png", False), property_, w_,
                      CurrentTime);
    XEvent e;
    if (!Next(SelectionNotify, 5000, e) || e.xselection.property == 0) return false;
    // Deleting the size asks for the first piece.
    return TakeProperty() == XInternAtom(d_, "INCR", False);
  }
  // Takes up to `most` pieces (every one to the end when negative), each taken asking for the next;
  // stops when none comes within `waitMs`. How many came.
  int Read(int most, int waitMs = 5000) {
    int n = 0;
    XEvent e;
    while (!done_ && (most < 0 || n < most) && Next(PropertyNotify, waitMs, e)) {
      if (e.xproperty.atom != property_ || e.xproperty.state != PropertyNewValue) continue;
      const size_t before = bytes_.size();
      TakeProperty();
      done_ = bytes_.size() == before;  // the empty piece ends the transfer
      ++n;
    }
    return n;
  }

 private:
  // Reads and deletes the property; its type. Its bytes are added, unless it is the INCR size.
  Atom TakeProperty() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d_, w_, property_, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count, &remaining,
                       &data);
    if (data && type != XInternAtom(d_, "INCR", False)) bytes_.insert(bytes_.end(), data, data + count);
    if (data) XFree(data);
    XFlush(d_);
    return type;
  }
  bool Next(int type, int waitMs, XEvent& e) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);;) {
      while (XPending(d_) > 0) {
        XNextEvent(d_, &e);
        if (e.type == type) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, int(left.count()));
    }
  }

  Display* d_;
  Window w_;
  Atom property_;
  std::vector<uint8_t> bytes_;
  bool done_ = false;
};

// The faults a real reader brings to a transfer piece by piece: one that leaves in the middle, followed
// by one the server gives the same window id asking on the same property, and one that falls silent.
void ExpectEveryTransferFromItsFirstByte(ClipboardSession& s) {
  Window gone = 0;
  {
    IncrReader leaving(s.h.DisplayName());
    ASSERT_TRUE(leaving.Ask());
    ASSERT_EQ(leaving.Read(2), 2);
    gone = leaving.window();
  }
  usleep(100000);
  IncrReader next(s.h.DisplayName());
  ASSERT_EQ(next.window(), gone) << "the server gave the next reader a window id of its own: nothing is shown";
  ASSERT_TRUE(next.Ask());
  next.Read(-1);
  EXPECT_TRUE(next.Done());
  EXPECT_EQ(s.PngDifferences(next.Bytes()), 0) << next.Bytes().size() << " bytes";

  // Silent for longer than the owner waits: the piece sent before the silence is there, and no more come.
  ASSERT_TRUE(next.Ask());
  ASSERT_EQ(next.Read(2), 2);
  sleep(kStallSeconds);
  EXPECT_EQ(next.Read(2, 1500), 1);
  // Asking again starts anew.
  ASSERT_TRUE(next.Ask());
  next.Read(-1);
  EXPECT_EQ(s.PngDifferences(next.Bytes()), 0) << next.Bytes().size() << " bytes";
}

TEST(ClipboardOnX11, EveryPiecewiseTransferStartsFromItsFirstByteAndEndsWithItsReader) {
  ClipboardSession s;
  s.selection = {40, 40, 1241, 681};  // a PNG of some 2.3 MB of noise: nine pieces
  s.Launch();
  ASSERT_TRUE(fs::exists(s.Clip())) << XHarness::ReadFile(s.p.stderrPath);
  {
    SCOPED_TRACE("served by deskclip");
    ExpectEveryTransferFromItsFirstByte(s);
  }
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p), 0) << XHarness::ReadFile(s.p.stderrPath);
  ASSERT_EQ(Keepers(s.h.DisplayName()).size(), 1u);
  SCOPED_TRACE("served by the keeper");
  ExpectEveryTransferFromItsFirstByte(s);
}

TEST(ClipboardOnX11, TheKeeperHoldsNoDescriptorOfTheProgramThatStartedIt) {
  ClipboardSession s;
  xh::InheritedPipe pipe;
  s.Launch();
  pipe.LetGo();
  ASSERT_TRUE(fs::exists(s.Clip())) << XHarness::ReadFile(s.p.stderrPath);
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p), 0) << XHarness::ReadFile(s.p.stderrPath);
  ASSERT_EQ(Keepers(s.h.DisplayName()).size(), 1u);
  EXPECT_TRUE(pipe.SeesEnd(3000)) << "the keeper still holds the starter's pipe";
  EXPECT_EQ(s.PngDifferences(), 0);
}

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
