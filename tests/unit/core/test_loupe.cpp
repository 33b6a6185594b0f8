// The magnifier: its caption, its place beside the point, its picture, and in the whole program: M shows
// it following the point, M again leaves the screen as it was, only its old and new places are
// repainted, it takes no pointer events and is never part of a clip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/headless_session.h"
#include "tests/unit/core/picture_support.h"
#include "window/loupe.h"
#include "window/virtual_keys.h"

namespace {

using enum TMouseButton;
using save_support::SameColours;
using deskclip::kLoupeGap;

constexpr int W = 1920, H = 1080;
const TPoint kSize = kLoupeSize;

Bitmap Screen(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGBPixel(uint8_t(x * 3), uint8_t(y * 5), uint8_t(40 + (x ^ y) % 200)));
  return b;
}

TEST(LoupeRules, TheCaptionIsThePointAndTheSelectionsSize) {
  EXPECT_EQ(LoupeCaption({812, 534}, {211, 133, 812, 534}), "812, 534 \u00B7 601 \u00D7 401");
  EXPECT_EQ(LoupeCaption({-3, 0}, {}), "-3, 0 \u00B7 0 \u00D7 0");
  // The font knows every character a caption can hold.
  EXPECT_EQ(TinyTextWidth("812, 534 \u00B7 601 \u00D7 401"), 20 * kTinyAdvance);
}

TEST(LoupeRules, ItGoesBesideThePointOutOfTheWayOfTheSelectionAndTheHowto) {
  const TRect howto{16, 16, 521, 257};
  struct Row {
    const char* what;
    TPoint point;
    std::vector<TRect> keepClear;
    TPoint topLeft;
  } rows[] = {
      {"below-right", {800, 500}, {}, {800 + kLoupeGap, 500 + kLoupeGap}},
      {"below-left at the right edge", {1900, 500}, {}, {1900 - kLoupeGap - kSize.X, 500 + kLoupeGap}},
      {"above-right at the bottom edge", {800, 1070}, {}, {800 + kLoupeGap, 1070 - kLoupeGap - kSize.Y}},
      {"above-left in the bottom-right corner", {1910, 1070}, {}, {1910 - kLoupeGap - kSize.X, 1070 - kLoupeGap - kSize.Y}},
      {"the selection's frame below-right of the point", {800, 500}, {{797, 497, 1203, 803}},
       {800 - kLoupeGap - kSize.X, 500 + kLoupeGap}},
      {"the selection below-right, the how-to below-left", {600, 400}, {{597, 397, 1003, 603}, {16, 400, 599, 800}},
       {600 + kLoupeGap, 400 - kLoupeGap - kSize.Y}},
      {"the how-to picture in the way above-left", {700, 350}, {howto, {0, 380, W, H}},
       {700 + kLoupeGap, 350 - kLoupeGap - kSize.Y}},
      {"nowhere clear: the first that fits", {600, 300}, {{0, 0, W, H}}, {600 + kLoupeGap, 300 + kLoupeGap}},
      {"fits nowhere beside: pushed into the window", {0, 0}, {}, {kLoupeGap, kLoupeGap}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(PlaceLoupe(r.point, {W, H}, r.keepClear), r.topLeft);
  }
  // In a window too small for it, it stays at the top-left corner.
  EXPECT_EQ(PlaceLoupe({50, 50}, {100, 100}, {}), (TPoint{0, 0}));
}

TEST(LoupeRules, EachPixelAroundThePointIsACellOfTheGridTheCentreOutlined) {
  const Bitmap clean = Screen(100, 80);
  Bitmap out = Bitmap::Uninitialized(kSize.X, kSize.Y);
  const TPoint point{5, 40};  // the cells left of column 0 lie outside the picture
  PaintLoupe(out, clean, point, "5, 40");
  const int half = deskclip::kLoupeCells / 2, zoom = deskclip::kLoupeZoom;
  auto cellPixel = [&](int cx, int cy) { return out.Pixel(cx * zoom + 3, cy * zoom + 3); };
  EXPECT_EQ(cellPixel(half + 2, half - 1), clean.Pixel(point.X + 2, point.Y - 1));
  EXPECT_EQ(cellPixel(half + 15 - 5, half), clean.Pixel(15, 40));
  EXPECT_EQ(cellPixel(0, half), RGBPixel(0, 0, 0));  // column -5
  // A whole cell has one pixel, between grid lines.
  const int cell = (half + 2) * zoom;  // clear of the centre's outline
  for (int y = 1; y < zoom; ++y)
    for (int x = 1; x < zoom; ++x) EXPECT_EQ(out.Pixel(cell + x, cell + y), clean.Pixel(point.X + 2, point.Y + 2));
  EXPECT_EQ(out.Pixel(zoom, zoom + 3), out.Pixel(2 * zoom, zoom + 3));  // grid lines
  EXPECT_NE(out.Pixel(zoom, zoom + 3), out.Pixel(zoom + 1, zoom + 3));
  // The centre cell's lines are white, with black just outside them.
  const int c = half * zoom;
  EXPECT_EQ(out.Pixel(c, c + 4), RGBPixel(255, 255, 255));
  EXPECT_EQ(out.Pixel(c + zoom, c + 4), RGBPixel(255, 255, 255));
  EXPECT_EQ(out.Pixel(c - 1, c + 4), RGBPixel(0, 0, 0));
  EXPECT_EQ(cellPixel(half, half), clean.Pixel(point.X, point.Y));
  // The caption's strip holds lit pixels where the text goes and none past it.
  auto lit = [&](int x0, int x1) {
    int n = 0;
    for (int y = kLoupeGridSize; y < kSize.Y; ++y)
      for (int x = x0; x < x1; ++x) n += out.Pixel(x, y) == RGBPixel(255, 255, 255);
    return n;
  };
  EXPECT_GT(lit(0, 4 + TinyTextWidth("5, 40")), 20);
  EXPECT_EQ(lit(4 + TinyTextWidth("5, 40"), kSize.X), 0);
}

struct Session : HeadlessSession {
  Session() : HeadlessSession(Screen(W, H)) {
    platform.desktop = "/desk";
    platform.folders.insert("/desk");
    Move(900, 600);
  }
  TRect LoupeRect() const { return form->ImageLoupe ? form->ImageLoupe->BoundsRect() : TRect{}; }
};

TEST(Loupe, MShowsItBesideThePointerAndMAgainLeavesEveryPixelAsItWas) {
  Session s;
  const Bitmap before = s.Presented();
  s.Key(vk::Letter('M'));
  ASSERT_NE(s.form->ImageLoupe, nullptr);
  EXPECT_TRUE(s.form->ImageLoupe->Visible());
  EXPECT_EQ(s.LoupeRect(), (TRect{900 + kLoupeGap, 600 + kLoupeGap, 900 + kLoupeGap + kSize.X, 600 + kLoupeGap + kSize.Y}));
  EXPECT_FALSE(SameColours(s.Presented(), before));
  EXPECT_TRUE(SameColours(s.Presented(), s.form->ComposeAll()));
  s.Key(vk::Letter('M'), ssShift);
  EXPECT_FALSE(s.form->ImageLoupe->Visible());
  EXPECT_TRUE(SameColours(s.Presented(), before));
}

TEST(Loupe, AMoveRepaintsOnlyItsOldAndNewPlaces) {
  Session s;
  s.Key(vk::Letter('M'));
  const TRect old = s.LoupeRect();
  s.Move(905, 603);
  const TRect now = s.LoupeRect();
  long area = 0;
  for (const TRect& r : s.LastPresented()) {
    EXPECT_TRUE(ContainsRect(old, r) || ContainsRect(now, r)) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    area += long(r.Area());
  }
  EXPECT_LE(area, 2 * long(old.Area()));
  EXPECT_TRUE(SameColours(s.Presented(), s.form->ComposeAll()));
}

TEST(Loupe, ItFollowsTheFreeCornerOfTheKeysAndShowsTheSelectionsSize) {
  Session s;
  s.Key(vk::Letter('M'));
  s.Press(mbLeft, 900, 600);
  s.Move(1000, 700);
  EXPECT_EQ(s.LoupeRect().Left, 1000 + kLoupeGap);
  s.Release(mbLeft, 1000, 700);
  s.Key(vk::Right, ssShift);
  // The corner (1010, 700) with the selection 110 x 100; out of the frame's way below-right.
  EXPECT_EQ(s.LoupeRect().Left, 1010 + kLoupeGap);
  // Hidden and shown again, it comes back at the corner the keys moved last.
  s.Key(vk::Letter('M'));
  s.Key(vk::Letter('M'));
  EXPECT_EQ(s.LoupeRect().Left, 1010 + kLoupeGap);
  Bitmap expected = Bitmap::Uninitialized(kSize.X, kSize.Y);
  PaintLoupe(expected, s.form->Image2->Picture(), {1010, 700}, "1010, 700 \u00B7 110 \u00D7 100");
  EXPECT_TRUE(SameColours(s.form->ImageLoupe->Picture(), expected));
  EXPECT_TRUE(SameColours(s.Presented(), s.form->ComposeAll()));
}

// A narrow selection's button goes below-right of it, where the loupe would go first, and below-left the
// loupe would cover it too: above-right, then.
TEST(Loupe, ItKeepsClearOfAShownButton) {
  Session s;
  s.Key(vk::Letter('M'));
  s.Press(mbLeft, 900, 600);
  s.Move(1000, 610);
  s.Release(mbLeft, 1000, 610);
  s.Key(vk::Right);
  ASSERT_TRUE(s.form->ImageClipSmall->Visible());
  EXPECT_EQ(s.LoupeRect().Left, 1001 + kLoupeGap);
  EXPECT_EQ(s.LoupeRect().Bottom, 610 - kLoupeGap);
  EXPECT_TRUE(Intersect(s.LoupeRect(), s.form->ImageClipSmall->BoundsRect()).IsEmpty());
}

TEST(Loupe, ItTakesNoPointerEventsAndIsNoPartOfAClip) {
  Session plain, magnified;
  magnified.Key(vk::Letter('M'));
  const TRect loupe = magnified.LoupeRect();
  for (Session* s : {&plain, &magnified}) {
    // A drag from a point on the loupe, without moving there first: the press reaches the view.
    s->Press(mbLeft, loupe.Left + 10, loupe.Top + 10);
    s->Move(loupe.Left + 300, loupe.Top + 250);
    s->Release(mbLeft, loupe.Left + 300, loupe.Top + 250);
    s->Key(vk::Return);
  }
  EXPECT_EQ(magnified.form->SelectionRect, (TRect{loupe.Left + 10, loupe.Top + 10, loupe.Left + 300, loupe.Top + 250}));
  ASSERT_EQ(plain.platform.files.size(), 1u);
  ASSERT_EQ(magnified.platform.files.size(), 1u);
  EXPECT_EQ(plain.platform.files.begin()->second, magnified.platform.files.begin()->second);
}

}  // namespace
