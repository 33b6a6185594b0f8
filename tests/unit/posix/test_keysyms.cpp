// Keysyms of X11 and xkbcommon to the virtual-key codes the window knows.
#include <gtest/gtest.h>

#include "platform/posix/keysyms.h"

TEST(Keysyms, KeysTheWindowKnowsAndOthersThatItDoesNot) {
  struct Row {
    uint32_t keysym;
    uint16_t vk;
  } rows[] = {
      {0xff1b, 27},              // Escape
      {0xff0d, 13}, {0xff8d, 13},  // Return, keypad Enter
      {0x61, 'A'}, {0x7a, 'Z'}, {0x41, 'A'}, {0x5a, 'Z'}, {0x30, '0'}, {0x39, '9'},
      {0xffbe, 0x70}, {0xffd5, 0x87},  // F1, F24
      {0xff51, 37}, {0xff54, 40}, {0xff96, 37}, {0xff99, 40},  // arrows, the keypad's too
      {0xffe1, 16}, {0xffe4, 17}, {0xffe9, 18}, {0xffff, 46}, {0x20, 32},
      {0x7b, 0}, {0x40, 0}, {0xffd6, 0}, {0xfe03, 0}, {0, 0},  // '{', '@', past F24, AltGr, none
  };
  for (const Row& row : rows) EXPECT_EQ(VirtualKeyFromKeysym(row.keysym), row.vk) << std::hex << row.keysym;
}
