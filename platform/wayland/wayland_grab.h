// The grab through wlr-screencopy: one copy of the output under way.
#pragma once
#include <cstdint>

#include "platform/wayland/wayland_owner.h"

struct wl_display;

namespace wayland {
// One screen copy under way: what the compositor said of it so far, and where the copy goes.
struct Capture {
  uint32_t format = 0;
  int width = 0, height = 0, stride = 0;
  bool haveBuffer = false;  // a shared-memory buffer description we can read
  bool described = false;   // every buffer description has come (or the only one, before version 3)
  bool yInverted = false;
  bool ready = false, failed = false;
  uint32_t version = 1;
  Owned<zwlr_screencopy_frame_v1> frame;
  // Asked for as soon as the compositor has described the buffer it wants.
  wl_shm* shm = nullptr;
  wl_display* display = nullptr;  // flushed as soon as the copy is asked for
  Mapping pixels;
  Owned<wl_buffer> buffer;  // destroyed before its pixels are unmapped
  bool copying = false;
};
}  // namespace wayland
