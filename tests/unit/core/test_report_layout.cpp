// The lines of an error report: wrapping at newlines, spaces and between UTF-8 characters, and the cut
// in the middle when the box has room for fewer lines than the text needs; the error box's size around
// them, at scale 1 and 2. Widths come from fake fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window/report_layout.h"

namespace {

using Lines = std::vector<std::string>;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the whole UTF-8 character at s[i], or 0 when the bytes there are no whole character.
size_t WholeCharLength(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if (!IsContinuation(s[i + k])) return 0;
  return n;
}

bool WholeUtf8(std::string_view s) {
  for (size_t i = 0, n; i < s.size(); i += n)
    if ((n = WholeCharLength(s, i)) == 0) return false;
  return true;
}

// A fake font: ASCII characters `ascii` pixels wide, others `other`, "W" wider than any text area in
// these tests, and, as a real font draws them, each byte of a broken character a replacement glyph.
int FakeWidth(std::string_view s, int ascii, int other) {
  int w = 0;
  for (size_t i = 0, n; i < s.size(); i += n) {
    n = WholeCharLength(s, i);
    w += s[i] == 'W' ? 150 : n > 1 ? other : ascii;
    n = std::max<size_t>(n, 1);
  }
  return w;
}
const TTextWidth kTenPx = [](std::string_view s) { return FakeWidth(s, 10, 10); };

TEST(ReportLayout, WrapsAtNewlinesSpacesAndBetweenCharacters) {
  struct Row {
    const char* what;
    std::string text;
    Lines lines;
  } rows[] = {
      {"short text, one line", "Disk full.", {"Disk full."}},
      {"exactly the width", "0123456789", {"0123456789"}},
      {"spaces wrap", "Cannot save the clip here", {"Cannot", "save the", "clip here"}},
      {"a long path breaks between characters", "/home/user/Desktop/x.jpg", {"/home/user", "/Desktop/x", ".jpg"}},
      {"a long word starts its own line, the next word follows its end",
       "at /abcdefghijklmno now",
       {"at", "/abcdefghi", "jklmno now"}},
      {"3-byte characters stay whole", "とても長い名前のフォルダです", {"とても長い名前のフォ", "ルダです"}},
      {"2- and 4-byte characters stay whole", "ééééé😀😀😀😀😀😀", {"ééééé😀😀😀😀😀", "😀"}},
      {"own newlines, blank line kept", "one\n\ntwo", {"one", "", "two"}},
      {"a newline at the end", "end\n", {"end", ""}},
      {"a character wider than the area gets a line of its own", "aWb", {"a", "W", "b"}},
      {"only wide characters", "WW", {"W", "W"}},
      {"empty text, no lines", "", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(WrapReportText(r.text, kTenPx, 100), r.lines);
    const TReportLines laid = LayoutReportText(r.text, kTenPx, 100, 40);
    EXPECT_EQ(laid.Lines, r.lines);
    EXPECT_FALSE(laid.Cut);
  }
}

TEST(ReportLayout, TooManyLinesKeepTheStartAndTheEndAroundAnEllipsis) {
  std::string text;  // "line 01" to "line 20", one line each at 10 px a character in 100 px
  for (int i = 1; i <= 20; ++i) text += (i > 1 ? "\nline " : "line ") + std::string(i < 10 ? "0" : "") + std::to_string(i);
  struct Row {
    int maxLines;
    Lines lines;
  } rows[] = {
      {20, {}},  // exactly fits: the whole text, uncut
      {19, {"line 01", "line 02", "line 03", "line 04", "line 05", "line 06", "line 07", "line 08", "line 09",
            "line…ne 11", "line 12", "line 13", "line 14", "line 15", "line 16", "line 17", "line 18", "line 19",
            "line 20"}},
      {5, {"line 01", "line 02", "line…ne 18", "line 19", "line 20"}},
      {3, {"line 01", "line…ne 19", "line 20"}},
      {2, {"line 01", "line…ne 20"}},
      {1, {"line…ne 20"}},
      {0, {"line…ne 20"}},  // no room at all still shows one line
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.maxLines);
    const TReportLines laid = LayoutReportText(text, kTenPx, 100, r.maxLines);
    if (r.lines.empty()) {
      EXPECT_FALSE(laid.Cut);
      EXPECT_EQ(laid.Lines, WrapReportText(text, kTenPx, 100));
    } else {
      EXPECT_TRUE(laid.Cut);
      EXPECT_EQ(laid.Lines, r.lines);
    }
  }
}

TEST(ReportLayout, CutTextHasExactlyMaxLinesWithinTheWidthForAnyFont) {
  // A real report's shape: a sentence, a long path with non-ASCII folders, the file name at the end.
  std::string text = "Cannot save the clip because the disk is full or the folder is gone:";
  for (int i = 0; i < 30; ++i) text += " /home/user/Desktop/とても長い名前のフォルダ/café/" + std::to_string(i);
  text += "/clip-2024-01-05.jpg";
  struct Font {
    const char* what;
    TTextWidth width;
  } fonts[] = {
      {"10 px a character", kTenPx},
      {"7 px ASCII, 14 px other characters", [](std::string_view s) { return FakeWidth(s, 7, 14); }},
      // Spacing between glyphs: two pieces measured apart are narrower than the same pieces joined.
      {"8 px a character and 2 px between characters", [](std::string_view s) {
         int n = FakeWidth(s, 1, 1);
         return n == 0 ? 0 : 10 * n - 2;
       }},
  };
  for (const Font& f : fonts)
    for (int maxWidth : {294, 300, 301}) {
      const Lines all = WrapReportText(text, f.width, maxWidth);
      ASSERT_GT(all.size(), 8u) << f.what;
      for (int maxLines : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(std::string(f.what) + ", " + std::to_string(maxWidth) + " px, " + std::to_string(maxLines) +
                     " lines");
        const TReportLines laid = LayoutReportText(text, f.width, maxWidth, maxLines);
        EXPECT_TRUE(laid.Cut);
        ASSERT_EQ(laid.Lines.size(), size_t(maxLines));
        int ellipses = 0;
        for (const std::string& line : laid.Lines) {
          EXPECT_LE(f.width(line), maxWidth) << line;
          EXPECT_TRUE(WholeUtf8(line)) << line;
          ellipses += line.find("…") != std::string::npos;
        }
        EXPECT_EQ(ellipses, 1);
        // The start of the report and its very end are still there: whole lines where there is room
        // for three, else the two ends of the line with the ellipsis.
        EXPECT_TRUE(laid.Lines.front().starts_with("Cannot")) << laid.Lines.front();
        const std::string& back = laid.Lines.back();
        if (maxLines >= 3) {
          EXPECT_EQ(laid.Lines.front(), all.front());
          EXPECT_EQ(back, all.back());
        } else {
          const size_t end = back.find("…") + std::string_view("…").size();
          EXPECT_LT(end, back.size()) << "nothing of the end after the ellipsis";
          EXPECT_TRUE(all.back().ends_with(back.substr(end))) << back;
        }
      }
    }
}

// The box around a report: as wide as its widest line or its caption allows, no narrower than its
// minimum or the monitor, high enough for the lines the monitor has room for. At scale 2 every length
// doubles, and a size measured odd is rounded up to whole logical pixels.
TEST(ErrorBoxLayout, FitsTheTextTheCaptionAndTheMonitor) {
  struct Row {
    const char* what;
    std::string caption, text;
    int monitorWidth, monitorHeight, scale;
    int width, height;
    size_t lines;
    bool cut;
  } rows[] = {
      {"short text: the minimum width", "Error", "abc", 1920, 1080, 1, 280, 138, 1, false},
      {"a long line: the widest text area, wrapped", "Error", std::string(60, 'a'), 1920, 1080, 1, 580, 140, 2,
       false},
      {"a long caption widens the box", std::string(40, 'c'), "abc", 1920, 1080, 1, 432, 138, 1, false},
      {"a small monitor: its width, and lines cut to its height", "Error", std::string(200, 'a'), 200, 200, 1,
       200, 191, 5, true},
      {"scale 2, measured odd", "Error", std::string(21, 'a') + "\nb\nc", 2560, 1440, 2, 602, 318, 3, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // 10 pixels a character and 17 a line at scale 1, 21 and 35 at scale 2.
    const int advance = r.scale == 1 ? 10 : 21, lineHeight = r.scale == 1 ? 17 : 35;
    const TTextWidth width = [&](std::string_view s) { return FakeWidth(s, advance, advance); };
    const errorbox::TBoxLayout box =
        errorbox::LayOutBox(r.caption, r.text, width, width, lineHeight, r.monitorWidth, r.monitorHeight, r.scale);
    EXPECT_EQ(box.Width, r.width);
    EXPECT_EQ(box.Height, r.height);
    EXPECT_EQ(box.Lines.size(), r.lines);
    EXPECT_EQ(box.Cut, r.cut);
    EXPECT_EQ(box.Caption, r.caption);
  }
}

// A caption wider than the text area may grow is cut to the title bar, its start and end kept.
TEST(ErrorBoxLayout, ACaptionTooLongForTheWidestBoxIsCutToTheTitleBar) {
  const std::string caption = "Start" + std::string(80, 'c') + "End";
  const errorbox::TBoxLayout box = errorbox::LayOutBox(caption, "abc", kTenPx, kTenPx, 17, 1920, 1080);
  EXPECT_EQ(box.Width, 580);
  EXPECT_LE(kTenPx(box.Caption), 580 - 2 * errorbox::kPadding) << box.Caption;
  EXPECT_TRUE(box.Caption.starts_with("Start")) << box.Caption;
  EXPECT_TRUE(box.Caption.ends_with("End")) << box.Caption;
}

}  // namespace
