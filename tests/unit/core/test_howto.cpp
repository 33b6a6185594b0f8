// The how-to picture: the visibility rule on plain values, and which moves reach which rule through the
// window's real routing.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/headless_session.h"
#include "window/howto_rule.h"

namespace {

using enum TMouseButton;

// Called without a zone, the rule uses columns 0 to 499 and rows 0 to 237. A selection that
// overlaps the zone hides the picture wherever the pointer is; otherwise a pointer outside the
// zone shows it, and one inside leaves it as it was. A selection without width or height overlaps
// nothing.
TEST(HowtoRule, WorkedCases) {
  enum Result { Visible, Hidden, AsBefore };
  struct Row {
    TPoint pointer;
    TRect selection;
    Result result;
  } rows[] = {
      {{600, 300}, {0, 0, 0, 0}, Visible},
      {{600, 300}, {100, 100, 200, 200}, Hidden},
      {{10, 10}, {0, 0, 0, 0}, AsBefore},
      {{0, 0}, {0, 0, 0, 0}, AsBefore},
      {{499, 237}, {0, 0, 0, 0}, AsBefore},
      {{500, 237}, {0, 0, 0, 0}, Visible},
      {{499, 238}, {0, 0, 0, 0}, Visible},
      {{-1, 100}, {0, 0, 0, 0}, Visible},
      {{100, -1}, {0, 0, 0, 0}, Visible},
      {{600, 300}, {500, 0, 700, 100}, Visible},   // touches the zone's right edge only
      {{600, 300}, {499, 0, 700, 100}, Hidden},
      {{600, 300}, {0, 238, 100, 300}, Visible},   // touches the bottom edge only
      {{600, 300}, {0, 237, 100, 300}, Hidden},
      {{600, 300}, {100, 0, 100, 300}, Visible},   // zero width
      {{600, 300}, {0, 100, 300, 100}, Visible},   // zero height
      {{600, 300}, {-300, -300, 1, 1}, Hidden},    // reaches in from outside the window
      {{600, 300}, {-300, -300, 0, 100}, Visible},  // ends at the zone's left edge
      {{10, 10}, {100, 100, 200, 200}, Hidden},
  };
  for (const Row& r : rows)
    for (bool before : {false, true}) {
      SCOPED_TRACE(testing::Message() << "pointer " << r.pointer.X << "," << r.pointer.Y << " selection "
                                      << r.selection.Left << "," << r.selection.Top << "," << r.selection.Right
                                      << "," << r.selection.Bottom << (before ? " visible" : " hidden"));
      const bool expected = r.result == AsBefore ? before : r.result == Visible;
      EXPECT_EQ(HowtoVisibleAfter(r.pointer, r.selection, before), expected);
    }
}

// One flat colour, so that a single pixel can tell the how-to picture from the screen behind it.
Bitmap Screen() { return Bitmap(800, 600, 0x00507090); }

struct Step {
  enum Kind { Move, Press, Release } kind;
  int x, y;
  // The state expected once this step is done, which also serves as the starting state of the next
  // step.
  bool visibleAfter;
};

// Plays the steps in order in one session, so each depends on those before it. After each step
// both the control's state and the presented pixels are checked: the picture's corner is at (16,
// 16), so its pixel (84, 84) appears at (100, 100) in the window.
void RunSteps(HeadlessSession& s, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i << " at " << st.x << "," << st.y);
    if (st.kind == Step::Move) s.Move(st.x, st.y);
    if (st.kind == Step::Press) s.Press(mbLeft, st.x, st.y);
    if (st.kind == Step::Release) s.Release(mbLeft, st.x, st.y);
    EXPECT_EQ(s.form->ImageHowto->Visible(), st.visibleAfter);
    // Showing and hiding must reach the screen.
    EXPECT_EQ(s.Presented().Pixel(100, 100) == s.form->ImageHowto->Picture().Pixel(84, 84), st.visibleAfter);
  }
}

// Plain moves with no button held, starting from the picture as it is at start (visible).
// Drawn at a scale, the zone is that picture's own bounds: 1000 x 476 at 2.
TEST(HowtoRule, TheZoneIsThePicturesBoundsAtItsScale) {
  // Given as the fourth argument, this replaces the default zone of 500 x 238, and the edges
  // follow the same rule: (999, 475) is the last point inside.
  const TRect zone{0, 0, 1000, 476};
  struct Row {
    TPoint pointer;
    TRect selection;
    // Where the selection merely touches an edge, the pointer is outside the zone and the picture
    // starts visible, so only a wrongly detected overlap could hide it.
    bool visibleBefore, visibleAfter;
  } rows[] = {
      {{999, 475}, {0, 0, 0, 0}, false, false},          // in the zone: as before
      {{600, 300}, {0, 0, 0, 0}, false, false},          // outside the design's zone, inside this one
      {{1000, 475}, {0, 0, 0, 0}, false, true},          // right of it
      {{999, 476}, {0, 0, 0, 0}, false, true},           // below it
      {{1200, 600}, {999, 0, 1100, 100}, true, false},   // the selection reaches in
      {{1200, 600}, {1000, 0, 1100, 100}, true, true},   // touches its right edge only
      {{1200, 600}, {0, 476, 100, 600}, true, true},     // touches its bottom edge only
      {{1200, 600}, {600, 300, 700, 400}, true, false},  // beyond the design's zone, inside this one
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "pointer " << r.pointer.X << "," << r.pointer.Y);
    EXPECT_EQ(HowtoVisibleAfter(r.pointer, r.selection, r.visibleBefore, zone), r.visibleAfter);
  }
}

// The control covers columns 16 to 520 and rows 16 to 256, so it is offset from the zone and ends
// beyond it. A move over the visible control hides it. Once it is hidden, moves there reach the
// view, which applies the zone rule. In the strips outside the zone the two therefore alternate:
// (500, 100) hides the picture, (510, 120) shows it, (520, 16) hides it again.
TEST(HowtoRouting, MovesWithoutAButtonHeld) {
  using enum Step::Kind;
  struct Row {
    const char* what;
    std::vector<Step> steps;
  } rows[] = {
      {"over the picture", {{Move, 100, 100, false}}},
      {"over the strip right of the picture", {{Move, 518, 100, false}}},
      {"over the strip under the picture", {{Move, 100, 255, false}}},
      {"the control's last pixel", {{Move, 520, 256, false}}},
      {"just outside the control", {{Move, 521, 100, true}, {Move, 100, 257, true}}},
      {"zone and control: stays hidden",
       {{Move, 100, 100, false}, {Move, 16, 16, false}, {Move, 499, 237, false}, {Move, 300, 20, false}}},
      {"zone margins leave it visible", {{Move, 5, 100, true}, {Move, 100, 5, true}, {Move, 0, 0, true},
                                         {Move, 15, 237, true}, {Move, 499, 15, true}}},
      {"zone margins leave it hidden", {{Move, 100, 100, false}, {Move, 5, 100, false}, {Move, 100, 5, false},
                                        {Move, 15, 237, false}}},
      {"right strip toggles", {{Move, 500, 100, false}, {Move, 510, 120, true}, {Move, 520, 16, false},
                               {Move, 505, 256, true}}},
      {"bottom strip toggles", {{Move, 300, 238, false}, {Move, 16, 256, true}, {Move, 300, 240, false}}},
      {"back outside the zone shows it", {{Move, 100, 100, false}, {Move, 700, 500, true}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new session for each row, because every list of steps assumes the picture is visible at
    // the start.
    HeadlessSession s(Screen());
    RunSteps(s, r.steps);
  }
}

// During a drag the moves go to whatever took the press. From a press on the view at (510, 300),
// the move to (515, 100) is over the control yet does not hide it, as the selection starts at
// column 510, right of the zone. At (400, 100) the selection covers columns 400 to 509 and hides
// it.
TEST(HowtoRouting, SelectionsDrawnByALeftDragFromTheView) {
  using enum Step::Kind;
  struct Row {
    const char* what;
    // Presses and releases never change the visibility themselves; only moves do. A finished
    // selection still counts: one from (600, 400) to (450, 200) reaches into the zone, so later
    // moves outside the zone keep the picture hidden until a new press replaces the selection.
    std::vector<Step> steps;
  } rows[] = {
      {"crossing the picture hides nothing until the selection reaches the zone",
       {{Press, 510, 300, true}, {Move, 515, 100, true}, {Move, 400, 100, false}, {Move, 300, 30, false},
        {Move, 600, 400, true}, {Release, 600, 400, true}}},
      {"a zero-width selection through the zone never hides it",
       {{Press, 300, 300, true}, {Move, 300, 100, true}, {Move, 300, 0, true}, {Move, 300, -50, true},
        {Release, 300, -50, true}}},
      {"a selection from column 500 never hides it",
       {{Press, 500, 300, true}, {Move, 700, 0, true}, {Move, 510, -100, true}, {Release, 510, -100, true}}},
      {"a selection from row 238 never hides it",
       {{Press, 600, 238, true}, {Move, 0, 400, true}, {Move, -100, 500, true}, {Release, -100, 500, true}}},
      {"an overlapping selection keeps it hidden after the release",
       {{Press, 600, 400, true}, {Move, 450, 200, false}, {Release, 450, 200, false}, {Move, 700, 500, false},
        {Move, 790, 590, false}}},
      {"a new press replaces the selection; the next move outside shows it",
       {{Press, 600, 400, true}, {Move, 450, 200, false}, {Release, 450, 200, false}, {Press, 700, 500, false},
        {Release, 700, 500, false}, {Move, 700, 550, true}}},
      {"press and release without a move leave it visible", {{Press, 700, 500, true}, {Release, 700, 500, true}}},
      {"press and release without a move leave it hidden",
       {{Move, 100, 100, false}, {Press, 700, 500, false}, {Release, 700, 500, false}}},
      {"a left press on the picture starts no selection and keeps it hidden until the release",
       {{Press, 100, 100, true}, {Move, 700, 500, false}, {Move, 50, 50, false}, {Move, 790, 590, false},
        {Release, 790, 590, false}, {Move, 700, 500, true}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HeadlessSession s(Screen());
    RunSteps(s, r.steps);
  }
}

TEST(HowtoRouting, APressOnThePictureStartsNoSelection) {
  HeadlessSession s(Screen());
  s.Press(mbLeft, 100, 100);
  // The move goes far outside the picture, where a drag begun on the view would have produced a
  // selection.
  s.Move(700, 500);
  EXPECT_FALSE(s.form->Dragging);
  EXPECT_EQ(s.form->SelectionRect, (TRect{}));
}

// Moves over a visible clip picture reach neither rule, even where the view's rule would show it.
TEST(HowtoRouting, MovesOverAVisibleClipPictureRunNeitherRule) {
  HeadlessSession s(Screen());
  s.Press(mbLeft, 600, 300);
  s.Move(700, 400);
  s.Release(mbLeft, 700, 400);
  // Without the clip picture in place, the moves below would land on the view and prove nothing
  // about it.
  ASSERT_TRUE(s.form->ImageClipSmall->Visible());  // 100 x 100 beside it: (660, 410)..(759, 449)
  s.Move(100, 100);
  // The picture has to be hidden first, so that the view's rule, if it ran, would show it and be
  // noticed.
  ASSERT_FALSE(s.form->ImageHowto->Visible());
  // (700, 430) is over the clip picture and outside the zone, and the selection from (600, 300) to
  // (700, 400) does not reach the zone, so the view's rule would give visible here.
  s.Move(700, 430);
  EXPECT_FALSE(s.form->ImageHowto->Visible());
  s.Move(661, 411);
  EXPECT_FALSE(s.form->ImageHowto->Visible());
  // Row 460 is below the clip picture's last row, 449, so this move reaches the view again and the
  // rule shows the how-to picture.
  s.Move(700, 460);
  EXPECT_TRUE(s.form->ImageHowto->Visible());
}

}  // namespace
