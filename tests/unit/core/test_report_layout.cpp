// The lines of an error report: wrapping at newlines, spaces and between UTF-8 characters, and the cut
// in the middle when the box has room for fewer lines than the text needs; the error box's size around
// them, and its lengths, at scale 1, 2 and between. Widths come from fake fonts.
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
// minimum or the monitor, high enough for the lines the monitor has room for. At another scale every
// length is scaled, and a size measured between whole logical pixels is rounded up to one: at 1.5 to a
// multiple of 3 device pixels (a whole number of both), at a scale where no few logical pixels more give
// whole device pixels (121/120) to the fewest logical pixels that hold it.
TEST(ErrorBoxLayout, FitsTheTextTheCaptionAndTheMonitor) {
  struct Row {
    const char* what;
    std::string caption, text;
    int monitorWidth, monitorHeight;
    double scale;
    int advance, lineHeight;  // the fake font's at that scale
    int width, height;
    size_t lines;
    bool cut;
  } rows[] = {
      {"short text: the minimum width", "Error", "abc", 1920, 1080, 1, 10, 17, 280, 138, 1, false},
      {"a long line: the widest text area, wrapped", "Error", std::string(60, 'a'), 1920, 1080, 1, 10, 17, 580, 140,
       2, false},
      {"a long caption widens the box", std::string(40, 'c'), "abc", 1920, 1080, 1, 10, 17, 432, 138, 1, false},
      {"a small monitor: its width, and lines cut to its height", "Error", std::string(200, 'a'), 200, 200, 1, 10,
       17, 200, 191, 5, true},
      {"scale 2, measured odd", "Error", std::string(21, 'a') + "\nb\nc", 2560, 1440, 2, 21, 35, 602, 318, 3, false},
      // 472 x 263 measured: 314.67 x 175.33 logical pixels.
      {"scale 1.5, measured between logical pixels", "Error", std::string(22, 'a') + "\nb\nc\nd", 2560, 1440, 1.5,
       16, 26, 474, 264, 4, false},
      // 282 x 138 measured: 279.67 x 136.86 logical pixels.
      {"scale 121/120: the nearest device pixels", "Error", "abc", 1920, 1080, 121 / 120.0, 10, 17, 282, 138, 1,
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const TTextWidth width = [&](std::string_view s) { return FakeWidth(s, r.advance, r.advance); };
    const errorbox::TBoxLayout box = errorbox::LayOutBox(r.caption, r.text, width, width, r.lineHeight,
                                                         r.monitorWidth, r.monitorHeight, r.scale);
    EXPECT_EQ(box.Width, r.width);
    EXPECT_EQ(box.Height, r.height);
    EXPECT_EQ(box.Lines.size(), r.lines);
    EXPECT_EQ(box.Cut, r.cut);
    EXPECT_EQ(box.Caption, r.caption);
  }
}

// Every length of the box at a scale is the scale-1 length times the scale, rounded to the nearest pixel
// with halves up (37.5 to 38), the frame never thinner than 1; at 1 and 2 exactly the lengths of old.
// The OK button and the font's size follow.
TEST(ErrorBoxLayout, EveryLengthIsScaledAndRounded) {
  struct Row {
    double scale;
    errorbox::TMetrics metrics;
    TRect ok;  // in a box of 600 x 300
    const char* font;
  } rows[] = {
      {1, {1, 16, 30, 32, 500, 280, 88, 28, 14}, {496, 256, 584, 284}, "DejaVu Sans:pixelsize=14"},
      {1.25, {1, 20, 38, 40, 625, 350, 110, 35, 18}, {470, 245, 580, 280}, "DejaVu Sans:pixelsize=18"},
      {1.5, {2, 24, 45, 48, 750, 420, 132, 42, 21}, {444, 234, 576, 276}, "DejaVu Sans:pixelsize=21"},
      {2, {2, 32, 60, 64, 1000, 560, 176, 56, 28}, {392, 212, 568, 268}, "DejaVu Sans:pixelsize=28"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.scale);
    const errorbox::TMetrics m = errorbox::Metrics(r.scale), &e = r.metrics;
    EXPECT_EQ(m.Frame, e.Frame);
    EXPECT_EQ(m.Padding, e.Padding);
    EXPECT_EQ(m.TitleHeight, e.TitleHeight);
    EXPECT_EQ(m.IconSize, e.IconSize);
    EXPECT_EQ(m.MaxTextWidth, e.MaxTextWidth);
    EXPECT_EQ(m.MinWidth, e.MinWidth);
    EXPECT_EQ(m.ButtonWidth, e.ButtonWidth);
    EXPECT_EQ(m.ButtonHeight, e.ButtonHeight);
    EXPECT_EQ(m.FontPixels, e.FontPixels);
    const TRect ok = errorbox::OkButton(600, 300, r.scale);
    EXPECT_EQ(ok, r.ok) << ok.Left << "," << ok.Top << "," << ok.Right << "," << ok.Bottom;
    EXPECT_EQ(errorbox::FontPattern(false, r.scale), r.font);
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
