// Keysym values to virtual-key codes.
#include "platform/posix/keysyms.h"

namespace {
// Keysym values, as X11's keysymdef.h and xkbcommon-keysyms.h both define them.
enum : uint32_t {
  kSpace = 0x20, kDigit0 = 0x30, kDigit9 = 0x39, kUpperA = 0x41, kUpperZ = 0x5a, kLowerA = 0x61, kLowerZ = 0x7a,
  kBackSpace = 0xff08, kTab = 0xff09, kReturn = 0xff0d, kEscape = 0xff1b,
  kHome = 0xff50, kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53, kDown = 0xff54, kPrior = 0xff55,
  kNext = 0xff56, kEnd = 0xff57, kInsert = 0xff63, kKeypadEnter = 0xff8d, kF1 = 0xffbe, kF24 = 0xffd5,
  kShiftL = 0xffe1, kShiftR = 0xffe2, kControlL = 0xffe3, kControlR = 0xffe4, kAltL = 0xffe9, kAltR = 0xffea,
  kDelete = 0xffff,
};
}  // namespace

uint16_t VirtualKeyFromKeysym(uint32_t keysym) {
  if (keysym >= kLowerA && keysym <= kLowerZ) return uint16_t('A' + (keysym - kLowerA));
  if ((keysym >= kUpperA && keysym <= kUpperZ) || (keysym >= kDigit0 && keysym <= kDigit9)) return uint16_t(keysym);
  if (keysym >= kF1 && keysym <= kF24) return uint16_t(0x70 + (keysym - kF1));
  switch (keysym) {
    case kEscape: return 27;
    case kReturn: case kKeypadEnter: return 13;
    case kSpace: return 32;
    case kTab: return 9;
    case kBackSpace: return 8;
    case kDelete: return 46;
    case kInsert: return 45;
    case kHome: return 36;
    case kEnd: return 35;
    case kPrior: return 33;
    case kNext: return 34;
    case kLeft: return 37;
    case kUp: return 38;
    case kRight: return 39;
    case kDown: return 40;
    case kShiftL: case kShiftR: return 16;
    case kControlL: case kControlR: return 17;
    case kAltL: case kAltR: return 18;
    default: return 0;
  }
}
