// The virtual-key codes the program knows keys by: Windows' own codes, which the other backends translate
// their keys into. Named without the VK_ prefix so that they never meet the Windows headers' macros.
#pragma once
#include <cstdint>

namespace vk {
constexpr uint16_t Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Escape = 27, Space = 32,
                   Prior = 33, Next = 34, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40,
                   Insert = 45, Delete = 46, F1 = 0x70;
// Letters and digits are their upper-case ASCII codes.
constexpr uint16_t Letter(char upper) { return uint16_t(upper); }
constexpr bool IsArrow(uint16_t key) { return key >= Left && key <= Down; }
}  // namespace vk
