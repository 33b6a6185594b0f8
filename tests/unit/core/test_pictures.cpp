// The buttons and the how-to at the monitor's scale: which drawing a monitor gets, the layout at that
// scale, the compressed pictures, and the whole window on a monitor at 2.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "tests/support/headless_session.h"
#include "window/pictures.h"

namespace {

using enum TMouseButton;

TEST(PictureScale, TheLargestDrawingNotAboveTheMonitorsScale) {
  struct Row {
    double monitor, pictures;
  } rows[] = {
      {1.0, 1.0},  {1.25, 1.0}, {1.49, 1.0},  {1.5, 1.5}, {1.75, 1.5}, {1.99, 1.5},
      {2.0, 2.0},  {3.0, 2.0},  {0.5, 1.0},   {0.0, 1.0}, {-2.0, 1.0}, {NAN, 1.0},
  };
  for (const Row& r : rows) EXPECT_EQ(PictureScaleFor(r.monitor), r.pictures) << "monitor at " << r.monitor;
}

TEST(PictureScale, AMonitorsResolutionInDotsPerInchGivesItsScale) {
  struct Row {
    double dpi, scale, pictures;
  } rows[] = {{96, 1, 1}, {120, 1.25, 1}, {143, 143 / 96.0, 1}, {144, 1.5, 1.5}, {168, 1.75, 1.5},
              {192, 2, 2}, {288, 3, 2}, {0, 1, 1}, {-96, 1, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dpi);
    EXPECT_EQ(ScaleOfDpi(r.dpi), r.scale);
    EXPECT_EQ(PictureScaleFor(ScaleOfDpi(r.dpi)), r.pictures);
  }
}

TEST(PictureScale, LayoutRectanglesScaleEdgeByEdgeWithHalvesToEven) {
  struct Row {
    TRect design;
    double scale;
    TRect scaled;
  } rows[] = {
      {{16, 16, 521, 257}, 1.0, {16, 16, 521, 257}},   // the how-to control
      {{16, 16, 521, 257}, 1.5, {24, 24, 782, 386}},   // 781.5 and 385.5 go to the even neighbour
      {{16, 16, 521, 257}, 2.0, {32, 32, 1042, 514}},
      {{488, 192, 688, 272}, 1.5, {732, 288, 1032, 408}},  // the large button: 300 x 120
      {{568, 104, 668, 144}, 2.0, {1136, 208, 1336, 288}},  // the small one: 200 x 80
      {{-3, -1, 3, 1}, 1.5, {-4, -2, 4, 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.design.Left << "," << r.design.Top << " at " << r.scale);
    EXPECT_EQ(ScaledRect(r.design, r.scale), r.scaled);
  }
}

TEST(PictureScale, ACompressedPictureThatIsDamagedIsRefused) {
  const EmbeddedFile good = ButtonPictures(2.0).clipSmall;
  ASSERT_TRUE(good.gzipped);
  EXPECT_EQ(DecodePicture(good).Width(), 200);
  struct Row {
    const char* what;
    void (*spoil)(std::vector<unsigned char>&);
  } rows[] = {
      {"cut short", [](std::vector<unsigned char>& v) { v.resize(v.size() / 2); }},
      {"a byte changed", [](std::vector<unsigned char>& v) { v[v.size() / 2] ^= 0x55; }},
      {"no gzip header", [](std::vector<unsigned char>& v) { v[0] = 'B'; }},
      {"empty", [](std::vector<unsigned char>& v) { v.clear(); }},
  };
  for (const Row& r : rows) {
    std::vector<unsigned char> bytes(good.data, good.data + good.size);
    r.spoil(bytes);
    EXPECT_THROW(DecodePicture({bytes.data(), bytes.size(), true}), std::runtime_error) << r.what;
  }
}

Bitmap Screen() { return Bitmap(1920, 1080, 0x00406080); }

// Start-up reads the monitor's scale once: the five pictures and their controls follow it, the view and
// the hidden copies do not.
TEST(PictureScale, StartUpDrawsThePicturesForTheMonitor) {
  struct Row {
    double monitor;
    TRect howto, clip, clipSmall;
    TPoint howtoPicture, clipPicture, clipSmallPicture;
  } rows[] = {
      {1.0, {16, 16, 521, 257}, {488, 192, 688, 272}, {568, 104, 668, 144}, {500, 238}, {200, 78}, {100, 40}},
      {1.25, {16, 16, 521, 257}, {488, 192, 688, 272}, {568, 104, 668, 144}, {500, 238}, {200, 78}, {100, 40}},
      {1.5, {24, 24, 782, 386}, {732, 288, 1032, 408}, {852, 156, 1002, 216}, {750, 357}, {300, 117}, {150, 60}},
      {2.0, {32, 32, 1042, 514}, {976, 384, 1376, 544}, {1136, 208, 1336, 288}, {1000, 476}, {400, 156}, {200, 80}},
      {3.0, {32, 32, 1042, 514}, {976, 384, 1376, 544}, {1136, 208, 1336, 288}, {1000, 476}, {400, 156}, {200, 80}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "monitor at " << r.monitor);
    HeadlessSession s(Screen(), "/usr/bin/deskclip", r.monitor);
    const TForm1& f = *s.form;
    auto size = [](const TImage& image) { return TPoint{image.Picture().Width(), image.Picture().Height()}; };
    EXPECT_EQ(f.ImageHowto->BoundsRect(), r.howto);
    EXPECT_EQ(f.ImageClip->BoundsRect(), r.clip);
    EXPECT_EQ(f.ImageClipSmall->BoundsRect(), r.clipSmall);
    EXPECT_EQ(f.ImageClipAfter->Width(), f.ImageClip->Width());
    EXPECT_EQ(f.ImageClipAfterSmall->Height(), f.ImageClipSmall->Height());
    EXPECT_EQ(size(*f.ImageHowto), r.howtoPicture);
    EXPECT_EQ(size(*f.ImageClip), r.clipPicture);
    EXPECT_EQ(size(*f.ImageClipAfter), r.clipPicture);
    EXPECT_EQ(size(*f.ImageClipSmall), r.clipSmallPicture);
    EXPECT_EQ(size(*f.ImageClipAfterSmall), r.clipSmallPicture);
    EXPECT_EQ(f.Image1->BoundsRect(), (TRect{0, 0, 1920, 1080}));
    // What shows at start: the how-to picture at its place, pixel for pixel.
    const Bitmap& howto = f.ImageHowto->Picture();
    const int at = f.ImageHowto->Left();
    for (int y = 0; y < howto.Height(); y += 3)
      for (int x = 0; x < howto.Width(); x += 3)
        ASSERT_EQ(s.Presented().Pixel(at + x, at + y) & 0xFFFFFF, howto.Pixel(x, y) & 0xFFFFFF) << x << "," << y;
  }
}

// On a monitor at 2, the 2x how-to keeps out of the way in its own zone, a selection of 1001 x 401 gets
// the 2x "Clip!" centred on it, and its click saves and puts the 2x "Clipped!" in its place.
TEST(PictureScale, TheWholeWindowWorksWithThePicturesAt2) {
  HeadlessSession s(Screen(), "/usr/bin/deskclip", 2.0);
  s.platform.desktop = "/home/u/Desktop";
  s.platform.folders.insert(s.platform.desktop);
  TForm1& f = *s.form;
  s.Move(1100, 700);
  EXPECT_TRUE(f.ImageHowto->Visible());
  s.Move(1030, 500);  // over the 2x control, beyond the design's
  EXPECT_FALSE(f.ImageHowto->Visible());
  s.Move(1100, 700);
  EXPECT_TRUE(f.ImageHowto->Visible());
  s.Move(10, 300);  // inside the 2x zone, left of the control: as before
  EXPECT_TRUE(f.ImageHowto->Visible());

  s.Press(mbLeft, 1901, 1001);
  s.Move(1500, 800);
  s.Move(900, 600);
  s.Release(mbLeft, 900, 600);
  EXPECT_TRUE(f.ImageHowto->Visible());
  EXPECT_EQ(f.SelectionRect, (TRect{900, 600, 1901, 1001}));
  ASSERT_TRUE(f.ImageClip->Visible());
  EXPECT_FALSE(f.ImageClipSmall->Visible());
  EXPECT_EQ(f.ImageClip->BoundsRect(), (TRect{1200, 720, 1600, 880}));

  s.Click(1400, 800);
  EXPECT_EQ(s.platform.sounds.back(), "clip.wav");
  EXPECT_EQ(s.platform.files.size(), 1u);
  EXPECT_FALSE(f.ImageClip->Visible());
  EXPECT_TRUE(f.ImageClipAfter->Visible());
  EXPECT_EQ(f.ImageClipAfter->BoundsRect(), (TRect{1200, 720, 1600, 880}));
  const Bitmap& clipped = f.ImageClipAfter->Picture();
  EXPECT_EQ(s.Presented().Pixel(1200 + 200, 720 + 78) & 0xFFFFFF, clipped.Pixel(200, 78) & 0xFFFFFF);
}

}  // namespace
