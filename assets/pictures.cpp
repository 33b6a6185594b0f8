// The pictures of each language and scale, among the embedded ones.
#include "assets/assets.h"

// Picks the embedded picture for a language and a scale. The macro declares three functions for
// each picture, the plain name for the design's size and the suffixes 150 and 200 for the larger
// drawings; ButtonPictures and HowtoBmp list them in tables, and AtScale calls the one that fits.
// These declarations stay outside the unnamed namespace, where they would name different
// functions, local to this file.
#define DESKCLIP_SCALED(name) \
  EmbeddedFile name();        \
  EmbeddedFile name##150();   \
  EmbeddedFile name##200();
DESKCLIP_SCALED(ClipLargeBmp)
DESKCLIP_SCALED(ClipSmallBmp)
DESKCLIP_SCALED(ClippedLargeBmp)
DESKCLIP_SCALED(ClippedSmallBmp)
DESKCLIP_SCALED(HowtoEnBmp)
DESKCLIP_SCALED(HowtoJaBmp)
DESKCLIP_SCALED(HowtoDeBmp)
DESKCLIP_SCALED(HowtoFrBmp)
DESKCLIP_SCALED(HowtoEsBmp)
DESKCLIP_SCALED(HowtoZhHansBmp)
#undef DESKCLIP_SCALED

namespace {

// One picture's three drawings, the design's first.
using TDrawings = EmbeddedFile (*const[3])();

EmbeddedFile AtScale(TDrawings& drawings, double scale) {
  // The index pairs kPictureScales with the table, so both need the same order and length. The
  // comparison is exact: 1.5 gives the second drawing, while 1.25 matches nothing and falls
  // through to the design's.
  for (size_t i = 0; i < 3; ++i)
    if (kPictureScales[i] == scale) return drawings[i]();
  return drawings[0]();
}

}  // namespace

TButtonPictures ButtonPictures(double scale) {
  static TDrawings clipLarge{ClipLargeBmp, ClipLargeBmp150, ClipLargeBmp200};
  static TDrawings clipSmall{ClipSmallBmp, ClipSmallBmp150, ClipSmallBmp200};
  static TDrawings clippedLarge{ClippedLargeBmp, ClippedLargeBmp150, ClippedLargeBmp200};
  static TDrawings clippedSmall{ClippedSmallBmp, ClippedSmallBmp150, ClippedSmallBmp200};
  // All four members have the same type, so the compiler would not notice two of them swapped
  // here.
  return {AtScale(clipLarge, scale), AtScale(clipSmall, scale), AtScale(clippedLarge, scale),
          AtScale(clippedSmall, scale)};
}

EmbeddedFile HowtoBmp(THowtoLanguage language, double scale) {
  static TDrawings en{HowtoEnBmp, HowtoEnBmp150, HowtoEnBmp200};
  static TDrawings ja{HowtoJaBmp, HowtoJaBmp150, HowtoJaBmp200};
  static TDrawings de{HowtoDeBmp, HowtoDeBmp150, HowtoDeBmp200};
  static TDrawings fr{HowtoFrBmp, HowtoFrBmp150, HowtoFrBmp200};
  static TDrawings es{HowtoEsBmp, HowtoEsBmp150, HowtoEsBmp200};
  static TDrawings zh{HowtoZhHansBmp, HowtoZhHansBmp150, HowtoZhHansBmp200};
  switch (language) {
    case THowtoLanguage::Japanese: return AtScale(ja, scale);
    case THowtoLanguage::German: return AtScale(de, scale);
    case THowtoLanguage::French: return AtScale(fr, scale);
    case THowtoLanguage::Spanish: return AtScale(es, scale);
    case THowtoLanguage::ChineseSimplified: return AtScale(zh, scale);
    // English shares the return below with any value outside the enum.
    case THowtoLanguage::English: break;
  }
  return AtScale(en, scale);
}

EmbeddedFile HowtoBmp(THowtoLanguage language) { return HowtoBmp(language, 1.0); }
