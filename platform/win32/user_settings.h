// The user's settings that name a clip on Windows: the desktop folder, today, the regional date format.
// Each is read afresh at every call.
#pragma once
#include <string>
#include <vector>

#include "platform/os_services.h"

// The known Desktop folder (FOLDERID_Desktop), no trailing separator; empty when the shell names none.
std::string Win32DesktopFolder();

// The user's display languages, most wanted first (GetUserPreferredUILanguages; the default UI language where
// that names none), as BCP 47 tags such as "de-DE".
std::vector<std::string> Win32PreferredLanguages();

// The local calendar date now.
TDate Win32Today();

// The user's regional settings now (GetLocaleInfoEx): the short and long date patterns as Windows
// writes them, the date separator, the month and day names, the calendar's era name.
TDateSettings Win32DateSettings();
