// What the desktop hands back, made into the chosen output's picture: the file the portal's URI names,
// the PNG in that file, the output's part of a picture that may hold the whole desktop, and KWin's raw
// pixels; and whether a portal's request without a dialog may still ask the user. Plain functions on
// values; the D-Bus side is portal_grab and kwin_grab.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gfx/bitmap.h"
#include "gfx/types.h"

// The local path a file:// URI names, percent escapes decoded; nothing for any other URI, a host other
// than localhost, a relative path, a query or fragment, a malformed escape, or an escaped NUL or '/'.
std::optional<std::string> FileUriPath(const std::string& uri);

// The most a portal's picture may hold: an 8K desktop of three outputs side by side has 100 million
// pixels, and each costs four bytes here.
constexpr uint32_t kMaxPicturePixels = 1u << 27;

// A PNG of any colour type and depth as the core's 0x00RRGGBB pixels: 16-bit channels scaled to 8,
// palette and grey expanded, alpha dropped (a screen has none worth keeping). Empty, with `error` saying
// why, for data that is not a whole, well-formed PNG or holds more than kMaxPicturePixels.
Bitmap DecodePng(const uint8_t* data, size_t size, std::string& error);

// Where an output lies: its rectangle in the desktop's logical layout and its size in device pixels.
struct TOutputPlace {
  TRect logical;
  TPoint device;
};

// The chosen output's rectangle in a portal picture of `picture` pixels: all of it when it has the
// output's device size; else, where the picture is the whole desktop (`desktop`, the union of every
// output's logical rectangle) at this output's scale, the output's part. Nothing when the picture is
// neither, as when the desktop was shot at another output's scale: it is not resampled.
std::optional<TRect> OutputInPicture(TPoint picture, const TOutputPlace& output, const TRect& desktop);

// The `area` of `picture` as a picture of its own; the picture itself when the area is all of it.
Bitmap CutPicture(const Bitmap& picture, const TRect& area);

// KWin's raw screenshot: `height` rows of `stride` bytes in one of Qt's 32-bit image formats (4 RGB32,
// 5 ARGB32, 6 ARGB32 premultiplied: native-endian 0xAARRGGBB words; 16 RGBX8888, 17 RGBA8888, 18 RGBA8888
// premultiplied: bytes R, G, B, A), as the core's 0x00RRGGBB pixels with alpha dropped. Empty, with
// `error` saying why, for another format, a size over kMaxPicturePixels, a stride too short for a row or
// fewer than `size` bytes for the rows.
Bitmap RawPicture(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t stride,
                  uint32_t format, std::string& error);

// What the permission store holds for programs outside a sandbox under the portal's screenshot permission.
enum class TScreenshotPermission { Unset, Yes, No, Unknown };

// Whether a request without a dialog may still put a dialog before the user: portals whose Screenshot is
// of version 2 or newer ask once ("Allow Applications to Take Screenshots?") for a program that holds no
// stored permission. Unknown (no permission store to ask) counts as not stored.
bool QuietRequestMayAsk(uint32_t screenshotVersion, TScreenshotPermission permission);
