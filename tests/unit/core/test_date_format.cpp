// The date renderer: every token of the short-date pattern language, the case rule, quoting, nesting.
#include <gtest/gtest.h>

#include <string>

#include "save/date_format.h"

namespace {

TDateSettings EnglishSettings() {
  TDateSettings s;
  s.ShortDatePattern = "M/d/yyyy";
  s.LongDatePattern = "dddd, MMMM d, yyyy";
  s.DateSeparator = std::string("/");  // assigning the literal trips a false -Wrestrict in GCC 12 (mingw)
  s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  s.EraName = "AD";
  return s;
}

TEST(FormatDate, EveryTokenRendersItsPartOfTheDate) {
  struct Row {
    const char* pattern;
    TDate date;
    const char* separator;
    const char* expected;
  };
  const TDate jan5{2024, 1, 5};  // a Friday
  const Row rows[] = {
      {"d", jan5, "/", "5"},
      {"dd", jan5, "/", "05"},
      {"dd", {2024, 12, 31}, "/", "31"},
      {"ddd", jan5, "/", "Fri"},
      {"dddd", jan5, "/", "Friday"},
      {"ddddd", jan5, "/", "1/5/2024"},
      {"dddddd", jan5, "/", "Friday, January 5, 2024"},
      {"ddddddddd", jan5, "/", "Friday, January 5, 2024"},
      {"M", jan5, "/", "1"},
      {"MM", jan5, "/", "01"},
      {"MM", {2024, 11, 1}, "/", "11"},
      {"MMM", jan5, "/", "Jan"},
      {"MMMM", jan5, "/", "January"},
      {"MMMMMM", {2024, 12, 1}, "/", "December"},
      {"y", jan5, "/", "24"},
      {"yy", {2009, 3, 1}, "/", "09"},
      {"yyy", jan5, "/", "2024"},
      {"yyyyy", {987, 3, 1}, "/", "0987"},
      {"g", jan5, "/", "AD"},
      {"e", {2009, 3, 1}, "/", "2009"},
      {"/", jan5, "-", "-"},
      {"d/M", jan5, "", "51"},
      {"d//M", jan5, ".", "5..1"},
      // Letters mean the same in either case; a change of case ends the run.
      {"m/D/YYYY", jan5, "/", "1/5/2024"},
      {"dD", jan5, "/", "55"},
      {"Mm", jan5, "/", "11"},
      {"mmm", jan5, "/", "Jan"},
      {"DDDD", jan5, "/", "Friday"},
      // Quoted text is copied without its quotes, and pattern letters inside it stay letters.
      {"'day' d", jan5, "/", "day 5"},
      {"\"yy\"yy", jan5, "/", "yy24"},
      {"'it\"s' d", jan5, "/", "it\"s 5"},
      {"\"d'\"d", jan5, "/", "d'5"},
      {"d 'open to the end", jan5, "/", "5 open to the end"},
      {"''d", jan5, "/", "5"},
      // Anything else is copied as it stands, bytes of other scripts included.
      {"yyyy年M月d日", jan5, "/", "2024年1月5日"},
      {"d.M-yy_x", jan5, "/", "5.1-24_x"},
      {"", jan5, "/", ""},
  };
  const TDateSettings base = EnglishSettings();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    TDateSettings s = base;
    s.DateSeparator = row.separator;
    EXPECT_EQ(FormatDate(row.pattern, row.date, s), row.expected);
  }
}

TEST(FormatDate, DayNamesFollowTheWeekday) {
  struct Row {
    TDate date;
    int weekday;  // 0 = Sunday
  };
  const Row rows[] = {
      {{2024, 1, 5}, 5}, {{2000, 2, 29}, 2}, {{2026, 12, 15}, 2}, {{1900, 3, 1}, 4},
      {{2024, 3, 1}, 5}, {{1999, 12, 31}, 5}, {{2024, 1, 7}, 0},  {{2024, 1, 6}, 6},
  };
  const TDateSettings s = EnglishSettings();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.date.Year) + "-" + std::to_string(row.date.Month) + "-" +
                 std::to_string(row.date.Day));
    EXPECT_EQ(DayOfWeek(row.date), row.weekday);
    EXPECT_EQ(FormatDate("dddd", row.date, s), s.LongDayNames[size_t(row.weekday)]);
  }
}

// A pattern that names itself, directly or through the other pattern, must still come to an end.
TEST(FormatDate, PatternsThatNameThemselvesEndAfterAFewLevels) {
  struct Row {
    const char* shortPattern;
    const char* longPattern;
    const char* rendered;
    const char* repeatedUnit;
  };
  const Row rows[] = {
      {"d ddddd", "dddd", "ddddd", "5 "},
      {"d dddddd", "M ddddd", "ddddd", "5 1 "},
      {"ddddd", "dddddd", "dddddd", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shortPattern);
    TDateSettings s = EnglishSettings();
    s.ShortDatePattern = row.shortPattern;
    s.LongDatePattern = row.longPattern;
    const std::string text = FormatDate(row.rendered, {2024, 1, 5}, s);
    EXPECT_LT(text.size(), 64u);
    std::string unit = row.repeatedUnit;
    if (unit.empty()) {
      EXPECT_EQ(text, "");
      continue;
    }
    ASSERT_GE(text.size(), unit.size());
    for (size_t i = 0; i + unit.size() <= text.size(); i += unit.size())
      EXPECT_EQ(text.substr(i, unit.size()), unit) << text;
  }
}

}  // namespace
