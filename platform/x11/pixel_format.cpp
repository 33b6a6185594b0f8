// Pixel values of a TrueColor or an indexed X visual as 0x00RRGGBB words.
#include "platform/x11/pixel_format.h"

#include <limits>

#include "gfx/types.h"

namespace {

int Shift(unsigned long mask) { return mask ? __builtin_ctzl(mask) : 0; }
int Bits(unsigned long mask) { return __builtin_popcountl(mask); }

// One channel of a pixel value under an arbitrary mask, scaled to 8 bits.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  uint32_t v = uint32_t((pixel & mask) >> Shift(mask));
  int bits = Bits(mask);
  return bits >= 8 ? v >> (bits - 8) : (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
}

unsigned long ToMask(uint32_t v8, unsigned long mask) {
  if (!mask) return 0;
  int bits = Bits(mask);
  unsigned long v = bits >= 8 ? (unsigned long)v8 << (bits - 8) : v8 >> (8 - bits);
  return (v << Shift(mask)) & mask;
}

// Six levels a channel: 216 cells, the usual cube that leaves the rest of a 256-cell map to others.
constexpr int kCubeLevels = 6;

uint32_t Rgb16(const XColor& c) { return RGBPixel(uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)); }

}  // namespace

XPixelFormat::XPixelFormat(Display* display, Visual* visual, int depth, Colormap colormap, std::string& error)
    : visualClass_(visual->c_class), redMask_(visual->red_mask), greenMask_(visual->green_mask),
      blueMask_(visual->blue_mask) {
  switch (visualClass_) {
    case TrueColor:
      valid_ = redMask_ && greenMask_ && blueMask_;
      break;
    case PseudoColor:
    case StaticColor:
    case GrayScale:
    case StaticGray:
      if (depth > 12) break;  // a colormap that large has never been seen; a table of it would be huge
      indexed_ = true;
      AllocateCube(display, colormap);
      ReadPalette(display, colormap, visual->map_entries);
      BuildNearest();
      valid_ = !palette_.empty();
      break;
    default:
      break;  // DirectColor: channels through a colormap of their own
  }
  if (!valid_)
    error = "the display's " + std::to_string(depth) +
            "-bit visual is not supported; use a TrueColor or 8-bit PseudoColor display";
}

bool XPixelFormat::Standard(const XImage* image) const {
  const uint32_t one = 1;
  bool littleEndian = *reinterpret_cast<const uint8_t*>(&one) == 1;
  return !indexed_ && image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
         image->green_mask == 0xFF00 && image->blue_mask == 0xFF && (image->byte_order == LSBFirst) == littleEndian;
}

uint32_t XPixelFormat::ToRgb(unsigned long pixel) const {
  if (indexed_) return pixel < palette_.size() ? palette_[pixel] : 0;
  return RGBPixel(uint8_t(Channel(pixel, redMask_)), uint8_t(Channel(pixel, greenMask_)),
                  uint8_t(Channel(pixel, blueMask_)));
}

unsigned long XPixelFormat::FromRgb(uint32_t rgb) const {
  if (indexed_)
    return nearest_[((PixelRed(rgb) >> 3) << 10) | ((PixelGreen(rgb) >> 3) << 5) | (PixelBlue(rgb) >> 3)];
  return ToMask(PixelRed(rgb), redMask_) | ToMask(PixelGreen(rgb), greenMask_) | ToMask(PixelBlue(rgb), blueMask_);
}

void XPixelFormat::AllocateCube(Display* display, Colormap colormap) {
  for (int r = 0; r < kCubeLevels; ++r)
    for (int g = 0; g < kCubeLevels; ++g)
      for (int b = 0; b < kCubeLevels; ++b) {
        XColor c{};
        c.red = uint16_t(r * 0xFFFF / (kCubeLevels - 1));
        c.green = uint16_t(g * 0xFFFF / (kCubeLevels - 1));
        c.blue = uint16_t(b * 0xFFFF / (kCubeLevels - 1));
        c.flags = DoRed | DoGreen | DoBlue;
        // A full map gives fewer cells; static maps give their closest cell.
        if (XAllocColor(display, colormap, &c)) ownCells_.push_back(c.pixel);
      }
}

void XPixelFormat::ReadPalette(Display* display, Colormap colormap, int cells) {
  std::vector<XColor> colors(size_t(cells > 0 ? cells : 0));
  for (size_t i = 0; i < colors.size(); ++i) {
    colors[i].pixel = i;
    colors[i].flags = DoRed | DoGreen | DoBlue;
  }
  if (!colors.empty()) XQueryColors(display, colormap, colors.data(), int(colors.size()));
  palette_.clear();
  for (const XColor& c : colors) palette_.push_back(Rgb16(c));
}

void XPixelFormat::BuildNearest() {
  // Without a cell of our own (a map full of others' writable cells) the colours as they stand are used.
  std::vector<unsigned long> candidates = ownCells_;
  if (candidates.empty())
    for (unsigned long i = 0; i < palette_.size(); ++i) candidates.push_back(i);
  nearest_.assign(size_t(1) << 15, 0);
  if (candidates.empty()) return;
  for (uint32_t key = 0; key < nearest_.size(); ++key) {
    // The middle of the 8-value step each 5-bit channel stands for.
    const int r = int((key >> 10) << 3) + 4, g = int(((key >> 5) & 31) << 3) + 4, b = int((key & 31) << 3) + 4;
    long best = std::numeric_limits<long>::max();
    for (unsigned long cell : candidates) {
      const uint32_t p = cell < palette_.size() ? palette_[cell] : 0;
      const long dr = r - PixelRed(p), dg = g - PixelGreen(p), db = b - PixelBlue(p);
      const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
      if (d < best) {
        best = d;
        nearest_[key] = cell;
      }
    }
  }
}
