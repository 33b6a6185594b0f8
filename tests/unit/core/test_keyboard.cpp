// The keys: the refining rules, arrows on a selection in every drag direction and at the window's edges
// (the same view and "Clip!" as a mouse drag to there), Return with and without a "Clip!", Space as the
// left button, the arrows moving the pointer before there is a selection, and which held keys repeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/refine.h"
#include "tests/support/headless_session.h"
#include "tests/unit/core/picture_support.h"
#include "window/pointer_warps.h"
#include "window/virtual_keys.h"

namespace {

using enum TMouseButton;
using save_support::SameColours;

// A selection's right and bottom edges are exclusive, so they may reach 800 and 600, while the
// pointer itself stops at 799 and 599.
constexpr int W = 800, H = 600;
constexpr TPoint kWindow{W, H};

// Red steps by 7 per column and green by 5 per row, each kept within 40 to 239, so a picture
// shifted by a single pixel no longer compares equal. Red repeats only after 200 columns and green
// after 40 rows; blue wraps at 256.
Bitmap Screen() {
  Bitmap b(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      b.SetPixel(x, y, RGBPixel(uint8_t(40 + (x * 7) % 200), uint8_t(40 + (y * 5) % 200), uint8_t(x + y)));
  return b;
}

struct Session : HeadlessSession {
  Session() : HeadlessSession(Screen()) {
    platform.desktop = "/desk";
    platform.folders.insert("/desk");
    Move(700, 500);  // off the how-to picture, which stays up
  }
  // The pointer ends at the far corner, because the last move and the release share one point.
  // Callers that compare two sessions have to allow for where that leaves it.
  void Drag(TPoint from, TPoint to) {
    Move(from.X, from.Y);
    Press(mbLeft, from.X, from.Y);
    Move(to.X, to.Y);
    Release(mbLeft, to.X, to.Y);
  }
  // The visible buttons, by name and place.
  std::vector<std::string> Buttons() const {
    std::vector<std::string> out;
    // The fixed order of this list is the order of the strings, so expected lists can be compared
    // as they stand. An empty result means that none of the four is showing.
    for (TImage* c : {form->ImageClip, form->ImageClipSmall, form->ImageClipAfter, form->ImageClipAfterSmall})
      if (c->Visible()) out.push_back(c->Name() + "@" + std::to_string(c->Left()) + "," + std::to_string(c->Top()));
    return out;
  }
};

// Shift alone chooses between 1 and 10. Ctrl does not change the length of a step: Ctrl+Right
// still gives {1, 0} and Shift+Ctrl+Left gives {-10, 0}. A key that is no arrow gives a zero step,
// even with Shift.
TEST(RefineRules, ArrowsStepOneAndTenWithShiftAndOtherKeysNothing) {
  struct Row {
    uint16_t key;
    TShiftState shift;
    TPoint step;
  } rows[] = {
      {vk::Left, 0, {-1, 0}},  {vk::Right, 0, {1, 0}},         {vk::Up, 0, {0, -1}},
      {vk::Down, 0, {0, 1}},   {vk::Down, ssShift, {0, 10}},    {vk::Left, ssShift | ssCtrl, {-10, 0}},
      {vk::Right, ssCtrl, {1, 0}}, {vk::Return, 0, {0, 0}},     {vk::Letter('M'), ssShift, {0, 0}},
  };
  for (const Row& r : rows) EXPECT_EQ(ArrowStep(r.key, r.shift), r.step) << r.key << " " << r.shift;
}

// Only the corner opposite the anchor moves, and each axis is limited by itself. With the corner
// at 795, a step of 10 stops at 800. With the corner already out at 812, a step of 3 further out
// is dropped while the other axis still goes from 534 to 544. Steps back towards the window are
// taken in full, so -40 becomes -30.
TEST(RefineRules, TheFreeCornerMovesInEveryDragDirectionAndStopsAtTheWindowsEdges) {
  struct Row {
    const char* what;
    TPoint anchor, corner, step;
    TRect selection;
  } rows[] = {
      {"right and down", {211, 133}, {712, 434}, {3, 10}, {211, 133, 715, 444}},
      {"not further out of the window", {211, 133}, {812, 534}, {3, 10}, {211, 133, 812, 544}},
      {"left and up", {812, 534}, {211, 133}, {-3, -10}, {208, 123, 812, 534}},
      {"left and down, shrinking", {812, 133}, {211, 534}, {10, -10}, {221, 133, 812, 524}},
      {"right and up", {211, 534}, {812, 133}, {-1, 1}, {211, 134, 811, 534}},
      {"across the anchor", {100, 100}, {103, 150}, {-10, 0}, {93, 100, 100, 150}},
      {"up to the right edge", {700, 100}, {795, 200}, {10, 0}, {700, 100, 800, 200}},
      {"at the bottom edge", {100, 100}, {200, 600}, {0, 1}, {100, 100, 200, 600}},
      {"at the left edge", {100, 100}, {3, 50}, {-10, 0}, {0, 50, 100, 100}},
      {"from outside the window, only back in", {100, 100}, {-40, 200}, {-1, 0}, {-40, 100, 100, 200}},
      {"from outside the window, back in", {100, 100}, {-40, 200}, {10, 0}, {-30, 100, 100, 200}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // DragRect orders its edges, so the rectangle alone does not tell which corner was dragged;
    // the anchor is passed along to settle that. In the row across the anchor, the corner goes
    // from 103 to 93 and the anchor's 100 turns from the left edge into the right one.
    const TRefinedSelection got = StretchedSelection(DragRect(r.anchor, r.corner.X, r.corner.Y), r.anchor, r.step, kWindow);
    EXPECT_EQ(got.Selection, r.selection);
    EXPECT_EQ(got.Anchor, r.anchor);
    // The corner has to be the one opposite the anchor in the new rectangle, or the next arrow key
    // would move the wrong side.
    EXPECT_EQ(got.Corner, FreeCorner(got.Selection, r.anchor));
  }
}

// A step that does not fit is shortened for the whole rectangle, not for one side: 700 to 795 has
// only 5 pixels of room, so a step of 10 gives 705 to 800 and the width stays 95. A selection
// already sticking out on the left may not go further left, but moves right by the full 10.
TEST(RefineRules, CtrlMovesTheWholeSelectionKeepingItsSizeAndStopsAtTheWindowsEdges) {
  struct Row {
    const char* what;
    TPoint anchor, corner, step;
    TRect selection;
    TPoint anchorAfter;
  } rows[] = {
      {"right", {100, 100}, {200, 150}, {10, 0}, {110, 100, 210, 150}, {110, 100}},
      {"up, dragged up-left", {200, 150}, {100, 100}, {0, -1}, {100, 99, 200, 149}, {200, 149}},
      {"cut short at the right edge", {700, 100}, {795, 200}, {10, 0}, {705, 100, 800, 200}, {705, 100}},
      {"at the top edge", {100, 0}, {200, 50}, {0, -10}, {100, 0, 200, 50}, {100, 0}},
      {"partly outside: not further out", {100, 100}, {-40, 200}, {-1, 0}, {-40, 100, 100, 200}, {100, 100}},
      {"partly outside: back in", {100, 100}, {-40, 200}, {10, 0}, {-30, 100, 110, 200}, {110, 100}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const TRefinedSelection got = MovedSelection(DragRect(r.anchor, r.corner.X, r.corner.Y), r.anchor, r.step, kWindow);
    EXPECT_EQ(got.Selection, r.selection);
    // The anchor travels with the rectangle by the step really taken, for example from 700 to 705
    // in the row cut short, so that a later stretch still holds the same corner.
    EXPECT_EQ(got.Anchor, r.anchorAfter);
  }
}

// Keys after a drag leave exactly what a mouse drag to the refined corner leaves: the view, the screen
// and the "Clip!" in its place, whichever way the drag went.
TEST(RefineKeys, ArrowsLeaveWhatADragToTheRefinedCornerLeaves) {
  struct Key {
    uint16_t key;
    TShiftState shift;
  };
  struct Row {
    const char* what;
    TPoint anchor, corner;
    std::vector<Key> keys;
    TRect selection;
    TPoint anchorAfter;
  } rows[] = {
      {"right and down", {211, 133}, {712, 434}, {{vk::Right, 0}, {vk::Right, 0}, {vk::Right, 0}, {vk::Down, ssShift}},
       {211, 133, 715, 444}, {211, 133}},
      {"left and up, to a small button", {400, 300}, {250, 200}, {{vk::Right, ssShift}, {vk::Up, 0}}, {260, 199, 400, 300},
       {400, 300}},
      {"up-left, into the how-to corner", {600, 400}, {450, 245}, {{vk::Up, ssShift}}, {450, 235, 600, 400}, {600, 400}},
      {"up-right, to the right edge", {500, 400}, {795, 300}, {{vk::Right, ssShift}}, {500, 300, 800, 400}, {500, 400}},
      {"moved whole to the bottom edge", {100, 500}, {300, 595}, {{vk::Down, ssCtrl | ssShift}}, {100, 505, 300, 600},
       {100, 505}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Session keys;
    keys.Drag(r.anchor, r.corner);
    // Steps add up over the keys. In the first row three Rights take 712 to 715 and one Shift+Down
    // takes 434 to 444; in the last row Ctrl+Shift+Down has only 5 pixels left below 595, so the
    // whole rectangle moves by 5.
    for (const Key& k : r.keys) keys.Key(k.key, k.shift);
    EXPECT_EQ(keys.form->SelectionRect, r.selection);
    Session mouse;
    // The mouse drags straight to the expected result, from the anchor as it is after the keys.
    // For a selection moved whole that differs from the anchor the keys' session began with.
    const TPoint corner = FreeCorner(r.selection, r.anchorAfter);
    mouse.Drag(r.anchorAfter, corner);
    mouse.Move(r.corner.X, r.corner.Y);  // where the keys' session left the pointer
    EXPECT_EQ(mouse.form->SelectionRect, r.selection);
    EXPECT_TRUE(SameColours(keys.form->Image1->Picture(), mouse.form->Image1->Picture()));
    EXPECT_TRUE(SameColours(keys.Presented(), mouse.Presented()));
    // Two sessions that share the same mistake would still agree, so the presented screen is also
    // compared with a complete composition of the form.
    EXPECT_TRUE(SameColours(keys.Presented(), keys.form->ComposeAll()));
    EXPECT_EQ(keys.Buttons(), mouse.Buttons());
    EXPECT_EQ(keys.form->ImageHowto->Visible(), mouse.form->ImageHowto->Visible());
  }
}

// The button is centred on the selection: 100 to 400 has its middle at 250, and a button 100 wide
// starts at 200. Shift+Right moves the right edge to 410, the middle to 255 and the button to 205.
// The second Return then saves a second file, since the selection is a new one.
TEST(RefineKeys, AKeyAfterASaveBringsBackTheClipButtonForTheNewSelection) {
  Session s;
  s.Drag({100, 300}, {400, 450});
  s.Key(vk::Return);
  ASSERT_EQ(s.Buttons(), std::vector<std::string>{"ImageClipAfterSmall@200,355"});
  s.Key(vk::Right, ssShift);
  EXPECT_EQ(s.Buttons(), std::vector<std::string>{"ImageClipSmall@205,355"});
  s.Key(vk::Return);
  EXPECT_EQ(s.platform.files.size(), 2u);
}

// In the last row the button counts as visible, but it starts at -45 and is 40 high, so it ends at
// -5, above the window. No click could land on it, and Return therefore saves nothing.
TEST(ReturnKey, ClipsOnlyWithAClipButtonThatAClickCouldReach) {
  struct Row {
    const char* what;
    TPoint anchor, corner;
    int returns;
    size_t files;
    std::vector<std::string> buttons;
  } rows[] = {
      {"no selection", {0, 0}, {0, 0}, 1, 0, {}},
      {"a 1 x 1 selection has no button", {300, 300}, {301, 301}, 1, 0, {}},
      {"the large button", {100, 300}, {701, 560}, 1, 1, {"ImageClipAfter@300,390"}},
      {"the small button beside", {300, 300}, {350, 320}, 1, 1, {"ImageClipAfterSmall@310,330"}},
      {"twice saves once: Clipped! covers it", {100, 300}, {400, 450}, 2, 1, {"ImageClipAfterSmall@200,355"}},
      {"a button wholly above the window", {600, 5}, {650, 595}, 1, 0, {"ImageClipSmall@550,-45"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    // Equal corners stand for no drag at all, not for a press and release on one spot.
    if (r.anchor != r.corner) s.Drag(r.anchor, r.corner);
    for (int i = 0; i < r.returns; ++i) s.Key(vk::Return);
    EXPECT_EQ(s.platform.files.size(), r.files);
    EXPECT_EQ(s.platform.sounds.size() - 1, r.files);  // the start-up sound first
    EXPECT_EQ(s.Buttons(), r.buttons);
  }
}

// One Space presses and the next one releases, so moves made in between drag the selection just as
// with a held button.
TEST(SpaceKey, PressesAndReleasesTheLeftButtonAtThePointer) {
  Session s;
  s.Move(200, 300);
  s.Key(vk::Space);
  EXPECT_TRUE(s.form->Dragging);
  EXPECT_EQ(s.form->AnchorPoint, (TPoint{200, 300}));
  s.Move(400, 450);
  s.Key(vk::Space);
  EXPECT_FALSE(s.form->Dragging);
  EXPECT_EQ(s.form->SelectionRect, (TRect{200, 300, 400, 450}));
  EXPECT_EQ(s.Buttons(), std::vector<std::string>{"ImageClipSmall@250,355"});
  // Space on the button and Space again: its click.
  s.Move(300, 375);
  s.Key(vk::Space);
  s.Key(vk::Space);
  EXPECT_EQ(s.platform.files.size(), 1u);
  EXPECT_EQ(s.Buttons(), std::vector<std::string>{"ImageClipAfterSmall@250,355"});
}

TEST(SpaceKey, NeverHalfOfADoubleClickAndNothingWhileTheMouseHoldsTheLeft) {
  Session s;
  s.Move(200, 300);
  for (int i = 0; i < 4; ++i) s.Key(vk::Space);  // four at once: two clicks, no double-click
  EXPECT_FALSE(s.form->Terminated());
  s.Click(200, 300);  // a click right after pairs with no Space either
  EXPECT_FALSE(s.form->Terminated());

  // The mouse holds the button from here to its release. A Space in between must neither end the
  // drag nor leave a press of its own behind, so the selection still runs to 300, 400.
  s.Press(mbLeft, 200, 300);
  s.Key(vk::Space);  // the mouse holds the left: nothing
  s.Move(300, 400);
  s.Release(mbLeft, 300, 400);
  EXPECT_EQ(s.form->SelectionRect, (TRect{200, 300, 300, 400}));
  // The pointer is at the selection's corner, clear of the button centred in it, so this press
  // begins a new drag instead of a click.
  s.Key(vk::Space);  // a fresh press at the pointer
  EXPECT_TRUE(s.form->Dragging);
  EXPECT_EQ(s.form->AnchorPoint, (TPoint{300, 400}));
}

TEST(ArrowKeys, BeforeASelectionAndDuringADragTheyMoveThePointerNeverOffTheWindow) {
  Session s;
  struct Row {
    TPoint from;
    uint16_t key;
    TShiftState shift;
    TPoint to;
  } rows[] = {
      {{200, 300}, vk::Right, 0, {201, 300}}, {{200, 300}, vk::Up, ssShift, {200, 290}},
      {{5, 300}, vk::Left, ssShift, {0, 300}}, {{795, 595}, vk::Down, ssShift, {795, 599}},
      {{799, 599}, vk::Right, ssCtrl, {799, 599}},
  };
  for (const Row& r : rows) {
    s.Move(r.from.X, r.from.Y);
    // The list grows with each move requested, so it is emptied to leave just this row's key in
    // it.
    s.platform.pointerMoves.clear();
    s.Key(r.key, r.shift);
    // Exactly one move is requested per key, even when the pointer is already in the corner at
    // 799, 599 and stays there. Shift+Down from 595 would give 605 and is held at 599.
    EXPECT_EQ(s.platform.pointerMoves, std::vector<TPoint>{r.to}) << r.from.X << "," << r.from.Y;
    EXPECT_EQ(s.form->PointerPos(), r.to);  // the system's move came back
  }
  // A drag by keys alone: Space, arrows, Space.
  s.Move(300, 300);
  s.Key(vk::Space);
  s.Key(vk::Right, ssShift);
  s.Key(vk::Down);
  s.Key(vk::Space);
  EXPECT_EQ(s.form->SelectionRect, (TRect{300, 300, 310, 301}));
}

// The system reports the program's own pointer moves late; a report of an earlier one must not take the
// pointer back once the program has moved it on.
TEST(PointerWarps, OnlyTheLatestMoveOrTheUsersOwnIsNews) {
  constexpr TPoint A{10, 10}, B{20, 10}, C{30, 10}, User{5, 500};
  struct Row {
    const char* what;
    std::vector<TPoint> moved;
    std::vector<TPoint> reported;
    std::vector<bool> stale;
  } rows[] = {
      {"each report before the next move", {A}, {A}, {false}},
      {"reports of all three, late", {A, B, C}, {A, B, C}, {true, true, false}},
      {"only the last reported", {A, B, C}, {C}, {false}},
      {"the middle one skipped", {A, B, C}, {A, C}, {true, false}},
      {"a report of the user's own move", {A, B}, {User, A}, {false, false}},
      {"the last one reported twice", {A, B}, {B, B}, {false, false}},
      {"there and back: the first A is stale", {A, B, A}, {A, B, A}, {true, true, false}},
      {"no move of the program's own", {}, {A}, {false}},
  };
  // All moves are recorded before the first report comes in, which is the latest a system can be.
  // A report matching an earlier move is stale, one matching the last is not, and a position that
  // was never requested is the user's: after it, even A is news again.
  for (const Row& r : rows) {
    TPointerWarps warps;
    for (TPoint p : r.moved) warps.Moved(p);
    std::vector<bool> stale;
    for (TPoint p : r.reported) stale.push_back(warps.Stale(p));
    EXPECT_EQ(stale, r.stale) << r.what;
  }
  // A system that never reports the program's moves: the oldest are forgotten, and the user's move counts.
  TPointerWarps warps;
  // One move more than is kept pushes out the first, {0, 0}, so its report reads as the user's
  // own. That in turn drops what was still waiting, which is why {1, 0} is not stale either.
  for (int i = 0; i < int(TPointerWarps::kKept) + 1; ++i) warps.Moved({i, 0});
  EXPECT_FALSE(warps.Stale({0, 0}));
  EXPECT_FALSE(warps.Stale({1, 0}));
}

TEST(ArrowKeys, ADragByKeysEndsWhereTheyLeftThePointerHoweverLateTheSystemReportsTheirMoves) {
  Session s;
  s.Move(300, 300);
  s.platform.movePointer = nullptr;  // the system's word of each move is held back
  s.Key(vk::Space);
  s.Key(vk::Right, ssShift);
  s.Key(vk::Down, ssShift);
  s.Key(vk::Left);
  // Each step starts from the position last requested, not from the last one reported; otherwise,
  // with no reports, the second key would start from 300, 300 again.
  ASSERT_EQ(s.platform.pointerMoves, (std::vector<TPoint>{{310, 300}, {310, 310}, {309, 310}}));
  // The word of the second move comes after the third was made, then the Space that ends the drag.
  s.Move(310, 310, ssLeft);
  s.Key(vk::Space);
  // The right edge is 309, not 310: the late report did not undo the final Left.
  EXPECT_EQ(s.form->SelectionRect, (TRect{300, 300, 309, 310}));
  // Word of a move the user made still counts.
  s.Move(400, 420);
  EXPECT_EQ(s.form->PointerPos(), (TPoint{400, 420}));
}

// The repeats are odd in number on purpose of the check: one press and three repeats of M or Space
// would make four switches and end where they began, so a loupe still visible and a drag still on
// show that the repeats did nothing. Right does repeat, and five steps take 400 to 405.
TEST(HeldKeys, OnlyTheArrowsRepeatAHeldSpaceOrMActsOnce) {
  Session s;
  s.Drag({100, 300}, {400, 450});
  s.Key(vk::Right);
  for (int i = 0; i < 4; ++i) s.Key(vk::Right, 0, true);
  EXPECT_EQ(s.form->SelectionRect, (TRect{100, 300, 405, 450}));
  s.Key(vk::Letter('M'));
  for (int i = 0; i < 3; ++i) s.Key(vk::Letter('M'), 0, true);
  EXPECT_TRUE(s.form->ImageLoupe->Visible());
  // Moves off the selection and its button, so that Space starts a drag.
  s.Move(600, 500);
  s.Key(vk::Space);
  for (int i = 0; i < 3; ++i) s.Key(vk::Space, 0, true);
  EXPECT_TRUE(s.form->Dragging);
  s.Key(vk::Return, 0, true);
  // Escape ends the program even when it arrives marked as a repeat.
  s.Key(vk::Escape, 0, true);
  EXPECT_TRUE(s.form->Terminated());
}

TEST(OtherKeys, DoNothingAndEscStillEnds) {
  Session s;
  s.Drag({100, 300}, {400, 450});
  // Taken after the drag, so the frame and the button are part of what the keys must leave alone.
  const Bitmap before = s.Presented();
  // Shift is also sent as a key of its own, as happens whenever it is pressed to modify another.
  for (uint16_t key : {vk::Letter('A'), vk::Tab, vk::Home, vk::Delete, vk::F1, vk::Shift})
    for (TShiftState shift : {TShiftState(0), ssShift, ssCtrl}) s.Key(key, shift);
  EXPECT_TRUE(SameColours(s.Presented(), before));
  EXPECT_EQ(s.form->SelectionRect, (TRect{100, 300, 400, 450}));
  EXPECT_TRUE(s.platform.files.empty());
  s.Key(vk::Escape, ssShift);
  EXPECT_TRUE(s.form->Terminated());
}

}  // namespace
