// The buttons and the how-to at the monitor's scale: which drawing a monitor gets, the layout's rectangles
// at that scale, and the embedded pictures as pixels.
#pragma once
#include "assets/assets.h"
#include "gfx/bitmap.h"
#include "gfx/types.h"

// The drawing for a monitor of `monitorScale` device pixels per logical pixel: the largest of
// kPictureScales not above it, so the pictures are never drawn larger than the desktop's own UI; the
// design's below 1.5, and for a scale that is no number.
double PictureScaleFor(double monitorScale);

// A monitor's scale from its resolution in dots per inch, as Windows and X11 (Xft.dpi) state it: 96 is
// the design's 1; none given (0 or less) is 1 too.
double ScaleOfDpi(double dpi);

// A count of design pixels at a picture scale: Round(pixels * scale), halves to even.
int32_t Scaled(int32_t designPixels, double scale);
// A rectangle of the layout at a picture scale: each edge scaled.
TRect ScaledRect(const TRect& design, double scale);

// An embedded picture as pixels, unpacked first where it is stored compressed. Throws std::runtime_error
// when the bytes are no such picture.
Bitmap DecodePicture(EmbeddedFile file);
