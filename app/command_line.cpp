// The command line's answers and the usage texts.
#include "app/command_line.h"

#include <iterator>
#include <optional>

#ifndef DESKCLIP_VERSION
#error "the build names the version in DESKCLIP_VERSION"
#endif

namespace {

// Turns the arguments into one answer, returned by value, and builds the texts such an answer
// carries. AnswerCommandLine goes through the arguments once from left to right and leaves at the
// first mistake; the caller passes in the usage, so the same parsing serves both systems.
// PosixUsage and WindowsUsage share the text blocks below and put their own paragraph on where
// clips go between kWhat and kOptions. Nothing here prints or exits: that is left to the caller.
const char* const kSynopsis = "Usage: deskclip [--monitor primary|pointer|all] [-h | --help | --version]\n";

const char* const kWhat =
    "\n"
    "Clips a part of the screen to a JPEG picture on the desktop. deskclip grabs the\n"
    "screen once and covers it with that snapshot, shaded, with a how-to picture in\n"
    "the top-left corner.\n"
    "\n"
    "Keys and gestures:\n"
    "  drag with the left button   select a rectangle, shown clean in a blue frame\n"
    "  click \"Clip!\"               save the selection as a JPEG on the desktop\n"
    "  arrow keys                  move the selection's dragged corner by a pixel\n"
    "                              (with Shift by ten); with Ctrl move it whole;\n"
    "                              before a selection move the pointer (not on\n"
    "                              Wayland)\n"
    "  Space                       press the left button at the pointer; again:\n"
    "                              release it\n"
    "  Return, keypad Enter        the same as a click on the \"Clip!\" showing\n"
    "  M                           show or hide the magnifier beside the point\n"
    "  Esc, or a double-click      quit\n";

// Nothing ties this text to the parser: an option added or renamed in AnswerCommandLine has to be
// changed here and in kSynopsis by hand.
const char* const kOptions =
    "\n"
    "Options:\n"
    "  --monitor WHICH  the monitors to cover: primary (the default), pointer (the\n"
    "                   one under the pointer at start) or all (each one its own\n"
    "                   snapshot; a selection stays on the monitor it began on);\n"
    "                   on Wayland the pointer's is where the compositor puts an\n"
    "                   overlay (sway, KDE) or a new window (GNOME)\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n";

}  // namespace

TCommandLineAnswer AnswerCommandLine(const std::vector<std::string>& arguments, const std::string& usage) {
  using enum TCommandLineAnswer::TKind;
  // Returning this from inside the loop drops whatever was gathered so far, which is how a mistake
  // outweighs an earlier request: "--help foo" has the kind Help after the first argument, and
  // still ends as UsageError with exit code 2.
  auto mistake = [&](const std::string& what) -> TCommandLineAnswer {
    return {UsageError, "deskclip: " + what + "\n" + usage, true, 2};
  };
  TCommandLineAnswer answer;
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    const std::string& a = *it;
    // The rfind from position 0 is a plain prefix test, so "--monitors" does not match and ends
    // below as an unknown option.
    if (a == "--monitor" || a.rfind("--monitor=", 0) == 0) {
      const bool joined = a != "--monitor";
      if (!joined && std::next(it) == arguments.end()) return mistake("option '--monitor' needs a value");
      // The separate form takes the next argument whatever it looks like: in "--monitor --help"
      // the value is "--help", not a request for help. The check above keeps ++it from stepping
      // onto end(). The joined form cuts at the first '=', so "--monitor=" gives an empty value.
      const std::string value = joined ? a.substr(a.find('=') + 1) : *++it;
      const std::optional<TMonitorChoice> choice = MonitorChoiceNamed(value);
      if (!choice) return mistake("unknown monitor '" + value + "' (primary, pointer or all)");
      answer.monitor = *choice;
    } else if (a == "-h" || a == "--help") {
      // The first of the help and version requests wins, as a later one finds the kind no longer
      // Run. The loop still goes on, to find a mistake further along.
      if (answer.kind == Run) answer = {Help, usage};
    } else if (a == "--version") {
      if (answer.kind == Run) answer = {Version, VersionText()};
    } else {
      // An empty argument is reported as unexpected, shown as '' in the message; a lone "-" counts
      // as an unknown option.
      const std::string what = !a.empty() && a[0] == '-' ? "unknown option" : "unexpected argument";
      return mistake(what + " '" + a + "'");
    }
  }
  return answer;
}

std::string VersionText() { return std::string("deskclip ") + DESKCLIP_VERSION + "\n"; }

std::string PosixUsage() {
  // The first operand has to be a std::string, since two char pointers cannot be added. Each block
  // starts with its own newline, which makes the blank line between sections.
  return std::string(kSynopsis) + kWhat +
         "\n"
         "Where clips go:\n"
         "  The desktop folder: the XDG_DESKTOP_DIR line of\n"
         "  $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs by default), else\n"
         "  $HOME/Desktop. A clip is named after today's date in the locale's short\n"
         "  date format (121526.jpg, then 1215261.jpg, ... in the C locale), never over\n"
         "  an existing file.\n" +
         kOptions +
         "\n"
         "Environment:\n"
         "  DESKCLIP_BACKEND        x11 or wayland: use that window system\n"
         "  WAYLAND_DISPLAY         with a compositor answering there, Wayland is used\n"
         "  DISPLAY                 the X display otherwise\n"
         "  DESKCLIP_WAYLAND_HIDE   Wayland globals to ignore, comma-separated (tests)\n"
         "  XDG_CONFIG_HOME, HOME   where user-dirs.dirs and the desktop folder are found\n"
         "  XDG_RUNTIME_DIR         where the mark of the running instance is kept\n"
         "  LC_ALL, LC_TIME, LANG   the date format of a clip's name\n"
         "  LC_MESSAGES, LANGUAGE   with LC_ALL and LANG: the how-to picture's language\n";
}

std::string WindowsUsage() {
  return std::string(kSynopsis) + kWhat +
         "\n"
         "Where clips go:\n"
         "  The Desktop folder, named after today's date in the short date format of the\n"
         "  regional settings, never over an existing file.\n" +
         kOptions;
}
