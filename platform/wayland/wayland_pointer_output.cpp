// The output holding the pointer, where the compositor tells no client where the pointer is: a layer
// surface with no output named goes where the compositor puts a cover by itself (sway: its focused
// output, the one the pointer is on; KWin: its active output, the one under the pointer), and where
// there are no layer surfaces a new window goes to the monitor the desktop puts new windows on (GNOME:
// the one holding the pointer); and wl_surface.enter names that output. It is mapped for a moment
// with a buffer of alpha 0 and no input region, so nothing of it shows or takes a click.
#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/wayland/wayland_platform.h"
#include "xdg-shell-client-protocol.h"
// One of its requests has an argument named "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

// A compositor that answers later than this puts the cover where no option would.
constexpr int kProbeRoundTrips = 4;

// A compositor that draws the probe and names no output for it this long after puts the cover where no
// option would.
constexpr int kProbeDrawnMs = 250;

struct Probe {
  wayland::Cover cover;
  wl_output* entered = nullptr;
  bool drawn = false;  // the compositor has shown its buffer
};

Probe* ProbeOf(void* data) { return static_cast<Probe*>(data); }

void ProbeEnter(void* data, wl_surface*, wl_output* output) {
  if (!ProbeOf(data)->entered) ProbeOf(data)->entered = output;
}
void ProbeLeave(void*, wl_surface*, wl_output*) {}
const wl_surface_listener kProbeSurfaceListener{ProbeEnter, ProbeLeave};

void ProbeConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  ProbeOf(data)->cover.width = int(width);
  ProbeOf(data)->cover.height = int(height);
  ProbeOf(data)->cover.configured = true;
}
void ProbeClosed(void* data, zwlr_layer_surface_v1*) { ProbeOf(data)->cover.closed = true; }
const zwlr_layer_surface_v1_listener kProbeLayerListener{ProbeConfigure, ProbeClosed};

void ProbeXdgConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  wayland::Cover& c = ProbeOf(data)->cover;
  xdg_surface_ack_configure(surface, serial);
  // A window's buffer may be of any size: one pixel, whatever size the desktop suggests. Each later
  // configure is answered at once with a commit, as a desktop that arranges its windows together (sway)
  // waits for that before it shows the window on its output.
  if (c.configured) wl_surface_commit(c.surface.get());
  c.width = c.height = 1;
  c.configured = true;
}
const xdg_surface_listener kProbeXdgSurfaceListener{ProbeXdgConfigure};
void ProbeToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ProbeToplevelClose(void* data, xdg_toplevel*) { ProbeOf(data)->cover.closed = true; }
void ProbeToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ProbeToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kProbeToplevelListener{ProbeToplevelConfigure, ProbeToplevelClose, ProbeToplevelBounds,
                                                   ProbeToplevelCapabilities};

void ProbeDrawn(void* data, wl_callback*, uint32_t) { ProbeOf(data)->drawn = true; }
const wl_callback_listener kProbeFrameListener{ProbeDrawn};

// Dispatches what comes until `done`, or false once `limitMs` have passed or the connection failed.
template <class Done>
bool DispatchUntil(wl_display* display, Done done, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) return false;
    if (done()) {
      wl_display_cancel_read(display);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      return false;
    }
    pollfd in{wl_display_get_fd(display), POLLIN, 0};
    if (left <= 0 || poll(&in, 1, int(left)) <= 0) {
      wl_display_cancel_read(display);
      if (left <= 0) return done();
      continue;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) return false;
  }
  return true;
}

// Round trips until `done`, or false when the connection fails first or the compositor stops answering
// after `limit` round trips.
template <class Done>
bool RoundTripUntil(wl_display* display, Done done, int limit) {
  for (int i = 0; i < limit && !done(); ++i)
    if (wl_display_roundtrip(display) < 0) return false;
  return done();
}

}  // namespace

void WaylandPlatform::FollowPointer() {
  const wl_output* named = OutputTheCompositorPicks();
  // The grab asked for at the connection stays with the output it is of: CoverOutputs takes it for that
  // output if it is covered, and asks anew for the others.
  for (const auto& o : outputs_)
    if (o->output.get() == named && o->modeWidth > 0 && o->modeHeight > 0) output_ = o.get();
}

wl_output* WaylandPlatform::OutputTheCompositorPicks() {
  Probe probe;
  probe.cover.surface.reset(wl_compositor_create_surface(compositor_.get()));
  wl_surface* surface = probe.cover.surface.get();
  wl_surface_add_listener(surface, &kProbeSurfaceListener, &probe);
  wl_region* nothing = wl_compositor_create_region(compositor_.get());
  wl_surface_set_input_region(surface, nothing);
  wl_region_destroy(nothing);
  if (strategy_.Cover == TWaylandCover::LayerShell && layerShell_) {
    probe.cover.layer.reset(zwlr_layer_shell_v1_get_layer_surface(
        layerShell_.get(), surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "deskclip-probe"));
    zwlr_layer_surface_v1* layer = probe.cover.layer.get();
    zwlr_layer_surface_v1_add_listener(layer, &kProbeLayerListener, &probe);
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_size(layer, 1, 1);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
  } else if (wmBase_) {
    // Where there are no overlays (GNOME): a window of one pixel, which the desktop places on the monitor
    // it puts new windows on, the one holding the pointer.
    probe.cover.xdgSurface.reset(xdg_wm_base_get_xdg_surface(wmBase_.get(), surface));
    xdg_surface_add_listener(probe.cover.xdgSurface.get(), &kProbeXdgSurfaceListener, &probe);
    probe.cover.toplevel.reset(xdg_surface_get_toplevel(probe.cover.xdgSurface.get()));
    xdg_toplevel_add_listener(probe.cover.toplevel.get(), &kProbeToplevelListener, &probe);
    xdg_toplevel_set_app_id(probe.cover.toplevel.get(), "deskclip-probe");
  } else {
    return nullptr;
  }
  wl_surface_commit(surface);
  wl_display* display = display_.get();
  if (!RoundTripUntil(display, [&] { return probe.cover.configured || probe.cover.closed; }, kProbeRoundTrips) ||
      probe.cover.closed)
    return nullptr;
  // A transparent buffer maps the surface; only a mapped surface is on an output.
  const int width = std::max(probe.cover.width, 1), height = std::max(probe.cover.height, 1);
  const size_t size = size_t(width) * size_t(height) * 4;
  const wayland::SharedMemory memory = wayland::MakeSharedMemory(size);
  if (!memory.pixels) return nullptr;
  std::memset(memory.pixels.Get(), 0, size);
  const wayland::Owned<wl_shm_pool> pool(wl_shm_create_pool(shm_.get(), memory.file.Get(), int32_t(size)));
  const wayland::Owned<wl_buffer> buffer(
      wl_shm_pool_create_buffer(pool.get(), 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888));
  wl_surface_attach(surface, buffer.get(), 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, width, height);
  const wayland::Owned<wl_callback> frame(wl_surface_frame(surface));
  wl_callback_add_listener(frame.get(), &kProbeFrameListener, &probe);
  wl_surface_commit(surface);
  auto placed = [&] { return probe.entered != nullptr || probe.cover.closed; };
  // sway names the output at once; mutter only once it has drawn the window, a frame later.
  if (!RoundTripUntil(display, placed, kProbeRoundTrips) &&
      DispatchUntil(display, [&] { return placed() || probe.drawn; }, kProbeDrawnMs) && !placed())
    RoundTripUntil(display, placed, kProbeRoundTrips);
  // Off the screen before its buffer goes.
  probe.cover.layer.reset();
  probe.cover.toplevel.reset();
  probe.cover.xdgSurface.reset();
  probe.cover.surface.reset();
  wl_display_flush(display);
  return probe.entered;
}
