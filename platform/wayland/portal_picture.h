// What the desktop portal hands back, made into the chosen output's picture: the file its URI names,
// the PNG in that file, and the output's part of a picture that may hold the whole desktop. Plain
// functions on values; the portal's D-Bus side is portal_grab.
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
