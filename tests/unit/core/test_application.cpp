// The application title and the text of the error report.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "tests/support/headless_session.h"
#include "window/application.h"

namespace {

// The first character stays as the file system spells it; only the later ones are lowered.
TEST(ApplicationTitle, FileNameCutBeforeTheFirstDotWithLaterCharactersLowered) {
  struct Row { const char* path; const char* title; } rows[] = {
      {"/usr/bin/deskclip", "deskclip"},
      {"/opt/x/DeskClip.Tool.exe", "Deskclip"},
      {"C:\\tools\\SHOT.EXE", "Shot"},
      {"Deskclip", "Deskclip"},
      {"/a.b/run", "run"},
      {"/tmp/.hidden", ""},
      {"/tmp/9Lives", "9lives"},
  };
  for (const Row& r : rows) EXPECT_EQ(ApplicationTitle(r.path), r.title) << r.path;
}

TEST(ErrorReportText, AddsAPeriodOnlyWhenTheLastByteSortsAfterIt) {
  struct Row { const char* message; const char* text; } rows[] = {
      {"Cannot create file /home/u/Desktop/121526.jpg", "Cannot create file /home/u/Desktop/121526.jpg."},
      {"Cannot create file ", "Cannot create file "},
      {"", ""},
      {"Done.", "Done."},
      {"Ends in a dash-", "Ends in a dash-"},
      {"Ends in a slash/", "Ends in a slash/."},
      {"JPEG error #42", "JPEG error #42."},
      {"\xe6\x97\xa5", "\xe6\x97\xa5."},
  };
  for (const Row& r : rows) EXPECT_EQ(ErrorReportText(r.message), r.text) << r.message;
}

// A headless platform that fails the way an allocation does, either in the start-up grab or when a clip
// looks up the desktop.
struct FailingPlatform : HeadlessPlatform {
  std::function<void()> fail;
  bool atStartup = true;
  Bitmap GrabScreen(int width, int height) override {
    if (atStartup) fail();
    return HeadlessPlatform::GrabScreen(width, height);
  }
  std::string DesktopFolder() override {
    if (!atStartup) fail();
    return HeadlessPlatform::DesktopFolder();
  }
};

// Running out of memory is reported in words, from a start-up or an event handler alike; other errors
// keep their own message.
TEST(ErrorReport, AFailedAllocationReadsOutOfMemory) {
  struct Row {
    const char* what;
    std::function<void()> fail;
    const char* text;
  };
  const Row rows[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory."},
      {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, "Out of memory."},
      {"another error", [] { throw std::runtime_error("Cannot create file /d/152024.jpg"); },
       "Cannot create file /d/152024.jpg."},
  };
  using Boxes = std::vector<std::pair<std::string, std::string>>;
  for (const Row& row : rows) {
    for (bool atStartup : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (atStartup ? " at start-up" : " on Clip!"));
      FailingPlatform platform;
      platform.fail = row.fail;
      platform.atStartup = atStartup;
      platform.screenSize = {80, 60};
      platform.CoverOutputs(platform.Outputs());
      platform.screen = Bitmap(80, 60);
      TApplication app(platform, ApplicationTitle("/usr/bin/deskclip"));
      TForm1 form(platform);
      app.Guarded([&] { form.FormCreate(); });
      if (!atStartup) {
        EXPECT_EQ(platform.errorBoxes, Boxes{});
        form.SelectionRect = {10, 10, 40, 30};
        app.Guarded([&] { form.ImageClipClick(); });
      }
      EXPECT_EQ(platform.errorBoxes, (Boxes{{"deskclip", row.text}}));
    }
  }
}

}  // namespace
