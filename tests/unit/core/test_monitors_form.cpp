// The capture window on a desk of several monitors (--monitor all): the how-to picture on the main
// monitor, a selection kept on the monitor of its press, its "Clip!" placed by that monitor's edges, and
// the clip taken from that monitor's pixels. With one monitor nothing of this changes a pixel.
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "save/clip_offer.h"
#include "window/pictures.h"
#include "tests/support/headless_session.h"
#include "tests/unit/core/picture_support.h"

namespace {

using enum TMonitorChoice;

// Two monitors side by side, the right one smaller and lower, the primary; the covered area is 1440x600.
const std::vector<TOutput> kDesk = {{{0, 0, 800, 600}, 1.0, 0, false, "LEFT"},
                                    {{800, 120, 1440, 600}, 1.0, 0, true, "RIGHT"}};

Bitmap DeskPicture() {
  Bitmap b = Bitmap::Uninitialized(1440, 600);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, RGBPixel(uint8_t(x), uint8_t(x >> 8 | y << 2), uint8_t(y)));
  return b;
}

TEST(SeveralMonitors, TheHowtoShowsOnTheMainMonitorAndStepsAsideThere) {
  struct Row {
    const char* what;
    TMonitorChoice choice;
    std::optional<TPoint> pointer;
    TPoint howto;  // the picture's top-left corner in the window
  } rows[] = {
      {"all, the pointer on the left one", All, TPoint{10, 10}, {16, 16}},
      {"all, the pointer on the primary", All, TPoint{900, 300}, {816, 136}},
      {"all, the pointer unknown: the primary", All, std::nullopt, {816, 136}},
      {"the primary alone", Primary, TPoint{10, 10}, {16, 16}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HeadlessSession s(DeskPicture(), kDesk, r.choice, r.pointer);
    ASSERT_FALSE(s.platform.Covered().empty());
    EXPECT_EQ((TPoint{s.form->ImageHowto->Left(), s.form->ImageHowto->Top()}), r.howto);
    EXPECT_TRUE(s.form->ImageHowto->Visible());
    // The pointer in the zone of the picture's own monitor moves it aside; back out, it returns.
    s.Move(r.howto.X + 100, r.howto.Y + 100);
    EXPECT_FALSE(s.form->ImageHowto->Visible());
    s.Move(r.howto.X + 600, r.howto.Y + 300);
    EXPECT_TRUE(s.form->ImageHowto->Visible());
  }
}

TEST(SeveralMonitors, ASelectionStaysOnTheMonitorOfItsPressAndIsClippedFromIt) {
  struct Row {
    const char* what;
    TPoint press, release;
    TRect selection;
  } rows[] = {
      {"from the left one onto the right", {700, 300}, {1000, 400}, {700, 300, 800, 400}},
      {"from the right one onto the left, and above it", {900, 200}, {500, 50}, {800, 120, 900, 200}},
      {"past the right one's bottom", {1000, 500}, {1300, 900}, {1000, 500, 1300, 600}},
      {"within the right one", {850, 150}, {1350, 550}, {850, 150, 1350, 550}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HeadlessSession s(DeskPicture(), kDesk, All, TPoint{10, 10});
    s.Press(TMouseButton::mbLeft, r.press.X, r.press.Y);
    s.Move(r.release.X, r.release.Y);
    s.Release(TMouseButton::mbLeft, r.release.X, r.release.Y);
    EXPECT_EQ(s.form->SelectionRect, r.selection);
    // Nothing of the other monitor is painted clean; the frame around the selection may show on its edge.
    const TRect other = s.form->MonitorAt({r.press.X < 800 ? 900 : 100, 300});
    const TRect framed{r.selection.Left - 3, r.selection.Top - 3, r.selection.Right + 3, r.selection.Bottom + 3};
    for (int y = other.Top; y < other.Bottom; ++y)
      for (int x = other.Left; x < other.Right; ++x)
        if (!framed.Contains(x, y)) {
          ASSERT_EQ(s.form->Image1->Picture().Pixel(x, y), s.form->Image3->Picture().Pixel(x, y)) << x << "," << y;
        }
  }
}

TEST(SeveralMonitors, TheClipButtonGoesByTheEdgesOfTheSelectionsMonitor) {
  HeadlessSession s(DeskPicture(), kDesk, All, TPoint{10, 10});
  // A narrow selection near the left monitor's right edge: no room there to its right, so above it,
  // though the window goes on to the right.
  s.Press(TMouseButton::mbLeft, 760, 300);
  s.Move(790, 310);
  s.Release(TMouseButton::mbLeft, 790, 310);
  ASSERT_TRUE(s.form->ImageClipSmall->Visible());
  EXPECT_EQ(s.form->ImageClipSmall->Top(), 300 - 30 - s.form->ImageClipSmall->Height() / 2);

  // A large one on the right monitor: centred on it, and clicked it offers exactly those pixels.
  s.Press(TMouseButton::mbLeft, 850, 150);
  s.Move(1400, 590);
  s.Release(TMouseButton::mbLeft, 1400, 590);
  ASSERT_TRUE(s.form->ImageClip->Visible());
  s.Click(s.form->ImageClip->Left() + 100, s.form->ImageClip->Top() + 40);
  ASSERT_EQ(s.platform.clipOffers.size(), 1u);
  const Bitmap clip = s.platform.clipOffers[0]->Pixels();
  ASSERT_EQ(clip.Width(), 550);
  ASSERT_EQ(clip.Height(), 440);
  const Bitmap desk = DeskPicture();
  for (int y = 0; y < clip.Height(); ++y)
    for (int x = 0; x < clip.Width(); ++x) ASSERT_EQ(clip.Pixel(x, y) & 0xFFFFFF, desk.Pixel(850 + x, 150 + y));
}

// Monitors of different scales: the how-to at the main monitor's picture scale, and the buttons at the
// scale of the monitor the selection is on, going back and forth with the selections.
TEST(SeveralMonitors, TheButtonsComeAtTheScaleOfTheSelectionsMonitor) {
  const std::vector<TOutput> desk = {{{0, 0, 1600, 1200}, 2.0, 0, false, "LEFT"},
                                     {{1600, 0, 2400, 600}, 1.0, 0, true, "RIGHT"}};
  Bitmap picture = Bitmap::Uninitialized(2400, 1200);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) picture.SetPixel(x, y, RGBPixel(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
  HeadlessSession s(picture, desk, All, TPoint{2000, 300});
  s.platform.folders.insert(s.platform.desktop);
  // The how-to on the right one, at 1.
  EXPECT_EQ(s.form->ImageHowto->Left(), 1616);
  EXPECT_EQ(s.form->ImageHowto->Width(), 505);

  auto samePicture = [](const Bitmap& shown, EmbeddedFile file) {
    const Bitmap expected = DecodePicture(file);
    if (shown.Width() != expected.Width() || shown.Height() != expected.Height()) return false;
    for (int y = 0; y < shown.Height(); ++y)
      for (int x = 0; x < shown.Width(); ++x)
        if (shown.Pixel(x, y) != expected.Pixel(x, y)) return false;
    return true;
  };
  struct Row {
    const char* what;
    TRect selection;
    double scale;  // the buttons'
  } rows[] = {
      {"on the left one, at 2", {200, 200, 1400, 1000}, 2.0},
      {"on the right one, at 1 again (below the how-to)", {1700, 300, 2300, 590}, 1.0},
      {"on the left one once more", {100, 100, 1500, 1100}, 2.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    s.Press(TMouseButton::mbLeft, r.selection.Left, r.selection.Top);
    s.Move(r.selection.Right, r.selection.Bottom);
    s.Release(TMouseButton::mbLeft, r.selection.Right, r.selection.Bottom);
    ASSERT_TRUE(s.form->ImageClip->Visible());
    const TButtonPictures buttons = ButtonPictures(r.scale);
    EXPECT_TRUE(samePicture(s.form->ImageClip->Picture(), buttons.clipLarge));
    EXPECT_TRUE(samePicture(s.form->ImageClipSmall->Picture(), buttons.clipSmall));
    EXPECT_TRUE(samePicture(s.form->ImageClipAfter->Picture(), buttons.clippedLarge));
    // Centred on the selection, the large button of its scale; clicked there, "Clipped!" in its place.
    const TImage& clip = *s.form->ImageClip;
    EXPECT_EQ(clip.Width(), Scaled(200, r.scale));
    EXPECT_EQ(clip.Left() + clip.Width() / 2, (r.selection.Left + r.selection.Right) / 2);
    s.Click(clip.Left() + clip.Width() / 2, clip.Top() + clip.Height() / 2);
    EXPECT_TRUE(s.form->ImageClipAfter->Visible());
    EXPECT_EQ(s.form->ImageClipAfter->Left(), clip.Left());
  }
  // Each clip offered twice: before its save, and with the file's bytes.
  EXPECT_EQ(s.platform.clipOffers.size(), 6u);
}

}  // namespace
