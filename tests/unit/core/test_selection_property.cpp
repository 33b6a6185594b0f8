// Long random event sequences through the whole window: after every event the view must be what the
// selection state alone says it is, and the presented frame must match a full recomposition, so neither
// the piecewise repaint nor the dirty marking can drift from the plain three-step painting.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "selection/refine.h"
#include "tests/support/headless_session.h"
#include "window/virtual_keys.h"

namespace {

using enum TMouseButton;

constexpr int W = 160, H = 120;

Bitmap RandomPicture(std::mt19937& rng) {
  // Red and green of at least 8, so shading changes every pixel and no pixel is the frame's pure blue.
  std::uniform_int_distribution<int> channel(8, 255);
  Bitmap b(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.SetPixel(x, y, RGBPixel(uint8_t(channel(rng)), uint8_t(channel(rng)), uint8_t(rng())));
  return b;
}

// Every picture here carries a zero fourth byte, so whole words can be compared.
bool SamePixels(const Bitmap& a, const Bitmap& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::memcmp(a.Data(), b.Data(), size_t(a.Width()) * size_t(a.Height()) * 4) == 0;
}

// Shaded everywhere; once a move has painted the current selection, its frame rectangle (grown by three,
// cut by the picture) blue and its inside clean.
Bitmap ModelView(const TForm1& form, bool painted) {
  Bitmap b = form.Image3->Picture();
  if (painted) {
    const TRect& s = form.SelectionRect;
    b.FillRect({s.Left - 3, s.Top - 3, s.Right + 3, s.Bottom + 3}, clBlue);
    b.CopyRect(form.Image2->Picture(), s);
  }
  return b;
}

TPoint RandomPoint(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  switch (pick(0, 7)) {
    case 0: return {pick(0, 1) ? -1 : 0, pick(-1, H)};                      // left edge
    case 1: return {pick(0, 1) ? W - 1 : W, pick(-1, H)};                   // right edge
    case 2: return {pick(-1, W), pick(0, 1) ? H - 1 : H};                   // bottom edge
    case 3: return {pick(-1, W), pick(0, 1) ? -1 : 0};                      // top edge
    case 4: return {pick(-2000, 2000), pick(-2000, 2000)};                  // far outside
    default: return {pick(0, W - 1), pick(0, H - 1)};                       // inside
  }
}

// A key of those that mean something (Esc aside), and what it does to whether the view shows the
// selection painted: an arrow that moves the pointer during a drag paints like a move; a Space that
// presses on the view starts a new selection as a press does.
void RandomKey(HeadlessSession& s, std::mt19937& rng, bool& painted) {
  TForm1& f = *s.form;
  static constexpr uint16_t keys[] = {vk::Left, vk::Right, vk::Up, vk::Down, vk::Return, vk::Space,
                                      vk::Letter('M')};
  static constexpr TShiftState shifts[] = {0, ssShift, ssCtrl, ssShift | ssCtrl};
  const uint16_t key = keys[rng() % std::size(keys)];
  const TShiftState shift = shifts[rng() % std::size(shifts)];
  const TPoint at = f.PointerPos();
  TImage* target = f.CaptureControl() ? f.CaptureControl() : f.ControlAt(at.X, at.Y);
  const TPoint step = ArrowStep(key, shift);
  const TPoint to{StepInside(at.X, step.X, W - 1), StepInside(at.Y, step.Y, H - 1)};
  TImage* moveTarget = f.CaptureControl() ? f.CaptureControl() : f.ControlAt(to.X, to.Y);
  const bool pointerMoves = step != TPoint{} && !f.HasSelectionToRefine();
  if (pointerMoves && moveTarget == f.Image1 && f.Dragging) painted = true;
  s.Key(key, shift);
  const bool freshPress = f.Dragging && f.AnchorPoint == at && f.SelectionRect == TRect{at.X, at.Y, at.X, at.Y};
  if (key == vk::Space && target == f.Image1 && freshPress) painted = false;
}

// Mouse events only, or keys among them.
void RandomEvents(bool withKeys) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    HeadlessSession s(RandomPicture(rng));
    TForm1& f = *s.form;
    bool painted = false;
    for (int event = 0; event < 2000; ++event) {
      const TPoint p = RandomPoint(rng);
      TImage* target = f.CaptureControl() ? f.CaptureControl() : f.ControlAt(p.X, p.Y);
      const int kind = int(rng() % (withKeys ? 10 : 8));
      const TMouseButton button = TMouseButton(rng() % 3);
      if (kind >= 8) {
        RandomKey(s, rng, painted);
      } else if (kind < 2) {
        bool isDouble = rng() % 4 == 0;
        // A left double press on the view ends the program; the sequence goes on without it.
        if (isDouble && button == mbLeft && target == f.Image1) isDouble = false;
        if (target == f.Image1 && button != mbRight) painted = false;
        s.Press(button, p.X, p.Y, isDouble);
      } else if (kind < 6) {
        if (target == f.Image1 && f.Dragging) painted = true;
        s.Move(p.X, p.Y);
      } else {
        s.Release(button, p.X, p.Y);
      }
      ASSERT_FALSE(f.Terminated());
      ASSERT_LE(f.SelectionRect.Left, f.SelectionRect.Right);
      ASSERT_LE(f.SelectionRect.Top, f.SelectionRect.Bottom);
      ASSERT_TRUE(SamePixels(f.Image1->Picture(), ModelView(f, painted)))
          << "event " << event << " at " << p.X << "," << p.Y << " selection " << f.SelectionRect.Left << ","
          << f.SelectionRect.Top << "," << f.SelectionRect.Right << "," << f.SelectionRect.Bottom;
      ASSERT_TRUE(SamePixels(s.Presented(), f.ComposeAll())) << "event " << event;
    }
  }
}

TEST(SelectionProperty, TheViewFollowsTheSelectionStateAndEveryChangeIsPresented) { RandomEvents(false); }

TEST(SelectionProperty, KeysAmongTheEventsKeepTheViewAndThePresentedFrameTrue) { RandomEvents(true); }

}  // namespace
