// Translation of a locale's date format into the pattern language of the date renderer.
#include "platform/posix/locale_pattern.h"

#include <cctype>

namespace {

// Literal text joins one quoted run; a quote character is wrapped in the other kind of quote.
class PatternWriter {
 public:
  void Text(char c) {
    if (c == '\'' || c == '"') {
      CloseText();
      const char quote = c == '\'' ? '"' : '\'';
      out_ += quote;
      out_ += c;
      out_ += quote;
      return;
    }
    if (!open_) out_ += '\'';
    open_ = true;
    out_ += c;
  }
  void Text(std::string_view s) {
    for (char c : s) Text(c);
  }
  void Token(std::string_view token) {
    CloseText();
    out_.append(token);
  }
  std::string Finish() {
    CloseText();
    return std::move(out_);
  }

 private:
  void CloseText() {
    if (open_) out_ += '\'';
    open_ = false;
  }
  std::string out_;
  bool open_ = false;
};

// One conversion after its "%": the flags, a width and an E or O modifier read, the conversion letter.
struct Conversion {
  bool unpadded = false;  // a "-" or "_" flag
  char letter = 0;        // 0 when the format ends first
  size_t end = 0;         // just past the conversion
};

Conversion ReadConversion(std::string_view format, size_t i) {
  Conversion c;
  for (; i < format.size() && std::string_view("_-0^#").find(format[i]) != std::string_view::npos; ++i)
    c.unpadded = c.unpadded || format[i] == '-' || format[i] == '_';
  while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
  // E asks for the era's year, O for other digits; neither is rendered, so %EC, %Ey, %EY read as %C, %y,
  // %Y, and the rest as their plain forms.
  if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;
  if (i < format.size()) c.letter = format[i++];
  c.end = i;
  return c;
}

}  // namespace

std::string PatternFromStrftime(std::string_view format) {
  PatternWriter w;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i++];
    if (c == '/') {
      w.Token("/");
      continue;
    }
    if (c != '%') {
      w.Text(c);
      continue;
    }
    const Conversion conversion = ReadConversion(format, i);
    i = conversion.end;
    const bool unpadded = conversion.unpadded;
    switch (conversion.letter) {
      case 0: w.Text('%'); break;
      case 'd': w.Token(unpadded ? "d" : "dd"); break;
      case 'e': w.Token("d"); break;
      case 'm': w.Token(unpadded ? "M" : "MM"); break;
      case 'y': w.Token("yy"); break;
      case 'Y': w.Token("yyyy"); break;
      case 'C':
        // The pattern has no century of its own: it is the front of the full year when the year in the
        // century follows at once, and nothing otherwise.
        if (i < format.size() && format[i] == '%') {
          const Conversion next = ReadConversion(format, i + 1);
          if (next.letter == 'y') {
            w.Token("yyyy");
            i = next.end;
          }
        }
        break;
      case 'b': case 'h': w.Token("MMM"); break;
      case 'B': w.Token("MMMM"); break;
      case 'a': w.Token("ddd"); break;
      case 'A': w.Token("dddd"); break;
      case 'D': w.Token("MM/dd/yy"); break;
      case 'F': w.Token("yyyy"); w.Text('-'); w.Token("MM"); w.Text('-'); w.Token("dd"); break;
      case '%': w.Text('%'); break;
      default: break;
    }
  }
  return w.Finish();
}
