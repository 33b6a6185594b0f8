// The Debian package of this build: made by CPack, unpacked into a private root, holding the program, its
// data, its manual page and the right dependencies, and its program finds its sounds from wherever it is
// unpacked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;

TEST(Install, TheDebPackageRunsFromAnyRootWithItsSounds) {
  xh::XHarness h;
  h.StartXvfb(640, 480);
  const std::string out = h.Home() + "/package", root = h.Home() + "/root", log = h.Home() + "/cpack.log";
  const std::string cpack = std::string(CPACK_COMMAND) + " -G DEB -B '" + out + "' --config '" +
                            DESKCLIP_BINARY_DIR + "/CPackConfig.cmake' > '" + log + "' 2>&1";
  ASSERT_EQ(std::system(cpack.c_str()), 0) << xh::XHarness::ReadFile(log);
  std::string deb;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << xh::XHarness::ReadFile(log);

  const std::string depends = h.Home() + "/depends.txt";
  ASSERT_EQ(std::system(("dpkg-deb -f '" + deb + "' Depends > '" + depends + "'").c_str()), 0);
  for (const char* package : {"libjpeg62-turbo", "libx11-6", "libcanberra0", "libfreetype6", "libfontconfig1"})
    EXPECT_NE(xh::XHarness::ReadFile(depends).find(package), std::string::npos) << package;

  ASSERT_EQ(std::system(("dpkg-deb -x '" + deb + "' '" + root + "'").c_str()), 0);
  for (const char* file : {"usr/bin/deskclip", "usr/share/deskclip/startup.wav", "usr/share/deskclip/clip.wav",
                           "usr/share/applications/" DESKCLIP_APP_ID ".desktop",
                           "usr/share/metainfo/" DESKCLIP_APP_ID ".metainfo.xml",
                           "usr/share/icons/hicolor/256x256/apps/deskclip.png", "usr/share/man/man1/deskclip.1.gz",
                           "usr/share/doc/deskclip/copyright", "usr/share/doc/deskclip/changelog.gz"})
    EXPECT_TRUE(fs::exists(fs::path(root) / file)) << file;
  // The manual page as man shows it: no warning from the formatter, and the page's name at its top.
  const std::string page = h.Home() + "/page.txt", warnings = h.Home() + "/warnings.txt";
  ASSERT_EQ(std::system(("MANWIDTH=80 man --warnings -l '" + root + "/usr/share/man/man1/deskclip.1.gz' > '" + page +
                         "' 2> '" + warnings + "'")
                            .c_str()),
            0);
  EXPECT_EQ(xh::XHarness::ReadFile(warnings), "");
  EXPECT_NE(xh::XHarness::ReadFile(page).find("deskclip - clip a part of the screen"), std::string::npos)
      << xh::XHarness::ReadFile(page);
  // KWin grants its screenshot interface by the entry whose Exec is the installed program itself.
  const std::string entry = xh::XHarness::ReadFile(root + "/usr/share/applications/" DESKCLIP_APP_ID ".desktop");
  EXPECT_NE(entry.find("\nExec=/usr/bin/deskclip\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n"), std::string::npos) << entry;
  // Started from its unpacked place, nowhere near the build: the start-up sound comes from share/.
  EXPECT_GT(h.PlayedSoundBytes(root + "/usr/bin/deskclip", 2000), 0u);
}
