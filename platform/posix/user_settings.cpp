// The desktop folder, today's date and the regional date settings on Linux.
#include "platform/posix/user_settings.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/posix/files.h"
#include "platform/posix/locale_pattern.h"
#include "window/howto_language.h"

namespace {

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// The text of a regular file, at most its first kMaxSettingsFile bytes; empty for anything else.
constexpr size_t kMaxSettingsFile = 64 * 1024;

std::string ReadRegularFile(const std::string& path) {
  const SmallFile file = ReadSmallFile(path, kMaxSettingsFile, BeyondLimit::KeepHead);
  return std::string(file.bytes.begin(), file.bytes.end());
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The value of one line, with its quotes and backslash escapes undone.
std::string Unquote(std::string_view value) {
  std::string out;
  bool quoted = !value.empty() && value.front() == '"';
  if (quoted) value.remove_prefix(1);
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted && c == '"') break;
    if (!quoted && (c == ' ' || c == '\t' || c == '#' || c == '\r')) break;
    if (c == '\\' && i + 1 < value.size()) c = value[++i];
    out += c;
  }
  return out;
}

// The LC_TIME locale the environment names now. With nothing named that is the C locale; a name that
// cannot be loaded (missing, or refused as a name) leaves it unloaded.
class Locale {
 public:
  Locale() : locale_(newlocale(LC_TIME_MASK, "", nullptr)) {}
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  ~Locale() {
    if (locale_) freelocale(locale_);
  }
  bool Loaded() const { return locale_ != nullptr; }
  std::string Item(nl_item item) const {
    const char* text = locale_ ? nl_langinfo_l(item, locale_) : nullptr;
    return text ? text : "";
  }

 private:
  locale_t locale_;
};

}  // namespace

std::string DesktopFromUserDirs(std::string_view text, const std::string& home) {
  return UserDirFromUserDirs(text, "XDG_DESKTOP_DIR", home);
}

std::string UserDirFromUserDirs(std::string_view text, std::string_view key, const std::string& home) {
  std::string folder;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = TrimLeft(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.substr(0, key.size()) != key) continue;
    line = TrimLeft(line.substr(key.size()));
    if (line.empty() || line.front() != '=') continue;
    std::string value = Unquote(TrimLeft(line.substr(1)));
    // A later line overrides an earlier one, as when the file is read by a shell.
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
      if (home.empty()) continue;
      folder = WithoutTrailingSeparators(home + value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
      folder = WithoutTrailingSeparators(value);
    }
  }
  return folder;
}

namespace {
// The folder user-dirs.dirs names under `key`, else `fallback` in the home.
std::string UserFolder(std::string_view key, const char* fallback) {
  const std::string home = HomeFolder();
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::string config = configHome && configHome[0] == '/' ? configHome : home.empty() ? "" : home + "/.config";
  if (!config.empty()) {
    std::string folder = UserDirFromUserDirs(ReadRegularFile(config + "/user-dirs.dirs"), key, home);
    if (!folder.empty()) return folder;
  }
  return home.empty() ? "" : WithoutTrailingSeparators(home) + "/" + fallback;
}
}  // namespace

std::string PosixDesktopFolder() { return UserFolder("XDG_DESKTOP_DIR", "Desktop"); }
std::string PosixPicturesFolder() { return UserFolder("XDG_PICTURES_DIR", "Pictures"); }

std::vector<std::string> PosixPreferredLanguages() {
  auto value = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string_view(v ? v : "");
  };
  return LanguagesFromLocaleEnvironment(value("LC_ALL"), value("LC_MESSAGES"), value("LANG"), value("LANGUAGE"));
}

TDate PosixToday() {
  tzset();  // a time zone changed while the program runs applies to the next clip
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

TDateSettings PosixDateSettings() {
  Locale locale;
  TDateSettings settings;
  if (!locale.Loaded()) return settings;
  settings.ShortDatePattern = PatternFromStrftime(locale.Item(D_FMT));
  // The C library has no long date format; only a pattern naming "dddddd" ever reaches this one.
  settings.LongDatePattern = "dddd, d MMMM yyyy";
  settings.DateSeparator = "/";
  for (int i = 0; i < 12; ++i) {
    settings.ShortMonthNames[size_t(i)] = locale.Item(nl_item(ABMON_1 + i));
    settings.LongMonthNames[size_t(i)] = locale.Item(nl_item(MON_1 + i));
  }
  for (int i = 0; i < 7; ++i) {
    settings.ShortDayNames[size_t(i)] = locale.Item(nl_item(ABDAY_1 + i));
    settings.LongDayNames[size_t(i)] = locale.Item(nl_item(DAY_1 + i));
  }
  // Gregorian locales give their era no name in the C library, so the era tokens render nothing.
  settings.EraName.clear();
  return settings;
}
