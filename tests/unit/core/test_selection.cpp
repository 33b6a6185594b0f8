// The selection: the drag and frame rules, the repaint of changed pieces, and the press, move and release
// handlers on the view as a whole program sees them.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/headless_session.h"
#include "selection/frame.h"
#include "window/constants.h"

namespace {

using enum TMouseButton;

constexpr int W = 800, H = 600;

// Red and green never below 40, so every shaded pixel differs from its clean one and none is pure blue.
Bitmap Screen(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, RGBPixel(uint8_t(40 + (x * 7) % 200), uint8_t(40 + (y * 5) % 200), uint8_t(x + y)));
  return b;
}

// "" when both pictures are equal, else where and how they first differ.
std::string FirstDifference(const Bitmap& got, const Bitmap& want) {
  if (got.Width() != want.Width() || got.Height() != want.Height()) return "sizes differ";
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x)
      if ((got.Pixel(x, y) & 0xFFFFFF) != (want.Pixel(x, y) & 0xFFFFFF)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "(%d,%d): got %06X want %06X", x, y, got.Pixel(x, y) & 0xFFFFFF,
                      want.Pixel(x, y) & 0xFFFFFF);
        return buf;
      }
  return "";
}

// The view as the three full rectangle operations leave it: shaded, the frame blue, the inside clean.
Bitmap ViewWith(const TForm1& form, const TRect& frame, const TRect& inside) {
  Bitmap b = form.Image3->Picture();
  b.FillRect(frame, clBlue);
  b.CopyRect(form.Image2->Picture(), inside);
  return b;
}

struct Session : HeadlessSession {
  Session() : HeadlessSession(Screen(W, H)) {}
  // The how-to picture lies over much of the view; a move onto it hides it so presses reach the view.
  void HideHowto() {
    Move(100, 100);
    ASSERT_FALSE(form->ImageHowto->Visible());
  }
  TImage* ShownClip() const {
    for (TImage* c : {form->ImageClip, form->ImageClipSmall, form->ImageClipAfter, form->ImageClipAfterSmall})
      if (c->Visible()) return c;
    return nullptr;
  }
};

TEST(SelectionRules, ADragSpansTheSameRectangleWhicheverWayItGoes) {
  struct Row {
    TPoint anchor, pointer;
    TRect expected;
  } rows[] = {
      {{300, 200}, {100, 100}, {100, 100, 300, 200}},
      {{100, 100}, {300, 200}, {100, 100, 300, 200}},
      {{100, 200}, {300, 100}, {100, 100, 300, 200}},
      {{300, 100}, {100, 200}, {100, 100, 300, 200}},
      {{50, 50}, {50, 90}, {50, 50, 50, 90}},    // back on the anchor's column: zero width
      {{50, 50}, {50, 50}, {50, 50, 50, 50}},
      {{100, 300}, {-40, 350}, {-40, 300, 100, 350}},  // outside the window
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.pointer.X << "," << r.pointer.Y);
    EXPECT_EQ(DragRect(r.anchor, r.pointer.X, r.pointer.Y), r.expected);
  }
}

TEST(SelectionRules, FrameRectangleGrowsByThreeAndIsClampedToTheWindow) {
  struct Row {
    const char* what;
    TRect selection, frame;
  } rows[] = {
      {"worked example", {100, 100, 300, 200}, {97, 97, 303, 203}},
      {"zero width: a bar six wide", {200, 100, 200, 150}, {197, 97, 203, 153}},
      {"empty point", {0, 0, 0, 0}, {0, 0, 3, 3}},
      {"top-left corner", {0, 0, 50, 50}, {0, 0, 53, 53}},
      {"reaches the right and bottom edges", {700, 500, 800, 600}, {697, 497, 800, 600}},
      {"two short of the edges", {700, 500, 798, 598}, {697, 497, 800, 600}},
      {"continues left of the window", {-40, 300, 100, 350}, {0, 297, 103, 353}},
      {"extreme coordinates", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 800, 600}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(FrameRect(r.selection, W, H), r.frame);
  }
}

// Repainting only the changed pieces must give exactly the new look everywhere, and must not touch a
// pixel whose look stays: a piece too small leaves stale pixels, one too large wastes the move's time.
TEST(SelectionRules, ChangedPiecesCoverExactlyThePixelsWhoseLookChanges) {
  constexpr int w = 40, h = 30;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-6, 46);
  auto randomPainted = [&]() -> TPaintedSelection {
    if (rng() % 5 == 0) return {};  // nothing painted since a press
    return PaintedSelection(DragRect({coord(rng), coord(rng)}, coord(rng), coord(rng)), w, h);
  };
  for (int round = 0; round < 3000; ++round) {
    const TPaintedSelection before = randomPainted(), after = randomPainted();
    std::vector<TViewLook> looks(w * h), touched(w * h, TViewLook::Shaded);
    std::vector<int> touches(w * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) looks[y * w + x] = before.LookAt(x, y);
    ForEachChangedPiece(before, after, {0, 0, w, h}, [&](const TRect& piece, TViewLook look) {
      ASSERT_FALSE(piece.IsEmpty());
      for (int y = piece.Top; y < piece.Bottom; ++y)
        for (int x = piece.Left; x < piece.Right; ++x) {
          looks[y * w + x] = look;
          ++touches[y * w + x];
        }
    });
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(looks[y * w + x], after.LookAt(x, y)) << "round " << round << " pixel " << x << "," << y;
        ASSERT_EQ(touches[y * w + x], before.LookAt(x, y) != after.LookAt(x, y) ? 1 : 0)
            << "round " << round << " pixel " << x << "," << y;
      }
  }
}

// Left drags from a press on the view; each row's view must be shaded with the frame blue and the part
// of the selection inside the window clean, whatever earlier moves painted.
TEST(SelectionDrag, TheViewShowsTheFrameAndTheCleanInsideOfTheLastMove) {
  struct Row {
    const char* what;
    TPoint press;
    std::vector<TPoint> moves;
    TRect selection, frame;
  } rows[] = {
      {"worked example", {300, 200}, {{100, 100}}, {100, 100, 300, 200}, {97, 97, 303, 203}},
      {"the next move restores the old frame", {300, 200}, {{100, 100}, {310, 220}}, {300, 200, 310, 220},
       {297, 197, 313, 223}},
      {"zero width is a blue bar", {300, 200}, {{250, 250}, {300, 260}}, {300, 200, 300, 260},
       {297, 197, 303, 263}},
      {"zero size is a blue square", {300, 200}, {{250, 250}, {300, 200}}, {300, 200, 300, 200},
       {297, 197, 303, 203}},
      {"top-left corner: frame only right and below", {0, 0}, {{200, 200}, {50, 50}}, {0, 0, 50, 50}, {0, 0, 53, 53}},
      {"frame cut at the right and bottom edges", {700, 500}, {{800, 600}}, {700, 500, 800, 600},
       {697, 497, 800, 600}},
      {"beyond the window's corner", {700, 500}, {{950, 700}}, {700, 500, 950, 700}, {697, 497, 800, 600}},
      {"continues left of the window", {100, 300}, {{-40, 350}}, {-40, 300, 100, 350}, {0, 297, 103, 353}},
      {"comes back from outside", {100, 300}, {{-40, 350}, {-2000, -900}, {150, 320}}, {100, 300, 150, 320},
       {97, 297, 153, 323}},
      {"jumps across the anchor", {400, 300}, {{600, 500}, {200, 100}, {401, 301}}, {400, 300, 401, 301},
       {397, 297, 404, 304}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.HideHowto();
    s.Press(mbLeft, r.press.X, r.press.Y);
    for (TPoint m : r.moves) s.Move(m.X, m.Y);
    EXPECT_EQ(s.form->SelectionRect, r.selection);
    EXPECT_EQ(s.form->AnchorPoint, r.press);
    EXPECT_TRUE(s.form->Dragging);
    EXPECT_EQ(FirstDifference(s.form->Image1->Picture(), ViewWith(*s.form, r.frame, r.selection)), "");
    EXPECT_EQ(FirstDifference(s.Presented(), s.form->ComposeAll()), "");
  }
}

TEST(SelectionDrag, AMoveOnALargeSelectionRepaintsOnlyWhatChanged) {
  Session s;
  s.HideHowto();
  s.Press(mbLeft, 5, 5);
  s.Move(W - 10, H - 10);
  for (int i = 0; i < 4; ++i) {
    s.Move(W - 11 - i % 2, H - 11 - i % 2);
    int64_t area = 0;
    for (const TRect& r : s.LastPresented()) area += r.Area();
    // The corner moved by one pixel: two columns and two rows change look; the selection holds ~450000.
    EXPECT_LE(area, 2 * (W + H) + 16);
    EXPECT_GT(area, 0);
  }
}

TEST(SelectionPress, TheFirstPressRestoresTheInitialFrameAndChangesNothingVisible) {
  Session s;
  const Bitmap before = s.Presented();
  s.Press(mbLeft, 600, 400);
  EXPECT_TRUE(s.form->Dragging);
  EXPECT_EQ(s.form->SelectionRect, (TRect{600, 400, 600, 400}));
  EXPECT_EQ(FirstDifference(s.form->Image1->Picture(), s.form->Image3->Picture()), "");
  EXPECT_EQ(FirstDifference(s.Presented(), before), "");
}

TEST(SelectionPress, LeftAndMiddlePressesEraseTheSelectionAndHideTheClipPicturesRightPressesDoNothing) {
  struct Row {
    TMouseButton button;
    bool isDouble;
    bool starts;
  } rows[] = {{mbLeft, false, true}, {mbMiddle, false, true}, {mbMiddle, true, true},
              {mbRight, false, false}, {mbRight, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.button) << (r.isDouble ? " double" : ""));
    Session s;
    s.HideHowto();
    s.Press(mbLeft, 250, 260);
    s.Move(780, 580);
    s.Release(mbLeft, 780, 580);
    ASSERT_EQ(s.ShownClip(), s.form->ImageClip);
    const Bitmap viewBefore = s.form->Image1->Picture();

    s.Press(r.button, 650, 550, r.isDouble);
    EXPECT_EQ(s.form->Dragging, r.starts);
    if (r.starts) {
      EXPECT_EQ(s.ShownClip(), nullptr);
      EXPECT_EQ(s.form->SelectionRect, (TRect{650, 550, 650, 550}));
      EXPECT_EQ(s.form->AnchorPoint, (TPoint{650, 550}));
      EXPECT_EQ(FirstDifference(s.form->Image1->Picture(), s.form->Image3->Picture()), "");
    } else {
      EXPECT_EQ(s.ShownClip(), s.form->ImageClip);
      EXPECT_EQ(s.form->SelectionRect, (TRect{250, 260, 780, 580}));
      EXPECT_EQ(FirstDifference(s.form->Image1->Picture(), viewBefore), "");
    }
    EXPECT_FALSE(s.platform.terminateCalls);
    EXPECT_EQ(FirstDifference(s.Presented(), s.form->ComposeAll()), "");
  }
}

TEST(SelectionRelease, EveryReleaseEndsTheDragAndPlacesTheButtonAgain) {
  Session s;
  s.HideHowto();
  s.Press(mbLeft, 300, 200);
  s.Move(100, 100);
  // A right release during the left drag ends it: later moves leave the selection and the view alone.
  s.Release(mbRight, 120, 120);
  EXPECT_FALSE(s.form->Dragging);
  EXPECT_EQ(s.ShownClip(), s.form->ImageClipSmall);  // 200 x 100: small, centred
  const Bitmap view = s.form->Image1->Picture();
  s.Move(50, 50);
  EXPECT_EQ(s.form->SelectionRect, (TRect{100, 100, 300, 200}));
  EXPECT_EQ(FirstDifference(s.form->Image1->Picture(), view), "");
  // The left release still arrives at the view through its capture and places the button again.
  s.form->ImageClipSmall->SetVisible(false);
  s.Release(mbLeft, 900, 900);
  EXPECT_EQ(s.ShownClip(), s.form->ImageClipSmall);
  EXPECT_EQ(s.form->ImageClipSmall->BoundsRect(), (TRect{150, 130, 250, 170}));
}

TEST(SelectionRelease, AClickWithoutAMoveErasesTheSelectionAndShowsNoButton) {
  Session s;
  s.HideHowto();
  s.Press(mbLeft, 300, 200);
  s.Move(700, 500);
  s.Release(mbLeft, 700, 500);
  s.Click(650, 550);
  EXPECT_FALSE(s.form->Dragging);
  EXPECT_EQ(s.form->SelectionRect, (TRect{650, 550, 650, 550}));
  EXPECT_EQ(s.ShownClip(), nullptr);
  EXPECT_EQ(FirstDifference(s.form->Image1->Picture(), s.form->Image3->Picture()), "");
  EXPECT_EQ(FirstDifference(s.Presented(), s.form->ComposeAll()), "");
}

// A middle drag captures nothing: its release outside the window never reaches the view, so the
// selection keeps following the pointer until a release on the view.
TEST(SelectionRelease, AMiddleDragEndsOnlyWithAReleaseOnTheView) {
  Session s;
  s.HideHowto();
  s.Press(mbMiddle, 300, 200);
  s.Move(400, 300);
  s.Release(mbMiddle, 1500, 300);
  EXPECT_TRUE(s.form->Dragging);
  s.Move(600, 400);
  EXPECT_EQ(s.form->SelectionRect, (TRect{300, 200, 600, 400}));
  s.Release(mbMiddle, 600, 400);
  EXPECT_FALSE(s.form->Dragging);
  s.Move(700, 500);
  EXPECT_EQ(s.form->SelectionRect, (TRect{300, 200, 600, 400}));
  EXPECT_EQ(FirstDifference(s.form->Image1->Picture(), ViewWith(*s.form, {297, 197, 603, 403}, {300, 200, 600, 400})),
            "");
}

// The named full operations still work on their own: the press relies on DeleteSelection.
TEST(SelectionOperations, FullRectangleOperationsPaintTheViewOnly) {
  Session s;
  s.form->SelectionRect = {100, 100, 300, 200};
  s.form->DrawFocusRectBlue(*s.form->Image2, s.form->SelectionRect);
  s.form->DrawRectWithHightLight();
  EXPECT_EQ(FirstDifference(s.form->Image1->Picture(), ViewWith(*s.form, {97, 97, 303, 203}, {100, 100, 300, 200})),
            "");
  EXPECT_EQ(FirstDifference(s.form->Image2->Picture(), Screen(W, H)), "");
  s.form->DeleteSelection();
  EXPECT_EQ(FirstDifference(s.form->Image1->Picture(), s.form->Image3->Picture()), "");
}

}  // namespace
