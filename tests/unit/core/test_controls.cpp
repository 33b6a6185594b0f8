// The control layer: stacking, painting with key-colour transparency, alignment, change marking and
// the routing of pointer events (capture, click, double-click).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/controls.h"

namespace {

// Drives a TWindow holding TImage controls with pointer events and drawing calls, then checks
// which control heard what, which pixels come out and which areas are marked as changed. Routing
// tests compare the fixture's log, whose order matters as much as its content. Painting tests
// compose a frame and read pixels from it. Marking tests call TakeDirty, which hands over the
// marks gathered since the last call. Throughout, a control's rectangle decides who gets events,
// while its picture, which may be smaller, decides what is painted and marked.
constexpr TColor kWindowColour = 0x00C0C0C0;

// A window with a view covering it and two pictures above it, each logging the events it receives.
struct Fixture {
  TWindow window{kWindowColour};
  TImage* view;
  TImage* button;  // 200 x 80 control holding a 200 x 78 picture, keyed on white
  TImage* overlay; // 505 x 241 control holding a 500 x 238 picture, opaque
  std::vector<std::string> log;

  // Controls added later lie above earlier ones, so the view must be added first. Its 10 x 10
  // rectangle is only a start: alClient stretches it over the whole 1000 x 600 window.
  Fixture() {
    window.SetSize(1000, 600);
    view = &window.AddImage("view", {0, 0, 10, 10}, TAlign::alClient, true, false);
    button = &window.AddImage("button", {300, 300, 500, 380}, TAlign::alNone, true, true);
    overlay = &window.AddImage("overlay", {16, 16, 521, 257}, TAlign::alNone, true, false);
    view->SetPicture(Bitmap(1000, 600, 0x00333333));
    Bitmap capsule(200, 78, clWhite);
    // The white left around this body includes the bottom-left pixel, which supplies the key
    // colour. In window coordinates the body spans columns 320 to 479 and rows 310 to 369.
    capsule.FillRect({20, 10, 180, 70}, 0x00FF8000);
    button->SetPicture(capsule);
    overlay->SetPicture(Bitmap(500, 238, 0x00102030));
    for (TImage* c : {view, button, overlay}) Bind(*c);
    // Setting up marks areas as well; taking them here leaves each test with only the marks of its
    // own changes.
    window.TakeDirty();
  }

  // The handlers keep a pointer to this fixture, so it must stay where it was built. Entries carry
  // the control's name, the event and the coordinates relative to the control, as in "button down
  // L dbl 10,10" for a flagged press.
  void Bind(TImage& c) {
    std::string n = c.Name();
    auto btn = [](TMouseButton b) { return b == TMouseButton::mbLeft ? "L" : b == TMouseButton::mbRight ? "R" : "M"; };
    c.OnMouseDown = [this, n, btn](TMouseButton b, TShiftState s, int x, int y) {
      log.push_back(n + " down " + btn(b) + (s & ssDouble ? " dbl " : " ") + std::to_string(x) + "," + std::to_string(y));
    };
    c.OnMouseUp = [this, n, btn](TMouseButton b, TShiftState, int x, int y) {
      log.push_back(n + " up " + btn(b) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    c.OnMouseMove = [this, n](TShiftState, int x, int y) {
      log.push_back(n + " move " + std::to_string(x) + "," + std::to_string(y));
    };
    c.OnClick = [this, n] { log.push_back(n + " click"); };
    c.OnDblClick = [this, n] { log.push_back(n + " dblclick"); };
  }
};

using Log = std::vector<std::string>;

// Transparency plays no part in routing: the button's white corner still receives the move, as 301
// - 300 = 1 in each direction. Right and bottom edges are exclusive, so row 379 belongs to the
// button and row 380 to the view.
TEST(ControlRouting, PointerEventsGoToTheTopmostVisibleControlWhoseWholeRectangleHoldsThem) {
  struct Row {
    const char* what;
    int x, y;
    bool buttonVisible;
    const char* expected;
  } rows[] = {
      {"open view", 700, 500, true, "view move 700,500"},
      {"transparent corner of the button", 301, 301, true, "button move 1,1"},
      {"the two rows under the button's picture", 400, 379, true, "button move 100,79"},
      {"just below the button", 400, 380, true, "view move 400,380"},
      {"strip right of the overlay's picture", 518, 100, true, "overlay move 502,84"},
      {"strip under the overlay's picture", 100, 255, true, "overlay move 84,239"},
      {"right of the overlay", 521, 100, true, "view move 521,100"},
      {"hidden button gets nothing", 400, 340, false, "view move 400,340"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new fixture for each row keeps the log, visibility and capture of one case out of the
    // next.
    Fixture f;
    f.button->SetVisible(r.buttonVisible);
    f.window.MouseMove(0, r.x, r.y);
    EXPECT_EQ(f.log, Log{r.expected});
  }
}

// While the capture lasts, coordinates stay relative to the view, even when negative or beyond the
// window. The release outside the view ends the capture without a click, and the next move reaches
// the overlay at 100 - 16 = 84.
TEST(ControlRouting, ALeftDragFromTheViewKeepsReachingItEverywhere) {
  Fixture f;
  f.window.MouseDown(TMouseButton::mbLeft, false, 0, 700, 500);
  f.window.MouseMove(0, 400, 340);   // over the button
  f.window.MouseMove(0, 100, 100);   // over the overlay
  f.window.MouseMove(0, -40, 2000);  // outside the window
  f.window.MouseUp(TMouseButton::mbLeft, 0, -40, 2000);
  f.window.MouseMove(0, 100, 100);   // capture is over
  EXPECT_EQ(f.log, (Log{"view down L 700,500", "view move 400,340", "view move 100,100", "view move -40,2000",
                        "view up L -40,2000", "overlay move 84,84"}));
}

// Without capture each event goes to whatever lies under the pointer, so press, move and release
// reach three different controls. The release at 400,340 arrives at the button as 100,40.
TEST(ControlRouting, RightAndMiddleDragsCaptureNothing) {
  for (TMouseButton b : {TMouseButton::mbRight, TMouseButton::mbMiddle}) {
    Fixture f;
    f.window.MouseDown(b, false, 0, 700, 500);
    f.window.MouseMove(0, 100, 100);
    f.window.MouseUp(b, 0, 400, 340);
    const std::string n = b == TMouseButton::mbRight ? "R" : "M";
    EXPECT_EQ(f.log, (Log{"view down " + n + " 700,500", "overlay move 84,84", "button up " + n + " 100,40"}));
  }
}

// The right release neither ends the left capture nor cancels the pending click: the left release,
// although over the button, still goes to the view and clicks it.
TEST(ControlRouting, OtherButtonsDuringALeftCaptureGoToTheCapturingControl) {
  Fixture f;
  f.window.MouseDown(TMouseButton::mbLeft, false, 0, 700, 500);
  f.window.MouseUp(TMouseButton::mbRight, 0, 400, 340);
  f.window.MouseUp(TMouseButton::mbLeft, 0, 400, 340);
  EXPECT_EQ(f.log, (Log{"view down L 700,500", "view up R 400,340", "view click", "view up L 400,340"}));
}

// The release reaches the pressed control through the capture even when it lands elsewhere, so
// only the click depends on the position. At x = 500 the local column is 200, one past the last
// column of a control 200 wide, and no click follows.
TEST(ControlClick, FiresBeforeTheReleaseOnlyForASingleLeftPressReleasedInsideTheSameControl) {
  struct Row {
    const char* what;
    int pressX, pressY, releaseX, releaseY;
    Log expected;
  } rows[] = {
      {"inside", 310, 310, 350, 320, {"button down L 10,10", "button click", "button up L 50,20"}},
      {"bottom two rows, below the picture", 400, 379, 401, 378,
       {"button down L 100,79", "button click", "button up L 101,78"}},
      {"released outside", 310, 310, 600, 320, {"button down L 10,10", "button up L 300,20"}},
      {"released on the last column outside", 310, 310, 500, 320, {"button down L 10,10", "button up L 200,20"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f;
    f.window.MouseDown(TMouseButton::mbLeft, false, 0, r.pressX, r.pressY);
    f.window.MouseUp(TMouseButton::mbLeft, 0, r.releaseX, r.releaseY);
    EXPECT_EQ(f.log, r.expected);
  }
}

TEST(ControlClick, NoClickForRightOrMiddleButtons) {
  for (TMouseButton b : {TMouseButton::mbRight, TMouseButton::mbMiddle}) {
    Fixture f;
    f.window.MouseDown(b, false, 0, 310, 310);
    f.window.MouseUp(b, 0, 310, 310);
    // Exactly a press and a release are expected, and log[1] can only be read once that is
    // certain.
    ASSERT_EQ(f.log.size(), 2u);
    EXPECT_EQ(f.log[1].find("click"), std::string::npos);
  }
}

// The second press first raises the double-click and then a press carrying ssDouble. The move to
// 700,500 arriving at the button as 400,200 proves the capture, and the last release lies inside
// the button, so the missing click is due to the double press and not to the position.
TEST(ControlDoubleClick, SecondPressRaisesDoubleClickThenAFlaggedPressThatCapturesButNeverClicks) {
  Fixture f;
  f.window.MouseDown(TMouseButton::mbLeft, false, 0, 310, 310);
  f.window.MouseUp(TMouseButton::mbLeft, 0, 310, 310);
  f.window.MouseDown(TMouseButton::mbLeft, true, 0, 310, 310);
  f.window.MouseMove(0, 700, 500);
  f.window.MouseUp(TMouseButton::mbLeft, 0, 310, 310);
  EXPECT_EQ(f.log, (Log{"button down L 10,10", "button click", "button up L 10,10", "button dblclick",
                        "button down L dbl 10,10", "button move 400,200", "button up L 10,10"}));
}

TEST(ControlDoubleClick, GoesToTheControlUnderThePointerAndStopsWhenTheProgramEnds) {
  Fixture f;
  // Terminate runs inside the double-click handler, before the flagged press would be sent, so
  // neither that press nor the later release may reach the log.
  f.view->OnDblClick = [&] { f.log.push_back("view dblclick"); f.window.Terminate(); };
  f.window.MouseDown(TMouseButton::mbLeft, true, 0, 700, 500);
  f.window.MouseUp(TMouseButton::mbLeft, 0, 700, 500);
  f.window.KeyDown(27, 0);
  EXPECT_EQ(f.log, Log{"view dblclick"});
}

// These buttons raise no OnDblClick; the ssDouble flag on the press is the only sign of the second
// click.
TEST(ControlDoubleClick, RightAndMiddleDoubleClicksArriveAsFlaggedPresses) {
  for (TMouseButton b : {TMouseButton::mbRight, TMouseButton::mbMiddle}) {
    Fixture f;
    f.window.MouseDown(b, true, 0, 700, 500);
    const std::string n = b == TMouseButton::mbRight ? "R" : "M";
    EXPECT_EQ(f.log, Log{"view down " + n + " dbl 700,500"});
  }
}

// The view shows through in three ways: where a button pixel equals the key, at button row 79
// because its picture ends at row 77, and at overlay column 518 - 16 = 502 because its picture is
// 500 wide.
TEST(ControlPainting, WindowColourThenControlsLowestFirstWithKeyColourAndClipping) {
  Fixture f;
  Bitmap frame = f.window.ComposeAll();
  struct Row {
    const char* what;
    int x, y;
    uint32_t expected;
  } rows[] = {
      {"view", 700, 500, ColorToPixel(0x00333333)},
      {"button body", 350, 330, ColorToPixel(0x00FF8000)},
      {"button's white corner shows the view", 301, 301, ColorToPixel(0x00333333)},
      {"button rows below its picture show the view", 400, 379, ColorToPixel(0x00333333)},
      {"overlay", 20, 20, ColorToPixel(0x00102030)},
      {"overlay's strip beyond its picture shows the view", 518, 100, ColorToPixel(0x00333333)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The top byte is masked off, so only the colour is compared.
    EXPECT_EQ(frame.Pixel(r.x, r.y) & 0xFFFFFF, r.expected);
  }
}

TEST(ControlPainting, KeyIsTakenAfreshFromTheBottomLeftPixelAfterEachChange) {
  Fixture f;
  // Drawing the key colour's pixel over turns the body colour into the key.
  f.button->FillRect({0, 77, 1, 78}, 0x00FF8000);
  // The body now matches the key and lets the view through, while the white corners have become
  // ordinary painted pixels.
  Bitmap frame = f.window.ComposeAll();
  EXPECT_EQ(frame.Pixel(350, 330) & 0xFFFFFF, ColorToPixel(0x00333333));
  EXPECT_EQ(frame.Pixel(301, 301) & 0xFFFFFF, ColorToPixel(clWhite));
  // ... and the whole picture is marked, not just the pixel drawn.
  EXPECT_EQ(f.window.TakeDirty(), std::vector<TRect>{TRect({300, 300, 500, 378})});
}

TEST(ControlPainting, AreasWithNothingShowTheWindowColour) {
  TWindow w(kWindowColour);
  w.SetSize(50, 40);
  TImage& small = w.AddImage("small", {0, 0, 50, 40}, TAlign::alNone, true, false);
  small.SetPicture(Bitmap(10, 10, clBlack));
  Bitmap frame = w.ComposeAll();
  EXPECT_EQ(frame.Pixel(5, 5) & 0xFFFFFF, 0u);
  EXPECT_EQ(frame.Pixel(30, 30) & 0xFFFFFF, ColorToPixel(kWindowColour));
}

// The client control gets what the visible aligned controls leave: all 424 rows at first, then
// 1080 - 10 = 1070 once the bottom one shows. The alignment is redone within SetSize and
// SetVisible, with no further call.
TEST(ControlAlignment, HiddenBottomControlTakesNoRoomAndVisibleOneDoes) {
  TWindow w(kWindowColour);
  w.SetSize(703, 424);
  TImage& client = w.AddImage("client", {0, 0, 703, 414}, TAlign::alClient, true, false);
  TImage& bottom = w.AddImage("bottom", {0, 414, 703, 424}, TAlign::alBottom, false, false);
  EXPECT_EQ(client.BoundsRect(), TRect({0, 0, 703, 424}));
  w.SetSize(1920, 1080);
  EXPECT_EQ(client.BoundsRect(), TRect({0, 0, 1920, 1080}));
  bottom.SetVisible(true);
  EXPECT_EQ(client.BoundsRect(), TRect({0, 0, 1920, 1070}));
  EXPECT_EQ(bottom.BoundsRect(), TRect({0, 1070, 1920, 1080}));
}

// Marks follow the picture and not the control: hiding the overlay marks up to 16 + 500 = 516 and
// 16 + 238 = 254, not 521 and 257. They are also limited to the window, so a fill from -5 to row
// 700 is marked from column 0 to row 600.
TEST(ControlMarking, OnlyChangesThatShowAreMarked) {
  struct Row {
    const char* what;
    void (*change)(Fixture&);
    std::vector<TRect> expected;
  } rows[] = {
      {"draw into a hidden control", [](Fixture& f) { f.button->SetVisible(false); f.window.TakeDirty();
                                                        // Hiding the button leaves a mark of its own, which
                                                        // TakeDirty removes so that only the drawing is
                                                        // measured.
                                                        f.button->FillRect({0, 0, 10, 10}, clBlue); }, {}},
      {"draw into the view", [](Fixture& f) { f.view->FillRect({10, 20, 30, 40}, clBlue); }, {{10, 20, 30, 40}}},
      {"draw partly outside the window", [](Fixture& f) { f.view->FillRect({-5, 590, 30, 700}, clBlue); },
       {{0, 590, 30, 600}}},
      {"hide the overlay marks its picture's area", [](Fixture& f) { f.overlay->SetVisible(false); },
       {{16, 16, 516, 254}}},
      {"move the button marks old and new place",
       [](Fixture& f) { f.button->SetLeft(600); }, {{300, 300, 500, 378}, {600, 300, 800, 378}}},
      {"showing what is shown marks nothing", [](Fixture& f) { f.button->SetVisible(true); }, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f;
    r.change(f);
    EXPECT_EQ(f.window.TakeDirty(), r.expected);
  }
}

}  // namespace

namespace {

// Drawing starts at the highest opaque picture covering the area: every area still comes out as the
// window colour under every visible picture, lowest first, would paint it, whatever the buffer held.
TEST(ControlPainting, AnyAreaComposesToWhatPaintingEverythingInOrderGives) {
  Fixture f;
  // Added last, so it lies on top. Its opaque picture fills only a quarter of its control, so a
  // drawing start chosen by the control's rectangle would leave the rest unpainted.
  f.window.AddImage("small", {600, 100, 700, 200}, TAlign::alNone, true, false).SetPicture(Bitmap(50, 50, clBlack));
  struct Row {
    const char* what;
    TRect area;
  } rows[] = {
      {"inside the overlay's picture", {20, 20, 200, 200}},
      {"across the overlay's edge", {400, 200, 600, 300}},
      {"the overlay's strip beyond its picture", {517, 20, 521, 250}},
      {"the view under the transparent button", {290, 290, 510, 390}},
      {"inside the transparent button", {301, 301, 499, 377}},
      {"a small opaque picture and the view around it", {590, 90, 710, 210}},
      {"inside the small control beyond its picture", {660, 160, 690, 190}},
      {"the whole window", {0, 0, 1000, 600}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const int w = int(r.area.Width()), h = int(r.area.Height());
    // The reference starts as plain window colour and gets each visible control drawn over it in
    // the order of Controls(), lowest first. The last argument, w, is the row length in pixels of
    // a buffer that holds just the area.
    std::vector<uint32_t> expected(size_t(w) * h, ColorToPixel(kWindowColour));
    for (const auto& c : f.window.Controls())
      if (c->Visible()) c->Draw(r.area, expected.data(), w);
    // The filler makes a pixel that Compose fails to write show up as a difference. Here all 32
    // bits are compared, unlike in the masked checks above.
    std::vector<uint32_t> got(size_t(w) * h, 0xDEADBEEF);
    f.window.Compose(r.area, got.data(), w);
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
