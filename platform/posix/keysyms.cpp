// Keysym values to virtual-key codes.
#include "platform/posix/keysyms.h"

#include "window/virtual_keys.h"

namespace {
// Keysym values, as X11's keysymdef.h and xkbcommon-keysyms.h both define them.
enum : uint32_t {
  kSpace = 0x20, kDigit0 = 0x30, kDigit9 = 0x39, kUpperA = 0x41, kUpperZ = 0x5a, kLowerA = 0x61, kLowerZ = 0x7a,
  kF1 = 0xffbe, kF24 = 0xffd5,
};

struct TKeysymKey {
  uint32_t keysym;
  uint16_t key;
};
// The keypad's arrows are the arrows too: with Num Lock off the keypad's first level is them.
constexpr TKeysymKey kNamedKeys[] = {
    {0xff1b, vk::Escape}, {0xff0d, vk::Return}, {0xff8d, vk::Return},  {kSpace, vk::Space},
    {0xff09, vk::Tab},    {0xff08, vk::Back},   {0xffff, vk::Delete},  {0xff63, vk::Insert},
    {0xff50, vk::Home},   {0xff57, vk::End},    {0xff55, vk::Prior},   {0xff56, vk::Next},
    {0xff51, vk::Left},   {0xff52, vk::Up},     {0xff53, vk::Right},   {0xff54, vk::Down},
    {0xff96, vk::Left},   {0xff97, vk::Up},     {0xff98, vk::Right},   {0xff99, vk::Down},
    {0xffe1, vk::Shift},  {0xffe2, vk::Shift},  {0xffe3, vk::Control}, {0xffe4, vk::Control},
    {0xffe9, vk::Menu},   {0xffea, vk::Menu},
};
}  // namespace

uint16_t VirtualKeyFromKeysym(uint32_t keysym) {
  if (keysym >= kLowerA && keysym <= kLowerZ) return uint16_t('A' + (keysym - kLowerA));
  if ((keysym >= kUpperA && keysym <= kUpperZ) || (keysym >= kDigit0 && keysym <= kDigit9)) return uint16_t(keysym);
  if (keysym >= kF1 && keysym <= kF24) return uint16_t(vk::F1 + (keysym - kF1));
  for (const TKeysymKey& k : kNamedKeys)
    if (k.keysym == keysym) return k.key;
  return 0;
}
