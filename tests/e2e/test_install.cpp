// The Debian packages of this build, made both ways a packager makes them: by CPack, and from debian/ by
// dpkg-buildpackage in a clean export of the tree. Each is lintian-clean; CPack's, unpacked into a private root,
// holds the program, its data, its manual page, a desktop entry and metainfo that validate, and the right
// dependencies, and its program finds its sounds from wherever it is unpacked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;
using xh::XHarness;

namespace {

// A shell command's exit status and what it wrote on its standard output (its standard error goes to `err`).
struct Ran {
  int status;
  std::string out;
};
Ran RunShell(const std::string& command, const std::string& scratch) {
  const std::string out = scratch + ".out", err = scratch + ".err";
  const int status = std::system(("(" + command + ") > '" + out + "' 2> '" + err + "'").c_str());
  return {status, XHarness::ReadFile(out)};
}
std::string Errors(const std::string& scratch) { return XHarness::ReadFile(scratch + ".err"); }

// The one file of this extension in a folder ("" if none).
std::string FileWithExtension(const std::string& folder, const std::string& extension) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == extension) return entry.path();
  return "";
}

// The .deb CPack makes of this build, in `out` ("" on failure, with the reason in the test's output).
std::string MakeCpackDeb(const std::string& out) {
  const Ran cpack = RunShell(std::string(CPACK_COMMAND) + " -G DEB -B '" + out + "' --config '" + DESKCLIP_BINARY_DIR +
                            "/CPackConfig.cmake'",
                        out + "-cpack");
  EXPECT_EQ(cpack.status, 0) << cpack.out << Errors(out + "-cpack");
  return cpack.status == 0 ? FileWithExtension(out, ".deb") : "";
}

// What lintian reports of these packages with every tag shown: "" when they are clean. (It says on its error
// output that it runs as root, which is no finding.)
std::string Lintian(const std::string& packages, const std::string& scratch) {
  const Ran lintian = RunShell("lintian --tag-display-limit 0 " + packages, scratch);
  return lintian.out + (lintian.status == 0 ? "" : "lintian failed: " + Errors(scratch));
}

// The paths a .deb installs, sorted, its root left out.
std::set<std::string> Contents(const std::string& deb, const std::string& scratch) {
  std::istringstream listing(RunShell("dpkg-deb --fsys-tarfile '" + deb + "' | tar -t", scratch).out);
  std::set<std::string> paths;
  for (std::string line; std::getline(listing, line);)
    if (line != "./") paths.insert(line);  // dpkg-deb lists the root, CPack does not
  return paths;
}

// The words of a shell array's definition in a script, `name=(` to a line `)`, comments left out.
std::vector<std::string> ShellArray(const std::string& script, const std::string& name) {
  const size_t start = script.find("\n" + name + "=(");
  if (start == std::string::npos) return {};
  const size_t first = start + name.size() + 3;
  std::istringstream body(script.substr(first, script.find("\n)", first) - first));
  std::vector<std::string> words;
  for (std::string line; std::getline(body, line);) {
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string word; in >> word;) words.push_back(word);
  }
  return words;
}

// The package names of a control file's Build-Depends, without versions or build profiles.
std::vector<std::string> BuildDepends(const std::string& control) {
  const size_t start = control.find("\nBuild-Depends:");
  if (start == std::string::npos) return {};
  std::string field = control.substr(start + 15);
  for (size_t end = 0; (end = field.find('\n', end)) != std::string::npos; ++end)
    if (end + 1 >= field.size() || field[end + 1] != ' ') {
      field.resize(end);
      break;
    }
  std::vector<std::string> names;
  std::istringstream items(field);
  for (std::string item; std::getline(items, item, ',');) {
    std::istringstream in(item);
    std::string name;
    if (in >> name) names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(Install, TheDebPackageRunsFromAnyRootWithItsSounds) {
  XHarness h;
  h.StartXvfb(640, 480);
  const std::string root = h.Home() + "/root";
  const std::string deb = MakeCpackDeb(h.Home() + "/package");
  ASSERT_FALSE(deb.empty());

  const std::string depends = RunShell("dpkg-deb -f '" + deb + "' Depends", h.Home() + "/depends").out;
  for (const char* package : {"libjpeg62-turbo", "libx11-6", "libcanberra0", "libfreetype6", "libfontconfig1"})
    EXPECT_NE(depends.find(package), std::string::npos) << package;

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
  EXPECT_EQ(XHarness::ReadFile(warnings), "");
  EXPECT_NE(XHarness::ReadFile(page).find("deskclip - clip a part of the screen"), std::string::npos)
      << XHarness::ReadFile(page);
  // KWin grants its screenshot interface by the entry whose Exec is the installed program itself.
  const std::string entry = XHarness::ReadFile(root + "/usr/share/applications/" DESKCLIP_APP_ID ".desktop");
  EXPECT_NE(entry.find("\nExec=/usr/bin/deskclip\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n"), std::string::npos) << entry;
  // Started from its unpacked place, nowhere near the build: the start-up sound comes from share/.
  EXPECT_GT(h.PlayedSoundBytes(root + "/usr/bin/deskclip", 2000), 0u);
}

// What lintian, the desktop entry's validator and AppStream's say of CPack's package: nothing; and the
// version a software centre shows is the one the program and the changelog give.
TEST(Install, TheDebPackageIsLintianCleanAndItsDesktopEntryAndMetainfoValidate) {
  XHarness h;
  const std::string root = h.Home() + "/root", scratch = h.Home() + "/run";
  const std::string deb = MakeCpackDeb(h.Home() + "/package");
  ASSERT_FALSE(deb.empty());
  EXPECT_EQ(Lintian("'" + deb + "'", scratch), "");
  EXPECT_EQ(RunShell("dpkg-deb -f '" + deb + "' Maintainer", scratch).out, DESKCLIP_MAINTAINER "\n")
      << "the maintainer set for this build (by default debian/control's)";

  ASSERT_EQ(std::system(("dpkg-deb -x '" + deb + "' '" + root + "'").c_str()), 0);
  // Stripped (lintian would say otherwise), with the build id a debugger finds this build's symbols by.
  EXPECT_NE(RunShell("readelf -n '" + root + "/usr/bin/deskclip'", scratch).out.find("Build ID: "), std::string::npos);
  const std::string desktopEntry = root + "/usr/share/applications/" DESKCLIP_APP_ID ".desktop";
  const Ran desktop = RunShell("desktop-file-validate '" + desktopEntry + "'", scratch);
  EXPECT_EQ(desktop.status, 0) << Errors(scratch);
  EXPECT_EQ(desktop.out, "") << "not even a hint";
  // The whole tree, so that the metainfo's launchable is checked against the desktop entry beside it.
  const Ran appstream = RunShell("appstreamcli validate-tree --no-net --pedantic '" + root + "'", scratch);
  EXPECT_EQ(appstream.status, 0) << appstream.out << Errors(scratch);
  EXPECT_NE(appstream.out.find("Validation was successful"), std::string::npos) << appstream.out;
  EXPECT_EQ(appstream.out.find("W:"), std::string::npos) << appstream.out;
  EXPECT_EQ(appstream.out.find("I:"), std::string::npos) << appstream.out;

  // The entry in the languages the how-to picture speaks.
  const std::string entry = XHarness::ReadFile(desktopEntry);
  for (const char* language : {"de", "fr", "es", "ja", "zh_CN"})
    for (const char* key : {"Name", "GenericName", "Comment", "Keywords"})
      EXPECT_NE(entry.find("\n" + std::string(key) + "[" + language + "]="), std::string::npos) << key << " " << language;

  const std::string metainfo = XHarness::ReadFile(root + "/usr/share/metainfo/" DESKCLIP_APP_ID ".metainfo.xml");
  EXPECT_NE(metainfo.find("<release version=\"" DESKCLIP_PROJECT_VERSION "\""), std::string::npos)
      << "the newest release is the program's version";
  EXPECT_NE(metainfo.find("<project_license>MIT</project_license>"), std::string::npos);
  EXPECT_EQ(RunShell("dpkg-parsechangelog -S Version -l '" DESKCLIP_SOURCE_DIR "/debian/changelog'", scratch).out,
            DESKCLIP_PROJECT_VERSION "\n")
      << "the changelog's newest entry is the program's version";
}

// debian/ builds the package a distribution would: in a clean export of the tree (what git tracks, as it is
// now), with the unit tests run at dh_auto_test, lintian-clean, holding the same files as CPack's. The export
// sits at one place in the build folder, and the compiles go through the build's ccache, so a second run
// takes seconds.
TEST(Install, TheSourcePackageBuildsRunsItsUnitTestsAndIsLintianClean) {
  XHarness h;
  const std::string scratch = h.Home() + "/run";
  const std::string packages = DESKCLIP_BINARY_DIR "/source-package";
  const std::string tree = packages + "/deskclip-" DESKCLIP_PROJECT_VERSION;
  fs::remove_all(packages);
  fs::create_directories(tree);

  const Ran tracked = RunShell("git -C '" DESKCLIP_SOURCE_DIR "' ls-files -co --exclude-standard", scratch);
  ASSERT_EQ(tracked.status, 0) << "the source is not a git checkout: " << Errors(scratch);
  {
    std::ofstream list(h.Home() + "/files");
    std::istringstream names(tracked.out);
    for (std::string name; std::getline(names, name);)
      if (fs::exists(fs::path(DESKCLIP_SOURCE_DIR) / name)) list << name << '\n';  // not one deleted meanwhile
  }
  ASSERT_EQ(std::system(("tar -C '" DESKCLIP_SOURCE_DIR "' -cf - -T '" + h.Home() + "/files' | tar -C '" + tree +
                         "' -xf -")
                            .c_str()),
            0);

  // The source package first, from the untouched export: lintian reads debian/ (its copyright's format, the
  // control fields) only there.
  const Ran source = RunShell("cd '" + packages + "' && dpkg-source -b deskclip-" DESKCLIP_PROJECT_VERSION, scratch);
  ASSERT_EQ(source.status, 0) << source.out << Errors(scratch);
  EXPECT_EQ(Lintian("'" + packages + "/deskclip_" DESKCLIP_PROJECT_VERSION ".dsc'", scratch), "");

  // dh gives the build a HOME of its own: the cache is named rather than found there.
  const std::string cacheDir = RunShell("ccache -k cache_dir", scratch).out;
  ASSERT_FALSE(cacheDir.empty()) << "ccache is missing: tools/install-deps.sh installs it";
  const std::string log = packages + "/build.log";
  const std::string build = "cd '" + tree + "' && CCACHE_DIR='" + cacheDir.substr(0, cacheDir.size() - 1) +
                            "' CCACHE_BASEDIR='" + tree +
                            "' CCACHE_NOHASHDIR=1 CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache "
                            "DEB_BUILD_OPTIONS=parallel=4 dpkg-buildpackage -us -uc -b > '" +
                            log + "' 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << XHarness::ReadFile(log);
  const std::string output = XHarness::ReadFile(log);
  EXPECT_NE(output.find("100% tests passed, 0 tests failed out of"), std::string::npos) << "dh_auto_test ran no tests";
  EXPECT_EQ(output.find("tests passed, 0 tests failed out of 0"), std::string::npos) << "dh_auto_test ran no tests";

  std::string arch = RunShell("dpkg --print-architecture", scratch).out;
  arch = arch.substr(0, arch.find('\n'));
  const std::string built = packages + "/deskclip_" DESKCLIP_PROJECT_VERSION "_" + arch;
  ASSERT_TRUE(fs::exists(built + ".changes")) << built << ".changes";
  EXPECT_EQ(Lintian("'" + built + ".changes'", scratch), "") << "the package and its debug symbols";

  const std::string deb = built + ".deb";
  const std::string cpackDeb = MakeCpackDeb(h.Home() + "/cpack");
  ASSERT_FALSE(cpackDeb.empty());
  EXPECT_EQ(Contents(deb, scratch), Contents(cpackDeb, scratch));
}

// The source package builds with what tools/install-deps.sh installs for building, so a library added there is
// added to debian/control too: the same names, less the two a package build has anyway or needs not (the
// compilers' meta package, ccache), plus debhelper and GoogleTest for the unit tests.
TEST(Install, TheSourcePackageBuildDependsOnWhatTheBuildInstalls) {
  std::vector<std::string> expected = ShellArray(XHarness::ReadFile(DESKCLIP_SOURCE_DIR "/tools/install-deps.sh"),
                                                 "build_packages");
  ASSERT_FALSE(expected.empty()) << "no build_packages=( … ) in tools/install-deps.sh";
  std::erase(expected, "build-essential");
  std::erase(expected, "ccache");
  expected.insert(expected.begin(), "debhelper-compat");
  expected.push_back("libgtest-dev");
  const std::vector<std::string> declared = BuildDepends(XHarness::ReadFile(DESKCLIP_SOURCE_DIR "/debian/control"));
  EXPECT_EQ(std::set<std::string>(declared.begin(), declared.end()),
            std::set<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(declared.size(), expected.size()) << "a name twice";
}
