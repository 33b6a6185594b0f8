// The desktop folder, today's date and the regional date settings on Windows.
#include "platform/win32/user_settings.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/unicode.h"

namespace {

// One value of the user's locale; empty when the locale has none.
std::string LocaleText(LCTYPE item) {
  wchar_t text[256];
  const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, text, int(std::size(text)));
  return n > 1 ? Narrow(std::wstring_view(text, size_t(n - 1))) : std::string();
}

std::string EraOfUsersCalendar() {
  DWORD calendar = CAL_GREGORIAN;
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_ICALENDARTYPE | LOCALE_RETURN_NUMBER,
                  reinterpret_cast<LPWSTR>(&calendar), sizeof calendar / sizeof(wchar_t));
  wchar_t text[80];
  const int n = GetCalendarInfoEx(LOCALE_NAME_USER_DEFAULT, calendar, nullptr, CAL_SERASTRING, text,
                                  int(std::size(text)), nullptr);
  return n > 1 ? Narrow(std::wstring_view(text, size_t(n - 1))) : std::string();
}

}  // namespace

std::string Win32DesktopFolder() {
  PWSTR path = nullptr;
  std::string folder;
  // Named even while it does not exist: the save then reports the path it could not create a file in.
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
    folder = Narrow(path);
  CoTaskMemFree(path);
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

std::vector<std::string> Win32PreferredLanguages() {
  std::vector<std::string> names;
  ULONG count = 0, length = 0;
  if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) && length > 0) {
    std::wstring list(length, L'\0');
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &length)) {
      // Names separated by NULs, the list ended by an empty one.
      for (size_t start = 0; start < list.size() && list[start] != L'\0';) {
        const size_t end = list.find(L'\0', start);
        names.push_back(Narrow(std::wstring_view(list).substr(start, end - start)));
        start = end + 1;
      }
    }
  }
  if (names.empty()) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 1)
      names.push_back(Narrow(name));
  }
  return names;
}

TDate Win32Today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

TDateSettings Win32DateSettings() {
  TDateSettings settings;
  if (std::string s = LocaleText(LOCALE_SSHORTDATE); !s.empty()) settings.ShortDatePattern = s;
  if (std::string s = LocaleText(LOCALE_SLONGDATE); !s.empty()) settings.LongDatePattern = s;
  settings.DateSeparator = LocaleText(LOCALE_SDATE).substr(0, 1);
  for (int i = 0; i < 12; ++i) {
    settings.ShortMonthNames[size_t(i)] = LocaleText(LOCALE_SABBREVMONTHNAME1 + LCTYPE(i));
    settings.LongMonthNames[size_t(i)] = LocaleText(LOCALE_SMONTHNAME1 + LCTYPE(i));
  }
  // Windows counts the days from Monday (DAYNAME1), the settings from Sunday.
  for (int i = 0; i < 7; ++i) {
    const LCTYPE fromMonday = LCTYPE((i + 6) % 7);
    settings.ShortDayNames[size_t(i)] = LocaleText(LOCALE_SABBREVDAYNAME1 + fromMonday);
    settings.LongDayNames[size_t(i)] = LocaleText(LOCALE_SDAYNAME1 + fromMonday);
  }
  settings.EraName = EraOfUsersCalendar();
  return settings;
}
