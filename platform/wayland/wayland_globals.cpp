// The registry: the globals the compositor announces, bound as far as deskclip uses them.
#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>

#include "platform/wayland/wayland_platform.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
// One of its requests has an argument named "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

// Takes each global the compositor announces, compares its interface name with those the program
// uses, and binds a match into its owning member of WaylandPlatform. The listener functions are
// plain C callbacks that reach the platform through the data pointer given in ListenToRegistry.
// Nothing is bound until the display is dispatched after that call. Outputs and the seat get their
// own listeners at once, and a removed output that is in use sets closed_.
void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  PlatformOf(data)->OnGlobal(registry, name, interface, version);
}
void GlobalRemove(void* data, wl_registry*, uint32_t name) { PlatformOf(data)->OnGlobalRemove(name); }
const wl_registry_listener kRegistryListener{Global, GlobalRemove};

void WmPing(void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }
const xdg_wm_base_listener kWmListener{WmPing};

// Binds the global at no more than the version deskclip knows.
template <typename T>
void Bind(wayland::Owned<T>& owner, wl_registry* registry, uint32_t name, const wl_interface& interface,
          uint32_t version, uint32_t most) {
  // Asking for more than the announced version is a protocol error, and a newer version could send
  // events the listeners do not know: a seat announced at 9 is bound at 5, one announced at 3
  // stays at 3.
  owner.reset(static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(version, most))));
}

}  // namespace

void WaylandPlatform::ListenToRegistry() {
  registry_.reset(wl_display_get_registry(display_.get()));
  wl_registry_add_listener(registry_.get(), &kRegistryListener, this);
}

void WaylandPlatform::OnGlobal(wl_registry* registry, uint32_t name, const std::string& i, uint32_t version) {
  // Recorded before the filter below, so a global held back through the environment variable still
  // counts as announced though it is never bound.
  announced_.insert(i);
  const char* hide = std::getenv("DESKCLIP_WAYLAND_HIDE");
  if (!VisibleGlobals({i}, hide ? hide : "").count(i)) return;
  if (i == wl_compositor_interface.name) {
    Bind(compositor_, registry, name, wl_compositor_interface, version, 4);
  } else if (i == wl_subcompositor_interface.name) {
    Bind(subcompositor_, registry, name, wl_subcompositor_interface, version, 1);
  } else if (i == wl_shm_interface.name) {
    Bind(shm_, registry, name, wl_shm_interface, version, 1);
  } else if (i == wl_data_device_manager_interface.name) {
    Bind(dataDevices_, registry, name, wl_data_device_manager_interface, version, 3);
  } else if (i == wl_seat_interface.name && !seat_) {
    // Only the first seat is taken; a further one matches no later branch and is ignored.
    Bind(seat_, registry, name, wl_seat_interface, version, 5);
    ListenToSeat();
  } else if (i == wl_output_interface.name) {
    outputs_.push_back(wayland::BindOutput(registry, name, version, xdgOutputs_.get()));
  } else if (i == zxdg_output_manager_v1_interface.name) {
    Bind(xdgOutputs_, registry, name, zxdg_output_manager_v1_interface, version, 2);
    // Globals come in no fixed order. Outputs bound before this manager get their xdg-output here,
    // later ones in BindOutput.
    for (auto& o : outputs_) wayland::ListenToXdgOutput(*o, xdgOutputs_.get());
  } else if (i == xdg_wm_base_interface.name) {
    Bind(wmBase_, registry, name, xdg_wm_base_interface, version, 1);
    xdg_wm_base_add_listener(wmBase_.get(), &kWmListener, this);
  } else if (i == zwlr_layer_shell_v1_interface.name) {
    Bind(layerShell_, registry, name, zwlr_layer_shell_v1_interface, version, 4);
  } else if (i == wp_viewporter_interface.name) {
    Bind(viewporter_, registry, name, wp_viewporter_interface, version, 1);
  } else if (i == wp_fractional_scale_manager_v1_interface.name) {
    Bind(fractionalScales_, registry, name, wp_fractional_scale_manager_v1_interface, version, 1);
  } else if (i == zwlr_screencopy_manager_v1_interface.name) {
    // Kept for StartCapture: before version 3 the copy is asked for at the first buffer event,
    // from 3 on only at buffer_done.
    screencopyVersion_ = std::min(version, 3u);
    Bind(screencopy_, registry, name, zwlr_screencopy_manager_v1_interface, version, 3);
  }
}

// The number is the one BindOutput stored in Output::name; the removal of anything else changes
// nothing here.
void WaylandPlatform::OnGlobalRemove(uint32_t name) {
  // An output of ours unplugged: the window's part on it is gone, which ends the program like a close.
  if (output_ && output_->name == name) closed_ = true;
  for (const auto& v : views_)
    if (v->output->name == name) closed_ = true;
}
