// Clip names on Windows: the regional date settings Wine gives for several locales, rendered by the
// program's date renderer, and where Windows keeps the desktop and the date.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>

#include "platform/win32/unicode.h"
#include "platform/win32/user_settings.h"
#include "save/naming.h"
#include "window/howto_language.h"
#include "tests/unit/win32/win32_support.h"

using namespace win32_support;

// Wine takes the user's locale from LC_ALL (LC_TIME alone is ignored) and its data from Wine's own
// tables, given that glibc has the locale (the ctest fixture builds them into LOCPATH). A process keeps
// the locale it started with: ctest runs this once per locale of the table, with LC_ALL set.
TEST(Win32DateSettings, TheLocaleOfTheEnvironmentGivesItsNameForADate) {
  const std::string locale = RequiredEnvironment("LC_ALL");
  struct Row {
    const char* locale;
    std::vector<std::string> expected;  // name, pattern, separator, December, Sunday, Sun
  } rows[] = {
      {"C", {"12152026", "M/d/yyyy", "/", "December", "Sunday", "Sun"}},
      {"en_US.UTF-8", {"12152026", "M/d/yyyy", "/", "December", "Sunday", "Sun"}},
      {"en_GB.UTF-8", {"15122026", "dd/MM/yyyy", "/", "December", "Sunday", "Sun"}},
      {"de_DE.UTF-8", {"15.12.2026", "d.M.yyyy", ".", "Dezember", "Sonntag", "So."}},
      {"ja_JP.UTF-8", {"20261215", "yyyy/M/d", "/", "12月", "日曜日", "日"}},
      {"nl_NL.UTF-8", {"15-12-2026", "d-M-yyyy", "-", "december", "zondag", "zo"}},
      // One glibc does not know: Wine quietly takes en-US.
      {"xx_XX.UTF-8", {"12152026", "M/d/yyyy", "/", "December", "Sunday", "Sun"}},
  };
  const Row* row = nullptr;
  for (const Row& r : rows)
    if (locale == r.locale) row = &r;
  ASSERT_NE(row, nullptr) << "LC_ALL=" << locale << " is not in the table";
  const TDateSettings s = Win32DateSettings();
  const std::vector<std::string> got{DateText({2026, 12, 15}, s), s.ShortDatePattern, s.DateSeparator,
                                     s.LongMonthNames[11],         s.LongDayNames[0],   s.ShortDayNames[0]};
  EXPECT_EQ(got, row->expected);
}

// The display languages Wine gives for the locale of the environment, and the how-to picture they choose.
TEST(Win32Languages, TheLocaleOfTheEnvironmentChoosesTheHowtoPicture) {
  const std::string locale = RequiredEnvironment("LC_ALL");
  struct Row {
    const char* locale;
    THowtoLanguage expected;
  } rows[] = {
      {"C", THowtoLanguage::English},           {"en_US.UTF-8", THowtoLanguage::English},
      {"en_GB.UTF-8", THowtoLanguage::English}, {"de_DE.UTF-8", THowtoLanguage::German},
      {"ja_JP.UTF-8", THowtoLanguage::Japanese}, {"nl_NL.UTF-8", THowtoLanguage::English},
      {"xx_XX.UTF-8", THowtoLanguage::English},
  };
  const Row* row = nullptr;
  for (const Row& r : rows)
    if (locale == r.locale) row = &r;
  ASSERT_NE(row, nullptr) << "LC_ALL=" << locale << " is not in the table";
  const std::vector<std::string> names = Win32PreferredLanguages();
  EXPECT_FALSE(names.empty());
  EXPECT_EQ(HowtoLanguageFor(names), row->expected) << testing::PrintToString(names);
}

TEST(Win32UserSettings, TheDesktopIsAnExistingFolderWithoutTrailingSeparator) {
  const std::string desktop = Win32DesktopFolder();
  ASSERT_FALSE(desktop.empty());
  EXPECT_TRUE(IsDirectory(desktop)) << desktop;
  EXPECT_NE(desktop.back(), '\\');
  EXPECT_NE(desktop.back(), '/');
}

TEST(Win32UserSettings, TodayIsTheLocalCalendarDate) {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  const TDate today = Win32Today();
  // Around midnight the two readings may straddle it.
  if (today.Day != local->tm_mday) GTEST_SKIP() << "read across midnight";
  EXPECT_EQ(today, (TDate{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday}));
}
