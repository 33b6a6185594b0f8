// Room in the address space, asked for before calling a library that does not survive its own allocations
// failing: fontconfig left half configured crashes in its next match, PipeWire's ALSA plugin in making its
// context, libwayland-cursor in loading a theme (all seen with an address-space limit). Such a library is called only with room to spare.
#pragma once
#include <cstddef>
#include <cstdlib>

// Whether `bytes` more can be had now. A request this large is a mapping of its own, given back whole.
inline bool RoomToSpare(size_t bytes) {
  void* room = std::malloc(bytes);
  std::free(room);
  return room != nullptr;
}
