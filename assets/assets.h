// The pictures deskclip carries inside its executable: the exact bytes of the BMP files in assets/,
// embedded at build time (decode them with DecodeBmp from gfx/bmp.h).
#pragma once
#include <cstddef>

struct EmbeddedFile {
  const unsigned char* data;
  size_t size;
};

EmbeddedFile ClipLargeBmp();     // "Clip!" button, 200x78
EmbeddedFile ClipSmallBmp();     // "Clip!" button, 100x40
EmbeddedFile ClippedLargeBmp();  // "Clipped!" confirmation, 200x78
EmbeddedFile ClippedSmallBmp();  // "Clipped!" confirmation, 100x40

// The languages the how-to panel (500x238) is drawn in; each picture has the same frame, lines and places.
enum class THowtoLanguage { English, Japanese, German, French, Spanish, ChineseSimplified };
EmbeddedFile HowtoBmp(THowtoLanguage language);

EmbeddedFile IconBmp();  // window icon, 32x29
