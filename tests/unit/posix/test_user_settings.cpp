// Clip names on Linux: the free-name search on a real folder, the locale's date format turned into a
// pattern, and where Linux keeps the desktop, the date and the regional settings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/support/headless_session.h"
#include "platform/posix/user_settings.h"
#include "save/date_format.h"
#include "platform/posix/locale_pattern.h"
#include "save/naming.h"
#include "tests/unit/posix/save_support.h"

using save_support::TempFolder;

namespace {

TDateSettings Settings(const std::string& pattern, const std::string& separator) {
  TDateSettings s;
  s.ShortDatePattern = pattern;
  s.DateSeparator = separator;
  return s;
}

// The same search on a real folder: anything under a name takes it, a directory and a dangling link too.
TEST(ClipNames, OnARealFolderAnyEntryTakesItsName) {
  struct Row {
    const char* what;
    std::vector<std::string> files, directories, danglingLinks;
    const char* expected;
  };
  std::vector<std::string> all;
  for (int n = 1; n <= 256; ++n) all.push_back("152024" + std::to_string(n) + ".jpg");
  all.push_back("152024.jpg");
  const Row rows[] = {
      {"plain free", {"1520241.jpg", "1520242.jpg"}, {}, {}, "152024.jpg"},
      {"gap at 2", {"152024.jpg", "1520241.jpg", "1520243.jpg"}, {}, {}, "1520242.jpg"},
      {"directory under the plain name", {}, {"152024.jpg"}, {}, "1520241.jpg"},
      {"dangling link under the plain name", {}, {}, {"152024.jpg"}, "1520241.jpg"},
      {"all taken", all, {}, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempFolder desk;
    for (const std::string& f : row.files) save_support::WriteFile(desk / f, "x");
    for (const std::string& d : row.directories) ASSERT_EQ(mkdir((desk / d).c_str(), 0755), 0);
    for (const std::string& l : row.danglingLinks) ASSERT_EQ(symlink("/nonexistent/target", (desk / l).c_str()), 0);
    HeadlessPlatform platform;
    save_support::UseRealFiles(platform);
    platform.desktop = desk.Path();
    platform.dateSettings = Settings("M/d/yyyy", "/");
    TForm1 form(platform);
    std::string path;
    form.GetFileNameForSave(path);
    EXPECT_EQ(path, *row.expected ? desk / row.expected : "");
  }
}

// Nothing is remembered: the day, the pattern and the folder are those of the moment of the call.
TEST(ClipNames, EveryCallLooksAtTheDateTheSettingsAndTheFolderAgain) {
  TempFolder desk;
  HeadlessPlatform platform;
  save_support::UseRealFiles(platform);
  platform.desktop = desk.Path();
  platform.dateSettings = Settings("M/d/yyyy", "/");
  TForm1 form(platform);
  std::string path;
  form.GetFileNameForSave(path);
  EXPECT_EQ(path, desk / "152024.jpg");
  save_support::WriteFile(path, "x");
  form.GetFileNameForSave(path);
  EXPECT_EQ(path, desk / "1520241.jpg");
  platform.today = {2024, 1, 6};
  form.GetFileNameForSave(path);
  EXPECT_EQ(path, desk / "162024.jpg");
  platform.dateSettings = Settings("yyyy-MM-dd", "-");
  form.GetFileNameForSave(path);
  EXPECT_EQ(path, desk / "2024-01-06.jpg");
  std::remove((desk / "152024.jpg").c_str());
  platform.today = {2024, 1, 5};
  platform.dateSettings = Settings("M/d/yyyy", "/");
  form.GetFileNameForSave(path);
  EXPECT_EQ(path, desk / "152024.jpg");
}

// A locale's date format, turned into a pattern and rendered, must read as the C library itself writes
// that date (less the "/" a file name cannot hold).
TEST(LocaleDatePattern, RendersAsStrftimeWritesTheSameDate) {
  const char* formats[] = {
      "%m/%d/%y", "%d.%m.%Y", "%Y年%m月%d日", "%Y-%m-%d", "%D", "%F", "%d %b %Y", "%A %B %d",
      "%a %h %y", "day %d of month %m, year %Y", "'%d'", "\"%m\"", "it's %d", "%%d %d", "%Ey", "%Od",
      "%y-ymd-%d", "dd", "", "%C%y", "%EC%Ey", "%OC%Oy", "%EY", "%d.%m.%C%y", "%C%y%m",
  };
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 5;
  tm.tm_wday = 6;  // Saturday
  TDateSettings s;
  s.DateSeparator = "/";
  s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.LongMonthNames[11] = "December";
  s.ShortDayNames[6] = "Sat";
  s.LongDayNames[6] = "Saturday";
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    char written[128];
    std::strftime(written, sizeof written, format, &tm);
    std::string expected = written;
    std::erase(expected, '/');
    s.ShortDatePattern = PatternFromStrftime(format);
    EXPECT_EQ(DateText({2026, 12, 5}, s), expected) << "pattern " << s.ShortDatePattern;
  }
}

TEST(LocaleDatePattern, GlibcExtrasAndConversionsThatAreNoDate) {
  struct Row {
    const char* format;
    const char* expected;  // rendered for 5 December 2026
  };
  const Row rows[] = {
      {"%-d/%-m/%Y", "5122026"}, {"%e/%m/%Y", "5122026"}, {"%_d.%-m.", "5.12."}, {"%d %H:%M", "05 :"}, {"%d%", "05%"}, {"%", "%"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    TDateSettings s;
    s.ShortDatePattern = PatternFromStrftime(row.format);
    EXPECT_EQ(DateText({2026, 12, 5}, s), row.expected);
  }
}

// Where the pattern cannot say what strftime writes: a century alone, and the years of an era.
TEST(LocaleDatePattern, CenturyAndEraFallBackToThePlainYearForms) {
  struct Row {
    const char* format;
    const char* pattern;
  };
  const Row rows[] = {
      {"%C", ""}, {"%C.%y", "'.'yy"}, {"%y%C", "yy"}, {"%C%", "'%'"}, {"%C%-y", "yyyy"},
      {"%d/%m/%Ey", "dd/MM/yy"}, {"%EY", "yyyy"}, {"%EC%Ey", "yyyy"}, {"%EC%y", "yyyy"}, {"%C%Ey", "yyyy"},
      {"%EC", ""}, {"%EC %Ey", "' 'yy"}, {"%OC%Oy %b", "yyyy' 'MMM"},
  };
  for (const Row& row : rows) EXPECT_EQ(PatternFromStrftime(row.format), row.pattern) << row.format;
}

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  ~Environment() {
    for (auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
  void Set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LinuxDateSettings, TheLocaleOfTheEnvironmentNamesTheClip) {
  Environment env;
  env.Set("LC_ALL", "C");
  TDateSettings c = PosixDateSettings();
  EXPECT_EQ(DateText({2026, 12, 15}, c), "121526");
  EXPECT_EQ(c.ShortMonthNames[0], "Jan");
  EXPECT_EQ(c.LongMonthNames[11], "December");
  EXPECT_EQ(c.ShortDayNames[0], "Sun");
  EXPECT_EQ(c.LongDayNames[6], "Saturday");


  // Real locales, compiled for this test so that it needs nothing installed system-wide.
  TempFolder locales;
  std::string build = "true";
  for (const char* name : {"de_DE", "ja_JP", "th_TH", "my_MM"})
    build += std::string(" && localedef -i ") + name + " -f UTF-8 " + (locales / name) + ".UTF-8 >/dev/null 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << "localedef (package locales) must build de_DE, ja_JP, th_TH and my_MM";
  env.Set("LOCPATH", locales.Path().c_str());
  struct Row {
    const char* variable;  // LC_ALL, or LC_TIME under LANG=C
    const char* locale;
    const char* dateText;
    const char* longMonth;
  };
  const Row rows[] = {
      {"LC_TIME", "de_DE.UTF-8", "15.12.2026", "Dezember"},
      {"LC_TIME", "ja_JP.UTF-8", "2026年12月15日", "12月"},
      {"LC_ALL", "de_DE.UTF-8", "15.12.2026", "Dezember"},
      {"LC_ALL", "ja_JP.UTF-8", "2026年12月15日", "12月"},
      // "%d/%m/%Ey": the year of the Buddhist era falls back to the plain two-digit year.
      {"LC_ALL", "th_TH.UTF-8", "151226", "ธันวาคม"},
      // "%OC%Oy %b %Od %A": century and year together are the full year.
      {"LC_ALL", "my_MM.UTF-8", "2026 ဒီ 15 အင်္ဂါ", "ဒီဇင်ဘာ"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.variable) + "=" + row.locale);
    env.Set("LC_ALL", nullptr);
    env.Set("LC_TIME", nullptr);
    env.Set("LANG", "C");
    env.Set(row.variable, row.locale);  // read at the call: no setlocale needed in between
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();  // glibc's newlocale keeps the list it makes of LOCPATH; that is not ours to free
#endif
    const TDateSettings s = PosixDateSettings();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    EXPECT_EQ(DateText({2026, 12, 15}, s), row.dateText);
    EXPECT_EQ(s.LongMonthNames[11], row.longMonth);
  }
}

// The C locale, chosen or the one nothing names, writes as the C library does ("%m/%d/%y"); a locale
// that is named but cannot be loaded gives the default settings instead ("m/d/yy", no names).
TEST(LinuxDateSettings, ALocaleThatCannotBeLoadedGivesTheDefaultSettings) {
  struct Row {
    const char* what;
    const char* lcAll;
    const char* lcTime;
    const char* lang;
    const char* dateText;  // for 5 January 2026
    const char* shortJanuary;
  };
  const Row rows[] = {
      {"nothing set", nullptr, nullptr, nullptr, "010526", "Jan"},
      {"LC_ALL=C", "C", nullptr, nullptr, "010526", "Jan"},
      {"LC_ALL=POSIX", "POSIX", nullptr, nullptr, "010526", "Jan"},
      {"LC_TIME=C over an unknown LANG", nullptr, "C", "xx_YY.UTF-8", "010526", "Jan"},
      {"LC_ALL unknown", "xx_YY.UTF-8", nullptr, nullptr, "1526", ""},
      {"LC_ALL unknown over LC_TIME=C", "xx_YY.UTF-8", "C", nullptr, "1526", ""},
      {"LC_TIME unknown", nullptr, "xx_YY", "C", "1526", ""},
      {"LANG unknown", nullptr, nullptr, "xx_YY.UTF-8", "1526", ""},
      {"a name newlocale refuses", "../../etc", nullptr, nullptr, "1526", ""},
  };
  Environment env;
  env.Set("LOCPATH", nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    env.Set("LC_ALL", row.lcAll);
    env.Set("LC_TIME", row.lcTime);
    env.Set("LANG", row.lang);
    const TDateSettings s = PosixDateSettings();
    EXPECT_EQ(DateText({2026, 1, 5}, s), row.dateText) << "pattern " << s.ShortDatePattern;
    EXPECT_EQ(s.ShortMonthNames[0], row.shortJanuary);
  }
}

TEST(LinuxDateSettings, TodayIsTheLocalDate) {
  Environment env;
  for (auto [tz, offsetHours] : {std::pair{"EAST-14", 14}, std::pair{"WEST+12", -12}}) {
    SCOPED_TRACE(tz);
    env.Set("TZ", tz);
    std::time_t before = std::time(nullptr);
    TDate today = PosixToday();
    std::time_t after = std::time(nullptr);
    auto dateAt = [&](std::time_t t) {
      t += offsetHours * 3600;
      std::tm utc{};
      gmtime_r(&t, &utc);
      return TDate{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
    };
    EXPECT_TRUE(today == dateAt(before) || today == dateAt(after));
  }
}

TEST(LinuxDesktopFolder, UserDirsFileForms) {
  struct Row {
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Desktop"},
      {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       "/home/u/Schreibtisch"},
      {"XDG_DESKTOP_DIR=\"/data/desk/\"", "/data/desk"},
      {"  XDG_DESKTOP_DIR = \"$HOME/My Desk\"  # comment\n", "/home/u/My Desk"},
      {"XDG_DESKTOP_DIR=$HOME/plain\r\n", "/home/u/plain"},
      {"XDG_DESKTOP_DIR=\"$HOME\"", "/home/u"},
      {"XDG_DESKTOP_DIR=\"$HOME/say \\\"hi\\\"\"", "/home/u/say \"hi\""},
      {"XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n", "/home/u/second"},
      {"XDG_DESKTOP_DIR=\"relative/desk\"", ""},
      {"XDG_DESKTOP_DIRS=\"/wrong\"", ""},
      {"#XDG_DESKTOP_DIR=\"/commented\"", ""},
      {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DesktopFromUserDirs(row.text, "/home/u"), row.expected);
  }
}

TEST(LinuxPicturesFolder, ItsOwnKeyOfTheUserDirsFileElseHomePictures) {
  Environment env;
  TempFolder home;
  env.Set("HOME", home.Path().c_str());
  env.Set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(PosixPicturesFolder(), home / "Pictures");
  ASSERT_EQ(mkdir((home / ".config").c_str(), 0755), 0);
  save_support::WriteFile(home / ".config/user-dirs.dirs",
                          "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_PICTURES_DIR=\"$HOME/Images\"\n");
  EXPECT_EQ(PosixPicturesFolder(), home / "Images");
  EXPECT_EQ(PosixDesktopFolder(), home / "Bureau");
  save_support::WriteFile(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  EXPECT_EQ(PosixPicturesFolder(), home / "Pictures");
}

TEST(LinuxDesktopFolder, ComesFromTheUserDirsFileElseHomeDesktop) {
  Environment env;
  TempFolder home;
  env.Set("HOME", home.Path().c_str());
  env.Set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(PosixDesktopFolder(), home / "Desktop");

  ASSERT_EQ(mkdir((home / ".config").c_str(), 0755), 0);
  save_support::WriteFile(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  EXPECT_EQ(PosixDesktopFolder(), home / "Bureau");

  ASSERT_EQ(mkdir((home / "elsewhere").c_str(), 0755), 0);
  save_support::WriteFile(home / "elsewhere/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/desk\"\n");
  env.Set("XDG_CONFIG_HOME", (home / "elsewhere").c_str());
  EXPECT_EQ(PosixDesktopFolder(), "/srv/desk");

  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("HOME", nullptr);
  struct passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  const std::string passwdHome = me->pw_dir;
  std::string expected = DesktopFromUserDirs(save_support::ReadFile(passwdHome + "/.config/user-dirs.dirs"), passwdHome);
  EXPECT_EQ(PosixDesktopFolder(), expected.empty() ? passwdHome + "/Desktop" : expected);
}

// Only a regular file is read as user-dirs.dirs: anything else under that name reads as no file, and
// reading never waits (a FIFO without a writer would block an ordinary open for ever).
TEST(LinuxDesktopFolder, OnlyARegularUserDirsFileIsRead) {
  struct Row {
    const char* what;
    std::function<void(const std::string& config)> make;  // puts something at config/user-dirs.dirs
    const char* desktop;                                   // under home
  };
  const std::string text = "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
  const Row rows[] = {
      {"a regular file", [&](const std::string& c) { save_support::WriteFile(c + "/user-dirs.dirs", text); }, "Bureau"},
      {"a link to a regular file",
       [&](const std::string& c) {
         save_support::WriteFile(c + "/real.dirs", text);
         ASSERT_EQ(symlink((c + "/real.dirs").c_str(), (c + "/user-dirs.dirs").c_str()), 0);
       },
       "Bureau"},
      {"a FIFO", [](const std::string& c) { ASSERT_EQ(mkfifo((c + "/user-dirs.dirs").c_str(), 0644), 0); }, "Desktop"},
      {"a directory", [](const std::string& c) { ASSERT_EQ(mkdir((c + "/user-dirs.dirs").c_str(), 0755), 0); }, "Desktop"},
      {"missing", [](const std::string&) {}, "Desktop"},
  };
  Environment env;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempFolder home;
    env.Set("HOME", home.Path().c_str());
    env.Set("XDG_CONFIG_HOME", (home / "config").c_str());
    ASSERT_EQ(mkdir((home / "config").c_str(), 0755), 0);
    row.make(home / "config");
    std::future<std::string> desktop = std::async(std::launch::async, PosixDesktopFolder);
    // A guard against hanging, not a measure of speed: a read that blocks fails the test, and a writer
    // that opens and closes the FIFO then lets the stuck read end so that the future can be destroyed.
    if (desktop.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "PosixDesktopFolder is blocked";
      const int writer = open((home / "config/user-dirs.dirs").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) close(writer);
    }
    EXPECT_EQ(desktop.get(), home / row.desktop);
  }
}

}  // namespace
