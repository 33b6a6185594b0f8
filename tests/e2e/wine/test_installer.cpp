// The Windows installer under Wine, in a prefix of its own made afresh: a silent install puts the program, its
// sounds, a Start-menu shortcut and an uninstall entry for the current user in place; the program starts from
// where it was installed; a silent uninstall takes all of it away again, and nothing else.
// gtest first: Xlib defines macros (None, Bool) that collide with its names.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/wine/wine_paths.h"
#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;
using wine_paths::RunSh;
using wine_paths::WinBuild;
using xh::XHarness;

namespace {

constexpr int kWineStartMs = 60000;
constexpr char kUninstallKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\deskclip";

std::string Prefix() { return WinBuild() + "/wine-prefix-installer"; }
std::string Installer() { return WinBuild() + "/deskclip-" DESKCLIP_PROJECT_VERSION "-setup.exe"; }
std::string Output(const xh::Process& p) { return XHarness::ReadFile(p.stdoutPath) + XHarness::ReadFile(p.stderrPath); }

// Every path below the prefix's drive C:, relative to it, a folder's with a "/" after it.
std::set<std::string> FilesOfDriveC() {
  std::set<std::string> paths;
  const fs::path drive = Prefix() + "/drive_c";
  for (const auto& entry : fs::recursive_directory_iterator(drive))
    paths.insert(fs::relative(entry.path(), drive).string() + (entry.is_directory() ? "/" : ""));
  return paths;
}

// What `a` holds that `b` does not.
std::vector<std::string> Missing(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// The keys a registry file of the prefix holds, without the times Wine writes beside them, and without Wine's
// own (Software\Wine), which its drivers add to as they first run (the sound devices, once the program plays).
std::set<std::string> RegistryKeys(const std::string& file) {
  std::set<std::string> keys;
  std::istringstream in(XHarness::ReadFile(Prefix() + "/" + file));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '[' && line.rfind("[Software\\\\Wine\\\\", 0) != 0)
      keys.insert(line.substr(0, line.find(']') + 1));
  return keys;
}

// The lines of the prefix's registry files that name deskclip or the uninstaller's temporary copy.
std::string RegistryLinesOfDeskclip() {
  std::string found;
  for (const char* file : {"user.reg", "system.reg"}) {
    std::istringstream in(XHarness::ReadFile(Prefix() + "/" + file));
    for (std::string line; std::getline(in, line);) {
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower.find("deskclip") != std::string::npos || lower.find("~nsu") != std::string::npos)
        found += std::string(file) + ": " + line + "\n";
    }
  }
  return found;
}

class InstallerUnderWine {
 public:
  XHarness h;
  // Wine's menu builder would copy Start-menu entries into the Linux desktop's menus (of HOME), which is
  // Wine's doing, not the installer's: it stays off, so the prefix is all there is to look at.
  const std::map<std::string, std::optional<std::string>> env{
      {"WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe="}};

  InstallerUnderWine() {
    h.StartXvfb(1280, 720);
    fs::remove_all(Prefix());
    const std::string make = "HOME='" + h.Home() + "' " DESKCLIP_SOURCE_DIR "/tools/wine/prefix.sh '" + Prefix() + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("cannot make the prefix " + Prefix());
  }
  ~InstallerUnderWine() { WaitForWineserver(); }

  // A Windows program through tools/wine/run.sh, to its end; its exit code.
  int RunToEnd(const std::vector<std::string>& program, std::string* output = nullptr) {
    std::vector<std::string> args{"--prefix", Prefix(), "--display", h.DisplayName(), "--timeout", "120", "--"};
    args.insert(args.end(), program.begin(), program.end());
    xh::Process p = h.Launch(env, RunSh(), args);
    const int status = h.WaitExit(p, 150000);
    if (output) *output = Output(p);
    return status;
  }
  // Wine writes its registry files when the prefix's last program has gone.
  void WaitForWineserver() {
    std::system(("WINEPREFIX='" + Prefix() + "' timeout 60 wineserver -w 2>/dev/null").c_str());
  }
  // The values of a registry key as `reg query` lists them: name -> value (a DWORD as 0x…).
  std::map<std::string, std::string> RegistryValues(const std::string& key) {
    std::string output;
    std::map<std::string, std::string> values;
    if (RunToEnd({"reg", "query", key}, &output) != 0) return values;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::istringstream words(line);
      std::string name, type;
      if (!(words >> name >> type) || type.rfind("REG_", 0) != 0) continue;
      std::string value;
      std::getline(words >> std::ws, value);
      values[name] = value;
    }
    return values;
  }
  // The prefix's C:\users\<name>.
  fs::path UserFolder() {
    for (const auto& entry : fs::directory_iterator(Prefix() + "/drive_c/users"))
      if (entry.path().filename() != "Public") return entry.path();
    return {};
  }
};

}  // namespace

TEST(Installer, ASilentInstallRunsFromItsPlaceAndASilentUninstallLeavesNothing) {
  ASSERT_TRUE(fs::exists(Installer())) << Installer() << " is not built: run tools/build-windows.sh";
  InstallerUnderWine w;
  w.WaitForWineserver();
  const std::set<std::string> filesBefore = FilesOfDriveC(), keysBefore = RegistryKeys("user.reg");
  ASSERT_EQ(RegistryLinesOfDeskclip(), "");

  std::string output;
  ASSERT_EQ(w.RunToEnd({Installer(), "/S"}, &output), 0) << output;
  const std::string user = w.UserFolder().filename().string();
  const std::string installedAt = "C:\\users\\" + user + "\\AppData\\Local\\Programs\\deskclip";
  const fs::path folder = w.UserFolder() / "AppData/Local/Programs/deskclip";

  // The program, its sounds and licence, and the uninstaller; the program as built.
  std::set<std::string> installed;
  for (const auto& entry : fs::directory_iterator(folder)) installed.insert(entry.path().filename().string());
  EXPECT_EQ(installed, (std::set<std::string>{"LICENSE.txt", "clip.wav", "deskclip.exe", "startup.wav", "uninstall.exe"}));
  EXPECT_EQ(xh::ReadBytes(folder / "deskclip.exe"), xh::ReadBytes(WinBuild() + "/deskclip.exe"));
  uintmax_t bytes = 0;
  for (const char* file : {"LICENSE.txt", "clip.wav", "deskclip.exe", "startup.wav", "uninstall.exe"})
    bytes += fs::file_size(folder / file);

  // The Start menu's shortcut leads to the installed program.
  const fs::path shortcut = w.UserFolder() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/deskclip.lnk";
  ASSERT_TRUE(fs::exists(shortcut));
  const std::vector<uint8_t> link = xh::ReadBytes(shortcut);
  const std::string target = installedAt + "\\deskclip.exe";
  EXPECT_NE(std::search(link.begin(), link.end(), target.begin(), target.end()), link.end()) << target;

  // The entry of Settings' installed apps.
  std::map<std::string, std::string> entry = w.RegistryValues(kUninstallKey);
  EXPECT_EQ(entry["DisplayName"], "deskclip");
  EXPECT_EQ(entry["DisplayVersion"], DESKCLIP_PROJECT_VERSION);
  EXPECT_EQ(entry["Publisher"], "deskclip developers");
  EXPECT_EQ(entry["DisplayIcon"], installedAt + "\\deskclip.exe,0");
  EXPECT_EQ(entry["InstallLocation"], installedAt);
  EXPECT_EQ(entry["UninstallString"], "\"" + installedAt + "\\uninstall.exe\"");
  EXPECT_EQ(entry["QuietUninstallString"], "\"" + installedAt + "\\uninstall.exe\" /S");
  // In KiB, as Settings shows it.
  const long kib = std::strtol(entry["EstimatedSize"].c_str(), nullptr, 16);
  EXPECT_NEAR(double(kib), double(bytes) / 1024, 6.0) << entry["EstimatedSize"];

  // Installed once more over itself (an update would be): the uninstaller still knows what the first install made.
  ASSERT_EQ(w.RunToEnd({Installer(), "/S"}, &output), 0) << output;
  EXPECT_EQ(w.RegistryValues(kUninstallKey), entry);

  // Started from where it was installed: the window shows with its start-up sound found beside it, and Esc
  // ends it with 0.
  const std::string sound = w.h.RouteSoundToFile();
  xh::Process program = w.h.Launch(w.env, RunSh(),
                                   {"--prefix", Prefix(), "--display", w.h.DisplayName(), "--timeout", "120", "--",
                                    entry["InstallLocation"] + "\\deskclip.exe"});
  ASSERT_NE(w.h.WaitForWindow("deskclip", kWineStartMs), 0u) << Output(program);
  EXPECT_TRUE(xh::WaitFor([&] { return fs::exists(sound) && fs::file_size(sound) > 0; }, 10000))
      << "the start-up sound";
  w.h.Key(XK_Escape);
  EXPECT_EQ(w.h.WaitExit(program, 10000), 0) << Output(program);

  // The uninstaller returns at once and goes on from a copy of itself in Temp, which it leaves to the next start
  // of Windows to delete: the test waits for the folder to go, then starts Wine's "Windows" again.
  ASSERT_EQ(w.RunToEnd({entry["InstallLocation"] + "\\uninstall.exe", "/S"}, &output), 0) << output;
  EXPECT_TRUE(xh::WaitFor([&] { return !fs::exists(folder); }, 30000)) << "the installed folder stays";
  w.WaitForWineserver();
  ASSERT_EQ(w.RunToEnd({"wineboot", "--restart"}, &output), 0) << output;
  w.WaitForWineserver();

  // What is there now is what was there before, but for the empty folder that held the uninstaller's copy in
  // Temp, which Wine's restart leaves.
  const std::set<std::string> filesAfter = FilesOfDriveC(), keysAfter = RegistryKeys("user.reg");
  EXPECT_EQ(Missing(filesBefore, filesAfter), std::vector<std::string>{}) << "taken away, not put there by the installer";
  std::vector<std::string> added = Missing(filesAfter, filesBefore);
  const std::string temp = "users/" + user + "/Temp/~nsu";
  std::erase_if(added, [&](const std::string& path) {
    return path.rfind(temp, 0) == 0 && path.back() == '/' && fs::is_empty(Prefix() + "/drive_c/" + path);
  });
  EXPECT_EQ(added, std::vector<std::string>{}) << "left behind";
  EXPECT_EQ(Missing(keysBefore, keysAfter), std::vector<std::string>{}) << "keys taken away";
  EXPECT_EQ(Missing(keysAfter, keysBefore), std::vector<std::string>{}) << "keys left behind";
  EXPECT_EQ(RegistryLinesOfDeskclip(), "");
}
