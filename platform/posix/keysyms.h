// Keys of the Linux window systems: X11 and xkbcommon (Wayland) name them by the same keysym values.
#pragma once
#include <cstdint>

// The virtual-key code the window knows for a keysym (Esc is 27); 0 for keys the program has no code for.
uint16_t VirtualKeyFromKeysym(uint32_t keysym);
