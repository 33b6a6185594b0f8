// The start-up sound through the real sound stack: ALSA's file plugin in the private home stands in for
// a device, so what reaches it can be checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;

namespace {

// Bytes the sound device received within the wait, 0 when nothing played.
uintmax_t PlayedBytes(xh::XHarness& h, const std::string& exe, int waitMs) {
  std::string out = h.Home() + "/out.raw";
  fs::remove(out);
  std::ofstream(h.Home() + "/.asoundrc")
      << "pcm.!default { type file; slave.pcm \"null\"; file \"" << out << "\"; format \"raw\" }\n";
  xh::Process p = h.Launch({}, exe);
  EXPECT_NE(h.WaitForWindow("deskclip"), 0u);
  uintmax_t bytes = 0;
  for (int i = 0; i < waitMs / 20 && bytes == 0; ++i) {
    usleep(20000);
    std::error_code ec;
    bytes = fs::exists(out) ? fs::file_size(out, ec) : 0;
  }
  h.Kill(p);
  return bytes;
}

}  // namespace

TEST(Sound, StartupSoundPlaysFromBesideTheProgramAndIsSilenceWhenAbsent) {
  xh::XHarness h;
  h.StartXvfb(640, 480);
  fs::path beside = fs::path(xh::DeskclipPath()).parent_path() / "startup.wav";
  if (!fs::exists(beside)) GTEST_SKIP() << "no startup.wav beside the built program";
  EXPECT_GT(PlayedBytes(h, xh::DeskclipPath(), 2000), 0u);

  fs::create_directories(h.Home() + "/bare");
  std::string lonely = h.Home() + "/bare/deskclip-silent";
  fs::copy_file(xh::DeskclipPath(), lonely);
  EXPECT_EQ(PlayedBytes(h, lonely, 500), 0u);
}
