// The program's end, one order whatever ends it: the window first, so that nothing of it stays in view;
// the mark only once the window is gone, and before the clip is handed over, which a new start need not
// wait for; the connection last. Where the window system is gone already, none of its steps run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "tests/support/headless_session.h"

namespace {

using TSteps = std::vector<std::string>;

TEST(End, EveryEndOfARunningProgramKeepsTheOneOrder) {
  const TSteps close{"window", "publishing", "mark", "clipboard", "connection", "exit 0"};
  struct Row {
    const char* what;
    std::function<void(HeadlessSession&)> end;
    TSteps steps;
  } rows[] = {
      {"Esc", [](HeadlessSession& s) { s.Key(27); }, close},
      {"a double-click on the snapshot", [](HeadlessSession& s) { s.DoubleClick(400, 300); }, close},
      {"the server gone once the window shows", [](HeadlessSession& s) { s.platform.LoseConnection(std::nullopt); },
       {"publishing", "mark", "exit 0"}},
      {"a connection that broke", [](HeadlessSession& s) { s.platform.LoseConnection("the connection was lost"); },
       {"publishing", "mark", "failure: the connection was lost", "exit 1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bitmap screen(800, 600);
    HeadlessSession s(screen);
    s.platform.markHeld = true;
    r.end(s);
    EXPECT_EQ(s.platform.endSteps, r.steps);
    EXPECT_EQ(s.platform.terminateCalls, 1);
    EXPECT_FALSE(s.platform.markHeld);
  }
}

// A start that fails ends the same way, the window system having gone with the stack: no window, no
// clip, no connection left, and 1 from the program rather than an exit from inside it.
TEST(End, AFailedStartEndsInTheSameOrderWithoutTheWindowSystem) {
  HeadlessPlatform os;
  const int code = RunProgram(os, [](TOsServices&, std::string& error) -> std::unique_ptr<TPlatform> {
    error = "cannot open an X display: DISPLAY is not set";
    return nullptr;
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(os.endSteps, (TSteps{"publishing", "mark", "failure: cannot open an X display: DISPLAY is not set"}));
  EXPECT_EQ(os.terminateCalls, 0);
}

}  // namespace
