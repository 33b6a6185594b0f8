// A calendar date and the user's regional date settings: what a clip's name is made from.
#pragma once
#include <array>
#include <string>

// A calendar date in the local time zone.
struct TDate {
  int Year = 0;
  int Month = 0;  // 1..12
  int Day = 0;    // 1..31
  friend bool operator==(const TDate&, const TDate&) = default;
};

// The user's regional date settings, in the pattern language of the date renderer.
struct TDateSettings {
  std::string ShortDatePattern = "m/d/yy";
  std::string LongDatePattern = "dddd, mmmm d, yyyy";
  std::string DateSeparator = "/";  // one character, or empty
  std::array<std::string, 12> ShortMonthNames{};
  std::array<std::string, 12> LongMonthNames{};
  std::array<std::string, 7> ShortDayNames{};  // Sunday first
  std::array<std::string, 7> LongDayNames{};
  std::string EraName;  // for the era tokens; may be empty
};
