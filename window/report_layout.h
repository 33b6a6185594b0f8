// How an error report's text fills the text area of an error box: UTF-8 lines no wider than the area,
// and no more of them than the monitor has room for. Plain text and a width measure in, lines out; each
// platform's box measures with its own font and draws the lines it gets.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/types.h"

// The width in pixels of a piece of UTF-8 text in the font the box draws it with.
using TTextWidth = std::function<int(std::string_view)>;

struct TReportLines {
  std::vector<std::string> Lines;
  bool Cut = false;  // part of the text had no room and was left out at the "…"
};

// The text broken into lines of at most maxWidth: at its own newlines, at spaces, and inside a word too
// long for a line (a path) between any two UTF-8 characters, never inside one. A character wider than
// maxWidth gets a line of its own. Empty text has no lines.
std::vector<std::string> WrapReportText(std::string_view text, const TTextWidth& width, int maxWidth);

// WrapReportText, then, when that gives more than maxLines lines (at least 1), exactly maxLines of
// them: the first lines and the last ones, joined by one line that starts like the first line left out,
// has "…" in its middle and ends like the last line left out. The start of the report and its end (the
// file name, usually) stay readable.
TReportLines LayoutReportText(std::string_view text, const TTextWidth& width, int maxWidth, int maxLines);

// The error box's layout in its own pixels, the same on every window system that draws its own box;
// shared with the tests that press its button. On an output of another scale the box keeps about this
// size in logical pixels and is drawn in device pixels: every length times the scale, rounded (AtScale),
// the frame at least 1 pixel.
namespace errorbox {
constexpr int kPadding = 16;
constexpr int kTitleHeight = 30;
constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 500;
constexpr int kMinWidth = 280;
constexpr int kButtonWidth = 88, kButtonHeight = 28;
constexpr int kFontPixels = 14;

// A length of the box at a scale, in whole pixels: the nearest, halves up.
constexpr int AtScale(int length, double scale) { return int(length * scale + 0.5); }

// The lengths above in the pixels of an output of the given scale.
struct TMetrics {
  int Frame, Padding, TitleHeight, IconSize, MaxTextWidth, MinWidth, ButtonWidth, ButtonHeight, FontPixels;
};
constexpr TMetrics Metrics(double scale = 1) {
  return {std::max(1, AtScale(1, scale)),
          AtScale(kPadding, scale),
          AtScale(kTitleHeight, scale),
          AtScale(kIconSize, scale),
          AtScale(kMaxTextWidth, scale),
          AtScale(kMinWidth, scale),
          AtScale(kButtonWidth, scale),
          AtScale(kButtonHeight, scale),
          AtScale(kFontPixels, scale)};
}

// The fontconfig pattern of the box's text, or of its title, in pixels of that scale.
std::string FontPattern(bool title, double scale = 1);

// Where the OK button lies in a box of the given size (in the pixels of that scale): bottom right.
constexpr TRect OkButton(int boxWidth, int boxHeight, double scale = 1) {
  const TMetrics m = Metrics(scale);
  return {boxWidth - m.Padding - m.ButtonWidth, boxHeight - m.Padding - m.ButtonHeight, boxWidth - m.Padding,
          boxHeight - m.Padding};
}

// The box's size and what it says, in the pixels of its scale; the size is a whole number of logical
// pixels, and of device pixels too where a few logical pixels more make one (a multiple of 3 at 1.5).
struct TBoxLayout {
  int Width = 0, Height = 0;
  std::string Caption;             // as much of the caption as the title bar holds
  std::vector<std::string> Lines;  // the text, cut in the middle when the monitor has no room for all
  bool Cut = false;
};

// The box for a report on a monitor of the given size, the text and the caption measured in the box's
// two fonts (lineHeight: the text font's), all in pixels of that scale. The text area is as wide as the
// widest line, or the caption, up to kMaxTextWidth; the box at least kMinWidth wide, or the monitor.
TBoxLayout LayOutBox(std::string_view caption, std::string_view text, const TTextWidth& textWidth,
                     const TTextWidth& titleWidth, int lineHeight, int monitorWidth, int monitorHeight,
                     double scale = 1);
}  // namespace errorbox
