// The user's settings that name a clip on Linux: the desktop folder, today, the regional date format.
// Each is read afresh at every call.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (~/.config by default), else $HOME/Desktop;
// HOME from the password database when unset. No trailing separator; empty when there is no home.
// The file is read only when it is a regular file (a link to one counts), and only its first 64 KiB;
// a FIFO, directory or device under that name counts as no file, and reading it never blocks.
std::string PosixDesktopFolder();
// The same for the pictures folder: XDG_PICTURES_DIR, else $HOME/Pictures.
std::string PosixPicturesFolder();

// The local calendar date now.
TDate PosixToday();

// The LC_TIME settings the environment names now (LC_ALL, LC_TIME, LANG): the short pattern from the
// locale's date format, the separator "/", the month and day names. The C locale's when none is named;
// the default TDateSettings (short pattern "m/d/yy", no names) when the named one cannot be loaded.
TDateSettings PosixDateSettings();

// The languages the environment asks for (LC_ALL, LC_MESSAGES, LANG and LANGUAGE, read as gettext reads
// them), most wanted first.
std::vector<std::string> PosixPreferredLanguages();

// The desktop named by the text of a user-dirs.dirs file: "$HOME/…" or an absolute path, quoted or not;
// empty when the file names none usable.
std::string DesktopFromUserDirs(std::string_view fileText, const std::string& home);
// The folder the text of a user-dirs.dirs file names under `key` (XDG_DESKTOP_DIR, XDG_PICTURES_DIR), the
// same way.
std::string UserDirFromUserDirs(std::string_view fileText, std::string_view key, const std::string& home);
