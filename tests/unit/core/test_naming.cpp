// Clip names: the date text, the free-name search on a fake desktop, and the folder joined with the
// system's separator.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "save/naming.h"

namespace {

// Drives ChooseFreeName with invented date settings and a pretend desktop, so no real file or
// system locale is involved. Settings() fixes the date pattern and separator, and FakeDesktop
// hands the search a callback that answers from a set of names. Tests usually put names in that
// set, run the search and compare the full path it returns. The callback also logs each question,
// which lets a test bound how far the search went.
TDateSettings Settings(const std::string& pattern, const std::string& separator) {
  TDateSettings s;
  s.ShortDatePattern = pattern;
  s.DateSeparator = separator;
  return s;
}

// A fake desktop: the names in `taken` exist; every name asked about is logged.
struct FakeDesktop {
  std::set<std::string> taken;
  std::vector<std::string> asked;
  // The callback holds a pointer to this object, so the desktop must outlive it. It reads `taken`
  // when called, so names inserted later count too.
  std::function<bool(const std::string&)> Taken() {
    return [this](const std::string& p) {
      asked.push_back(p);
      return taken.count(p) > 0;
    };
  }
};

TEST(ClipNames, FirstAndSecondNamesFor5January2024) {
  struct Row {
    const char* pattern;
    const char* separator;
    const char* first;
    const char* second;
  };
  // A "/" in the pattern stands for the separator setting: "M/d/yyyy" with "-" gives 1-5-2024.
  // When the separator is itself "/", it is left out of the name, giving 152024. The search number
  // follows the date text directly, so the second name is 1520241.
  const Row rows[] = {
      {"M/d/yyyy", "/", "152024.jpg", "1520241.jpg"},
      {"dd/MM/yyyy", "/", "05012024.jpg", "050120241.jpg"},
      {"yyyy/MM/dd", "/", "20240105.jpg", "202401051.jpg"},
      {"d/M/yy", "/", "5124.jpg", "51241.jpg"},
      {"dd.MM.yyyy", ".", "05.01.2024.jpg", "05.01.20241.jpg"},
      {"yyyy-MM-dd", "-", "2024-01-05.jpg", "2024-01-051.jpg"},
      {"M/d/yyyy", "-", "1-5-2024.jpg", "1-5-20241.jpg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " sep " + row.separator);
    const TDateSettings s = Settings(row.pattern, row.separator);
    FakeDesktop desk;
    EXPECT_EQ(ChooseFreeName("/home/u/Desktop", '/', {2024, 1, 5}, s, desk.Taken()),
              std::string("/home/u/Desktop/") + row.first);
    // Taking the first name forces the same call on to suffix 1.
    desk.taken.insert(std::string("/home/u/Desktop/") + row.first);
    EXPECT_EQ(ChooseFreeName("/home/u/Desktop", '/', {2024, 1, 5}, s, desk.Taken()),
              std::string("/home/u/Desktop/") + row.second);
  }
}

TEST(ClipNames, DifferentDaysCanShareADateTextAndThenNumberOnFromEachOther) {
  const TDateSettings s = Settings("M/d/yyyy", "/");
  // January 11 gives 1 + 11 + 2024 and November 1 gives 11 + 1 + 2024: the same digits once the
  // separators are gone.
  EXPECT_EQ(DateText({2024, 1, 11}, s), "1112024");
  EXPECT_EQ(DateText({2024, 11, 1}, s), "1112024");
  FakeDesktop desk;
  // The search runs before the insert, so it sees an empty desktop and takes /d/1112024.jpg. The
  // other day then finds that name in use and gets suffix 1.
  desk.taken.insert(ChooseFreeName("/d", '/', {2024, 1, 11}, s, desk.Taken()));
  EXPECT_EQ(ChooseFreeName("/d", '/', {2024, 11, 1}, s, desk.Taken()), "/d/11120241.jpg");
}

// The search order: the plain name, then 1 to 256, the first free one; never past 256.
TEST(ClipNames, TheFirstFreeNameInOrderIsChosen) {
  struct Row {
    const char* what;
    std::set<std::string> taken;  // suffixes: "" is the plain name
    const char* expected;         // suffix, or nullptr for no free name
  };
  // Holds 257 suffixes, the plain name and 1 to 256, which is the whole range of the search.
  std::set<std::string> upTo256{""};
  for (int n = 1; n <= 256; ++n) upTo256.insert(std::to_string(n));
  std::set<std::string> upTo255 = upTo256;
  // Leaves 256 as the only free suffix, so the search must reach its last number and still accept
  // it.
  upTo255.erase("256");
  const Row rows[] = {
      {"nothing taken", {}, ""},
      {"plain free although numbers exist", {"1", "2", "3"}, ""},
      {"gap at 2", {"", "1", "3"}, "2"},
      {"two digits", {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, "10"},
      {"last number", upTo255, "256"},
      {"all 257 taken", upTo256, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeDesktop desk;
    for (const std::string& n : row.taken) desk.taken.insert("/d/152024" + n + ".jpg");
    const std::string name = ChooseFreeName("/d", '/', {2024, 1, 5}, Settings("M/d/yyyy", "/"), desk.Taken());
    // A null `expected` means the search gives up, which it reports as an empty string. The check
    // for null also keeps std::string from being built from a null pointer.
    EXPECT_EQ(name, row.expected ? "/d/152024" + std::string(row.expected) + ".jpg" : "");
    EXPECT_LE(desk.asked.size(), 257u);
    // Catches a search that runs one number too far, which the returned name alone might not show.
    EXPECT_EQ(std::count(desk.asked.begin(), desk.asked.end(), "/d/152024257.jpg"), 0);
  }
}

// The folder and the name are joined with the system's separator, never a fixed one.
TEST(ClipNames, TheFolderAndTheNameAreJoinedWithTheSystemsSeparator) {
  struct Row {
    const char* folder;
    char separator;
    const char* first;
    const char* second;
  };
  const Row rows[] = {
      {"/home/u/Desktop", '/', "/home/u/Desktop/152024.jpg", "/home/u/Desktop/1520241.jpg"},
      {"C:\\Users\\me\\Desktop", '\\', "C:\\Users\\me\\Desktop\\152024.jpg", "C:\\Users\\me\\Desktop\\1520241.jpg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    FakeDesktop desk;
    EXPECT_EQ(ChooseFreeName(row.folder, row.separator, {2024, 1, 5}, Settings("M/d/yyyy", "/"), desk.Taken()),
              row.first);
    desk.taken.insert(row.first);
    EXPECT_EQ(ChooseFreeName(row.folder, row.separator, {2024, 1, 5}, Settings("M/d/yyyy", "/"), desk.Taken()),
              row.second);
  }
}

TEST(ClipNames, AnUnknownDesktopGivesNoName) {
  FakeDesktop desk;
  // The result must be empty even though no name is taken; simply joining the parts would give
  // "/152024.jpg", a file in the root folder.
  EXPECT_EQ(ChooseFreeName("", '/', {2024, 1, 5}, Settings("M/d/yyyy", "/"), desk.Taken()), "");
}

}  // namespace
