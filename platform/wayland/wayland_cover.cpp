// The covers: the capture window over the whole output and the error box in its middle, as layer-shell
// surfaces, fullscreen or dialog toplevels, or (the box) a child surface of the window.
#include "platform/wayland/wayland_cover.h"

#include <wayland-client.h>

#include <algorithm>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/wayland/wayland_platform.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"
// One of its requests has an argument named "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

using wayland::Cover;

namespace {

Cover* CoverOf(void* data) { return static_cast<Cover*>(data); }

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
  Cover* c = CoverOf(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  c->width = int(width);
  c->height = int(height);
  c->configured = true;
  c->needsFrame = true;
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) { CoverOf(data)->closed = true; }
const zwlr_layer_surface_v1_listener kLayerListener{LayerConfigure, LayerClosed};

void XdgSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  Cover* c = CoverOf(data);
  xdg_surface_ack_configure(surface, serial);
  // A size left to us (sway's first configure of a fullscreen toplevel is 0x0) keeps the one we know.
  if (c->pendingWidth > 0 && c->pendingHeight > 0) {
    c->width = c->pendingWidth;
    c->height = c->pendingHeight;
  }
  c->configured = true;
  // The compositor shows the old state until a commit answers this configure.
  c->needsFrame = true;
}
const xdg_surface_listener kXdgSurfaceListener{XdgSurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  CoverOf(data)->pendingWidth = width;
  CoverOf(data)->pendingHeight = height;
}
void ToplevelClose(void* data, xdg_toplevel*) { CoverOf(data)->closed = true; }
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener{ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                              ToplevelCapabilities};

void PreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) { CoverOf(data)->preferredScale120 = scale; }
const wp_fractional_scale_v1_listener kFractionalScaleListener{PreferredScale};

}  // namespace

void WaylandPlatform::MakeCover(Cover& cover, wayland::Output& output, const char* role, int boxWidth, int boxHeight,
                                const std::string& title) {
  cover.surface.reset(wl_compositor_create_surface(compositor_.get()));
  if (strategy_.Cover == TWaylandCover::LayerShell)
    MakeLayerCover(cover, output, role, boxWidth, boxHeight);
  else
    MakeToplevelCover(cover, output, role, boxWidth, boxHeight, title);
  wl_surface_commit(cover.surface.get());
}

void WaylandPlatform::MakeLayerCover(Cover& cover, wayland::Output& output, const char* role, int boxWidth,
                                     int boxHeight) {
  cover.layer.reset(zwlr_layer_shell_v1_get_layer_surface(layerShell_.get(), cover.surface.get(), output.output.get(),
                                                          ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, role));
  zwlr_layer_surface_v1* layer = cover.layer.get();
  zwlr_layer_surface_v1_add_listener(layer, &kLayerListener, &cover);
  if (boxWidth > 0) {
    // No anchor: the compositor centres it on the output.
    zwlr_layer_surface_v1_set_size(layer, uint32_t(boxWidth), uint32_t(boxHeight));
  } else {
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
  }
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
}

void WaylandPlatform::MakeToplevelCover(Cover& cover, wayland::Output& output, const char* role, int boxWidth,
                                        int boxHeight, const std::string& title) {
  cover.xdgSurface.reset(xdg_wm_base_get_xdg_surface(wmBase_.get(), cover.surface.get()));
  xdg_surface_add_listener(cover.xdgSurface.get(), &kXdgSurfaceListener, &cover);
  cover.toplevel.reset(xdg_surface_get_toplevel(cover.xdgSurface.get()));
  xdg_toplevel* toplevel = cover.toplevel.get();
  xdg_toplevel_add_listener(toplevel, &kToplevelListener, &cover);
  xdg_toplevel_set_app_id(toplevel, role);
  xdg_toplevel_set_title(toplevel, title.c_str());
  if (boxWidth > 0) {
    // A fixed size and a parent: a dialog, which tiling desktops float over its parent.
    if (!views_.empty() && Main().cover.toplevel) xdg_toplevel_set_parent(toplevel, Main().cover.toplevel.get());
    xdg_toplevel_set_min_size(toplevel, boxWidth, boxHeight);
    xdg_toplevel_set_max_size(toplevel, boxWidth, boxHeight);
    cover.width = cover.pendingWidth = boxWidth;
    cover.height = cover.pendingHeight = boxHeight;
  } else {
    xdg_toplevel_set_fullscreen(toplevel, output.output.get());
    // Until the compositor says otherwise: the output in logical pixels.
    const TRect logical = wayland::PlaceOf(output, wayland::DeviceSize(output)).logical;
    cover.width = logical.Width();
    cover.height = logical.Height();
  }
}

void WaylandPlatform::ShowAtDeviceSize(Cover& cover, const wayland::Output& output) {
  if (!viewporter_) {
    wl_surface_set_buffer_scale(cover.surface.get(), output.scale);
    return;
  }
  cover.viewport.reset(wp_viewporter_get_viewport(viewporter_.get(), cover.surface.get()));
  if (!fractionalScales_) return;
  cover.fractionalScale.reset(
      wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScales_.get(), cover.surface.get()));
  wp_fractional_scale_v1_add_listener(cover.fractionalScale.get(), &kFractionalScaleListener, &cover);
}

void WaylandPlatform::FitViewport(Cover& cover) {
  if (cover.viewport && cover.width > 0 && cover.height > 0)
    wp_viewport_set_destination(cover.viewport.get(), cover.width, cover.height);
}

void WaylandPlatform::MakeBox(Cover& box, int width, int height, const std::string& title) {
  // A child surface shows only with a parent that shows: before the window's first frame, a cover of its own.
  if (!subcompositor_ || views_.empty() || !Main().cover.surface || !running_) {
    MakeCover(box, *output_, "deskclip-error", width, height, title);
    return;
  }
  const Cover& window = Main().cover;
  box.surface.reset(wl_compositor_create_surface(compositor_.get()));
  box.subsurface.reset(wl_subcompositor_get_subsurface(subcompositor_.get(), box.surface.get(), window.surface.get()));
  wl_subsurface_set_position(box.subsurface.get(), std::max(0, (window.width - width) / 2),
                             std::max(0, (window.height - height) / 2));
  // Its frames show as they come, not with the capture window's.
  wl_subsurface_set_desync(box.subsurface.get());
  box.width = width;
  box.height = height;
  box.configured = true;
  box.needsFrame = true;
  // The position takes effect with the parent's next commit.
  wl_surface_commit(window.surface.get());
}
