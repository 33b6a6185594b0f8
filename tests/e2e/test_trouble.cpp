// The real program against trouble from outside: a desktop whose file system stops answering, a file-size
// limit, memory running out at start, another client holding the keyboard, covering the window, or taking
// it away, and the X server going away during a save.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/assets.h"
#include "capture/shade.h"
#include "gfx/bmp.h"
#include "tests/e2e/stallable_folder.h"
#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;
using xh::StallableFolder;
using xh::XHarness;

namespace {

using xh::WaitFor;

constexpr int kW = 1280, kH = 800;
// A large selection and the point of its "Clip!" button.
constexpr TRect kSelection{100, 300, 701, 601};
constexpr TPoint kClip{400, 450};

bool FileHasLine(const std::string& path, const std::string& line) {
  return XHarness::ReadFile(path).find(line + "\n") != std::string::npos;
}

struct Session {
  XHarness h;
  Bitmap picture = xh::TestPicture(kW, kH);
  xh::Process p;
  Window window = 0;

  Session() {
    h.StartXvfb(kW, kH);
    h.PaintRoot(picture);
  }
  // Starts the program (through `wrapper` when given, such as prlimit) and waits for its first frame.
  void Launch(const std::vector<std::string>& wrapper = {}) {
    if (wrapper.empty()) {
      p = h.Launch();
    } else {
      std::vector<std::string> args(wrapper.begin() + 1, wrapper.end());
      args.push_back(xh::DeskclipPath());
      p = h.Launch({}, wrapper[0], args);
    }
    window = h.WaitForWindow("deskclip");
    ASSERT_NE(window, 0u) << XHarness::ReadFile(p.stderrPath);
    Bitmap howto = DecodeBmp(HowtoBmp(THowtoLanguage::English).data, HowtoBmp(THowtoLanguage::English).size);
    for (int y = 0; y < howto.Height(); ++y)
      for (int x = 0; x < howto.Width(); ++x) howto.SetPixel(x, y, howto.Pixel(x, y) & 0xFFFFFF);
    ASSERT_EQ(xh::CountDifferences(h.WaitForScreen(howto, 16, 16), howto), 0);
  }
  Bitmap ShadedArea(const TRect& r) const {
    Bitmap out = Bitmap::Uninitialized(int(r.Width()), int(r.Height()));
    for (int y = 0; y < out.Height(); ++y)
      for (int x = 0; x < out.Width(); ++x) out.SetPixel(x, y, ShadePixel(picture.Pixel(r.Left + x, r.Top + y)));
    return out;
  }
  // The error box: a second window titled like the program.
  Window ErrorBox(int timeoutMs) {
    Window box = 0;
    WaitFor(
        [&] {
          Display* d = h.display();
          Window root, parent, *children = nullptr;
          unsigned n = 0;
          XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
          for (unsigned i = 0; i < n && !box; ++i) {
            XWindowAttributes a;
            char* name = nullptr;
            if (children[i] == window || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
              continue;
            if (XFetchName(d, children[i], &name) && name) {
              if (std::string(name) == "deskclip") box = children[i];
              XFree(name);
            }
          }
          XFree(children);
          return box != 0;
        },
        timeoutMs);
    return box;
  }
  // Whether another client could take the pointer now (nobody holds it).
  bool PointerFree() {
    Display* d = h.display();
    bool free = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0,
                             CurrentTime) == GrabSuccess;
    if (free) XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    return free;
  }
  // Whether some client holds the keyboard.
  bool KeyboardTaken() {
    Display* d = h.display();
    bool taken = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                 AlreadyGrabbed;
    if (!taken) XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return taken;
  }
};

}  // namespace

// The click lets the pointer go before the save touches the desktop, and Esc ends the program however
// long the desktop keeps it waiting; a desktop that answers again gets the clip.
TEST(Trouble, AStalledDesktopHoldsNeitherThePointerNorEsc) {
  for (bool escWhileStalled : {true, false}) {
    SCOPED_TRACE(escWhileStalled ? "Esc while the desktop stalls" : "the desktop answers again");
    Session s;
    StallableFolder desk(s.h, s.h.Home() + "/remote", s.h.Desktop());
    s.Launch();
    s.h.Drag(kSelection.Left, kSelection.Top, kSelection.Right, kSelection.Bottom);
    desk.Stop();
    s.h.Click(kClip.X, kClip.Y);
    EXPECT_TRUE(WaitFor([&] { return s.PointerFree(); }, 3000)) << "the pointer is still held";
    if (escWhileStalled) {
      s.h.Key(XK_Escape);
      EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
      desk.Resume();
      usleep(300000);
      EXPECT_TRUE(fs::is_empty(desk.Backing())) << "nothing may be published after Esc";
    } else {
      usleep(300000);
      EXPECT_TRUE(s.h.Running(s.p));
      desk.Resume();
      const fs::path clip = fs::path(desk.Backing()) / (xh::TodaysClipBase() + ".jpg");
      EXPECT_TRUE(WaitFor([&] { return fs::exists(clip); })) << "the save finishes once the desktop answers";
      s.h.Key(XK_Escape);
      EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
    }
  }
}

// A file-size limit below the clip (a quota does the same) fails the write; the program lives on,
// reports it and leaves nothing on the desktop, whichever way the file was being made.
TEST(Trouble, AFileSizeLimitBelowTheClipIsReportedAndLeavesNothing) {
  for (bool fuseDesktop : {false, true}) {
    SCOPED_TRACE(fuseDesktop ? "desktop without unnamed files (FUSE)" : "desktop in the home folder");
    Session s;
    std::unique_ptr<StallableFolder> fuse;
    if (fuseDesktop) fuse = std::make_unique<StallableFolder>(s.h, s.h.Home() + "/remote", s.h.Desktop());
    s.Launch({"/usr/bin/prlimit", "--fsize=1000"});
    s.h.Drag(kSelection.Left, kSelection.Top, kSelection.Right, kSelection.Bottom);
    s.h.Click(kClip.X, kClip.Y);
    const Window box = s.ErrorBox(5000);
    ASSERT_NE(box, 0u) << "exit " << s.h.WaitExit(s.p, 0) << ": " << XHarness::ReadFile(s.p.stderrPath);
    EXPECT_TRUE(fs::is_empty(fuseDesktop ? fuse->Backing() : s.h.Desktop()));
    s.h.Key(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return s.ErrorBox(0) == 0; }));
    s.h.Key(XK_Escape);
    EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
  }
}

// A writer killed mid-write on a desktop without unnamed files (FUSE) leaves its hidden temporary there,
// since nothing runs in a process after SIGKILL; the next clip on that desktop removes it, and only it.
TEST(Trouble, TheNextClipRemovesATemporaryAKilledWriterLeftOnAFuseDesktop) {
  Session s;
  StallableFolder desk(s.h, s.h.Home() + "/remote", s.h.Desktop());
  const fs::path left = fs::path(desk.Backing()) / ".deskclip-0123456789ab.tmp";
  const fs::path someoneElses = fs::path(desk.Backing()) / ".deskclip-notes.tmp";
  for (const fs::path& p : {left, someoneElses}) std::ofstream(p) << "partial";
  fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(1));
  s.Launch();
  s.h.Drag(kSelection.Left, kSelection.Top, kSelection.Right, kSelection.Bottom);
  s.h.Click(kClip.X, kClip.Y);
  const fs::path clip = fs::path(desk.Backing()) / (xh::TodaysClipBase() + ".jpg");
  EXPECT_TRUE(WaitFor([&] { return fs::exists(clip); })) << XHarness::ReadFile(s.p.stderrPath);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(someoneElses));
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
}

// A menu or a game holding the keyboard at start-up neither delays the first frame nor keeps Esc from
// working once it lets go, with the focus still on its window.
TEST(Trouble, AKeyboardHeldByAnotherClientAtStartIsTakenOnceLetGo) {
  Session s;
  xh::Process holder = s.h.Launch({}, xh::OtherClientPath(), {"hold-keyboard"});
  ASSERT_TRUE(WaitFor([&] { return FileHasLine(holder.stdoutPath, "held"); }))
      << XHarness::ReadFile(holder.stderrPath);
  s.Launch();  // the first frame shows while the other client still holds the keyboard
  usleep(1500000);  // longer than any wait the program could make for the keyboard
  kill(holder.pid, SIGUSR1);
  ASSERT_TRUE(WaitFor([&] { return FileHasLine(holder.stdoutPath, "released"); }));
  EXPECT_TRUE(WaitFor([&] { return s.KeyboardTaken(); }, 3000)) << "the program never took the keyboard";
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
}

// Without a window manager keeping it on top, a window mapped later would hide part of the snapshot.
TEST(Trouble, AWindowMappedLaterIsCoveredAgain) {
  Session s;
  s.Launch();
  const TRect covered{600, 300, 900, 500};
  xh::Process other = s.h.Launch({}, xh::OtherClientPath(),
                                 {"cover", std::to_string(covered.Left), std::to_string(covered.Top),
                                  std::to_string(covered.Width()), std::to_string(covered.Height())});
  ASSERT_TRUE(WaitFor([&] { return FileHasLine(other.stdoutPath, "mapped"); }));
  const Bitmap expected = s.ShadedArea(covered);
  std::string first;
  EXPECT_EQ(xh::CountDifferences(s.h.WaitForScreen(expected, covered.Left, covered.Top), expected, &first), 0)
      << first;
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
}

// Another client unmapping or destroying the window ends the program like a close, so the next start
// is not refused by a program nobody can see.
TEST(Trouble, TheWindowTakenAwayByAnotherClientEndsTheProgram) {
  for (const char* how : {"unmap", "destroy"}) {
    SCOPED_TRACE(how);
    Session s;
    s.Launch();
    EXPECT_EQ(s.h.Run({xh::OtherClientPath(), how, std::to_string(s.window)}), 0);
    EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
    s.Launch();
    s.h.Key(XK_Escape);
    EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);
  }
}

namespace {

// Whether a started program has ended, leaving it to be reaped with its exit code.
bool Ended(const xh::Process& p) {
  siginfo_t info{};
  return waitid(P_PID, id_t(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == p.pid;
}

}  // namespace

// Memory that runs out somewhere in the start (inside Xlib, where xcb closes the connection when it
// cannot hold a reply; the shared memory; the grab; the shaded copy): at every limit of a sweep across
// it, the program either shows its window and ends on Esc, or says why on one line and ends with 1.
TEST(Trouble, MemoryRunningOutAtStartShowsOrSaysWhyNeverEndsSilently) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "an address-space limit cannot apply to a program built with AddressSanitizer";
#endif
  XHarness h;
  h.StartXvfb(kW, kH);
  int shown = 0, refused = 0;
  for (int mib = 12; mib <= 40; mib += 2) {
    SCOPED_TRACE("--as " + std::to_string(mib) + " MiB");
    xh::Process p = h.Launch({}, "/usr/bin/prlimit", {"--as=" + std::to_string(mib * 1024 * 1024), xh::DeskclipPath()});
    bool ended = false, showed = false;
    for (int waited = 0; waited < 5000 && !ended && !showed; waited += 100) {
      usleep(100000);
      ended = Ended(p);
      showed = !ended && h.WindowShown("deskclip");
    }
    const std::string err = XHarness::ReadFile(p.stderrPath);
    // Too little even to load the program's libraries: the loader's refusal, before the program runs.
    if (err.find("error while loading shared libraries") != std::string::npos) {
      EXPECT_EQ(h.WaitExit(p, 1000), 127);
      continue;
    }
    if (ended) {
      EXPECT_EQ(h.WaitExit(p, 1000), 1) << err;
      EXPECT_EQ(err.rfind("deskclip: ", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      ++refused;
      continue;
    }
    ASSERT_TRUE(showed) << "runs, showing nothing: " << err;
    // The keyboard is taken right after the window maps; an error box first takes Return.
    usleep(300000);
    h.Key(XK_Return);
    usleep(200000);
    h.Key(XK_Escape);
    // Memory may still run out once it shows: then too one line and 1.
    const int code = h.WaitExit(p, 3000);
    const std::string later = XHarness::ReadFile(p.stderrPath);
    if (code == 1) {
      EXPECT_EQ(later.rfind("deskclip: ", 0), 0u) << later;
    } else {
      EXPECT_EQ(code, 0) << later;
    }
    ++shown;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(shown, 0);
}

// The X server going away while a save waits on a desktop whose file server waits in turn on storage
// that stopped answering (as a network share's may): the request the server took keeps the save in the
// kernel, and the process with it, until the storage answers. The mark is given back at once all the
// same, so a start on the next server works; once the storage answers, the process ends and leaves no
// temporary on the desktop.
TEST(Trouble, AServerLostWhileASaveStallsReleasesTheMarkAndLeavesNothing) {
  Session s;
  StallableFolder storage(s.h, s.h.Home() + "/storage", s.h.Home() + "/share");
  StallableFolder desk(s.h, s.h.Home() + "/share", s.h.Desktop());
  s.Launch();
  s.h.Drag(kSelection.Left, kSelection.Top, kSelection.Right, kSelection.Bottom);
  storage.Stop();
  s.h.Click(kClip.X, kClip.Y);
  usleep(500000);
  xh::Process stalled = s.p;
  s.h.StopXvfb();

  s.h.StartXvfb(kW, kH);
  s.h.PaintRoot(s.picture);
  s.Launch();
  s.h.Key(XK_Escape);
  EXPECT_EQ(s.h.WaitExit(s.p, 3000), 0);

  storage.Resume();
  EXPECT_EQ(s.h.WaitExit(stalled, 5000), 0) << XHarness::ReadFile(stalled.stderrPath);
  for (const auto& entry : fs::directory_iterator(storage.Backing()))
    EXPECT_EQ(entry.path().filename().string().rfind(".deskclip-", 0), std::string::npos) << entry.path();
}
