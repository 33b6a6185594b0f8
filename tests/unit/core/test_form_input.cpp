// The input pump every backend hands its events to: shift state, double presses, the gate of a blocking
// work, move coalescing, reports and presenting.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "window/application.h"
#include "window/error_box_input.h"
#include "window/form_input.h"

namespace {

// Drives TFormInput by hand, as a backend would, and checks what reaches a window that logs its
// events as text. Presses, moves and keys go through the input to the window's handlers, which
// append to one list; a move may wait inside the input until another event or Flush sends it on.
// The headless platform stands in for the screen, counting presents and keeping the error boxes.
// The last test checks the error box's own small input rules, without a window.
constexpr auto mbLeft = TMouseButton::mbLeft;
constexpr auto mbRight = TMouseButton::mbRight;

// A window of one control that writes down what reaches it.
class RecordingWindow : public TWindow {
 public:
  // One control fills the whole 400 x 300 window, so a pointer event inside it meets the same
  // handlers and is logged with the coordinates the test gave.
  RecordingWindow() : TWindow(clWhite) {
    SetSize(400, 300);
    TImage& all = AddImage("All", {0, 0, 400, 300}, TAlign::alNone, true, false);
    // The press is logged before the throw, so a press that ends in an error report still leaves
    // its line in the list.
    all.OnMouseDown = [this](TMouseButton b, TShiftState s, int x, int y) {
      Log("down", int(b), s, x, y);
      if (throwOnPress) throw std::runtime_error("cannot");
    };
    all.OnMouseUp = [this](TMouseButton b, TShiftState s, int x, int y) { Log("up", int(b), s, x, y); };
    all.OnMouseMove = [this](TShiftState s, int x, int y) { Log("move", 0, s, x, y); };
    OnKeyDown = [this](uint16_t& key, TShiftState s) {
      Log("key", key, s, 0, 0);
      if (key == 27) Terminate();
    };
  }
  void Log(const char* what, int code, TShiftState s, int x, int y) {
    // A line reads "down 0 s9 10,20": the event, the button or key code, the shift state as a
    // decimal sum of its bits, and the position. The tests compare these strings whole, so a
    // change of format breaks them all.
    events.push_back(std::string(what) + " " + std::to_string(code) + " s" + std::to_string(s) + " " +
                     std::to_string(x) + "," + std::to_string(y));
  }
  std::vector<std::string> events;
  bool throwOnPress = false;
};

struct Pump {
  // Members are built in the order they are declared: the platform and window must stay above the
  // objects constructed from them.
  HeadlessPlatform platform;
  TApplication app{platform, "deskclip"};
  RecordingWindow window;
  TFormInput input{window, app, platform};
  int presents = 0;
  Pump() {
    // Presenting takes the dirty area away, which is what lets a test read HasDirty() as "not yet
    // presented". The callback holds this, so a Pump must stay where it was built.
    platform.present = [this] {
      window.TakeDirty();
      ++presents;
    };
  }
  std::vector<std::string>& Events() { return window.events; }
};

TEST(FormInput, APressAndReleaseCountTheirOwnButtonAndMovesCarryTheHeldOnes) {
  Pump p;
  // The caller passes only the keyboard's part of the shift state; the input adds the buttons.
  // Here Shift is 1 and the left button 8, which gives s9.
  p.input.Press(mbLeft, ssShift, 10, 20, 100);
  p.input.Move(ssShift, 30, 40);
  p.input.Press(mbRight, 0, 30, 40, 200);
  p.input.Release(mbLeft, 0, 35, 45);
  p.input.Key('A', ssCtrl);
  p.input.Release(mbRight, 0, 35, 45);
  p.input.Flush();
  const std::vector<std::string> expected = {
      "down 0 s9 10,20",    // Shift + its own left
      "move 0 s9 30,40",    // the left is held
      "down 1 s24 30,40",   // left and its own right
      "up 0 s16 35,45",     // the left is up already, the right still held
      "key 65 s20 0,0",     // Ctrl with the right held
      "up 1 s0 35,45",
  };
  EXPECT_EQ(p.Events(), expected);
}

// A row makes one left click at time 1000 and a second press gapMs later, dx pixels to the right.
// The default limits show in the rows: 400 ms and 4 pixels still pair, 401 ms or 5 pixels do not.
TEST(FormInput, DoublePressesPairByButtonTimePlaceAndNeverAcrossAReport) {
  struct Row {
    const char* what;
    TMouseButton secondButton;
    unsigned long gapMs;
    int dx;
    bool reportBetween;
    bool isDouble;
  } rows[] = {
      {"soon, same place", mbLeft, 100, 0, false, true},
      {"at the interval's end", mbLeft, 400, 0, false, true},
      {"too late", mbLeft, 401, 0, false, false},
      {"within the distance", mbLeft, 100, 4, false, true},
      {"too far", mbLeft, 100, 5, false, false},
      {"another button", mbRight, 100, 0, false, false},
      {"a report between", mbLeft, 100, 0, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Pump p;
    p.window.throwOnPress = r.reportBetween;
    p.input.Press(mbLeft, 0, 50, 50, 1000);
    p.input.Release(mbLeft, 0, 50, 50);
    // Only the first press may fail; a second throw would add another box and spoil the count
    // below.
    p.window.throwOnPress = false;
    p.input.Press(r.secondButton, 0, 50 + r.dx, 50, 1000 + r.gapMs);
    EXPECT_EQ(p.platform.errorBoxes.size(), r.reportBetween ? 1u : 0u);
    // The form marks a double press with ssDouble in the shift state.
    const std::string& last = p.Events().back();
    // The spaces around the number make the whole shift field match, so the bits of some longer
    // number cannot pass for it.
    EXPECT_EQ(last.find(" s" + std::to_string(ButtonBit(r.secondButton) | ssDouble) + " ") != std::string::npos,
              r.isDouble)
        << last;
  }
}

TEST(FormInput, TheSystemsDoubleClickSettingsReplaceTheDefaults) {
  Pump p;
  p.input.SetDoublePress(900, 10);
  p.input.Press(mbLeft, 0, 50, 50, 1000);
  p.input.Release(mbLeft, 0, 50, 50);
  // 800 ms and 8 pixels after the first press: beyond both defaults, within the 900 ms and 10
  // pixels just set.
  p.input.Press(mbLeft, 0, 58, 50, 1800);
  EXPECT_EQ(p.Events().back(), "down 0 s" + std::to_string(ssLeft | ssDouble) + " 58,50");
}

TEST(FormInput, OnlyTheLatestOfConsecutiveMovesArrivesAndNeverAfterTheNextEvent) {
  Pump p;
  p.input.Move(0, 1, 1);
  p.input.Move(0, 2, 2);
  // The press first sends on the waiting move to 2,2, which had replaced the one to 1,1, so the
  // order of events is kept.
  p.input.Press(mbLeft, 0, 3, 3, 10);
  p.input.Move(0, 4, 4);
  p.input.Move(0, 5, 5);
  EXPECT_EQ(p.Events().size(), 2u);  // the last move waits for the flush
  p.input.Flush();
  const std::vector<std::string> expected = {"move 0 s0 2,2", "down 0 s8 3,3", "move 0 s8 5,5"};
  EXPECT_EQ(p.Events(), expected);
}

TEST(FormInput, WhileGatedThePointerReachesNothingButItsButtonsAreCountedAndKeysGoOn) {
  Pump p;
  {
    // The gate lasts as long as this object, hence the inner block.
    TFormInput::TGate gate(p.input);
    p.input.Press(mbLeft, 0, 10, 10, 100);
    p.input.Move(0, 20, 20);
    // The key is logged with s8: the left button counts as held although its press was kept from
    // the form.
    p.input.Key('B', 0);
    p.input.Flush();
    EXPECT_TRUE(p.input.Gated());
  }
  EXPECT_FALSE(p.input.Gated());
  // The left went down behind the gate and is still held; its release then reaches the form.
  p.input.Move(0, 30, 30);
  p.input.Release(mbLeft, 0, 30, 30);
  // Only 50 ms after the gated press and at the same spot, yet logged as a plain s8 without
  // ssDouble.
  p.input.Press(mbLeft, 0, 10, 10, 150);  // pairs with nothing that the form saw
  const std::vector<std::string> expected = {"key 66 s8 0,0", "move 0 s8 30,30", "up 0 s0 30,30",
                                             "down 0 s8 10,10"};
  EXPECT_EQ(p.Events(), expected);
}

TEST(FormInput, AMoveWaitingWhenTheGateClosesIsDropped) {
  Pump p;
  p.input.Move(0, 20, 20);
  { TFormInput::TGate gate(p.input); }
  // The gate is open again by now, so an empty list shows that the move was discarded when it
  // closed, not merely held back.
  p.input.Flush();
  EXPECT_TRUE(p.Events().empty());
}

TEST(FormInput, EveryEventIsPresentedUntilTheFormHasEnded) {
  Pump p;
  p.input.Press(mbLeft, 0, 1, 1, 1);
  p.input.Release(mbLeft, 0, 1, 1);
  p.input.Repaint({0, 0, 10, 10});
  EXPECT_TRUE(p.window.HasDirty());
  p.input.Flush();
  EXPECT_FALSE(p.window.HasDirty());
  // Counted before the key that ends the form, so that key must not present either.
  const int before = p.presents;
  p.input.Key(27, 0);
  p.input.Repaint({0, 0, 10, 10});
  p.input.Flush();
  EXPECT_EQ(p.presents, before);
}

TEST(ErrorBoxInput, KeysAndTheOkButtonCloseTheBoxAndAPressInOkHoldsItDown) {
  // The right and bottom bounds are exclusive: column 187 is the last one in OK, and a press at
  // 188 misses it.
  const TRect ok{100, 50, 188, 78};
  for (uint16_t key : {uint16_t(13), uint16_t(32), uint16_t(27)})
    EXPECT_EQ(TErrorBoxInput(ok).Key(key), TErrorBoxInput::TAnswer::Close) << key;
  for (uint16_t key : {uint16_t('A'), uint16_t(9), uint16_t(0)})
    EXPECT_EQ(TErrorBoxInput(ok).Key(key), TErrorBoxInput::TAnswer::Nothing) << key;

  using A = TErrorBoxInput::TAnswer;
  struct Row {
    const char* what;
    TMouseButton button;
    TPoint press, release;
    A onPress, onRelease;
  } rows[] = {
      {"a click in OK", mbLeft, {110, 60}, {180, 70}, A::Repaint, A::Close},
      {"pressed in OK, let go outside", mbLeft, {110, 60}, {10, 10}, A::Repaint, A::Repaint},
      {"pressed outside, let go in OK", mbLeft, {10, 10}, {110, 60}, A::Nothing, A::Nothing},
      {"the right button in OK", mbRight, {110, 60}, {110, 60}, A::Nothing, A::Nothing},
      {"OK's far edge is outside", mbLeft, {188, 60}, {188, 60}, A::Nothing, A::Nothing},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TErrorBoxInput box(ok);
    EXPECT_EQ(box.Press(r.button, r.press.X, r.press.Y), r.onPress);
    EXPECT_EQ(box.ButtonDown(), r.onPress == A::Repaint);
    // Closing needs both the press and the release in OK. Let go outside, the box stays open but
    // asks for a repaint, since the button is no longer down.
    EXPECT_EQ(box.Release(r.button, r.release.X, r.release.Y), r.onRelease);
    EXPECT_FALSE(box.ButtonDown());
  }
}

}  // namespace
