// The capture window as laid out and as start-up leaves it: controls, bindings, sizing, keys and exit.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/headless_session.h"
#include "window/constants.h"

namespace {

// Each channel wraps at 256, so colours recur only in tiles of 256 by 256 pixels; within a tile
// every pixel has its own.
Bitmap Screen(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGBPixel(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
  return b;
}

// The form is constructed but FormCreate is not run, so these are the design values before
// start-up resizes anything. The first three pictures are still empty. The button pictures are 78
// high in controls of 80 or, for the small ones, 40 in 40, so bounds and picture sizes are checked
// separately.
TEST(Layout, EightControlsInStackingOrderWithTheirDesignProperties) {
  HeadlessPlatform platform;
  TForm1 form(platform);
  struct Row {
    const char* name;
    TRect bounds;
    bool visible, transparent;
    int pictureW, pictureH;
  } rows[] = {
      {"Image1", {0, 0, 703, 424}, true, false, 0, 0},  // client-aligned; the hidden bottom strip takes no room
      {"Image2", {0, 414, 703, 424}, false, false, 0, 0},
      {"Image3", {104, 168, 209, 273}, false, false, 0, 0},
      {"ImageClip", {488, 192, 688, 272}, false, true, 200, 78},
      {"ImageClipSmall", {568, 104, 668, 144}, false, true, 100, 40},
      {"ImageClipAfter", {488, 320, 688, 400}, false, true, 200, 78},
      {"ImageClipAfterSmall", {568, 32, 668, 72}, false, true, 100, 40},
      {"ImageHowto", {16, 16, 521, 257}, true, false, 500, 238},
  };
  // Stops here on a different count, since the loop indexes the controls by the rows.
  ASSERT_EQ(form.Controls().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TImage& c = *form.Controls()[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(c.Name(), rows[i].name);
    EXPECT_EQ(c.BoundsRect(), rows[i].bounds);
    EXPECT_EQ(c.Visible(), rows[i].visible);
    EXPECT_EQ(c.Transparent(), rows[i].transparent);
    EXPECT_EQ(c.Picture().Width(), rows[i].pictureW);
    EXPECT_EQ(c.Picture().Height(), rows[i].pictureH);
  }
  EXPECT_EQ(form.Width(), 703);
  EXPECT_EQ(form.Height(), 424);
  EXPECT_EQ(form.Color(), deskclip::clMenu);
}

// The handlers are in place once the form is constructed. The how-to picture takes only moves,
// which fits the exit rows below: a double-click on it does not end the program, while one on
// Image1 does.
TEST(Layout, OnlyTheListedEventsAreBound) {
  HeadlessPlatform platform;
  TForm1 form(platform);
  struct Row {
    TImage* c;
    bool down, move, up, click, dbl;
  } rows[] = {
      {form.Image1, true, true, true, false, true},          {form.Image2, false, false, false, false, false},
      {form.Image3, false, false, false, false, false},      {form.ImageClip, false, false, false, true, false},
      {form.ImageClipSmall, false, false, false, true, false}, {form.ImageClipAfter, false, false, false, false, false},
      {form.ImageClipAfterSmall, false, false, false, false, false}, {form.ImageHowto, false, true, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c->Name());
    EXPECT_EQ(bool(r.c->OnMouseDown), r.down);
    EXPECT_EQ(bool(r.c->OnMouseMove), r.move);
    EXPECT_EQ(bool(r.c->OnMouseUp), r.up);
    EXPECT_EQ(bool(r.c->OnClick), r.click);
    EXPECT_EQ(bool(r.c->OnDblClick), r.dbl);
  }
  EXPECT_TRUE(bool(form.OnKeyDown));
}

TEST(StartUp, CoversTheScreenTopmostWithTheStartupSoundAndTheHowtoPicture) {
  HeadlessSession s(Screen(800, 600));
  EXPECT_EQ(s.platform.sounds, std::vector<std::string>{"startup.wav"});
  EXPECT_EQ(s.platform.topmostCalls, 1);
  EXPECT_TRUE(s.form->DoubleBuffered);
  EXPECT_EQ(s.form->Width(), 800);
  EXPECT_EQ(s.form->Height(), 600);
  EXPECT_EQ(s.form->Left, 0);
  EXPECT_EQ(s.form->Top, 0);
  EXPECT_EQ(s.form->Image1->BoundsRect(), TRect({0, 0, 800, 600}));
  EXPECT_TRUE(s.platform.errorBoxes.empty());
  // What shows: the shaded snapshot, with the how-to picture in its place.
  const Bitmap& shown = s.Presented();
  const Bitmap& howto = s.form->ImageHowto->Picture();
  // Checking every seventh row and every fifth column keeps this to 86 by 160 pixels while still
  // crossing the edges of the how-to picture.
  for (int y = 0; y < 600; y += 7)
    for (int x = 0; x < 800; x += 5) {
      // The limits come from the picture, 500 by 238 at 16, 16, and so end at 516 and 254. The
      // control reaches to 521 and 257, and the strip left over must show the shaded snapshot
      // behind it.
      bool onHowto = x >= 16 && x < 516 && y >= 16 && y < 254;
      uint32_t expected = onHowto ? howto.Pixel(x - 16, y - 16) : s.form->Image3->Picture().Pixel(x, y);
      // The top byte carries no colour, so it is masked off on both sides.
      ASSERT_EQ(shown.Pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
    }
}

// A grab that fails with an error: the report shows and start-up goes on at the design size.
struct FailingGrab : HeadlessPlatform {
  // Throwing here makes FormCreate fail part of the way through, with the start-up sound already
  // expected to have played.
  Bitmap GrabScreen(int, int) override { throw std::runtime_error("Out of system resources"); }
};

TEST(StartUp, AnErrorInTheCreationHandlerIsReportedAndTheDesignSizeIsCentred) {
  FailingGrab platform;
  platform.screenSize = {1920, 1080};
  platform.CoverOutputs(platform.Outputs());
  TApplication app(platform, ApplicationTitle("/usr/bin/deskclip"));
  TForm1 form(platform);
  // Guarded turns the exception into an error box, so control comes back and the form can still be
  // placed. Its title is the program's file name without the folder, and the message gains a full
  // stop.
  app.Guarded([&] { form.FormCreate(); });
  form.CentreOnScreen();
  ASSERT_EQ(platform.errorBoxes.size(), 1u);
  EXPECT_EQ(platform.errorBoxes[0].first, "deskclip");
  EXPECT_EQ(platform.errorBoxes[0].second, "Out of system resources.");
  EXPECT_EQ(platform.sounds.size(), 1u);
  EXPECT_EQ(form.Width(), 703);
  EXPECT_EQ(form.Height(), 424);
  // The form kept its design size, so it lands at 608, 328: half of 1217, rounded down, and half
  // of 656.
  EXPECT_EQ(form.Left, (1920 - 703) / 2);
  EXPECT_EQ(form.Top, (1080 - 424) / 2);
}

TEST(Exit, EscWithAnyModifiersAndADoubleClickOnTheViewEndTheProgram) {
  struct Row {
    const char* what;
    void (*act)(HeadlessSession&);
    bool ends;
  } rows[] = {
      {"Esc", [](HeadlessSession& s) { s.Key(27); }, true},
      {"Shift+Esc", [](HeadlessSession& s) { s.Key(27, ssShift); }, true},
      {"Ctrl+Alt+Esc", [](HeadlessSession& s) { s.Key(27, ssCtrl | ssAlt); }, true},
      {"Enter", [](HeadlessSession& s) { s.Key(13); }, false},
      {"A", [](HeadlessSession& s) { s.Key('A'); }, false},
      {"double-click on the view", [](HeadlessSession& s) { s.DoubleClick(700, 500); }, true},
      {"double-click on the how-to picture", [](HeadlessSession& s) { s.DoubleClick(100, 100); }, false},
      {"right double-click on the view", [](HeadlessSession& s) {
         // A double-click arrives as press, release and a second press flagged as double; only the
         // left button's may end the program.
         s.Press(TMouseButton::mbRight, 700, 500);
         s.Release(TMouseButton::mbRight, 700, 500);
         s.Press(TMouseButton::mbRight, 700, 500, true);
       }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row needs a session of its own, because a terminated one cannot show whether the next
    // action ends it.
    HeadlessSession s(Screen(800, 600));
    r.act(s);
    // The count must be exactly one, so an action that asked to terminate twice would fail too.
    EXPECT_EQ(s.platform.terminateCalls, r.ends ? 1 : 0);
    EXPECT_EQ(s.form->Terminated(), r.ends);
  }
}

}  // namespace

namespace {

// The view is drawn opaque: pixels that happen to equal its bottom-left pixel, and a blue frame that
// reaches the bottom-left corner, show as they are, never the window colour.
TEST(ViewIsOpaque, PixelsLikeTheBottomLeftOneAndAFrameInTheCornerShowThemselves) {
  Bitmap screen(800, 600, 0x00404040);
  screen.FillRect({300, 300, 310, 310}, 0x00102030);
  screen.FillRect({0, 599, 1, 600}, 0x00102030);  // the bottom-left pixel has the same colour
  HeadlessSession s(screen);
  // The expected colour is read from Image3, so the check does not depend on how strongly the
  // snapshot is shaded.
  const uint32_t shadedSquare = s.form->Image3->Picture().Pixel(305, 305);
  EXPECT_EQ(s.Presented().Pixel(305, 305) & 0xFFFFFF, shadedSquare & 0xFFFFFF);

  s.Move(700, 100);  // out of the how-to picture's way
  // The button stays down to the end, so the pixels are read in the middle of the drag.
  s.Press(TMouseButton::mbLeft, 100, 500);
  // The selection begins at column 2 and ends above row 599, and the frame lies around it: columns
  // 0 and 1 and row 599 turn blue. The corner pixel is then blue itself, and the rest of the frame
  // must still show.
  s.Move(2, 599);    // the frame now covers the bottom-left corner
  EXPECT_EQ(s.Presented().Pixel(0, 599) & 0xFFFFFF, ColorToPixel(clBlue));
  EXPECT_EQ(s.Presented().Pixel(50, 599) & 0xFFFFFF, ColorToPixel(clBlue));
  EXPECT_EQ(s.Presented().Pixel(1, 550) & 0xFFFFFF, ColorToPixel(clBlue));
  // The square lies outside the selection, so it stays shaded throughout.
  EXPECT_EQ(s.Presented().Pixel(305, 305) & 0xFFFFFF, shadedSquare & 0xFFFFFF);
}

}  // namespace
