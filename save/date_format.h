// Rendering a calendar date with a short-date pattern of the regional settings (d, M, y, /, quotes …).
#pragma once
#include <string>
#include <string_view>

#include "save/date.h"

// Day of the week, 0 = Sunday, for a date of the Gregorian calendar.
int DayOfWeek(const TDate& date);

// Renders `date` with `pattern`. The tokens: d/dd day, ddd/dddd day name, ddddd the short pattern,
// dddddd+ the long pattern, M/MM month, MMM/MMMM+ month name, y/yy two-digit year, yyy+ full year,
// g+ era name, e/ee+ year of the era, "/" the separator, '…' and "…" literal text; everything else is
// copied. Letters match in either case, but a change of case starts a new token.
std::string FormatDate(std::string_view pattern, const TDate& date, const TDateSettings& settings);
