// Breaking an error report into the lines of a box, and cutting its middle when the box has no room.
#include "window/report_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

namespace {

constexpr std::string_view kEllipsis = "…";

// Length of the UTF-8 character starting at s[i], limited to the text (a broken sequence is cut short).
size_t CharLength(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Start of the UTF-8 character that ends at s[end - 1].
size_t PreviousCharStart(std::string_view s, size_t end) {
  size_t i = end - 1;
  while (i > 0 && end - i < 4 && IsContinuation(s[i])) --i;
  return i;
}

void WrapParagraph(std::string_view paragraph, const TTextWidth& width, int maxWidth,
                   std::vector<std::string>& lines) {
  std::string line;
  for (size_t i = 0;;) {
    size_t end = std::min(paragraph.find(' ', i), paragraph.size());
    std::string_view word = paragraph.substr(i, end - i);
    std::string candidate = line.empty() ? std::string(word) : line + ' ' + std::string(word);
    if (width(candidate) <= maxWidth) {
      line = std::move(candidate);
    } else {
      if (!line.empty()) lines.push_back(std::exchange(line, {}));
      // The word starts a line; where it is too long for one it breaks between characters.
      for (size_t c = 0; c < word.size();) {
        std::string_view ch = word.substr(c, CharLength(word, c));
        if (!line.empty() && width(line + std::string(ch)) > maxWidth) lines.push_back(std::exchange(line, {}));
        line += ch;
        c += ch.size();
      }
    }
    if (end == paragraph.size()) break;
    i = end + 1;
  }
  lines.push_back(std::move(line));
}

// The longest run of whole characters at the start of s no wider than budget.
std::string_view FittingPrefix(std::string_view s, const TTextWidth& width, int budget) {
  size_t end = 0;
  while (end < s.size()) {
    size_t next = end + CharLength(s, end);
    if (width(s.substr(0, next)) > budget) break;
    end = next;
  }
  return s.substr(0, end);
}

// The longest run of whole characters at the end of s no wider than budget.
std::string_view FittingSuffix(std::string_view s, const TTextWidth& width, int budget) {
  size_t start = s.size();
  while (start > 0) {
    size_t previous = PreviousCharStart(s, start);
    if (width(s.substr(previous)) > budget) break;
    start = previous;
  }
  return s.substr(start);
}

// One line of at most maxWidth made of the start of `first`, the ellipsis and the end of `last`. The two
// sides share the room, and what one side leaves unused goes to the other.
std::string JoinAtEllipsis(std::string_view first, std::string_view last, const TTextWidth& width, int maxWidth) {
  const int room = maxWidth - width(kEllipsis);
  std::string_view head = FittingPrefix(first, width, room / 2);
  std::string_view tail = FittingSuffix(last, width, room - width(head));
  head = FittingPrefix(first, width, room - width(tail));
  auto join = [&] { return std::string(head) + std::string(kEllipsis) + std::string(tail); };
  // Pieces measured apart can sum to less than the joined line (kerning, spacing between glyphs).
  std::string line = join();
  while (width(line) > maxWidth && (!head.empty() || !tail.empty())) {
    if (head.size() >= tail.size())
      head = head.substr(0, PreviousCharStart(head, head.size()));
    else
      tail = tail.substr(CharLength(tail, 0));
    line = join();
  }
  return line;
}

}  // namespace

std::vector<std::string> WrapReportText(std::string_view text, const TTextWidth& width, int maxWidth) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  for (size_t start = 0;;) {
    size_t end = std::min(text.find('\n', start), text.size());
    WrapParagraph(text.substr(start, end - start), width, maxWidth, lines);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

TReportLines LayoutReportText(std::string_view text, const TTextWidth& width, int maxWidth, int maxLines) {
  TReportLines result{WrapReportText(text, width, maxWidth), false};
  std::vector<std::string>& lines = result.Lines;
  const size_t keep = size_t(std::max(maxLines, 1));
  if (lines.size() <= keep) return result;

  // Whole lines from the start and from the end, and the joining line between them.
  const size_t head = (keep - 1) - (keep - 1) / 2, tail = (keep - 1) / 2;
  std::string joint = JoinAtEllipsis(lines[head], lines[lines.size() - 1 - tail], width, maxWidth);
  std::vector<std::string> fitted(lines.begin(), lines.begin() + std::ptrdiff_t(head));
  fitted.push_back(std::move(joint));
  fitted.insert(fitted.end(), lines.end() - std::ptrdiff_t(tail), lines.end());
  result.Lines = std::move(fitted);
  result.Cut = true;
  return result;
}

std::string errorbox::FontPattern(bool title, double scale) {
  return std::string("DejaVu Sans") + (title ? ":bold" : "") + ":pixelsize=" + std::to_string(Metrics(scale).FontPixels);
}

errorbox::TBoxLayout errorbox::LayOutBox(std::string_view caption, std::string_view text, const TTextWidth& textWidth,
                                         const TTextWidth& titleWidth, int lineHeight, int monitorWidth,
                                         int monitorHeight, double scale) {
  const TMetrics m = Metrics(scale);
  const int maxTextWidth = std::max(1, std::min(m.MaxTextWidth, monitorWidth - m.IconSize - 3 * m.Padding));
  const int maxLines =
      (monitorHeight - m.TitleHeight - 3 * m.Padding - m.ButtonHeight) / std::max(1, lineHeight);
  TBoxLayout box;
  TReportLines laid = LayoutReportText(text, textWidth, maxTextWidth, maxLines);
  box.Lines = std::move(laid.Lines);
  box.Cut = laid.Cut;
  int width = 0;
  for (const std::string& line : box.Lines) width = std::max(width, textWidth(line));
  // A long caption widens the box as far as the text may go, and is cut beyond that.
  width = std::max(width, titleWidth(caption) - m.Padding - m.IconSize);
  width = std::min(width, maxTextWidth);
  // A surface is sized in logical pixels, which the compositor shows as exactly their device pixels only
  // where those are whole: at least n device pixels, in the fewest logical pixels that are a whole number
  // of device pixels too where a few more make one (an even number at 1.5), else the fewest that hold n.
  auto whole = [scale](int n) {
    const int fewest = int(std::ceil(n / scale - 1e-9));
    for (int logical = fewest; logical < fewest + 8; ++logical)
      if (std::abs(logical * scale - AtScale(logical, scale)) < 1e-6) return AtScale(logical, scale);
    return AtScale(fewest, scale);
  };
  box.Width = whole(std::max(3 * m.Padding + m.IconSize + width, std::min(m.MinWidth, monitorWidth)));
  std::vector<std::string> title = LayoutReportText(caption, titleWidth, box.Width - 2 * m.Padding, 1).Lines;
  if (!title.empty()) box.Caption = title.front();
  const int textHeight = std::max(m.IconSize, int(box.Lines.size()) * lineHeight);
  box.Height = whole(m.TitleHeight + m.Padding + textHeight + m.Padding + m.ButtonHeight + m.Padding);
  return box;
}
