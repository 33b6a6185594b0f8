// A save on the headless platform's files in memory, on systems with either separator: the clip lands
// under the desktop joined by the system's own separator, and a failure reports the path as the system
// writes it.
#include <gtest/gtest.h>

#include "tests/support/headless_session.h"

TEST(SavePaths, TheClipAndTheReportUseTheSystemsSeparator) {
  struct Row {
    char separator;
    const char* desktop;
    const char* clip;
  } rows[] = {
      {'/', "/home/me/Desktop", "/home/me/Desktop/152024.jpg"},
      {'\\', "C:\\Users\\me\\Desktop", "C:\\Users\\me\\Desktop\\152024.jpg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.desktop);
    for (bool folderExists : {true, false}) {
      SCOPED_TRACE(folderExists ? "desktop there" : "desktop missing");
      HeadlessSession s(Bitmap(64, 48));
      s.platform.pathSeparator = row.separator;
      s.platform.desktop = row.desktop;
      s.platform.dateSettings.ShortDatePattern = "M/d/yyyy";
      if (folderExists) s.platform.folders.insert(row.desktop);
      s.form->SelectionRect = {4, 4, 20, 20};
      s.app->Guarded([&] { s.form->SaveImage(); });
      if (folderExists) {
        EXPECT_TRUE(s.platform.errorBoxes.empty());
        EXPECT_EQ(s.platform.files.count(row.clip), 1u);
      } else {
        EXPECT_EQ(s.platform.errorBoxes,
                  (std::vector<std::pair<std::string, std::string>>{
                      {"deskclip", std::string("Cannot create file ") + row.clip + "."}}));
      }
    }
  }
}
