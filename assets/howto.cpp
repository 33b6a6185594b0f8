// The how-to panel of each language, among the embedded pictures.
#include "assets/assets.h"

// Declared here and not in assets.h, so that other code asks for a panel by language through
// HowtoBmp.
EmbeddedFile HowtoEnBmp();
EmbeddedFile HowtoJaBmp();
EmbeddedFile HowtoDeBmp();
EmbeddedFile HowtoFrBmp();
EmbeddedFile HowtoEsBmp();
EmbeddedFile HowtoZhHansBmp();

EmbeddedFile HowtoBmp(THowtoLanguage language) {
  switch (language) {
    case THowtoLanguage::Japanese: return HowtoJaBmp();
    case THowtoLanguage::German: return HowtoDeBmp();
    case THowtoLanguage::French: return HowtoFrBmp();
    case THowtoLanguage::Spanish: return HowtoEsBmp();
    case THowtoLanguage::ChineseSimplified: return HowtoZhHansBmp();
    // English leaves the switch for the return below, which also serves a value outside the
    // enumeration.
    case THowtoLanguage::English: break;
  }
  return HowtoEnBmp();
}
