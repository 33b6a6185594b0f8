// Where the "Clip!" button goes: the placement table, its thresholds and margins, and the centring.
#include <gtest/gtest.h>

#include "tests/support/headless_session.h"
#include "window/placement.h"

namespace {

using enum TClipButton;

// Tests PlaceClipButton as a pure calculation, then the form that applies it. A row gives a
// selection and the button, centre and top-left corner expected for it, and Check() runs the
// calculation with the window and button sizes fixed here. Separate tests cover the rounding in
// SelectionCentre and CentredTopLeft. The last test sets SelectionRect on a live form, calls
// ShowClipButton and reads back the controls, which keep their state from one call to the next.
constexpr TPoint kWindow{1920, 1080};
constexpr TPoint kLarge{200, 80}, kSmall{100, 40};

struct Row {
  const char* what;
  TRect selection;
  TClipButton button;
  TPoint centre, topLeft;
};

void Check(const Row& r, TPoint window = kWindow) {
  SCOPED_TRACE(r.what);
  const TClipPlacement p = PlaceClipButton(r.selection, {0, 0, window.X, window.Y}, kLarge, kSmall);
  EXPECT_EQ(p.Button, r.button);
  if (r.button == None) return;
  EXPECT_EQ(p.Centre, r.centre);
  EXPECT_EQ(p.TopLeft, r.topLeft);
}

TEST(Placement, WorkedPlacementsOnA1920x1080Window) {
  // Step 1 shows nothing when both extents are below 2. Step 2 centres the large button, step 3
  // the small one. Step 4b puts the small button's centre 10 right of and 30 below the
  // bottom-right corner: (210, 141) gives (220, 171). Step 4a centres it on the left edge, 30
  // above the top, and doesn't clamp: a top of 5 gives -25, outside the window.
  const Row rows[] = {
      {"0 x 0, step 1", {0, 0, 0, 0}, None, {}, {}},
      {"1 x 1, step 1", {100, 100, 101, 101}, None, {}, {}},
      {"2 x 0, step 4b", {100, 100, 102, 100}, Small, {112, 130}, {62, 110}},
      {"601 x 301, step 2", {100, 100, 701, 401}, Large, {400, 250}, {300, 210}},
      {"501 x 201, step 2", {100, 100, 601, 301}, Large, {350, 200}, {250, 160}},
      {"500 x 201, step 3", {100, 100, 600, 301}, Small, {350, 200}, {300, 180}},
      {"111 x 41, step 3", {100, 100, 211, 141}, Small, {156, 120}, {106, 100}},
      {"110 x 41, step 4b", {100, 100, 210, 141}, Small, {220, 171}, {170, 151}},
      {"50 x 930, step 4b", {100, 100, 150, 1030}, Small, {160, 1060}, {110, 1040}},
      {"50 x 931, step 4a", {100, 100, 150, 1031}, Small, {100, 70}, {50, 50}},
      {"1720 x 20, step 4b", {100, 100, 1820, 120}, Small, {1830, 150}, {1780, 130}},
      {"1721 x 20, step 4a", {100, 100, 1821, 120}, Small, {100, 70}, {50, 50}},
      {"50 x 20 near the corner, step 4a", {1850, 1040, 1900, 1060}, Small, {1850, 1010}, {1800, 990}},
      {"50 x 1035, step 4a above the window", {30, 5, 80, 1040}, Small, {30, -25}, {-20, -45}},
  };
  for (const Row& r : rows) Check(r);
}

TEST(Placement, ThresholdsAreStrictAndNeedBothExtents) {
  const Row rows[] = {
      {"501 x 201 large", {0, 0, 501, 201}, Large, {250, 100}, {150, 60}},
      {"500 x 201 small centred", {0, 0, 500, 201}, Small, {250, 100}, {200, 80}},
      {"501 x 200 small centred", {0, 0, 501, 200}, Small, {250, 100}, {200, 80}},
      {"111 x 41 small centred", {0, 0, 111, 41}, Small, {56, 20}, {6, 0}},
      {"110 x 41 beside", {0, 0, 110, 41}, Small, {120, 71}, {70, 51}},
      {"111 x 40 beside", {0, 0, 111, 40}, Small, {121, 70}, {71, 50}},
      {"1 x 2 beside", {10, 10, 11, 12}, Small, {21, 42}, {-29, 22}},
      {"0 x 2 beside", {10, 10, 10, 12}, Small, {20, 42}, {-30, 22}},
      {"1 x 1 nothing", {10, 10, 11, 11}, None, {}, {}},
      {"9000 x 1 of a drag far outside: into the window", {-4000, 10, 5000, 11}, Small, {50, 20}, {0, 0}},
  };
  for (const Row& r : rows) Check(r);
}

TEST(Placement, BesideTheSelectionBelowRightOnlyWithRoomOnBothSides) {
  // Room below is H - Bottom, room right is W - Right; 50 and 100 are enough.
  const Row rows[] = {
      {"50 below, 100 right", {1720, 900, 1820, 1030}, Small, {1830, 1060}, {1780, 1040}},
      {"49 below", {1720, 900, 1820, 1031}, Small, {1720, 870}, {1670, 850}},
      {"99 right", {1721, 900, 1821, 1030}, Small, {1721, 870}, {1671, 850}},
      {"past both edges: into the window", {1900, 1000, 2000, 1100}, Small, {1870, 970}, {1820, 950}},
  };
  for (const Row& r : rows) Check(r);
}

// A drag pressed on the window and released on another monitor: the selection reaches past the window,
// and its button is moved the least that puts it inside, so it can be clicked; one that is inside already
// stays where the table puts it. A selection inside the window keeps the table's place even where the
// button stands partly outside (the rows above).
TEST(Placement, ASelectionPastTheWindowGetsItsButtonInsideTheWindow) {
  constexpr TPoint window{1280, 720};
  const Row rows[] = {
      {"middle beyond the right edge", {700, 200, 2500, 500}, Large, {1180, 350}, {1080, 310}},
      {"middle beyond the left edge", {-1500, 100, 300, 600}, Large, {100, 350}, {0, 310}},
      {"middle inside, button inside", {700, 200, 1500, 500}, Large, {1100, 350}, {1000, 310}},
      {"middle inside, button across the edge", {1000, 200, 1520, 500}, Large, {1180, 350}, {1080, 310}},
      {"beyond the bottom", {100, 600, 800, 1000}, Large, {450, 680}, {350, 640}},
      {"a narrow one beyond the right edge, put above it", {1250, 300, 1300, 330}, Small, {1230, 270}, {1180, 250}},
      {"beyond a corner", {1200, 650, 3000, 2000}, Large, {1180, 680}, {1080, 640}},
  };
  for (const Row& r : rows) Check(r, window);
}

TEST(Placement, CentreOffsetsSplitOddExtentsWithHalvesToEven) {
  const int extents[] = {0, 1, 2, 3, 5, 7, 111, 113, 301, 601};
  // Halves go to the even neighbour: 3 / 2 = 1.5 becomes 2, and 5 / 2 = 2.5 also becomes 2. Plain
  // integer division would give 1 for the first, and rounding halves up would give 3 for the
  // second.
  const int offsets[] = {0, 0, 1, 2, 2, 4, 56, 56, 150, 300};
  for (size_t i = 0; i < std::size(extents); ++i) {
    SCOPED_TRACE(testing::Message() << "extent " << extents[i]);
    EXPECT_EQ(SelectionCentre({10, 20, 10 + extents[i], 20 + extents[i]}), (TPoint{10 + offsets[i], 20 + offsets[i]}));
    // The same offsets must hold from a negative corner, where rounding toward zero could shift
    // the centre by one.
    EXPECT_EQ(SelectionCentre({-500, -300, -500 + extents[i], -300 + extents[i]}),
              (TPoint{-500 + offsets[i], -300 + offsets[i]}));
  }
}

TEST(Placement, CentringUsesTheControlsCurrentSizeWithOddHalvesToEven) {
  struct {
    int width, height;
    TPoint topLeft;
  } rows[] = {{200, 80, {300, 460}}, {100, 40, {350, 480}}, {101, 41, {350, 480}}, {103, 43, {348, 478}},
              {0, 0, {400, 500}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.width << " x " << r.height);
    EXPECT_EQ(CentredTopLeft({400, 500}, r.width, r.height), r.topLeft);
  }
}

// With the buttons drawn at 1.5 or 2 times the design's size, every threshold, room and offset is that
// many times the design's: a large button still fits inside its selection, a small one beside keeps its
// gap (at 2 a design offset would put the small button over the selection it belongs to).
TEST(Placement, AtAPictureScaleTheThresholdsAndMarginsScaleWithTheButtons) {
  struct ScaledRow {
    const char* what;
    double scale;
    TRect selection;
    TClipButton button;
    TPoint centre, topLeft;
  };
  const ScaledRow rows[] = {
      // 2: thresholds 1000 x 400 and 220 x 80, room 100 below and 200 right, offsets 60 and 20, 60.
      {"2: 1001 x 401 large", 2, {0, 0, 1001, 401}, Large, {500, 200}, {300, 120}},
      {"2: 1000 x 401 small centred", 2, {0, 0, 1000, 401}, Small, {500, 200}, {400, 160}},
      {"2: 1001 x 400 small centred", 2, {0, 0, 1001, 400}, Small, {500, 200}, {400, 160}},
      {"2: 221 x 81 small centred", 2, {0, 0, 221, 81}, Small, {110, 40}, {10, 0}},
      {"2: 220 x 81 beside, 20 below", 2, {100, 100, 320, 181}, Small, {340, 241}, {240, 201}},
      {"2: 100 below, 200 right", 2, {1520, 900, 1720, 980}, Small, {1740, 1040}, {1640, 1000}},
      {"2: 99 below, above, 20 over it", 2, {1520, 900, 1720, 981}, Small, {1520, 840}, {1420, 800}},
      {"2: 199 right, above", 2, {1521, 900, 1721, 980}, Small, {1521, 840}, {1421, 800}},
      // 1.5: thresholds 750 x 300 and 165 x 60, room 75 and 150, offsets 45 and 15, 45.
      {"1.5: 751 x 301 large", 1.5, {0, 0, 751, 301}, Large, {376, 150}, {226, 90}},
      {"1.5: 750 x 301 small centred", 1.5, {0, 0, 750, 301}, Small, {375, 150}, {300, 120}},
      {"1.5: 166 x 61 small centred", 1.5, {0, 0, 166, 61}, Small, {83, 30}, {8, 0}},
      {"1.5: 165 x 61 beside, 15 below", 1.5, {100, 100, 265, 161}, Small, {280, 206}, {205, 176}},
      {"1.5: 74 below, above", 1.5, {100, 900, 200, 1006}, Small, {100, 855}, {25, 825}},
      {"1.5: 75 below, 150 right", 1.5, {1600, 960, 1770, 1005}, Small, {1785, 1050}, {1710, 1020}},
      {"1.5: 149 right, above", 1.5, {1601, 960, 1771, 1005}, Small, {1601, 915}, {1526, 885}},
      {"2: 1 x 1 nothing", 2, {10, 10, 11, 11}, None, {}, {}},
  };
  for (const ScaledRow& r : rows) {
    SCOPED_TRACE(r.what);
    const TPoint large{Round(200 * r.scale), Round(80 * r.scale)}, small{Round(100 * r.scale), Round(40 * r.scale)};
    const TClipPlacement p = PlaceClipButton(r.selection, {0, 0, kWindow.X, kWindow.Y}, large, small, r.scale);
    EXPECT_EQ(p.Button, r.button);
    if (r.button == None) continue;
    EXPECT_EQ(p.Centre, r.centre);
    EXPECT_EQ(p.TopLeft, r.topLeft);
  }
}

// The form applies the rule to its controls: the chosen picture moves and shows, the others stay.
TEST(Placement, ShowClipButtonMovesAndShowsOnlyTheChosenPicture) {
  HeadlessSession s(Bitmap(1920, 1080, 0x00406080));
  TForm1& f = *s.form;
  // Made visible beforehand so that the checks below would notice ShowClipButton hiding or moving
  // it.
  f.ImageClipAfter->SetVisible(true);
  const TRect afterBounds = f.ImageClipAfter->BoundsRect();
  f.SelectionRect = {100, 100, 701, 401};
  f.ShowClipButton();
  EXPECT_EQ(f.ImageClip->BoundsRect(), (TRect{300, 210, 500, 290}));
  EXPECT_TRUE(f.ImageClip->Visible());
  EXPECT_FALSE(f.ImageClipSmall->Visible());
  EXPECT_TRUE(f.ImageClipAfter->Visible());
  EXPECT_EQ(f.ImageClipAfter->BoundsRect(), afterBounds);
  EXPECT_EQ(f.SelectedRectPoint(), (TPoint{400, 250}));

  f.SelectionRect = {30, 5, 80, 1040};
  f.ShowClipButton();
  EXPECT_EQ(f.ImageClipSmall->BoundsRect(), (TRect{-20, -45, 80, -5}));
  EXPECT_TRUE(f.ImageClipSmall->Visible());
  // The large button from the first call is still visible: ShowClipButton doesn't hide the one it
  // showed before, so a caller that wants a single button must hide the old one itself.
  EXPECT_TRUE(f.ImageClip->Visible());

  // A 1 x 1 selection chooses no button, so the small one must stay where the previous call put
  // it.
  f.SelectionRect = {500, 500, 501, 501};
  f.ShowClipButton();
  EXPECT_EQ(f.ImageClipSmall->BoundsRect(), (TRect{-20, -45, 80, -5}));
}

}  // namespace
