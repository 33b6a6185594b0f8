// A surface of ours that covers something: the capture window or the error box. Layer-shell or toplevel
// (or, for the box, a child surface of the window), configured by the compositor; its size in logical
// pixels. Its protocol objects go with it, on every path.
#pragma once
#include <cstdint>

#include "platform/wayland/wayland_owner.h"

namespace wayland {

struct Cover {
  Cover() = default;
  // The listeners hold its address.
  Cover(const Cover&) = delete;
  Cover& operator=(const Cover&) = delete;

  // Declared in the order they are made: each goes before the one it was made from.
  Owned<wl_surface> surface;
  Owned<xdg_surface> xdgSurface;
  Owned<xdg_toplevel> toplevel;
  Owned<zwlr_layer_surface_v1> layer;
  Owned<wl_subsurface> subsurface;
  // The window's: its device-size buffer shown at its logical size, and the compositor's exact scale
  // for it (in 120ths; 0 until told), where the compositor offers them.
  Owned<wp_viewport> viewport;
  Owned<wp_fractional_scale_v1> fractionalScale;
  uint32_t preferredScale120 = 0;
  int width = 0, height = 0;  // logical, as last configured
  int pendingWidth = 0, pendingHeight = 0;  // a toplevel's size until its surface configure
  bool configured = false;
  bool needsFrame = false;  // configured since the last frame: commit one, whatever changed
  bool closed = false;  // the compositor took it away
};

}  // namespace wayland
