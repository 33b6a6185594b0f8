// The pictures deskclip carries inside its executable: the exact bytes of the BMP files in assets/,
// embedded at build time (decode them with DecodePicture from window/pictures.h).
#pragma once
#include <cstddef>

struct EmbeddedFile {
  const unsigned char* data;
  size_t size;
  bool gzipped = false;  // the bytes are the file gzip-compressed (the pictures drawn for a scale)
};

EmbeddedFile ClipLargeBmp();     // "Clip!" button, 200x78
EmbeddedFile ClipSmallBmp();     // "Clip!" button, 100x40
EmbeddedFile ClippedLargeBmp();  // "Clipped!" confirmation, 200x78
EmbeddedFile ClippedSmallBmp();  // "Clipped!" confirmation, 100x40

// The languages the how-to panel (500x238) is drawn in; each picture has the same frame, lines and places.
enum class THowtoLanguage { English, Japanese, German, French, Spanish, ChineseSimplified };
EmbeddedFile HowtoBmp(THowtoLanguage language);

EmbeddedFile IconBmp();  // window icon, 32x29

// The scales the buttons and the how-to are drawn at: the design's, and drawn anew at 1.5 and 2 times
// its size for monitors that scale their UI (a picture of w x h at the design is Round(w * s) x Round(h * s)).
constexpr double kPictureScales[] = {1.0, 1.5, 2.0};

// The four button pictures of one of kPictureScales (any other gives the design's).
struct TButtonPictures {
  EmbeddedFile clipLarge, clipSmall, clippedLarge, clippedSmall;
};
TButtonPictures ButtonPictures(double scale);
EmbeddedFile HowtoBmp(THowtoLanguage language, double scale);
