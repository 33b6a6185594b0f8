// The real program on a headless sway against trouble from outside: process limits that take away the
// memory, the descriptors or the file size it needs at start, and a compositor that goes away. Whatever
// fails, the program never aborts and never stays as an invisible process: it shows, or it says on one
// line what failed and ends with 1, and the next start works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/deskclip_on_sway.h"
#include "tests/e2e/stallable_folder.h"

namespace fs = std::filesystem;
using xh::DeskclipOnSway;

namespace {

// One line on stderr, in the program's own words: nothing of the C++ runtime's or libwayland's.
void ExpectOneLine(const std::string& err) {
  EXPECT_EQ(err.rfind("deskclip: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
}

// Whether a started program has ended, leaving it to be reaped with its exit code.
bool Ended(const xh::Process& p) {
  siginfo_t info{};
  return waitid(P_PID, id_t(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == p.pid;
}

// The instance mark is free: a start shows and Esc ends it.
void ExpectAStartWorks(DeskclipOnSway& d) {
  std::string why;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  d.input->Key("Escape");
  EXPECT_EQ(d.WaitExit(), 0);
}

// Started under a process limit that stops the start: one line, exit 1, and the next start works.
void ExpectLimitStopsTheStart(DeskclipOnSway& d, const std::string& limit) {
  SCOPED_TRACE(limit);
  xh::Process p = d.sway.Launch({"/usr/bin/prlimit", limit, d.exe}, {{"LC_TIME", "C"}});
  EXPECT_EQ(d.sway.WaitExit(p, 5000), 1);
  ExpectOneLine(xh::XHarness::ReadFile(p.stderrPath));
  d.RestPointer();
  ExpectAStartWorks(d);
}

// The file size the window's shared-memory buffers need.
TEST(WaylandTrouble, AFileSizeLimitBelowTheWindowsBuffersIsOneLineAndExitOne) {
  DeskclipOnSway d;
  ExpectLimitStopsTheStart(d, "--fsize=2000");
}

// Descriptors for the buffers, then for the keymap: the connection breaks with events queued.
TEST(WaylandTrouble, ADescriptorLimitIsOneLineAndExitOne) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own under so low a limit";
#endif
  DeskclipOnSway d;
  for (const char* limit : {"--nofile=5", "--nofile=6"}) ExpectLimitStopsTheStart(d, limit);
}

// Starts the program under every address-space limit from 16 MiB to `lastMib` in 1-MiB steps.
void ExpectEveryLimitShowsOrSaysSo(DeskclipOnSway& d, int lastMib) {
  for (const char* sound : {"startup.wav", "clip.wav"})
    fs::copy_file(fs::path(xh::DeskclipPath()).parent_path() / sound, fs::path(d.exe).parent_path() / sound,
                  fs::copy_options::overwrite_existing);
  int shown = 0, refused = 0;
  for (int mib = 16; mib <= lastMib; ++mib) {
    SCOPED_TRACE("--as " + std::to_string(mib) + " MiB");
    d.RestPointer();
    xh::Process p = d.sway.Launch(
        {"/usr/bin/prlimit", "--as=" + std::to_string(mib * 1024 * 1024), d.exe}, {{"LC_TIME", "C"}});
    // Either it ends by itself, or something of it shows.
    bool ended = false, showed = false;
    for (int waited = 0; waited < 5000 && !ended && !showed; waited += 100) {
      usleep(100000);
      ended = Ended(p);
      if (!ended) showed = xh::CountDifferences(d.sway.ReadScreen(), d.picture) > 0;
    }
    const std::string err = xh::XHarness::ReadFile(p.stderrPath);
    // Too little even to load the program and its libraries: the loader's refusal, before the program runs
    // (as on X11; the pictures drawn at 1.5 and 2 put the floor at 17 MiB).
    if (err.find("error while loading shared libraries") != std::string::npos) {
      EXPECT_EQ(d.sway.WaitExit(p, 1000), 127);
      continue;
    }
    if (ended) {
      EXPECT_EQ(d.sway.WaitExit(p, 1000), 1) << err;
      ExpectOneLine(err);
      ++refused;
      continue;
    }
    ASSERT_TRUE(showed) << "runs, showing nothing: " << err;
    // An error box first takes Return; then the window takes Esc.
    d.input->Key("Return");
    usleep(200000);
    d.input->Key("Escape");
    // Memory may still run out once it shows (the cursor's buffers come with the pointer): one line, 1.
    const int code = d.sway.WaitExit(p, 3000);
    if (code == 1) {
      ExpectOneLine(xh::XHarness::ReadFile(p.stderrPath));
    } else {
      EXPECT_EQ(code, 0) << xh::XHarness::ReadFile(p.stderrPath);
    }
    ++shown;
  }
  // The sweep reaches from a start that cannot be made to one that shows.
  EXPECT_GT(refused, 0);
  EXPECT_GT(shown, 0);
}

// Memory that runs out somewhere in the start (the window's buffers, the grab, the shaded copy, the error
// box and its fonts, the sound's worker): at every limit of a sweep across it, in steps fine enough that
// each of them runs out at one limit or another, the program either shows something (the window, or the
// error box on its own) and ends on Esc, or says so on one line and ends with 1. Its sounds lie beside
// it, as where it is installed. On an output of scale 2 every buffer and the box's fonts are larger: the
// sweep reaches further.
TEST(WaylandTrouble, MemoryRunningOutAtStartShowsOrSaysSoNeverHangsOrAborts) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "an address-space limit cannot apply to a program built with AddressSanitizer";
#endif
  struct Sweep {
    double scale;
    int lastMib;
  } sweeps[] = {{1, 48}, {2, 64}};
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(testing::Message() << "scale " << sweep.scale);
    DeskclipOnSway d{{.scale = sweep.scale}};
    ExpectEveryLimitShowsOrSaysSo(d, sweep.lastMib);
  }
}

// A compositor that goes away while a save waits on a desktop whose file server waits in turn on storage
// that stopped answering (as a network share's may): the request the server took keeps the save in the
// kernel, and the process with it, until the storage answers. The mark is given back at once all the
// same, so a start in the next session works; and once the storage answers, the process ends and leaves
// no temporary on the desktop.
TEST(WaylandTrouble, ACompositorLostWhileASaveStallsReleasesTheMarkAndLeavesNothing) {
  DeskclipOnSway d;
  xh::XHarness files;  // runs the file servers
  const int user = int(d.sway.User());
  xh::StallableFolder storage(files, files.Home() + "/storage", files.Home() + "/share", user);
  xh::StallableFolder desk(files, files.Home() + "/share", d.sway.Desktop(), user);
  std::string why;
  ASSERT_TRUE(d.Launch({}, &why)) << why;
  d.input->Drag(100, 300, 700, 600);
  storage.Stop();
  d.input->Click(400, 450);
  usleep(500000);
  xh::Process stalled = d.p;
  d.input.reset();
  d.sway.StopSway();

  // The next session, the same user and runtime folder.
  d.sway.Start({.xwayland = false, .background = d.picture});
  d.input = std::make_unique<xh::WaylandInput>(d.sway);
  d.RestPointer();
  ExpectAStartWorks(d);

  storage.Resume();
  EXPECT_EQ(d.sway.WaitExit(stalled, 5000), 0) << xh::XHarness::ReadFile(stalled.stderrPath);
  for (const auto& entry : fs::directory_iterator(storage.Backing()))
    EXPECT_EQ(entry.path().filename().string().rfind(".deskclip-", 0), std::string::npos) << entry.path();
}

}  // namespace
