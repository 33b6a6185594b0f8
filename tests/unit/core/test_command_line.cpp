// The command line's answers, and the usage texts they print.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using TKind = TCommandLineAnswer::TKind;

TEST(CommandLine, Answers) {
  // Passed in as a short stand-alone text, so the expected answers do not depend on the wording of
  // the real usage texts.
  const std::string usage = "USAGE\n";
  struct Row {
    std::vector<std::string> arguments;
    TCommandLineAnswer::TKind kind;
    // True just for mistakes; help and version were asked for and do not go to standard error.
    bool toStandardError;
    // Compared for every kind except Run, where the program goes on and there is nothing to exit
    // with yet.
    int exitCode;
    // A mistake gives one line naming the argument as typed, then the usage. The argument after
    // --monitor is taken as its value even if it looks like an option, so "--monitor --help" is an
    // unknown monitor and not a request for help. "--monitor=" has an empty value, which is
    // unknown, while a bare "--monitor" at the end has none at all.
    std::string text;
  } rows[] = {
      {{}, TKind::Run, false, 0, ""},
      {{"--help"}, TKind::Help, false, 0, usage},
      {{"-h"}, TKind::Help, false, 0, usage},
      {{"--version"}, TKind::Version, false, 0, VersionText()},
      {{"--version", "--help"}, TKind::Version, false, 0, VersionText()},  // the first request is answered
      {{"--help", "--version"}, TKind::Help, false, 0, usage},
      {{"--bogus"}, TKind::UsageError, true, 2, "deskclip: unknown option '--bogus'\n" + usage},
      {{"-x"}, TKind::UsageError, true, 2, "deskclip: unknown option '-x'\n" + usage},
      {{"--help", "-v"}, TKind::UsageError, true, 2, "deskclip: unknown option '-v'\n" + usage},  // a mistake outweighs help
      {{"--HELP"}, TKind::UsageError, true, 2, "deskclip: unknown option '--HELP'\n" + usage},
      {{"--help=all"}, TKind::UsageError, true, 2, "deskclip: unknown option '--help=all'\n" + usage},
      {{"-"}, TKind::UsageError, true, 2, "deskclip: unknown option '-'\n" + usage},
      {{"picture.jpg"}, TKind::UsageError, true, 2, "deskclip: unexpected argument 'picture.jpg'\n" + usage},
      {{""}, TKind::UsageError, true, 2, "deskclip: unexpected argument ''\n" + usage},
      {{"--monitor"}, TKind::UsageError, true, 2, "deskclip: option '--monitor' needs a value\n" + usage},
      {{"--monitor", "left"}, TKind::UsageError, true, 2,
       "deskclip: unknown monitor 'left' (primary, pointer or all)\n" + usage},
      {{"--monitor="}, TKind::UsageError, true, 2, "deskclip: unknown monitor '' (primary, pointer or all)\n" + usage},
      {{"--monitor", "--help"}, TKind::UsageError, true, 2,
       "deskclip: unknown monitor '--help' (primary, pointer or all)\n" + usage},
      {{"--monitors=all"}, TKind::UsageError, true, 2, "deskclip: unknown option '--monitors=all'\n" + usage},
      {{"--help", "--monitor", "x"}, TKind::UsageError, true, 2,
       "deskclip: unknown monitor 'x' (primary, pointer or all)\n" + usage},
      {{"--monitor", "all", "--help"}, TKind::Help, false, 0, usage},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.arguments));
    const TCommandLineAnswer a = AnswerCommandLine(r.arguments, usage);
    EXPECT_EQ(a.kind, r.kind);
    EXPECT_EQ(a.text, r.text);
    EXPECT_EQ(a.toStandardError, r.toStandardError);
    if (r.kind != TKind::Run) {
      EXPECT_EQ(a.exitCode, r.exitCode);
    }
  }
}

TEST(CommandLine, MonitorChoosesTheCoveredMonitorsTheLastOneCounting) {
  using enum TMonitorChoice;
  struct Row {
    std::vector<std::string> arguments;
    // Primary when no option is given. A later option replaces an earlier one, whichever of the
    // two spellings each uses: "--monitor all --monitor=pointer" gives Pointer.
    TMonitorChoice monitor;
  } rows[] = {
      {{}, Primary},
      {{"--monitor", "pointer"}, Pointer},
      {{"--monitor=all"}, All},
      {{"--monitor", "primary"}, Primary},
      {{"--monitor", "all", "--monitor=pointer"}, Pointer},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.arguments));
    const TCommandLineAnswer a = AnswerCommandLine(r.arguments, "USAGE\n");
    // Choosing a monitor must not stop the program from starting, so the answer stays Run.
    EXPECT_EQ(a.kind, TKind::Run);
    EXPECT_EQ(a.monitor, r.monitor);
  }
}

TEST(CommandLine, VersionIsTheProgramsNameAndANumber) {
  const std::string v = VersionText();
  // With start position 0, rfind can match only at the very beginning, which makes this a prefix
  // test. It is an ASSERT because the next check relies on the prefix being there.
  ASSERT_EQ(v.rfind("deskclip ", 0), 0u) << v;
  // The prefix "deskclip " is nine characters long, so index 9 is the first one after it. The cast
  // is needed because isdigit is undefined for negative char values.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(v[9]))) << v;
  EXPECT_EQ(v.back(), '\n');
  // The first line break is also the last character, so the text is exactly one line.
  EXPECT_EQ(v.find('\n'), v.size() - 1);
}

TEST(CommandLine, UsageNamesEveryOptionAndEveryGesture) {
  // Both texts are checked on whichever system the tests run.
  for (const std::string& usage : {PosixUsage(), WindowsUsage()}) {
    for (const char* word : {"--help", "-h", "--version", "--monitor WHICH", "pointer", "Esc", "double-click", "Clip!",
                             "left button", "Desktop"})
      EXPECT_NE(usage.find(word), std::string::npos) << word;
    // Short lines, for a terminal of 80 columns.
    size_t start = 0;
    // Each pass measures one line without its line break, so 79 characters is the longest allowed.
    // For "ab\ncd\n" the lines start at 0 and 3 and both measure 2. Text after the last line break
    // would not be measured.
    for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LT(end - start, 80u) << usage.substr(start, end - start);
  }
  // These settings are required of the POSIX text only.
  for (const char* variable : {"DESKCLIP_BACKEND", "DESKCLIP_WAYLAND_HIDE", "XDG_CONFIG_HOME", "user-dirs.dirs"})
    EXPECT_NE(PosixUsage().find(variable), std::string::npos) << variable;
}

}  // namespace
