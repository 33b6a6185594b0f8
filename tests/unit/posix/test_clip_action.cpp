// The clip action as a user meets it: select, release, click "Clip!"; the file on a real desktop folder,
// the sound, the swap to "Clipped!", and the paths where nothing may be saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "save/clip_offer.h"
#include "tests/support/headless_session.h"
#include "tests/support/png_support.h"
#include "tests/unit/posix/save_support.h"

namespace {

namespace fs = std::filesystem;
using enum TMouseButton;

constexpr int W = 1000, H = 700;

Bitmap Screen() {
  Bitmap b(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.SetPixel(x, y, RGBPixel(uint8_t(60 + x % 150), uint8_t(60 + y % 150), uint8_t(x + y)));
  return b;
}

// A fresh folder under the system's temporary directory, removed with everything in it afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device rd;
    for (;;) {
      path = fs::temp_directory_path() / ("deskclip-clip-" + std::to_string(rd()));
      if (fs::create_directory(path)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct Session : HeadlessSession {
  TempDir desktop;
  Session() : HeadlessSession(Screen()) {
    save_support::UseRealFiles(platform);
    platform.desktop = desktop.path.string();
    platform.today = {2026, 12, 15};
  }
  // A left drag on the view (away from the how-to picture) and its release.
  void Select(TPoint from, TPoint to) {
    Press(mbLeft, from.X, from.Y);
    Move(to.X, to.Y);
    Release(mbLeft, to.X, to.Y);
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(desktop.path)) out.push_back(e.path());
    return out;
  }
  long ClipSounds() const { return std::count(platform.sounds.begin(), platform.sounds.end(), "clip.wav"); }
  bool ShowsPictureAt(const TImage& c, int x, int y) const {
    return Presented().Pixel(x, y) == c.Picture().Pixel(x - c.Left(), y - c.Top());
  }
};

// 601 x 301 gives the large button centred at (400, 450): control (300, 410)..(499, 489), picture rows
// 410..487.
constexpr TPoint kLargeFrom{100, 300}, kLargeTo{701, 601};

TEST(ClipAction, AClickAnywhereOnTheLargeControlSavesPlaysAndSwaps) {
  struct Row {
    const char* what;
    int x, y;
  } rows[] = {{"middle of the capsule", 400, 450},
              {"transparent corner", 300, 410},
              {"bottom two rows, below the picture", 450, 489}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.Select(kLargeFrom, kLargeTo);
    ASSERT_TRUE(s.form->ImageClip->Visible());
    ASSERT_EQ(s.form->ImageClip->BoundsRect(), (TRect{300, 410, 500, 490}));
    ASSERT_TRUE(s.ShowsPictureAt(*s.form->ImageClip, 400, 450));

    s.Click(r.x, r.y);
    const auto files = s.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".jpg");
    EXPECT_GT(fs::file_size(files[0]), 0u);
    EXPECT_EQ(s.ClipSounds(), 1);
    EXPECT_EQ(s.platform.sounds.back(), "clip.wav");
    EXPECT_TRUE(s.platform.errorBoxes.empty());
    EXPECT_FALSE(s.form->ImageClip->Visible());
    EXPECT_TRUE(s.form->ImageClipAfter->Visible());
    EXPECT_EQ(s.form->ImageClipAfter->BoundsRect(), (TRect{300, 410, 500, 490}));
    EXPECT_TRUE(s.ShowsPictureAt(*s.form->ImageClipAfter, 400, 450));
    EXPECT_TRUE(s.Presented().Pixel(400, 450) == s.form->ComposeAll().Pixel(400, 450));
    // The click is not a release on the view: the selection and the drag state stay as they were.
    EXPECT_EQ(s.form->SelectionRect, (TRect{100, 300, 701, 601}));
    EXPECT_FALSE(s.form->Dragging);
  }
}

TEST(ClipAction, TheSmallButtonSwapsToItsOwnPartner) {
  Session s;
  s.Select({300, 300}, {500, 400});  // 200 x 100: small, centred at (400, 350)
  ASSERT_TRUE(s.form->ImageClipSmall->Visible());
  ASSERT_EQ(s.form->ImageClipSmall->BoundsRect(), (TRect{350, 330, 450, 370}));
  s.Click(400, 350);
  EXPECT_EQ(s.Files().size(), 1u);
  EXPECT_EQ(s.ClipSounds(), 1);
  EXPECT_FALSE(s.form->ImageClipSmall->Visible());
  EXPECT_TRUE(s.form->ImageClipAfterSmall->Visible());
  EXPECT_FALSE(s.form->ImageClipAfter->Visible());
  EXPECT_EQ(s.form->ImageClipAfterSmall->BoundsRect(), (TRect{350, 330, 450, 370}));
  EXPECT_TRUE(s.ShowsPictureAt(*s.form->ImageClipAfterSmall, 400, 350));
}

TEST(ClipAction, ARightClickAfterASaveBringsClipBackBeneathClippedWhichTakesTheClicks) {
  Session s;
  s.Select(kLargeFrom, kLargeTo);
  s.Click(400, 450);
  ASSERT_EQ(s.Files().size(), 1u);
  s.Press(mbRight, 800, 650);
  s.Release(mbRight, 800, 650);
  EXPECT_TRUE(s.form->ImageClip->Visible());
  EXPECT_EQ(s.form->ImageClip->BoundsRect(), (TRect{300, 410, 500, 490}));
  EXPECT_TRUE(s.form->ImageClipAfter->Visible());
  EXPECT_TRUE(s.ShowsPictureAt(*s.form->ImageClipAfter, 400, 450));
  for (TPoint p : {TPoint{400, 450}, TPoint{300, 410}, TPoint{450, 489}}) s.Click(p.X, p.Y);
  s.Press(mbRight, 400, 450);
  s.Release(mbRight, 400, 450);
  EXPECT_EQ(s.Files().size(), 1u);
  EXPECT_EQ(s.ClipSounds(), 1);
  EXPECT_EQ(s.form->SelectionRect, (TRect{100, 300, 701, 601}));
}

TEST(ClipAction, ADoubleClickOnClipSavesOnceAndDoesNotEndTheProgram) {
  Session s;
  s.Select(kLargeFrom, kLargeTo);
  s.DoubleClick(400, 450);
  EXPECT_EQ(s.Files().size(), 1u);
  EXPECT_EQ(s.ClipSounds(), 1);
  EXPECT_FALSE(s.form->Terminated());
  EXPECT_EQ(s.platform.terminateCalls, 0);
  EXPECT_TRUE(s.form->ImageClipAfter->Visible());
}

TEST(ClipAction, APressOnClipReleasedOutsideItsControlSavesNothing) {
  struct Row {
    const char* what;
    int x, y;
  } rows[] = {{"below the control", 400, 490}, {"right of it", 500, 450}, {"outside the window", -50, 900}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.Select(kLargeFrom, kLargeTo);
    s.Press(mbLeft, 400, 450);
    s.Move(r.x, r.y);
    s.Release(mbLeft, r.x, r.y);
    EXPECT_TRUE(s.Files().empty());
    EXPECT_EQ(s.ClipSounds(), 0);
    EXPECT_TRUE(s.form->ImageClip->Visible());
    EXPECT_FALSE(s.form->ImageClipAfter->Visible());
    // The press and its moves belonged to the button: no new selection.
    EXPECT_EQ(s.form->SelectionRect, (TRect{100, 300, 701, 601}));
  }
}

// A zero-width selection still gets a button; its clip is empty, which is no failure.
TEST(ClipAction, AZeroWidthSelectionSavesAnEmptyFileAndStillSwaps) {
  Session s;
  s.Select({700, 300}, {700, 400});  // step 4b: small, centred at (710, 430)
  ASSERT_TRUE(s.form->ImageClipSmall->Visible());
  ASSERT_EQ(s.form->ImageClipSmall->BoundsRect(), (TRect{660, 410, 760, 450}));
  s.Click(710, 430);
  const auto files = s.Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::file_size(files[0]), 0u);
  EXPECT_EQ(s.ClipSounds(), 1);
  EXPECT_TRUE(s.platform.errorBoxes.empty());
  EXPECT_TRUE(s.form->ImageClipAfterSmall->Visible());
}

TEST(ClipAction, AFailingSaveReportsAndLeavesClipToBeClickedAgain) {
  Session s;
  const fs::path missing = s.desktop.path / "Desktop";
  s.platform.desktop = missing.string();
  s.Select(kLargeFrom, kLargeTo);
  const Bitmap before = s.Presented();
  s.Click(400, 450);
  EXPECT_EQ(s.ClipSounds(), 0);
  ASSERT_EQ(s.platform.errorBoxes.size(), 1u);
  EXPECT_EQ(s.platform.errorBoxes[0].first, s.app->Title);
  EXPECT_EQ(s.platform.errorBoxes[0].second.rfind("Cannot create file " + missing.string(), 0), 0u)
      << s.platform.errorBoxes[0].second;
  EXPECT_TRUE(s.form->ImageClip->Visible());
  EXPECT_FALSE(s.form->ImageClipAfter->Visible());
  EXPECT_TRUE(s.ShowsPictureAt(*s.form->ImageClip, 400, 450));
  EXPECT_TRUE(s.Files().empty());

  fs::create_directory(missing);
  s.Click(400, 450);
  EXPECT_EQ(std::distance(fs::directory_iterator(missing), fs::directory_iterator()), 1);
  EXPECT_EQ(s.ClipSounds(), 1);
  EXPECT_EQ(s.platform.errorBoxes.size(), 1u);
  EXPECT_TRUE(s.form->ImageClipAfter->Visible());
}

}  // namespace

namespace {

// The clip on the clipboard: offered at the click, before the save; a failed save still leaves it; once
// the file is written its very bytes are offered too; the next clip takes the place of the last.
TEST(ClipAction, TheClipboardGetsThePixelsAtTheClickAndTheFilesBytesOnceWritten) {
  Session s;
  const fs::path missing = s.desktop.path / "Desktop";
  s.platform.desktop = missing.string();
  s.Select(kLargeFrom, kLargeTo);
  s.Click(400, 450);
  ASSERT_EQ(s.platform.errorBoxes.size(), 1u);
  ASSERT_EQ(s.platform.clipOffers.size(), 1u);
  TClipOffer& failed = *s.platform.clipOffers[0];
  EXPECT_EQ(failed.MimeTypes(), std::vector<std::string>{"image/png"});
  EXPECT_EQ(failed.Data("image/jpeg"), nullptr);
  std::string error;
  const Bitmap pasted = png_support::ReadPng(*failed.Data("image/png"), error);
  ASSERT_EQ(pasted.Width(), 601) << error;
  ASSERT_EQ(pasted.Height(), 301);
  const Bitmap& clean = s.form->Image2->Picture();
  long differences = 0;
  for (int y = 0; y < 301; ++y)
    for (int x = 0; x < 601; ++x) differences += pasted.Pixel(x, y) != (clean.Pixel(100 + x, 300 + y) & 0xFFFFFF);
  EXPECT_EQ(differences, 0);

  fs::create_directory(missing);
  s.Click(400, 450);
  // Offered at the click, and again once the file is written.
  ASSERT_EQ(s.platform.clipOffers.size(), 3u);
  EXPECT_EQ(s.platform.clipOffers[1], s.platform.clipOffers[2]);
  TClipOffer& saved = *s.platform.clipOffers[2];
  EXPECT_EQ(saved.MimeTypes(), (std::vector<std::string>{"image/png", "image/jpeg"}));
  const std::vector<fs::path> files{fs::directory_iterator(missing), fs::directory_iterator()};
  ASSERT_EQ(files.size(), 1u);
  const std::string file = save_support::ReadFile(files[0].string());
  EXPECT_EQ(*saved.Data("image/jpeg"), std::vector<uint8_t>(file.begin(), file.end()));
  EXPECT_EQ(saved.Data("text/plain"), nullptr);
}

// A drag released beyond the window (on another monitor): "Clip!" is moved into the window where it can
// be clicked, and the clipboard's PNG holds the very pixels the JPEG holds, the part beyond white, not a
// picture cut at the window's edge.
TEST(ClipAction, ASelectionPastTheWindowIsOfferedWhole) {
  Session s;
  s.Select({700, 300}, {1500, 700});
  // The table centres the large button at (1100, 500), beyond the window's right edge.
  ASSERT_TRUE(s.form->ImageClip->Visible());
  EXPECT_EQ(s.form->ImageClip->BoundsRect(), (TRect{W - 200, 460, W, 540}));
  s.Click(W - 100, 500);
  ASSERT_EQ(s.Files().size(), 1u);
  ASSERT_FALSE(s.platform.clipOffers.empty());
  TClipOffer& offer = *s.platform.clipOffers.back();
  std::string error;
  const Bitmap pasted = png_support::ReadPng(*offer.Data("image/png"), error);
  const Bitmap saved = save_support::DecodeJpegFile(s.Files()[0].string());
  ASSERT_EQ(pasted.Width(), 800) << error;
  ASSERT_EQ(pasted.Height(), 400);
  EXPECT_EQ(saved.Width(), pasted.Width());
  EXPECT_EQ(saved.Height(), pasted.Height());
  const Bitmap& clean = s.form->Image2->Picture();
  long differences = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 800; ++x) {
      const bool inside = 700 + x < W;
      differences += pasted.Pixel(x, y) != (inside ? clean.Pixel(700 + x, 300 + y) & 0xFFFFFF : 0xFFFFFFu);
    }
  EXPECT_EQ(differences, 0);
  // What the clipboard keeper and Windows' clipboard take.
  const Bitmap pixels = offer.Pixels();
  ASSERT_EQ(pixels.Width(), 800);
  ASSERT_EQ(pixels.Height(), 400);
  differences = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 800; ++x) differences += (pixels.Pixel(x, y) & 0xFFFFFF) != pasted.Pixel(x, y);
  EXPECT_EQ(differences, 0);
}

}  // namespace
