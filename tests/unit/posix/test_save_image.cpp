// SaveImage on a real desktop folder: the crop, the file it leaves, and every way a save can fail, each
// with its report, no file overwritten and nothing partial left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include <jerror.h>

#include "save/naming.h"
#include "tests/support/headless_session.h"
#include "tests/unit/posix/save_support.h"

using save_support::DecodeJpegFile;
using save_support::Entries;
using save_support::TempFolder;

namespace {

using Boxes = std::vector<std::pair<std::string, std::string>>;

// Steep gradients in both directions: a crop one pixel off its place decodes visibly further away.
Bitmap Gradient(int width, int height) {
  Bitmap b = Bitmap::Uninitialized(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.SetPixel(x, y, RGBPixel(uint8_t(3 * x), uint8_t(3 * y), uint8_t(255 - x - y)));
  return b;
}

// The whole program on a headless platform whose desktop is a real temporary folder.
template <typename Platform = HeadlessPlatform>
struct Program {
  TempFolder desk;
  Platform platform;
  TApplication app{platform, "Deskclip"};
  TForm1 form{platform};

  explicit Program(Bitmap screen = Gradient(80, 80)) {
    platform.screenSize = {screen.Width(), screen.Height()};
    platform.CoverOutputs(platform.Outputs());
    platform.screen = std::move(screen);
    save_support::UseRealFiles(platform);
    platform.desktop = desk.Path();
    platform.dateSettings.ShortDatePattern = "M/d/yyyy";
    app.Guarded([&] { form.FormCreate(); });
  }
  void Save(TRect selection) {
    form.SelectionRect = selection;
    app.Guarded([&] { form.SaveImage(); });
  }
};

struct ControlState {
  bool visible;
  TRect bounds;
  friend bool operator==(const ControlState&, const ControlState&) = default;
};

std::vector<ControlState> ClipControls(TForm1& f) {
  std::vector<ControlState> s;
  for (TImage* c : {f.ImageClip, f.ImageClipSmall, f.ImageClipAfter, f.ImageClipAfterSmall, f.ImageHowto})
    s.push_back({c->Visible(), c->BoundsRect()});
  return s;
}

TEST(SaveImage, WritesTheSelectionOfTheCleanLayerOneToOne) {
  const TRect selections[] = {{10, 20, 50, 45}, {0, 0, 80, 80}, {79, 3, 80, 60}, {2, 79, 77, 80}, {33, 17, 36, 66}};
  Program p;
  const Bitmap clean = p.form.Image2->Picture();
  const std::vector<ControlState> controls = ClipControls(p.form);
  std::string expectedName = "152024.jpg";
  for (size_t i = 0; i < std::size(selections); ++i) {
    const TRect r = selections[i];
    SCOPED_TRACE(std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
                 std::to_string(r.Bottom));
    p.Save(r);
    EXPECT_EQ(p.platform.errorBoxes, Boxes{});
    const std::string name = i == 0 ? "152024.jpg" : "152024" + std::to_string(i) + ".jpg";
    const Bitmap decoded = DecodeJpegFile(p.desk / name);
    ASSERT_EQ(decoded.Width(), r.Width());
    ASSERT_EQ(decoded.Height(), r.Height());
    // The crop in place fits better than the same crop one pixel to any side.
    const double inPlace = save_support::MeanError(decoded, clean, r);
    EXPECT_LT(inPlace, 2.5);
    for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      const TRect moved{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
      if (ContainsRect(clean.Bounds(), moved)) {
        EXPECT_LT(inPlace, save_support::MeanError(decoded, clean, moved)) << dx << "," << dy;
      }
    }
    // Saving changes neither the selection, nor the capture, nor any control.
    EXPECT_EQ(p.form.SelectionRect, r);
    EXPECT_TRUE(p.form.Image2->Picture().SharesStorageWith(clean));
    EXPECT_EQ(ClipControls(p.form), controls);
  }
  EXPECT_EQ(Entries(p.desk.Path()).size(), std::size(selections));
}

// The selection never leaves the window, which is the picture's size; should it, the part beyond the
// picture comes out white, as on a fresh bitmap, and the rest stays in place.
TEST(SaveImage, ASelectionReachingPastThePictureIsWhiteBeyondIt) {
  Program p(Bitmap(80, 80, clBlack));
  p.Save({56, 56, 104, 104});
  EXPECT_EQ(p.platform.errorBoxes, Boxes{});
  const Bitmap decoded = DecodeJpegFile(p.desk / "152024.jpg");
  ASSERT_EQ(decoded.Width(), 48);
  ASSERT_EQ(decoded.Height(), 48);
  EXPECT_LE(save_support::ChannelDistance(decoded.Pixel(4, 4), RGBPixel(0, 0, 0)), 8);
  EXPECT_LE(save_support::ChannelDistance(decoded.Pixel(19, 19), RGBPixel(0, 0, 0)), 8);
  EXPECT_LE(save_support::ChannelDistance(decoded.Pixel(28, 28), RGBPixel(255, 255, 255)), 8);
  EXPECT_LE(save_support::ChannelDistance(decoded.Pixel(4, 43), RGBPixel(255, 255, 255)), 8);
}

// An empty selection is no failure: an empty file under the next free name.
TEST(SaveImage, AnEmptySelectionWritesAnEmptyFile) {
  Program p;
  save_support::WriteFile(p.desk / "152024.jpg", "earlier clip");
  for (TRect r : {TRect{10, 10, 10, 50}, TRect{10, 10, 60, 10}}) p.Save(r);
  EXPECT_EQ(p.platform.errorBoxes, Boxes{});
  EXPECT_EQ(save_support::ReadFile(p.desk / "152024.jpg"), "earlier clip");
  EXPECT_EQ(save_support::ReadFile(p.desk / "1520241.jpg"), "");
  EXPECT_EQ(save_support::ReadFile(p.desk / "1520242.jpg"), "");
  EXPECT_EQ(Entries(p.desk.Path()).size(), 3u);
}

// Each failure reaches the report with its exact text, and the folder holds what it held before.
TEST(SaveImage, FailuresAreReportedAndLeaveTheFolderAsItWas) {
  struct Row {
    const char* what;
    std::function<void(Program<>&)> arrange;
    std::function<std::string(Program<>&)> report;
  };
  const Row rows[] = {
      {"missing desktop folder", [](Program<>& p) { p.platform.desktop = p.desk / "missing"; },
       [](Program<>& p) { return "Cannot create file " + (p.desk / "missing/152024.jpg") + "."; }},
      {"unknown desktop folder", [](Program<>& p) { p.platform.desktop = ""; },
       [](Program<>&) { return std::string("Cannot create file "); }},
      {"all 257 names taken",
       [](Program<>& p) {
         save_support::WriteFile(p.desk / "152024.jpg", "old");
         for (int n = 1; n <= 256; ++n) save_support::WriteFile(p.desk / ("152024" + std::to_string(n) + ".jpg"), "old");
       },
       [](Program<>&) { return std::string("Cannot create file "); }},
      {"libjpeg refuses the size",
       [](Program<>& p) {
         p.form.Image2->SetPicture(Bitmap(70000, 2));
         p.form.SelectionRect = {0, 0, 70000, 2};
       },
       [](Program<>&) { return "JPEG error #" + std::to_string(int(JERR_IMAGE_TOO_BIG)) + "."; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Program p;
    p.form.SelectionRect = {10, 10, 40, 30};
    row.arrange(p);
    std::map<std::string, std::string> before;
    for (const std::string& n : Entries(p.desk.Path())) before[n] = save_support::ReadFile(p.desk / n);
    p.app.Guarded([&] { p.form.SaveImage(); });
    EXPECT_EQ(p.platform.errorBoxes, (Boxes{{"Deskclip", row.report(p)}}));
    std::map<std::string, std::string> after;
    for (const std::string& n : Entries(p.desk.Path())) after[n] = save_support::ReadFile(p.desk / n);
    EXPECT_EQ(after, before);
  }
}

// A desktop that stops answering must not stall the event loop: every look at the folder, successful or
// failing, happens inside the one blocking work of the save.
TEST(SaveImage, TheDesktopIsOnlyTouchedInsideTheBlockingWork) {
  for (bool desktopMissing : {false, true}) {
    SCOPED_TRACE(desktopMissing ? "failing save" : "successful save");
    Program p;
    if (desktopMissing) p.platform.desktop = p.desk / "missing";
    p.Save({10, 10, 40, 30});
    EXPECT_EQ(p.platform.errorBoxes.size(), desktopMissing ? 1u : 0u);
    EXPECT_EQ(p.platform.blockingWorks, 1);
    EXPECT_EQ(p.platform.fileCallsOnTheLoop, 0);
  }
}

TEST(SaveImage, ADirectoryUnderTheFirstNameIsSteppedOver) {
  Program p;
  ASSERT_EQ(mkdir((p.desk / "152024.jpg").c_str(), 0755), 0);
  p.Save({10, 10, 40, 30});
  EXPECT_EQ(p.platform.errorBoxes, Boxes{});
  EXPECT_TRUE(save_support::IsDirectory(p.desk / "152024.jpg"));
  EXPECT_EQ(DecodeJpegFile(p.desk / "1520241.jpg").Width(), 30);
}

// Permission bits and file-size limits, in a child process: the test may run as root, which ignores
// the first, and the second would also limit the test itself.
TEST(SaveImage, AFolderThatCannotBeWrittenAndAShortWriteAreReported) {
  struct Row {
    const char* what;
    std::function<bool()> restrict;
    const char* message;
  };
  const Row rows[] = {
      {"read-only folder", [] { return save_support::DropPrivileges(); }, "Cannot create file "},
      {"file-size limit",
       [] {
         signal(SIGXFSZ, SIG_IGN);
         rlimit r{1000, 1000};
         return setrlimit(RLIMIT_FSIZE, &r) == 0;
       },
       "Cannot write file "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Program p(save_support::PhotoLike(200, 150));
    if (std::string(row.what) == "read-only folder") {
      ASSERT_EQ(chmod(p.desk.Path().c_str(), 0555), 0);
    }
    const std::string outcome = save_support::InChild([&] {
      if (!row.restrict()) return std::string("cannot restrict");
      p.Save({0, 0, 200, 150});
      std::string out;
      for (auto& [caption, text] : p.platform.errorBoxes) out += caption + "|" + text + "\n";
      return out;
    });
    EXPECT_EQ(outcome, "Deskclip|" + std::string(row.message) + (p.desk / "152024.jpg") + ".\n");
    EXPECT_TRUE(Entries(p.desk.Path()).empty());
  }
}

// A failed save throws out of the clip action before its sound and before "Clipped!".
TEST(SaveImage, AFailedSaveLeavesTheClipButtonAndPlaysNothing) {
  Program p;
  p.platform.desktop = p.desk / "missing";
  p.form.SelectionRect = {10, 10, 40, 30};
  p.form.SetButtonPosition(*p.form.ImageClip, {40, 40});
  const size_t sounds = p.platform.sounds.size();
  p.app.Guarded([&] { p.form.ImageClipClick(); });
  EXPECT_EQ(p.platform.errorBoxes.size(), 1u);
  EXPECT_EQ(p.platform.sounds.size(), sounds);
  EXPECT_TRUE(p.form.ImageClip->Visible());
  EXPECT_FALSE(p.form.ImageClipAfter->Visible());
}

// Another program takes the chosen name between the search and the publishing.
struct LosesTheFirstRace : HeadlessPlatform {
  int publishes = 0;
  TPublishResult PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) override {
    if (++publishes == 1) save_support::WriteFile(path, "the other program's file");
    return HeadlessPlatform::PublishNewFile(path, bytes);
  }
};

// A desktop where every name is snatched away, however often the search starts again.
struct LosesEveryRace : HeadlessPlatform {
  int publishes = 0;
  TPublishResult PublishNewFile(const std::string&, const std::vector<uint8_t>&) override {
    ++publishes;
    return TPublishResult::NameTaken;
  }
};

TEST(SaveImage, ANameTakenMeanwhileMakesItChooseAgain) {
  Program<LosesTheFirstRace> p;
  p.Save({10, 10, 40, 30});
  EXPECT_EQ(p.platform.errorBoxes, Boxes{});
  EXPECT_EQ(save_support::ReadFile(p.desk / "152024.jpg"), "the other program's file");
  EXPECT_EQ(DecodeJpegFile(p.desk / "1520241.jpg").Width(), 30);

  Program<LosesEveryRace> q;
  q.Save({10, 10, 40, 30});
  EXPECT_GT(q.platform.publishes, 1);
  EXPECT_LE(q.platform.publishes, deskclip::kMaxNameNumber + 1);
  EXPECT_EQ(q.platform.errorBoxes, (Boxes{{"Deskclip", "Cannot create file " + (q.desk / "152024.jpg") + "."}}));
}

// Savers in parallel on one desktop: every clip gets a name of its own and arrives whole.
TEST(SaveImage, RacingSaversGetDifferentNames) {
  constexpr int kSavers = 4, kClipsEach = 6;
  TempFolder desk;
  std::vector<std::unique_ptr<Program<>>> savers;
  for (int i = 0; i < kSavers; ++i) {
    savers.push_back(std::make_unique<Program<>>(save_support::PhotoLike(120, 90, uint32_t(i + 1))));
    savers.back()->platform.desktop = desk.Path();
  }
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (auto& s : savers)
    threads.emplace_back([&, program = s.get()] {
      ++ready;
      while (ready < kSavers) std::this_thread::yield();
      for (int n = 0; n < kClipsEach; ++n) program->Save({0, 0, 120, 90});
    });
  for (std::thread& t : threads) t.join();
  for (auto& s : savers) EXPECT_EQ(s->platform.errorBoxes, Boxes{});
  const std::set<std::string> names = Entries(desk.Path());
  ASSERT_EQ(names.size(), size_t(kSavers * kClipsEach));
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(n.rfind("152024", 0), 0u);
    EXPECT_EQ(DecodeJpegFile(desk / n).Height(), 90);
  }
}

}  // namespace
