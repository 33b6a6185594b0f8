/*
 * Gives back the native objects that Owned pointers hold, and carries the moves of Mapping.
 * Destroyer calls Destroy on its pointer, and overload resolution on the pointer's type picks the
 * library call here, so a new kind of object needs an overload before Owned can release it.
 * Mapping has a single sign of ownership, a non-null address, which its move, Release and Unmap
 * all keep up to date.
 */
#include "platform/wayland/wayland_owner.h"

#include <sys/mman.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
// One of its requests has an argument named "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace wayland {

// Disconnecting does not send requests still queued, so a caller who needs them delivered flushes
// first, as CloseWindow does.
void Destroy(wl_display* display) { wl_display_disconnect(display); }
void Destroy(wl_registry* registry) { wl_registry_destroy(registry); }
void Destroy(wl_compositor* compositor) { wl_compositor_destroy(compositor); }
void Destroy(wl_subcompositor* subcompositor) { wl_subcompositor_destroy(subcompositor); }
void Destroy(wl_subsurface* subsurface) { wl_subsurface_destroy(subsurface); }
void Destroy(wl_shm* shm) { wl_shm_destroy(shm); }
// Buffers made from the pool stay valid after it goes.
void Destroy(wl_shm_pool* pool) { wl_shm_pool_destroy(pool); }
void Destroy(wl_seat* seat) { wl_seat_destroy(seat); }
void Destroy(wl_data_device_manager* manager) { wl_data_device_manager_destroy(manager); }
void Destroy(wl_pointer* pointer) { wl_pointer_destroy(pointer); }
void Destroy(wl_keyboard* keyboard) { wl_keyboard_destroy(keyboard); }
void Destroy(wl_output* output) { wl_output_destroy(output); }
void Destroy(wl_surface* surface) { wl_surface_destroy(surface); }
void Destroy(wl_buffer* buffer) { wl_buffer_destroy(buffer); }
void Destroy(wl_callback* callback) { wl_callback_destroy(callback); }
void Destroy(wl_cursor_theme* theme) { wl_cursor_theme_destroy(theme); }
void Destroy(xdg_wm_base* wmBase) { xdg_wm_base_destroy(wmBase); }
void Destroy(xdg_surface* surface) { xdg_surface_destroy(surface); }
// xdg-shell wants the toplevel gone before its xdg_surface.
void Destroy(xdg_toplevel* toplevel) { xdg_toplevel_destroy(toplevel); }
void Destroy(zwlr_layer_shell_v1* layerShell) { zwlr_layer_shell_v1_destroy(layerShell); }
void Destroy(zwlr_layer_surface_v1* layer) { zwlr_layer_surface_v1_destroy(layer); }
void Destroy(zwlr_screencopy_manager_v1* manager) { zwlr_screencopy_manager_v1_destroy(manager); }
void Destroy(zwlr_screencopy_frame_v1* frame) { zwlr_screencopy_frame_v1_destroy(frame); }
void Destroy(zxdg_output_manager_v1* manager) { zxdg_output_manager_v1_destroy(manager); }
void Destroy(zxdg_output_v1* output) { zxdg_output_v1_destroy(output); }
void Destroy(wp_viewporter* viewporter) { wp_viewporter_destroy(viewporter); }
void Destroy(wp_viewport* viewport) { wp_viewport_destroy(viewport); }
void Destroy(wp_fractional_scale_manager_v1* manager) { wp_fractional_scale_manager_v1_destroy(manager); }
void Destroy(wp_fractional_scale_v1* scale) { wp_fractional_scale_v1_destroy(scale); }
// The xkb objects are reference counted: a state keeps its keymap and a keymap its context, so
// these three may go in any order.
void Destroy(xkb_context* context) { xkb_context_unref(context); }
void Destroy(xkb_keymap* keymap) { xkb_keymap_unref(keymap); }
void Destroy(xkb_state* state) { xkb_state_unref(state); }

// Without the self check, Unmap would drop the very mapping being assigned.
Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Unmap();
    address_ = other.address_;
    size_ = other.size_;
    // The source's size stays behind, harmless since Unmap looks at the address first.
    other.address_ = nullptr;
  }
  return *this;
}

// Size() still tells the length afterwards, which the new owner needs for munmap.
void* Mapping::Release() {
  void* address = address_;
  address_ = nullptr;
  return address;
}

// Clearing the address makes a second call do nothing.
void Mapping::Unmap() {
  if (address_) munmap(address_, size_);
  address_ = nullptr;
}

}  // namespace wayland
