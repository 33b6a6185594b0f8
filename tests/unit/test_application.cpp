// The application title and the text of the error report.
#include <gtest/gtest.h>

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


}  // namespace
