// The start-up sequence: an error anywhere in the start, from the window system's opening to the
// loop, is reported once through the OS services, gives the instance mark back and ends with 1.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/program.h"
#include "tests/support/headless_session.h"

namespace {

enum class TStage { Open, Outputs, Window, NoGrab, WrongGrab, Loop, None };

// A window system that fails at one stage of the start the way a real one does: refusing to open with
// a reason, telling of no monitor with an area, throwing from the window's creation or from the loop, or
// handing back no grab (empty) or one of another size than its screen's.
class FailingWindowSystem : public TPlatform {
 public:
  FailingWindowSystem(TOsServices& os, TStage stage, std::function<void()> fail, std::vector<std::string>& boxes)
      : TPlatform(os), boxes_(boxes), stage_(stage), fail_(std::move(fail)) {}
  void CreateWindowFor(TWindow&, TFormInput&) override {
    if (stage_ == TStage::Window) fail_();
  }
  void Run(TPoint) override {
    if (stage_ == TStage::Loop) fail_();
  }
  std::vector<TOutput> Outputs() override {
    if (stage_ == TStage::Outputs) return {{{0, 0, 0, 0}, 1.0, 0, true, "DISCONNECTED"}};
    return {{{0, 0, 80, 60}, 1.0, 0, true, "ONE"}};
  }
  Bitmap GrabScreen(int width, int height) override {
    if (stage_ == TStage::NoGrab) return {};
    if (stage_ == TStage::WrongGrab) return Bitmap(height, width);  // a turned output's frame, unturned
    return Bitmap(width, height);
  }
  void Present() override {}
  void MakeTopmost() override {}
  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    boxes_.push_back(caption + ": " + text);
  }
  void CloseWindow() override {}
  void ExitWith(int) override {}

 private:
  std::vector<std::string>& boxes_;  // outlives the platform
  TStage stage_;
  std::function<void()> fail_;
};

TEST(RunProgram, AFailedStartIsReportedOnceReleasesTheMarkAndEndsWithOne) {
  struct Row {
    const char* what;
    TStage stage;
    std::function<void()> fail;
    const char* report;  // empty: the start succeeds
  } rows[] = {
      {"no window system", TStage::Open, [] {}, "cannot open an X display: DISPLAY is not set"},
      {"no monitor to cover", TStage::Outputs, [] {}, "cannot find a monitor to cover"},
      {"the window refused", TStage::Window, [] { throw std::runtime_error("cannot create the window"); },
       "cannot create the window"},
      {"no memory for the window", TStage::Window, [] { throw std::bad_alloc(); }, "Out of memory"},
      {"no picture of the screen", TStage::NoGrab, [] {}, "cannot take a picture of the screen"},
      {"a picture of another size", TStage::WrongGrab, [] {}, "cannot take a picture of the screen"},
      {"no memory for the window's buffers", TStage::Loop,
       [] { throw std::runtime_error("cannot make the window's shared-memory buffers"); },
       "cannot make the window's shared-memory buffers"},
      {"out of memory in the loop", TStage::Loop, [] { throw std::bad_array_new_length(); }, "Out of memory"},
      {"a start that works", TStage::None, [] {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HeadlessPlatform os;
    std::vector<std::string> boxes;
    const int code = RunProgram(os, [&](TOsServices& services, std::string& error) -> std::unique_ptr<TPlatform> {
      if (row.stage == TStage::Open) {
        error = row.report;
        return nullptr;
      }
      return std::make_unique<FailingWindowSystem>(services, row.stage, row.fail, boxes);
    });
    const bool fails = *row.report != '\0';
    EXPECT_EQ(code, fails ? 1 : 0);
    EXPECT_EQ(os.startupFailures, fails ? std::vector<std::string>{row.report} : std::vector<std::string>{});
    if (fails) {
      EXPECT_FALSE(os.markHeld);
    }
    // A start-up failure is no error box of a window that never showed.
    EXPECT_EQ(boxes, std::vector<std::string>{});
  }
}

// Another instance holding the mark: a silent end with 0, the window system never opened.
TEST(RunProgram, AnotherInstanceRunningEndsSilentlyWithZero) {
  struct OtherRunning : HeadlessPlatform {
    TInstanceState TakeInstanceMark(const std::string&) override { return TInstanceState::OtherRunning; }
  } os;
  bool opened = false;
  EXPECT_EQ(RunProgram(os,
                       [&](TOsServices&, std::string&) -> std::unique_ptr<TPlatform> {
                         opened = true;
                         return nullptr;
                       }),
            0);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(os.startupFailures.empty());
}

}  // namespace
