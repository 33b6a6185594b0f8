// The real program's command line: --help, --version and mistakes answer at once, need no display, leave
// the single-instance mark alone, and agree with the manual page.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/e2e/x_harness.h"

namespace fs = std::filesystem;

namespace {

bool IsEmptyFolder(const std::string& path) { return fs::is_empty(path); }

TEST(CommandLine, AnswersAtOnceWithoutADisplayAndWithoutTheMark) {
  xh::XHarness h;  // no server: DISPLAY names nothing
  const std::string version = std::string("deskclip ") + DESKCLIP_PROJECT_VERSION + "\n";
  const std::string unknown = "deskclip: unknown option '--frobnicate'\n" + PosixUsage();
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  } rows[] = {
      {{"--help"}, 0, PosixUsage(), ""},
      {{"-h"}, 0, PosixUsage(), ""},
      {{"--version"}, 0, version, ""},
      {{"--frobnicate"}, 2, "", unknown},
      {{"--help", "--frobnicate"}, 2, "", unknown},
      {{"picture.jpg"}, 2, "", "deskclip: unexpected argument 'picture.jpg'\n" + PosixUsage()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    xh::Process p = h.Launch({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, xh::DeskclipPath(),
                             row.args);
    EXPECT_EQ(h.WaitExit(p, 5000), row.exitCode);
    EXPECT_EQ(xh::XHarness::ReadFile(p.stdoutPath), row.out);
    EXPECT_EQ(xh::XHarness::ReadFile(p.stderrPath), row.err);
    EXPECT_TRUE(IsEmptyFolder(h.RuntimeDir())) << "an answer took the instance mark";
  }
  // An answer that cannot be written is no success.
  const int full = std::system(("'" + xh::DeskclipPath() + "' --help > /dev/full").c_str());
  EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 1) << full;
  // Started without arguments, the program takes the mark before it looks for a display: the check above
  // would see it.
  xh::Process p = h.Launch({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(h.WaitExit(p, 5000), 1);
  EXPECT_FALSE(IsEmptyFolder(h.RuntimeDir()));
}

TEST(CommandLine, ARunningInstanceDoesNotSilenceTheAnswers) {
  xh::XHarness h;
  h.StartXvfb(640, 480);
  xh::Process running = h.Launch();
  ASSERT_NE(h.WaitForWindow("deskclip"), 0u) << xh::XHarness::ReadFile(running.stderrPath);
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    xh::Process p = h.Launch({}, xh::DeskclipPath(), {option});
    EXPECT_EQ(h.WaitExit(p, 5000), 0);
    EXPECT_FALSE(xh::XHarness::ReadFile(p.stdoutPath).empty());
  }
  EXPECT_TRUE(h.Running(running));
}

// The manual page's text with the escapes of its source undone: "\-" is a minus.
std::string ManualPage() {
  std::ifstream in(std::string(DESKCLIP_SOURCE_DIR) + "/man/deskclip.1");
  std::stringstream text;
  text << in.rdbuf();
  return std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
}

// The lines of a text after the one starting with `from`, up to the next one starting with `to` (an empty
// `to`: up to an empty line) or the end.
std::vector<std::string> Section(const std::string& text, const std::string& from, const std::string& to) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && (to.empty() ? line.empty() : line.rfind(to, 0) == 0)) break;
    if (inside) lines.push_back(line);
    if (line.rfind(from, 0) == 0) inside = true;
  }
  return lines;
}

std::set<std::string> Matches(const std::vector<std::string>& lines, const std::regex& pattern) {
  std::set<std::string> found;
  for (const std::string& line : lines)
    for (std::sregex_iterator m(line.begin(), line.end(), pattern), end; m != end; ++m) found.insert(m->str());
  return found;
}

// The tag lines of a manual page section: each line after a .TP.
std::vector<std::string> Tags(const std::vector<std::string>& lines) {
  std::vector<std::string> tags;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == ".TP") tags.push_back(lines[i + 1]);
  return tags;
}

// The first column of the usage's lines: "  NAME, NAME   what it does".
std::vector<std::string> FirstColumn(const std::vector<std::string>& lines) {
  std::vector<std::string> column;
  for (const std::string& line : lines) column.push_back(line.substr(0, line.find("   ", 2)));
  return column;
}

TEST(CommandLine, HelpAndTheManualPageNameTheSameOptionsAndVariables) {
  const std::string usage = PosixUsage(), page = ManualPage();
  const std::regex option(R"(--?[a-z][a-z-]*)"), variable(R"([A-Z][A-Z0-9]*(_[A-Z0-9]+)*)");

  const std::set<std::string> usageOptions = Matches(FirstColumn(Section(usage, "Options:", "")), option);
  const std::set<std::string> pageOptions = Matches(Tags(Section(page, ".SH OPTIONS", ".SH")), option);
  EXPECT_EQ(usageOptions, (std::set<std::string>{"--monitor", "-h", "--help", "--version"}));
  EXPECT_EQ(pageOptions, usageOptions);
  // The synopses too.
  EXPECT_EQ(Matches(Section(page, ".SH SYNOPSIS", ".SH"), option), usageOptions);
  EXPECT_EQ(Matches({usage.substr(0, usage.find('\n'))}, option), usageOptions);

  const std::set<std::string> usageVariables =
      Matches(FirstColumn(Section(usage, "Environment:", "")), variable);
  std::set<std::string> pageVariables = Matches(Tags(Section(page, ".SH ENVIRONMENT", ".SH")), variable);
  pageVariables.erase("B"), pageVariables.erase("BR");  // the page's own markup
  EXPECT_GE(usageVariables.size(), 10u);
  EXPECT_EQ(pageVariables, usageVariables);
}

}  // namespace
