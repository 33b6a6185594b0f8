// The portal's file URI, its PNG, the output's part of the picture, KWin's raw pixels and when a quiet
// request may ask.
#include "platform/wayland/portal_picture.h"

#include <png.h>

#include <csetjmp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/posix/dynamic_library.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `s` starts with `prefix`, a lower-case ASCII word, in any case.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// ---- PNG ----

// libpng, opened when the portal's first picture is read: only that path needs it.
#define PNG_FUNCTIONS(X) \
  X(png_sig_cmp, sigCmp) \
  X(png_create_read_struct, createReadStruct) \
  X(png_create_info_struct, createInfoStruct) \
  X(png_destroy_read_struct, destroyReadStruct) \
  X(png_set_read_fn, setReadFn) \
  X(png_set_user_limits, setUserLimits) \
  X(png_get_io_ptr, getIoPtr) \
  X(png_error, error) \
  X(png_get_error_ptr, getErrorPtr) \
  X(png_longjmp, longjmp) \
  X(png_set_longjmp_fn, setLongjmpFn) \
  X(png_read_info, readInfo) \
  X(png_get_image_width, getImageWidth) \
  X(png_get_image_height, getImageHeight) \
  X(png_get_color_type, getColorType) \
  X(png_set_scale_16, setScale16) \
  X(png_set_palette_to_rgb, setPaletteToRgb) \
  X(png_set_strip_alpha, setStripAlpha) \
  X(png_set_gray_to_rgb, setGrayToRgb) \
  X(png_set_bgr, setBgr) \
  X(png_set_filler, setFiller) \
  X(png_set_interlace_handling, setInterlaceHandling) \
  X(png_read_update_info, readUpdateInfo) \
  X(png_get_rowbytes, getRowbytes) \
  X(png_read_row, readRow) \
  X(png_read_end, readEnd)
struct PngApi {
  PNG_FUNCTIONS(DESKCLIP_FUNCTION_POINTER)
};

PngApi pngLib;

bool LoadPngApi(void* library, PngApi& table) { return library PNG_FUNCTIONS(DESKCLIP_FUNCTION_LOADED); }

// False when libpng cannot be loaded.
bool LoadPng() {
  static const bool loaded = [] {
    return LoadPngApi(dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL), pngLib);
  }();
  return loaded;
}

// Where libpng reads from and where its last complaint goes.
struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t at;
  char message[160];
};

void ReadFromMemory(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<PngSource*>(pngLib.getIoPtr(png));
  if (n > src->size - src->at) pngLib.error(png, "the file ends before the picture does");
  std::memcpy(out, src->data + src->at, n);
  src->at += n;
}

[[noreturn]] void PngFailed(png_structp png, png_const_charp message) {
  auto* src = static_cast<PngSource*>(pngLib.getErrorPtr(png));
  std::snprintf(src->message, sizeof src->message, "%s", message);
  pngLib.longjmp(png, 1);
  std::abort();  // png_longjmp does not return; called through a pointer, the compiler cannot know that
}

void PngWarned(png_structp, png_const_charp) {}  // a damaged ancillary chunk is dropped, not fatal

// Reads the picture into `out`. libpng reports a failure by a long jump back here, so this frame holds
// nothing that needs destroying: `out` and the message live with the caller.
bool ReadPng(png_structp png, png_infop info, Bitmap& out) {
  if (setjmp(*pngLib.setLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf)))) return false;
  pngLib.readInfo(png, info);
  const png_uint_32 width = pngLib.getImageWidth(png, info), height = pngLib.getImageHeight(png, info);
  if (uint64_t(width) * height > kMaxPicturePixels) pngLib.error(png, "the picture is larger than any desktop");
  const int type = pngLib.getColorType(png, info);
  // Whatever is stored, rows of B, G, R, 0: little-endian words 0x00RRGGBB.
  pngLib.setScale16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) pngLib.setPaletteToRgb(png);
  if (type & PNG_COLOR_MASK_ALPHA) pngLib.setStripAlpha(png);
  if (!(type & PNG_COLOR_MASK_COLOR)) pngLib.setGrayToRgb(png);  // grey of 1, 2 or 4 bits widened too
  pngLib.setBgr(png);
  pngLib.setFiller(png, 0, PNG_FILLER_AFTER);
  const int passes = pngLib.setInterlaceHandling(png);
  pngLib.readUpdateInfo(png, info);
  if (pngLib.getRowbytes(png, info) != size_t(width) * 4) pngLib.error(png, "an unexpected row layout");
  out = Bitmap::Uninitialized(int(width), int(height));
  // Row by row straight into the picture; an interlaced file comes in several passes over the rows.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y)
      pngLib.readRow(png, reinterpret_cast<png_bytep>(out.MutableRow(int(y))), nullptr);
  pngLib.readEnd(png, nullptr);
  return true;
}

}  // namespace

std::optional<std::string> FileUriPath(const std::string& uri) {
  if (!StartsWithNoCase(uri, "file://")) return std::nullopt;
  std::string rest = uri.substr(7);
  // An authority before the path: empty or this machine only.
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string host = rest.substr(0, slash);
  if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost"))) return std::nullopt;
  rest.erase(0, slash);
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      path += c;
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char decoded = char(hi * 16 + lo);
    // A NUL would cut the path short; an escaped '/' would put a separator where the URI has none.
    if (decoded == '\0' || decoded == '/') return std::nullopt;
    path += decoded;
    i += 2;
  }
  return path;
}

Bitmap DecodePng(const uint8_t* data, size_t size, std::string& error) {
  if (!LoadPng()) {
    const char* why = dlerror();
    error = std::string("cannot load libpng16.so.16 to read the PNG") + (why ? std::string(": ") + why : "");
    return {};
  }
  if (size < 8 || pngLib.sigCmp(data, 0, 8) != 0) {
    error = "not a PNG file";
    return {};
  }
  PngSource src{data, size, 0, "the PNG is damaged"};
  png_structp png = pngLib.createReadStruct(PNG_LIBPNG_VER_STRING, &src, PngFailed, PngWarned);
  png_infop info = png ? pngLib.createInfoStruct(png) : nullptr;
  if (!info) {
    pngLib.destroyReadStruct(&png, nullptr, nullptr);
    error = "no memory to read the PNG";
    return {};
  }
  pngLib.setReadFn(png, &src, ReadFromMemory);
  // A header claiming more than any desktop is refused before anything is allocated for it.
  pngLib.setUserLimits(png, 1u << 16, 1u << 16);
  Bitmap picture;
  bool read = false;
  try {
    read = ReadPng(png, info, picture);
  } catch (const std::bad_alloc&) {
    std::snprintf(src.message, sizeof src.message, "no memory for a picture that large");
  }
  pngLib.destroyReadStruct(&png, &info, nullptr);
  if (read) return picture;
  error = std::string("the PNG is damaged: ") + src.message;
  return {};
}

std::optional<TRect> OutputInPicture(TPoint picture, const TOutputPlace& output, const TRect& desktop) {
  const TPoint device = output.device;
  if (device.X <= 0 || device.Y <= 0) return std::nullopt;
  if (picture == device) return TRect{0, 0, device.X, device.Y};
  const TRect& logical = output.logical;
  if (logical.IsEmpty() || Intersect(logical, desktop) != logical) return std::nullopt;
  // Device pixels per logical pixel on this output; the picture must show the desktop at that scale
  // (give or take the rounding of a fractional scale).
  const double fx = double(device.X) / double(logical.Width()), fy = double(device.Y) / double(logical.Height());
  if (std::abs(double(picture.X) - double(desktop.Width()) * fx) > 1.0 ||
      std::abs(double(picture.Y) - double(desktop.Height()) * fy) > 1.0)
    return std::nullopt;
  const int left = std::min(int(std::lround(double(logical.Left - desktop.Left) * fx)), picture.X - device.X);
  const int top = std::min(int(std::lround(double(logical.Top - desktop.Top) * fy)), picture.Y - device.Y);
  if (left < 0 || top < 0) return std::nullopt;
  return TRect{left, top, left + device.X, top + device.Y};
}

Bitmap CutPicture(const Bitmap& picture, const TRect& area) {
  if (area == picture.Bounds()) return picture;
  Bitmap out = Bitmap::Uninitialized(int(area.Width()), int(area.Height()));
  for (int y = 0; y < out.Height(); ++y)
    std::memcpy(out.MutableRow(y), picture.Row(area.Top + y) + area.Left, size_t(out.Width()) * 4);
  return out;
}

Bitmap RawPicture(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t stride,
                  uint32_t format, std::string& error) {
  const bool words = format >= 4 && format <= 6, bytes = format >= 16 && format <= 18;
  if (!words && !bytes) {
    error = "pixels in an unknown format (" + std::to_string(format) + ")";
    return {};
  }
  if (width == 0 || height == 0 || uint64_t(width) * height > kMaxPicturePixels) {
    error = "a picture of " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
    return {};
  }
  if (stride / 4 < width || uint64_t(stride) * (height - 1) + uint64_t(width) * 4 > size) {
    error = "fewer bytes (" + std::to_string(size) + ") than " + std::to_string(height) + " rows of " +
            std::to_string(width) + " pixels, " + std::to_string(stride) + " bytes apart";
    return {};
  }
  Bitmap picture = Bitmap::Uninitialized(int(width), int(height));
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = data + size_t(y) * stride;
    uint32_t* out = picture.MutableRow(int(y));
    for (uint32_t x = 0; x < width; ++x, in += 4) {
      uint32_t word;
      if (words) {
        std::memcpy(&word, in, 4);
      } else {
        word = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
      }
      out[x] = word & 0xFFFFFFu;
    }
  }
  return picture;
}

bool QuietRequestMayAsk(uint32_t screenshotVersion, TScreenshotPermission permission) {
  return screenshotVersion >= 2 && permission != TScreenshotPermission::Yes &&
         permission != TScreenshotPermission::No;
}
