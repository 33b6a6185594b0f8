// The date renderer behind clip names.
#include "save/date_format.h"

#include <cctype>
#include <cstdio>

namespace {

// A pattern may name itself (ddddd inside the short pattern, or the long pattern naming the short one):
// nesting beyond this depth renders nothing rather than recursing without end.
constexpr int kMaxNesting = 4;

// Pads with zeros but never cuts: 7 with two digits gives "07", 12 with one digit gives "12".
std::string Number(int value, int minDigits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", minDigits, value);
  return text;
}

// An index out of range gives an empty name, so month 0 (index -1) renders nothing. The empty
// string is static because a reference to it is returned.
template <size_t N>
const std::string& Name(const std::array<std::string, N>& names, int index) {
  static const std::string none;
  return index >= 0 && index < int(N) ? names[size_t(index)] : none;
}

// The cast matters: tolower is undefined for negative char values, such as bytes of UTF-8 text
// where char is signed.
char Lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

void Render(std::string_view pattern, const TDate& date, const TDateSettings& settings, int depth,
            std::string& out) {
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '\'' || c == '"') {
      size_t close = pattern.find(c, i + 1);
      // An unclosed quote makes the rest of the pattern literal; i then passes the end and the
      // loop stops.
      if (close == std::string_view::npos) close = pattern.size();
      out.append(pattern.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    if (c == '/') {
      out += settings.DateSeparator;
      ++i;
      continue;
    }
    char letter = Lower(c);
    if (letter != 'd' && letter != 'm' && letter != 'y' && letter != 'g' && letter != 'e') {
      out += c;
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    i += run;
    switch (letter) {
      // A short pattern of "ddddd" renders itself at depths 1 to 4, then adds nothing.
      case 'd':
        if (run <= 2) out += Number(date.Day, int(run));
        else if (run == 3) out += Name(settings.ShortDayNames, DayOfWeek(date));
        else if (run == 4) out += Name(settings.LongDayNames, DayOfWeek(date));
        else if (depth < kMaxNesting)
          Render(run == 5 ? settings.ShortDatePattern : settings.LongDatePattern, date, settings, depth + 1, out);
        break;
      case 'm':
        if (run <= 2) out += Number(date.Month, int(run));
        else if (run == 3) out += Name(settings.ShortMonthNames, date.Month - 1);
        else out += Name(settings.LongMonthNames, date.Month - 1);
        break;
      case 'y':
        out += run <= 2 ? Number(date.Year % 100, 2) : Number(date.Year, 4);
        break;
      case 'g':
        out += settings.EraName;
        break;
      case 'e':  // the Gregorian calendar has one era, so its year is the year itself
        out += Number(date.Year, run == 1 ? 1 : 2);
        break;
    }
  }
}

}  // namespace

// January and February count with the previous year, so a leap day comes last in its counting
// year. For 29 February 2024, y is 2023 and the sum 2023 + 505 - 20 + 5 + 3 + 29 = 2545 leaves 4,
// Thursday.
int DayOfWeek(const TDate& date) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = date.Year - (date.Month < 3 ? 1 : 0);
  // Keeps the table index in range for an invalid month.
  int m = date.Month >= 1 && date.Month <= 12 ? date.Month : 1;
  int w = (y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + date.Day) % 7;
  // The remainder takes the sign of the sum, which is negative for years well below zero.
  return w < 0 ? w + 7 : w;
}

std::string FormatDate(std::string_view pattern, const TDate& date, const TDateSettings& settings) {
  std::string out;
  Render(pattern, date, settings, 0, out);
  return out;
}
