// The start-up sound through the real sound stack: ALSA's file plugin in the private home stands in for
// a device, so what reaches it can be checked.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;

TEST(Sound, StartupSoundPlaysFromBesideTheProgramAndIsSilenceWhenAbsent) {
  xh::XHarness h;
  h.StartXvfb(640, 480);
  fs::path beside = fs::path(xh::DeskclipPath()).parent_path() / "startup.wav";
  ASSERT_TRUE(fs::exists(beside)) << "the build puts the sounds beside the program";
  EXPECT_GT(h.PlayedSoundBytes(xh::DeskclipPath(), 2000), 0u);

  fs::create_directories(h.Home() + "/bare");
  std::string lonely = h.Home() + "/bare/deskclip-silent";
  fs::copy_file(xh::DeskclipPath(), lonely);
  EXPECT_EQ(h.PlayedSoundBytes(lonely, 500), 0u);
}
