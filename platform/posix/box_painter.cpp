// The error box's painter: FreeType and fontconfig, opened at run time.
#include "platform/posix/box_painter.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

#include "platform/posix/dynamic_library.h"
#include "platform/posix/room_to_spare.h"
#include "window/error_box_input.h"

using namespace errorbox;

namespace {

// Measures and draws a message box into a bitmap in memory. TBoxPainter::Open first fills the
// shared function table `fonts`, then builds a painter holding one FreeType library and two faces,
// one for the text and one for the title. Layout wraps the text by the widths these faces report,
// and Paint draws the finished layout with the same faces and scale, so lines come out as wide as
// they were measured. All calls into FreeType and fontconfig go through `fonts`, so no Library or
// Font may be made before LoadFonts has returned true. TBoxContent then holds the painted picture
// as a window.
enum Shade : uint32_t {
  kFace = 0xF0F0F0, kTitle = 0x2B4F8C, kFrame = 0x808080, kStop = 0xD0312D, kCross = 0xFFFFFF,
  kButton = 0xE1E1E1, kButtonDown = 0xCCE4F7, kButtonFrame = 0x0078D7, kText = 0x000000, kTitleText = 0xFFFFFF,
};

// The shades above are pixels (0xRRGGBB); fills take a TColor, which has red and blue the other way round.
constexpr TColor AsColor(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// The next character of UTF-8 text; a byte that starts no valid sequence stands for itself.
char32_t NextChar(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const size_t n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 0;
  bool whole = n > 0 && i + n < s.size();
  for (size_t k = 1; whole && k <= n; ++k) whole = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  if (!whole) {
    ++i;
    return b;
  }
  char32_t c = b & (0x3F >> n);
  for (size_t k = 1; k <= n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n + 1;
  return c;
}

// FreeType and fontconfig, opened when the first box shows: the font stack is not needed before.
#define FREETYPE_FUNCTIONS(X) \
  X(FT_Init_FreeType, initFreeType) \
  X(FT_Done_FreeType, doneFreeType) \
  X(FT_New_Face, newFace) \
  X(FT_Set_Pixel_Sizes, setPixelSizes) \
  X(FT_Load_Char, loadChar) \
  X(FT_Done_Face, doneFace)
#define FONTCONFIG_FUNCTIONS(X) \
  X(FcInitLoadConfigAndFonts, initLoadConfigAndFonts) \
  X(FcNameParse, nameParse) \
  X(FcConfigSubstitute, configSubstitute) \
  X(FcDefaultSubstitute, defaultSubstitute) \
  X(FcFontMatch, fontMatch) \
  X(FcPatternDestroy, patternDestroy) \
  X(FcPatternGetString, patternGetString) \
  X(FcPatternGetInteger, patternGetInteger)
struct FontApi {
  FREETYPE_FUNCTIONS(DESKCLIP_FUNCTION_POINTER)
  FONTCONFIG_FUNCTIONS(DESKCLIP_FUNCTION_POINTER)
};

FontApi fonts;

bool LoadFreeType(void* library, FontApi& table) { return library FREETYPE_FUNCTIONS(DESKCLIP_FUNCTION_LOADED); }
bool LoadFontconfig(void* library, FontApi& table) { return library FONTCONFIG_FUNCTIONS(DESKCLIP_FUNCTION_LOADED); }

// False when either library cannot be loaded; then no box can be drawn.
bool LoadFonts() {
  static const bool loaded = [] {
    return LoadFreeType(dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL), fonts) &&
           LoadFontconfig(dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL), fonts);
  }();
  return loaded;
}

// What fontconfig and FreeType are sure to find: its configuration and mapped caches take a few MiB.
constexpr size_t kFontRoom = 8 << 20;

// fontconfig's configuration with the fonts it knows, made by the first box that finds room for it and
// kept; null while it cannot be made.
FcConfig* FontConfig() {
  static FcConfig* config = nullptr;
  if (!config) config = fonts.initLoadConfigAndFonts();
  return config;
}

// One face of one size, found by fontconfig; measures and draws UTF-8 text.
class Font {
 public:
  Font(FT_Library library, FcConfig* config, bool title, double scale) {
    FcPattern* wanted = fonts.nameParse(reinterpret_cast<const FcChar8*>(FontPattern(title, scale).c_str()));
    if (!wanted) return;
    fonts.configSubstitute(config, wanted, FcMatchPattern);
    fonts.defaultSubstitute(wanted);
    FcResult result;
    FcPattern* match = fonts.fontMatch(config, wanted, &result);
    fonts.patternDestroy(wanted);
    if (!match) return;
    FcChar8* file = nullptr;
    int index = 0;
    if (fonts.patternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      fonts.patternGetInteger(match, FC_INDEX, 0, &index);
      if (fonts.newFace(library, reinterpret_cast<const char*>(file), index, &face_) != 0) face_ = nullptr;
    }
    fonts.patternDestroy(match);
    if (face_ && fonts.setPixelSizes(face_, 0, FT_UInt(Metrics(scale).FontPixels)) != 0) {
      fonts.doneFace(face_);
      face_ = nullptr;
    }
    if (face_) {
      ascent_ = int((face_->size->metrics.ascender + 63) >> 6);
      descent_ = int((-face_->size->metrics.descender + 63) >> 6);
    }
  }
  ~Font() {
    if (face_) fonts.doneFace(face_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool Valid() const { return face_ != nullptr; }
  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  int Height() const { return ascent_ + descent_; }

  int Width(std::string_view s) {
    int w = 0;
    for (size_t i = 0; i < s.size();) w += Advance(NextChar(s, i));
    return w;
  }

  // Draws the text with its baseline at y, blending the glyphs' coverage into the picture.
  void Draw(Bitmap& picture, int x, int baseline, std::string_view s, uint32_t colour) {
    for (size_t i = 0; i < s.size();) {
      const char32_t c = NextChar(s, i);
      // A glyph that does not load is skipped without moving x, just as Advance counts it as 0.
      // NextChar has already moved i, so the loop goes on.
      if (fonts.loadChar(face_, c, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face_->glyph;
      const FT_Bitmap& b = g->bitmap;
      if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
        for (unsigned row = 0; row < b.rows; ++row)
          for (unsigned col = 0; col < b.width; ++col) {
            // bitmap_top counts upwards from the baseline while the picture's rows count
            // downwards, so it is subtracted.
            const int px = x + g->bitmap_left + int(col), py = baseline - g->bitmap_top + int(row);
            if (px < 0 || py < 0 || px >= picture.Width() || py >= picture.Height()) continue;
            const uint32_t a = b.buffer[int(row) * b.pitch + int(col)];
            picture.SetPixel(px, py, Blend(picture.Pixel(px, py), colour, a));
          }
      x += int(g->advance.x >> 6);
    }
  }

  // Mixes each channel by coverage `a`, which must lie in 0 to 255; adding 127 rounds to nearest.
  // For 240 under 0 at a = 128: (240 * 127 + 127) / 255 = 120. Coverage 0 gives back `under`, 255
  // gives `over`.
  static uint32_t Blend(uint32_t under, uint32_t over, uint32_t a) {
    auto ch = [&](int shift) {
      const uint32_t u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
      return ((u * (255 - a) + o * a + 127) / 255) << shift;
    };
    return ch(16) | ch(8) | ch(0);
  }

 private:
  // Loads a character once and remembers its advance in whole pixels, cut the same way as in Draw,
  // so Width agrees with what is drawn.
  int Advance(char32_t c) {
    auto it = advances_.find(c);
    if (it != advances_.end()) return it->second;
    const int a = fonts.loadChar(face_, c, FT_LOAD_DEFAULT) == 0 ? int(face_->glyph->advance.x >> 6) : 0;
    advances_[c] = a;
    return a;
  }

  FT_Face face_ = nullptr;
  int ascent_ = 0, descent_ = 0;
  std::map<char32_t, int> advances_;
};

struct Library {
  FT_Library ft = nullptr;
  Library() {
    if (fonts.initFreeType(&ft) != 0) ft = nullptr;
  }
  ~Library() {
    if (ft) fonts.doneFreeType(ft);
  }
};

// The four bars lie inside r, so the frame adds nothing to the rectangle's size.
void FrameRect(Bitmap& b, const TRect& r, int width, uint32_t colour) {
  b.FillRect({r.Left, r.Top, r.Right, r.Top + width}, AsColor(colour));
  b.FillRect({r.Left, r.Bottom - width, r.Right, r.Bottom}, AsColor(colour));
  b.FillRect({r.Left, r.Top, r.Left + width, r.Bottom}, AsColor(colour));
  b.FillRect({r.Right - width, r.Top, r.Right, r.Bottom}, AsColor(colour));
}

// A red disc with a white cross, edges smoothed by coverage over one device pixel. Its shape is given
// in logical pixels, stretched over the icon's whole device pixels; each is measured at its centre.
void PaintStopIcon(Bitmap& b, int x0, int y0, double boxScale) {
  const int size = Metrics(boxScale).IconSize;
  const double scale = double(size) / kIconSize;
  const double c = (kIconSize - 1) / 2.0, radius = kIconSize / 2.0;
  auto segmentDistance = [](double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
  };
  const double lo = 10, hi = kIconSize - 11;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double u = (x + 0.5) / scale - 0.5, v = (y + 0.5) / scale - 0.5;
      const double disc = std::clamp((radius - std::hypot(u - c, v - c)) * scale + 0.5, 0.0, 1.0);
      if (disc <= 0) continue;
      uint32_t p = Font::Blend(b.Pixel(x0 + x, y0 + y), kStop, uint32_t(disc * 255));
      const double d = std::min(segmentDistance(u, v, lo, lo, hi, hi), segmentDistance(u, v, hi, lo, lo, hi));
      const double cross = std::clamp((1.0 - d) * scale + 1.0, 0.0, 1.0);
      if (cross > 0) p = Font::Blend(p, kCross, uint32_t(cross * 255));
      b.SetPixel(x0 + x, y0 + y, p);
    }
}

Bitmap PaintBox(const TBoxLayout& layout, Font& font, Font& titleFont, double scale, bool buttonDown) {
  const TMetrics m = Metrics(scale);
  const int w = layout.Width, h = layout.Height;
  Bitmap b(w, h, AsColor(kFace));
  b.FillRect({0, 0, w, m.TitleHeight}, AsColor(kTitle));
  FrameRect(b, {0, 0, w, h}, m.Frame, kFrame);
  PaintStopIcon(b, m.Padding, m.TitleHeight + m.Padding, scale);
  const TRect ok = OkButton(w, h, scale);
  b.FillRect(ok, AsColor(buttonDown ? kButtonDown : kButton));
  FrameRect(b, ok, m.Frame, kButtonFrame);
  titleFont.Draw(b, m.Padding, (m.TitleHeight + titleFont.Ascent() - titleFont.Descent()) / 2, layout.Caption,
                 kTitleText);
  int baseline = m.TitleHeight + m.Padding + font.Ascent();
  for (const std::string& line : layout.Lines) {
    font.Draw(b, 2 * m.Padding + m.IconSize, baseline, line, kText);
    baseline += font.Height();
  }
  const std::string_view label = "OK";
  font.Draw(b, ok.Left + (int(ok.Width()) - font.Width(label)) / 2,
            ok.Top + (int(ok.Height()) + font.Ascent() - font.Descent()) / 2, label, kText);
  return b;
}


class FreeTypePainter : public TBoxPainter {
 public:
  FreeTypePainter(FcConfig* config, double scale) : scale_(scale) {
    if (!library_.ft) return;
    font_ = std::make_unique<Font>(library_.ft, config, false, scale);
    titleFont_ = std::make_unique<Font>(library_.ft, config, true, scale);
  }
  bool Valid() const { return font_ && font_->Valid() && titleFont_->Valid(); }

  TBoxLayout Layout(std::string_view caption, std::string_view text, int monitorWidth, int monitorHeight) override {
    return LayOutBox(caption, text, [&](std::string_view s) { return font_->Width(s); },
                     [&](std::string_view s) { return titleFont_->Width(s); }, font_->Height(), monitorWidth,
                     monitorHeight, scale_);
  }
  Bitmap Paint(const TBoxLayout& layout, bool buttonDown) override {
    return PaintBox(layout, *font_, *titleFont_, scale_, buttonDown);
  }

 private:
  double scale_;
  Library library_;  // outlives the faces, which it frees last
  std::unique_ptr<Font> font_, titleFont_;
};

}  // namespace

namespace {
// Fontconfig tells stderr of every line of its configuration it could not read, dozens of them when memory
// runs short while it reads: the box, or the one line said instead of it, is the program's only word.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace

std::unique_ptr<TBoxPainter> TBoxPainter::Open(double scale) {
  const QuietStderr quiet;
  if (!LoadFonts() || !RoomToSpare(kFontRoom)) return nullptr;
  FcConfig* config = FontConfig();
  if (!config) return nullptr;
  auto painter = std::make_unique<FreeTypePainter>(config, scale);
  if (!painter->Valid()) return nullptr;
  return painter;
}

TBoxContent::TBoxContent(int width, int height) : TWindow(clWhite) {
  SetSize(width, height);
  // The one image covers the whole window; its pointer is kept so that Show can swap the picture.
  picture_ = &AddImage("Box", {0, 0, width, height}, TAlign::alNone, true, false);
}

void TBoxContent::Show(Bitmap picture) {
  picture_->SetPicture(std::move(picture));
  // The area comes from the window's own size, as `picture` has been moved from by now.
  Invalidate({0, 0, Width(), Height()});
}

void ReportToStderr(const std::string& caption, const std::string& text) {
  std::fputs(ReportLine(caption, text).c_str(), stderr);
}
