// Draws deskclip's pictures, icon and sounds from scratch and writes them into assets/.
//
// Outputs (all deterministic; run again after changing anything here and commit the results):
//   clip_large.bmp 200x78, clip_small.bmp 100x40         the blue "Clip!" button
//   clipped_large.bmp 200x78, clipped_small.bmp 100x40   the red "Clipped!" confirmation
//   howto_{en,ja,de,fr,es,zh_hans}.bmp 500x238            the how-to panel in its burl frame, per language
//   the same five pictures drawn anew at 1.5 and 2 times that size, for monitors that scale their UI:
//   *_150.bmp and *_200.bmp (clip_large_200.bmp 400x156, howto_en_200.bmp 1000x476, ...)
//   icon.bmp 32x29 and deskclip-{32,48,128,256}.png      the window-with-selection icon
//   deskclip.ico (32 and 48 as DIBs, 256 as PNG)           the same icon for Windows
//   startup.wav, clip.wav                                a soft chime and a shutter click
//
// The BMPs are uncompressed 24-bit, bottom-up. Build and run: see tools/artwork/README.md.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Rgb {
  double r, g, b;  // 0..255
};

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

void SetRgb(cairo_t* cr, Rgb c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}
void AddStop(cairo_pattern_t* p, double offset, Rgb c, double alpha = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, offset, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// ---------------------------------------------------------------------------------------------
// Output files

std::string g_outDir = "assets";

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = g_outDir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
}

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// An opaque picture as plain RGB triples, rows top-down.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  Image(int width, int height) : w(width), h(height), rgb(size_t(width) * height * 3, 255) {}
  uint8_t* At(int x, int y) { return &rgb[(size_t(y) * w + x) * 3]; }
  void Set(int x, int y, Rgb c) {
    uint8_t* p = At(x, y);
    p[0] = uint8_t(std::clamp(std::lround(c.r), 0L, 255L));
    p[1] = uint8_t(std::clamp(std::lround(c.g), 0L, 255L));
    p[2] = uint8_t(std::clamp(std::lround(c.b), 0L, 255L));
  }
};

// Uncompressed 24-bit BMP with a BITMAPINFOHEADER, rows bottom-up, each padded to 4 bytes.
void WriteBmp(const std::string& name, Image& img) {
  uint32_t stride = (uint32_t(img.w) * 3 + 3) & ~3u;
  uint32_t imageSize = stride * uint32_t(img.h);
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  Put32(v, 14 + 40 + imageSize);
  Put32(v, 0);
  Put32(v, 14 + 40);
  Put32(v, 40);
  Put32(v, uint32_t(img.w));
  Put32(v, uint32_t(img.h));
  Put16(v, 1);   // planes
  Put16(v, 24);  // bits per pixel
  Put32(v, 0);   // BI_RGB
  Put32(v, imageSize);
  Put32(v, 2835);  // 72 dpi
  Put32(v, 2835);
  Put32(v, 0);
  Put32(v, 0);
  for (int y = img.h - 1; y >= 0; --y) {
    for (int x = 0; x < img.w; ++x) {
      const uint8_t* p = img.At(x, y);
      v.push_back(p[2]);
      v.push_back(p[1]);
      v.push_back(p[0]);
    }
    for (uint32_t pad = uint32_t(img.w) * 3; pad < stride; ++pad) v.push_back(0);
  }
  WriteFile(name, v);
}

// ---------------------------------------------------------------------------------------------
// Text helpers

PangoLayout* MakeLayout(cairo_t* cr, const char* family, double px, const char* text) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // Unhinted outlines so the scaled label keeps its proportions at every size.
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), fo);
  pango_layout_context_changed(layout);
  cairo_font_options_destroy(fo);
  PangoFontDescription* fd = pango_font_description_from_string(family);
  pango_font_description_set_absolute_size(fd, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  pango_layout_set_text(layout, text, -1);
  return layout;
}

// Ink rectangle in layout coordinates, in fractional pixels.
void InkExtents(PangoLayout* layout, double& x, double& y, double& w, double& h) {
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  x = double(ink.x) / PANGO_SCALE;
  y = double(ink.y) / PANGO_SCALE;
  w = double(ink.width) / PANGO_SCALE;
  h = double(ink.height) / PANGO_SCALE;
}

// Separable box blur of an A8 surface, repeated for a soft Gaussian-like falloff.
void BlurA8(cairo_surface_t* s, int radius, int passes) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  uint8_t* d = cairo_image_surface_get_data(s);
  std::vector<int> tmp(std::max(w, h));
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int k = -radius; k <= radius; ++k) sum += d[y * stride + std::clamp(x + k, 0, w - 1)];
        tmp[x] = sum / (2 * radius + 1);
      }
      for (int x = 0; x < w; ++x) d[y * stride + x] = uint8_t(tmp[x]);
    }
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) {
        int sum = 0;
        for (int k = -radius; k <= radius; ++k) sum += d[std::clamp(y + k, 0, h - 1) * stride + x];
        tmp[y] = sum / (2 * radius + 1);
      }
      for (int y = 0; y < h; ++y) d[y * stride + x] = uint8_t(tmp[y]);
    }
  }
  cairo_surface_mark_dirty(s);
}

// ---------------------------------------------------------------------------------------------
// The capsule buttons

struct CapsuleLook {
  const char* label;
  // Ink extent of the label across the large (200x78) picture, whose capsule spans columns 1..199.
  double labelLeft, labelRight;
  Rgb rimTop, rimBottom;
  Rgb bodyTop, bodySide, bodyBottom;
  Rgb gloss;
  Rgb textTop, text;
  Rgb shadow;
  double shadowAlpha;
};

const char* const kLabelFont = "DejaVu Sans Bold Oblique";

const CapsuleLook kClip = {
    "Clip!",          50,  148,
    {13, 37, 95},     {18, 48, 112},    // rim
    {24, 58, 128},    {94, 142, 200},   {110, 160, 217},  // body: under the rim, sides, bottom
    {206, 211, 223},                    // highlight band
    {0, 78, 2},       {0, 132, 4},      // label: top of the letters, body of the letters
    {4, 14, 40},      0.75,             // shadow
};

const CapsuleLook kClipped = {
    "Clipped!",       23,  178,
    {93, 15, 15},     {108, 20, 20},
    {126, 32, 34},    {198, 98, 98},    {216, 114, 114},
    {240, 214, 214},
    {246, 222, 216},  {255, 246, 241},
    {70, 4, 4},       0.85,
};

void CapsulePath(cairo_t* cr, double x, double y, double w, double h) {
  double r = h / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, M_PI / 2);
  cairo_arc(cr, x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Draws the whole button into the capsule (x, y, w, h); the design is laid out for h = 77.
void DrawCapsule(cairo_t* cr, const CapsuleLook& look, double x, double y, double w, double h) {
  const double s = h / 77.0;
  cairo_save(cr);

  // Rim: the whole capsule in the rim colour; the body leaves it showing thickest along the top.
  cairo_pattern_t* rim = cairo_pattern_create_linear(0, y, 0, y + h);
  AddStop(rim, 0, look.rimTop);
  AddStop(rim, 1, look.rimBottom);
  CapsulePath(cr, x, y, w, h);
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);

  // Body: dark under the rim, mid tone lower down, lightest in a glow along the bottom.
  const double bx = x + 2.6 * s, by = y + 4.0 * s, bw = w - 5.2 * s, bh = h - 5.4 * s;
  CapsulePath(cr, bx, by, bw, bh);
  cairo_clip(cr);
  cairo_pattern_t* body = cairo_pattern_create_linear(0, by, 0, by + bh);
  AddStop(body, 0.0, look.bodyTop);
  AddStop(body, 0.30, Mix(look.bodyTop, look.bodySide, 0.55));
  AddStop(body, 0.62, look.bodySide);
  AddStop(body, 1.0, Mix(look.bodySide, look.bodyBottom, 0.6));
  cairo_set_source(cr, body);
  cairo_paint(cr);
  cairo_pattern_destroy(body);

  cairo_save(cr);
  cairo_translate(cr, x + w / 2, y + h);
  cairo_scale(cr, w / 2 * 0.92, h * 0.55);
  cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  AddStop(glow, 0.0, look.bodyBottom, 1.0);
  AddStop(glow, 0.45, look.bodyBottom, 0.85);
  AddStop(glow, 1.0, look.bodyBottom, 0.0);
  cairo_set_source(cr, glow);
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  cairo_restore(cr);

  // Ends shade slightly darker so the body reads as a rounded tube.
  cairo_pattern_t* ends = cairo_pattern_create_linear(bx, 0, bx + bw, 0);
  double e = std::min(0.2, bh / bw * 0.55);
  AddStop(ends, 0.0, look.bodyTop, 0.22);
  AddStop(ends, e, look.bodyTop, 0.0);
  AddStop(ends, 1 - e, look.bodyTop, 0.0);
  AddStop(ends, 1.0, look.bodyTop, 0.22);
  cairo_set_source(cr, ends);
  cairo_paint(cr);
  cairo_pattern_destroy(ends);

  // Reflected light: a thin bright line just inside the lower edge.
  cairo_save(cr);
  CapsulePath(cr, bx + 0.6 * s, by + 0.6 * s, bw - 1.2 * s, bh - 1.2 * s);
  cairo_set_line_width(cr, 1.6 * s);
  cairo_pattern_t* edge = cairo_pattern_create_linear(0, by, 0, by + bh);
  AddStop(edge, 0.55, Mix(look.bodyBottom, look.gloss, 0.5), 0.0);
  AddStop(edge, 1.0, Mix(look.bodyBottom, look.gloss, 0.5), 0.8);
  cairo_set_source(cr, edge);
  cairo_stroke(cr);
  cairo_pattern_destroy(edge);
  cairo_restore(cr);

  // Glassy highlight band across the upper third, inset from the rim, fading into the body.
  const double gx = x + h * 0.20, gy = by + 1.6 * s, gw = w - 2 * h * 0.20, gh = h * 0.40;
  cairo_pattern_t* gloss = cairo_pattern_create_linear(0, gy, 0, gy + gh);
  AddStop(gloss, 0.0, look.gloss, 0.97);
  AddStop(gloss, 0.35, look.gloss, 0.80);
  AddStop(gloss, 1.0, look.gloss, 0.0);
  CapsulePath(cr, gx, gy, gw, gh);
  cairo_set_source(cr, gloss);
  cairo_fill(cr);
  cairo_pattern_destroy(gloss);

  // Label: sized so its ink spans the wanted columns, centred on the capsule's middle.
  const double left = x + (look.labelLeft - 1) / 199.0 * w, right = x + (look.labelRight + 1 - 1) / 199.0 * w;
  const double stroke = 1.3 * s;  // extra weight around the bold outlines
  PangoLayout* probe = MakeLayout(cr, kLabelFont, 100, look.label);
  double ix, iy, iw, ih;
  InkExtents(probe, ix, iy, iw, ih);
  g_object_unref(probe);
  double px = 100 * (right - left - stroke) / iw;
  PangoLayout* layout = MakeLayout(cr, kLabelFont, px, look.label);
  InkExtents(layout, ix, iy, iw, ih);
  const double tx = left + stroke / 2 - ix;
  const double ty = y + h / 2 - 0.5 * s - (iy + ih / 2);

  auto labelPath = [&](cairo_t* c, double dx, double dy) {
    cairo_new_path(c);
    cairo_move_to(c, tx + dx, ty + dy);
    pango_cairo_layout_path(c, layout);
  };

  // Soft shadow to the lower right, blurred on its own mask (in device pixels) and kept inside the body.
  double deviceRight = x + w, deviceBottom = y + h;
  cairo_user_to_device(cr, &deviceRight, &deviceBottom);
  int sw = int(std::ceil(deviceRight)) + 2, sh = int(std::ceil(deviceBottom)) + 2;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, sw, sh);
  cairo_t* mc = cairo_create(mask);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_set_matrix(mc, &m);
  const double deviceScale = m.xx;
  labelPath(mc, 2.2 * s, 2.4 * s);
  cairo_set_source_rgba(mc, 0, 0, 0, 1);
  cairo_fill_preserve(mc);
  cairo_set_line_width(mc, stroke);
  cairo_set_line_join(mc, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(mc);
  cairo_destroy(mc);
  BlurA8(mask, std::max(1, int(std::lround(1.0 * s * deviceScale))), 2);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  SetRgb(cr, look.shadow, look.shadowAlpha);
  cairo_mask_surface(cr, mask, 0, 0);
  cairo_restore(cr);
  cairo_surface_destroy(mask);

  // The letters: darker toward their tops.
  cairo_pattern_t* ink = cairo_pattern_create_linear(0, ty + iy, 0, ty + iy + ih);
  AddStop(ink, 0.0, look.textTop);
  AddStop(ink, 0.55, look.text);
  AddStop(ink, 1.0, look.text);
  labelPath(cr, 0, 0);
  cairo_set_source(cr, ink);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, stroke);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_pattern_destroy(ink);
  g_object_unref(layout);

  cairo_restore(cr);
}

// A clip picture: white background, capsule in columns 1..w-1 and rows 1..h-1. Every pixel the
// capsule covers at all visibly is a blend that is never pure white; everything else is pure white.
void MakeCapsulePicture(const std::string& name, const CapsuleLook& look, int w, int h) {
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surf);
  DrawCapsule(cr, look, 1, 1, w - 1, h - 1);
  cairo_destroy(cr);
  cairo_surface_flush(surf);

  Image img(w, h);
  const uint8_t* data = cairo_image_surface_get_data(surf);
  int stride = cairo_image_surface_get_stride(surf);
  for (int yy = 0; yy < h; ++yy) {
    for (int xx = 0; xx < w; ++xx) {
      uint32_t px = *reinterpret_cast<const uint32_t*>(data + yy * stride + xx * 4);
      int a = int(px >> 24);
      if (a < 24) continue;  // a sliver of coverage: leave the background untouched, no faint halo
      Rgb c{double((px >> 16) & 0xFF) + 255 - a, double((px >> 8) & 0xFF) + 255 - a, double(px & 0xFF) + 255 - a};
      img.Set(xx, yy, c);
      uint8_t* p = img.At(xx, yy);
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) p[0] = p[1] = 254;
    }
  }
  cairo_surface_destroy(surf);
  WriteBmp(name, img);
}

// ---------------------------------------------------------------------------------------------
// The how-to panel

// Deterministic value noise on an integer lattice.
uint32_t Hash(int x, int y, uint32_t seed) {
  uint32_t h = seed ^ (uint32_t(x) * 0x8DA6B343u) ^ (uint32_t(y) * 0xD8163841u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}
double Lattice(int x, int y, uint32_t seed) { return (Hash(x, y, seed) & 0xFFFFFF) / double(0xFFFFFF); }
double Smooth(double t) { return t * t * (3 - 2 * t); }
double ValueNoise(double x, double y, uint32_t seed) {
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  double fx = Smooth(x - x0), fy = Smooth(y - y0);
  double a = Lattice(x0, y0, seed), b = Lattice(x0 + 1, y0, seed);
  double c = Lattice(x0, y0 + 1, seed), d = Lattice(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}
double Fbm(double x, double y, uint32_t seed, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * ValueNoise(x, y, seed + 101u * i);
    norm += amp;
    x *= 2.03;
    y *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}

// Burl: domain-warped noise folded into swirling growth rings, with fine grain on top. The rings follow
// the design's coordinates, so a picture drawn at `scale` shows the same wood; the grain stays one pixel.
Rgb BurlColour(int x, int y, double scale) {
  const uint32_t seed = 0x5EED1234u;
  double fx = x / scale / 17.0, fy = y / scale / 13.0;
  double wx = Fbm(fx + 3.1, fy + 7.7, seed + 1, 3), wy = Fbm(fx - 5.3, fy + 1.9, seed + 2, 3);
  double n = Fbm(fx + 2.6 * wx, fy + 2.6 * wy, seed + 3, 4);
  double rings = 0.5 + 0.5 * std::sin(n * 28.0);
  double grain = Lattice(x, y, seed + 9);
  double t = std::clamp(0.55 * rings + 0.30 * n + 0.15 * grain, 0.0, 1.0);
  const Rgb dark{70, 32, 18}, mid{140, 76, 50}, light{206, 128, 82};
  return t < 0.5 ? Mix(dark, mid, t / 0.5) : Mix(mid, light, (t - 0.5) / 0.5);
}

// A small glossy green blob shading to brown at the bottom.
void DrawBullet(cairo_t* cr, double x, double y) {
  const double w = 10, h = 11, cx = x + w / 2, cy = y + h / 2;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, w / 2, h / 2);
  cairo_arc(cr, 0, 0, 0.97, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_pattern_t* body = cairo_pattern_create_linear(0, y, 0, y + h);
  AddStop(body, 0.0, {46, 150, 40});
  AddStop(body, 0.45, {30, 120, 26});
  AddStop(body, 0.80, {84, 88, 24});
  AddStop(body, 1.0, {112, 66, 28});
  cairo_set_source(cr, body);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(body);
  cairo_set_line_width(cr, 0.8);
  SetRgb(cr, {34, 52, 14}, 0.8);
  cairo_stroke(cr);
  // Specular highlight toward the upper left.
  cairo_save(cr);
  cairo_translate(cr, cx - 1.3, cy - 2.4);
  cairo_scale(cr, 2.6, 1.9);
  cairo_new_path(cr);
  cairo_pattern_t* hi = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  AddStop(hi, 0.0, {236, 255, 214}, 0.95);
  AddStop(hi, 1.0, {180, 235, 150}, 0.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_set_source(cr, hi);
  cairo_fill(cr);
  cairo_pattern_destroy(hi);
  cairo_restore(cr);
}

// The how-to text: M PLUS 1 Black for Japanese and the Latin alphabet, Noto Sans CJK SC Bold for Chinese.
const char* const kHowtoFont = "M PLUS 1 Black";
const double kBodyPx = 17.5;
const double kHeadingPx = 19.5;

// First and last device rows that a layout drawn at (x, y) through `matrix` actually touches.
void RenderedRows(PangoLayout* layout, const cairo_matrix_t& matrix, double x, double y, int& first, int& last) {
  const double scale = matrix.yy;
  const int h = int((int(y) + 200) * scale), w = int(600 * scale);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* c = cairo_create(s);
  cairo_set_matrix(c, &matrix);
  cairo_move_to(c, x, y);
  pango_cairo_show_layout(c, layout);
  cairo_destroy(c);
  cairo_surface_flush(s);
  const uint8_t* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  first = h, last = -1;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      if (d[row * stride + col]) {
        first = std::min(first, row);
        last = std::max(last, row);
      }
  cairo_surface_destroy(s);
}

// Draws one line of black text with its ink starting at column `left` and centred between rows
// `top` and `bottom` (inclusive), so no antialiased fringe reaches outside those rows.
void DrawText(cairo_t* cr, const char* font, const char* text, double px, double left, int top, int bottom) {
  PangoLayout* layout = MakeLayout(cr, font, px, text);
  double ix, iy, iw, ih;
  InkExtents(layout, ix, iy, iw, ih);
  // Outline extents are not quite the antialiased coverage: of the positions near the centred one,
  // take the nearest whose rendered rows stay within the band.
  const double centred = top + (bottom + 1 - top - ih) / 2;
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  // The band's rows in device pixels: every device row that design rows top..bottom touch at the scale.
  const int deviceTop = int(std::floor(top * matrix.yy)), deviceBottom = int(std::ceil((bottom + 1) * matrix.yy)) - 1;
  double inkTop = NAN;
  for (int step = 0; step <= 50 && std::isnan(inkTop); ++step) {
    for (double candidate : {centred - 0.02 * step, centred + 0.02 * step}) {
      int first, last;
      RenderedRows(layout, matrix, left - ix, candidate - iy, first, last);
      if (first >= deviceTop && last <= deviceBottom) {
        inkTop = candidate;
        break;
      }
    }
  }
  if (std::isnan(inkTop)) throw std::runtime_error(std::string("text does not fit its rows: ") + text);
  // The panel's paper ends at column 484; the text keeps a margin of more than a dozen pixels to it.
  if (left + iw > 470) throw std::runtime_error(std::string("text is too wide for the panel: ") + text);
  cairo_move_to(cr, left - ix, inkTop - iy);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pango_cairo_show_layout(cr, layout);
  std::printf("  %s\n    ink columns %.1f..%.1f, rows %.1f..%.1f (%.1f high)\n", text, left, left + iw, inkTop,
              inkTop + ih, ih);
  g_object_unref(layout);
}

double InkWidth(cairo_t* cr, const char* font, const char* text, double px) {
  PangoLayout* layout = MakeLayout(cr, font, px, text);
  double ix, iy, iw, ih;
  InkExtents(layout, ix, iy, iw, ih);
  g_object_unref(layout);
  return iw;
}

// A heading centred between its two bullets; the bullets sit level with the letters' middle. Without
// given places, the left bullet stands at column 34 and the right one 10 pixels after the letters.
void DrawHeading(cairo_t* cr, const char* font, const char* text, int top, int bottom, int bulletLeftX = 34,
                 int bulletRightX = 0) {
  double iw = InkWidth(cr, font, text, kHeadingPx);
  if (bulletRightX == 0) bulletRightX = int(std::lround(bulletLeftX + 30 + iw));
  double gapLeft = bulletLeftX + 10, gapRight = bulletRightX;
  DrawText(cr, font, text, kHeadingPx, std::round((gapLeft + gapRight - iw) / 2), top, bottom);
  const int bulletTop = (top + bottom + 1 - 11) / 2;
  DrawBullet(cr, bulletLeftX, bulletTop);
  DrawBullet(cr, bulletRightX, bulletTop);
}

// The words of one how-to picture: a heading over two lines of how to select, a line after the inline
// "Clip!" capsule, a heading over the line of how to quit.
struct HowtoWords {
  const char* file;
  const char* font;
  const char* use;
  const char* select1;
  const char* select2;
  const char* afterCapsule;
  const char* quit;
  const char* quitLine;
};

const char* const kChineseFont = "Noto Sans CJK SC Bold";

const HowtoWords kHowtos[] = {
    {"howto_en.bmp", kHowtoFont, "How to use", "Hold down the left mouse button and drag",
     "over the part of the screen you want to keep.", "saves it as a picture on your desktop.", "To quit",
     "Press Esc or double-click."},
    {"howto_de.bmp", kHowtoFont, "Bedienhinweise", "Ziehen Sie mit gedrückter linker Maustaste",
     "über den Bereich, den Sie speichern möchten.", "legt ihn als Bild auf dem Desktop ab.", "Beenden",
     "Drücken Sie Esc oder doppelklicken Sie."},
    {"howto_fr.bmp", kHowtoFont, "Utilisation", "Maintenez le bouton gauche de la souris",
     "et faites glisser sur la zone à conserver.", "l\u2019enregistre en image sur le Bureau.", "Pour quitter",
     "Appuyez sur Esc ou double-cliquez."},
    {"howto_es.bmp", kHowtoFont, "Cómo se usa", "Mantenga pulsado el botón izquierdo del ratón",
     "y arrastre sobre la zona que quiere guardar.", "la guarda como imagen en el escritorio.", "Para salir",
     "Pulse Esc o haga doble clic."},
    {"howto_zh_hans.bmp", kChineseFont, "使用方法", "按住鼠标左键拖动，", "框选要保存的区域。",
     "按钮会把所选区域保存为图片，放到桌面上。", "退出方法", "按 Esc 键或双击即可退出。"},
};

// The panel's white page with its text, in the places every language shares.
void DrawHowtoText(cairo_t* cr, const HowtoWords* words) {
  const int textLeft = 37;
  if (!words) {  // the Japanese picture, as it was first drawn
    DrawHeading(cr, kHowtoFont, "使い方", 29, 48, 34, 122);
    DrawText(cr, kHowtoFont, "マウスの左ボタンを押しながら動かして", kBodyPx, textLeft, 63, 80);
    DrawText(cr, kHowtoFont, "保存したい部分を選択してください", kBodyPx, textLeft, 86, 103);
    DrawCapsule(cr, kClip, 37, 107, 67, 26);
    DrawText(cr, kHowtoFont, "を押すとデスクトップに画像が保存されます", kBodyPx, 106.5, 111, 128);
    DrawHeading(cr, kHowtoFont, "終了方法", 148, 167, 26, 136);
    DrawText(cr, kHowtoFont, "ESCキーを押すか、ダブルクリックしてください", kBodyPx, textLeft, 186, 203);
    return;
  }
  DrawHeading(cr, words->font, words->use, 29, 48);
  DrawText(cr, words->font, words->select1, kBodyPx, textLeft, 63, 80);
  DrawText(cr, words->font, words->select2, kBodyPx, textLeft, 86, 103);
  DrawCapsule(cr, kClip, 37, 107, 67, 26);
  DrawText(cr, words->font, words->afterCapsule, kBodyPx, 110, 111, 128);
  DrawHeading(cr, words->font, words->quit, 148, 167);
  DrawText(cr, words->font, words->quitLine, kBodyPx, textLeft, 186, 203);
}

// The scales the pictures are made at besides the design's, and the suffix of their file names: a
// monitor at 150 % gets the 1.5 set, one at 200 % or more the 2 set.
struct Scale {
  double factor;
  const char* suffix;
};
const Scale kScales[] = {{1.0, ""}, {1.5, "_150"}, {2.0, "_200"}};

// "howto_en.bmp" at the scale: "howto_en_200.bmp".
std::string ScaledName(const std::string& file, const Scale& scale) {
  return file.substr(0, file.size() - 4) + scale.suffix + ".bmp";
}

int ScaledPixels(int design, double scale) { return int(std::lround(design * scale)); }

// One how-to picture: the Japanese one for no words. At a scale the text, bullets and inline capsule are
// drawn at that size through Cairo's matrix; the frame keeps its look with its width scaled.
void MakeHowto(const char* designFile, const HowtoWords* words, const Scale& scale) {
  const std::string name = ScaledName(designFile, scale);
  const char* file = name.c_str();
  const double s = scale.factor;
  const int W = ScaledPixels(500, s), H = ScaledPixels(238, s), B = ScaledPixels(15, s);
  const int line = ScaledPixels(1, s);  // the light line along the panel's top and left
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_t* cr = cairo_create(surf);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  std::printf("%s text:\n", file);
  cairo_scale(cr, s, s);
  DrawHowtoText(cr, words);
  cairo_destroy(cr);
  cairo_surface_flush(surf);

  Image img(W, H);
  const uint8_t* data = cairo_image_surface_get_data(surf);
  int stride = cairo_image_surface_get_stride(surf);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      img.Set(x, y, {double((px >> 16) & 0xFF), double((px >> 8) & 0xFF), double(px & 0xFF)});
    }
  }
  cairo_surface_destroy(surf);

  // Frame: burl texture, sunk toward the panel along the top and left, falling off to black
  // toward the outer edge along the right and bottom.
  double sum[3] = {0, 0, 0};
  int count = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      if (x >= B && x < W - B && y >= B && y < H - B) continue;
      // Each pixel belongs to the side whose outer edge is nearest, so corners meet in a mitre.
      auto inward = [B](int d) { double t = d / double(B - 1); return 1.0 - 0.93 * std::pow(t, 3.0); };
      auto outward = [B](int d) { double t = d / double(B - 1); return 1.0 - std::pow(t, 3.0); };
      int dTop = y, dLeft = x, dBottom = H - 1 - y, dRight = W - 1 - x;
      int nearest = std::min({dTop, dLeft, dBottom, dRight});
      double f;
      if (nearest == dBottom) f = outward(B - 1 - dBottom);
      else if (nearest == dRight) f = outward(B - 1 - dRight);
      else if (nearest == dTop) f = inward(dTop);
      else f = inward(dLeft);
      Rgb c = BurlColour(x, y, s);
      img.Set(x, y, {c.r * f, c.g * f, c.b * f});
      const uint8_t* p = img.At(x, y);
      sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], ++count;
    }
  }
  std::printf("  frame average (%.0f,%.0f,%.0f)\n", sum[0] / count, sum[1] / count, sum[2] / count);
  // The light line where the frame meets the panel on the top and left.
  for (int d = 0; d < line; ++d) {
    for (int x = B; x < W - B; ++x) img.Set(x, B + d, {200, 200, 200});
    for (int y = B; y < H - B; ++y) img.Set(B + d, y, {200, 200, 200});
  }
  img.Set(0, H - 1, {0, 0, 0});
  WriteBmp(file, img);
}

// ---------------------------------------------------------------------------------------------
// The icon: a small window with a blue selection rectangle in its body.

struct IconRect {
  int l, t, r, b;  // inclusive pixel columns/rows on the 32x29 grid
  Rgb c;
};

const Rgb kIconOutline{72, 72, 76}, kIconShadow{0, 0, 0}, kIconBody{200, 200, 204}, kIconTitle{16, 32, 104},
    kIconLilac{204, 196, 240}, kIconButton{228, 228, 236}, kIconWhite{255, 255, 255}, kIconBlue{0, 0, 255};

std::vector<IconRect> IconRects() {
  return {
      {1, 1, 31, 28, kIconShadow},   // drop shadow shows along the bottom row and right column
      {0, 0, 30, 27, kIconOutline},  // frame
      {1, 1, 29, 26, kIconBody},     // body
      {1, 1, 29, 6, kIconLilac},     // lilac edge around the title bar
      {2, 2, 28, 5, kIconTitle},     // title bar
      {19, 3, 20, 4, kIconButton},   // three small buttons at its right end
      {22, 3, 23, 4, kIconButton},
      {25, 3, 26, 4, kIconButton},
      {10, 10, 27, 22, kIconBlue},   // selection outline
      {11, 11, 26, 21, kIconWhite},  // selection inside
  };
}

void MakeIconBmp() {
  // No transparency here: the two corners the shadow leaves free are black like the shadow.
  Image img(32, 29);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 32; ++x) img.Set(x, y, kIconShadow);
  for (const IconRect& r : IconRects())
    for (int y = r.t; y <= r.b; ++y)
      for (int x = r.l; x <= r.r; ++x) img.Set(x, y, r.c);
  WriteBmp("icon.bmp", img);
}

// The same design drawn anew on a size x size canvas with transparent margins: every rectangle
// is snapped to whole pixels so it stays crisp, and large sizes get soft shading on top.
cairo_surface_t* DrawIcon(int size) {
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surf);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  const double k = size / 32.0;
  const double oy = std::round((size - 29 * k) / 2);
  auto X = [&](double v) { return std::round(v * k); };
  auto Y = [&](double v) { return oy + std::round(v * k); };
  for (const IconRect& r : IconRects()) {
    double l = X(r.l), t = Y(r.t), rr = X(r.r + 1), b = Y(r.b + 1);
    cairo_rectangle(cr, l, t, rr - l, b - t);
    SetRgb(cr, r.c);
    cairo_fill(cr);
  }
  if (k >= 2) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    // Title bar: a gentle top-lit gradient and a glossy upper half.
    double l = X(2), t = Y(2), b = Y(6);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, t, 0, b);
    AddStop(g, 0, {255, 255, 255}, 0.28);
    AddStop(g, 0.5, {255, 255, 255}, 0.08);
    AddStop(g, 0.5, {0, 0, 0}, 0.0);
    AddStop(g, 1, {0, 0, 0}, 0.18);
    cairo_rectangle(cr, l, t, X(19) - l, b - t);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // Body: light from the top left.
    double bl = X(1), bt = Y(7), br = X(30), bb = Y(27);
    cairo_pattern_t* bg = cairo_pattern_create_linear(bl, bt, br, bb);
    AddStop(bg, 0, {255, 255, 255}, 0.30);
    AddStop(bg, 1, {0, 0, 0}, 0.10);
    cairo_rectangle(cr, bl, bt, br - bl, bb - bt);
    cairo_rectangle(cr, X(10), Y(10), X(28) - X(10), Y(23) - Y(10));
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source(cr, bg);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);
  }
  cairo_destroy(cr);
  return surf;
}

std::vector<uint8_t> PngBytes(cairo_surface_t* surf) {
  std::vector<uint8_t> bytes;
  auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(surf, append, &bytes) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot encode a PNG");
  return bytes;
}

// One icon entry as a classic 32-bit DIB: BITMAPINFOHEADER with twice the height, the colour rows
// bottom-up in straight (not premultiplied) BGRA, then the 1-bit AND mask, set where nothing is drawn.
std::vector<uint8_t> IconDib(cairo_surface_t* surf) {
  cairo_surface_flush(surf);
  const int w = cairo_image_surface_get_width(surf), h = cairo_image_surface_get_height(surf);
  const int stride = cairo_image_surface_get_stride(surf);
  const unsigned char* data = cairo_image_surface_get_data(surf);
  const uint32_t maskStride = ((uint32_t(w) + 31) / 32) * 4;
  std::vector<uint8_t> v;
  Put32(v, 40);
  Put32(v, uint32_t(w));
  Put32(v, uint32_t(h) * 2);
  Put16(v, 1);   // planes
  Put16(v, 32);  // bits per pixel
  Put32(v, 0);   // BI_RGB
  Put32(v, uint32_t(w) * h * 4 + maskStride * h);
  Put32(v, 0);
  Put32(v, 0);
  Put32(v, 0);
  Put32(v, 0);
  std::vector<uint8_t> mask;
  for (int y = h - 1; y >= 0; --y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    std::vector<uint8_t> maskRow(maskStride, 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];  // premultiplied ARGB in native order
      const uint32_t a = p >> 24;
      // Undo the premultiplication the way Cairo's PNG writer does, so both files agree.
      auto channel = [a](uint32_t c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
      v.push_back(uint8_t(channel(p & 0xFF)));
      v.push_back(uint8_t(channel((p >> 8) & 0xFF)));
      v.push_back(uint8_t(channel((p >> 16) & 0xFF)));
      v.push_back(uint8_t(a));
      if (a == 0) maskRow[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
    mask.insert(mask.end(), maskRow.begin(), maskRow.end());
  }
  v.insert(v.end(), mask.begin(), mask.end());
  return v;
}

// The Windows icon: 32 and 48 as DIBs, which every reader of .ico files takes, and 256 as the PNG
// itself (Vista and later), the way Windows' own icons store that size.
void WriteIco(const std::string& name, const std::vector<std::pair<int, std::vector<uint8_t>>>& entries) {
  std::vector<uint8_t> v;
  Put16(v, 0);  // reserved
  Put16(v, 1);  // icon
  Put16(v, uint16_t(entries.size()));
  uint32_t offset = 6 + 16 * uint32_t(entries.size());
  for (const auto& [size, bytes] : entries) {
    v.push_back(uint8_t(size >= 256 ? 0 : size));  // 0 stands for 256
    v.push_back(uint8_t(size >= 256 ? 0 : size));
    v.push_back(0);  // no palette
    v.push_back(0);
    Put16(v, 1);   // planes
    Put16(v, 32);  // bits per pixel
    Put32(v, uint32_t(bytes.size()));
    Put32(v, offset);
    offset += uint32_t(bytes.size());
  }
  for (const auto& entry : entries) v.insert(v.end(), entry.second.begin(), entry.second.end());
  WriteFile(name, v);
}

void MakeIcons() {
  std::vector<std::pair<int, std::vector<uint8_t>>> ico;
  for (int size : {32, 48, 128, 256}) {
    cairo_surface_t* surf = DrawIcon(size);
    std::vector<uint8_t> png = PngBytes(surf);
    WriteFile("deskclip-" + std::to_string(size) + ".png", png);
    if (size == 256) ico.emplace_back(size, png);
    if (size == 32 || size == 48) ico.emplace_back(size, IconDib(surf));
    cairo_surface_destroy(surf);
  }
  WriteIco("deskclip.ico", ico);
}

// ---------------------------------------------------------------------------------------------
// Sounds: 16-bit mono PCM at 22050 Hz.

const int kRate = 22050;

void WriteWav(const std::string& name, const std::vector<double>& samples) {
  std::vector<uint8_t> v;
  uint32_t dataBytes = uint32_t(samples.size() * 2);
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  Put32(v, 36 + dataBytes);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(v, 16);
  Put16(v, 1);  // PCM
  Put16(v, 1);  // mono
  Put32(v, kRate);
  Put32(v, kRate * 2);
  Put16(v, 2);
  Put16(v, 16);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  Put32(v, dataBytes);
  for (double s : samples) Put16(v, uint16_t(int16_t(std::lround(std::clamp(s, -1.0, 1.0) * 32767))));
  WriteFile(name, v);
}

void Normalise(std::vector<double>& s, double peak) {
  double m = 0;
  for (double x : s) m = std::max(m, std::fabs(x));
  if (m > 0)
    for (double& x : s) x *= peak / m;
}

// Start-up: a soft rising two-note chime (G5 then C6), each note a sine with faint overtones.
void MakeStartupWav() {
  std::vector<double> s(size_t(kRate * 1.1), 0.0);
  auto note = [&](double start, double freq, double gain) {
    for (size_t i = size_t(start * kRate); i < s.size(); ++i) {
      double t = double(i) / kRate - start;
      double env = std::min(1.0, t / 0.006) * std::exp(-t / 0.32);
      double v = std::sin(2 * M_PI * freq * t) + 0.22 * std::sin(2 * M_PI * 2 * freq * t) * std::exp(-t / 0.12) +
                 0.06 * std::sin(2 * M_PI * 3.01 * freq * t) * std::exp(-t / 0.06);
      s[i] += gain * env * v;
    }
  };
  note(0.0, 783.99, 0.8);
  note(0.16, 1046.50, 1.0);
  for (size_t i = s.size() - 441; i < s.size(); ++i) s[i] *= double(s.size() - i) / 441.0;  // fade out
  Normalise(s, 0.45);
  WriteWav("startup.wav", s);
}

// Clip: a camera-shutter-like click: a sharp filtered noise burst with a low thump, then the
// softer click of the shutter closing.
void MakeClipWav() {
  std::vector<double> s(size_t(kRate * 0.22), 0.0);
  uint32_t rng = 0xC11Cu;
  auto noise = [&]() {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return (rng & 0xFFFF) / 32767.5 - 1.0;
  };
  auto click = [&](double start, double gain, double decay, double thumpHz) {
    double lp = 0, prev = 0;
    for (size_t i = size_t(start * kRate); i < s.size(); ++i) {
      double t = double(i) / kRate - start;
      double n = noise();
      lp += 0.45 * (n - lp);       // tame the very top
      double band = lp - prev;     // and the bottom: a bright, papery click
      prev = lp;
      double env = std::min(1.0, t / 0.0008) * std::exp(-t / decay);
      double thump = std::sin(2 * M_PI * thumpHz * t) * std::exp(-t / (decay * 1.6));
      s[i] += gain * env * (1.4 * band + 0.5 * thump);
    }
  };
  click(0.0, 1.0, 0.007, 170);
  click(0.075, 0.6, 0.010, 140);
  Normalise(s, 0.6);
  WriteWav("clip.wav", s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_outDir = argv[1];
  try {
    for (const Scale& scale : kScales) {
      // The capsule keeps its one white column and row at every scale: they are the key colour's place.
      const int large = ScaledPixels(200, scale.factor), largeHeight = ScaledPixels(78, scale.factor);
      const int small = ScaledPixels(100, scale.factor), smallHeight = ScaledPixels(40, scale.factor);
      MakeCapsulePicture(ScaledName("clip_large.bmp", scale), kClip, large, largeHeight);
      MakeCapsulePicture(ScaledName("clip_small.bmp", scale), kClip, small, smallHeight);
      MakeCapsulePicture(ScaledName("clipped_large.bmp", scale), kClipped, large, largeHeight);
      MakeCapsulePicture(ScaledName("clipped_small.bmp", scale), kClipped, small, smallHeight);
      MakeHowto("howto_ja.bmp", nullptr, scale);
      for (const HowtoWords& words : kHowtos) MakeHowto(words.file, &words, scale);
    }
    MakeIconBmp();
    MakeIcons();
    MakeStartupWav();
    MakeClipWav();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_artwork: %s\n", e.what());
    return 1;
  }
  return 0;
}
