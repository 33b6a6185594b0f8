// Owners of the Wayland backend's native resources: a protocol object goes with its own destroy request,
// an xkb object with its unref, a mapping with its unmapping, on every path out of its scope, a throw
// included. libwayland frees a proxy only when it is destroyed, so every one of them has an owner.
#pragma once
#include <cstddef>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_shm;
struct wl_shm_pool;
struct wl_seat;
struct wl_data_device_manager;
struct wl_pointer;
struct wl_keyboard;
struct wl_output;
struct wl_surface;
struct wl_buffer;
struct wl_callback;
struct wl_cursor_theme;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zwlr_screencopy_manager_v1;
struct zwlr_screencopy_frame_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace wayland {

// How each kind of object is given back; the connection itself is disconnected.
void Destroy(wl_display* display);
void Destroy(wl_registry* registry);
void Destroy(wl_compositor* compositor);
void Destroy(wl_subcompositor* subcompositor);
void Destroy(wl_subsurface* subsurface);
void Destroy(wl_shm* shm);
void Destroy(wl_shm_pool* pool);
void Destroy(wl_seat* seat);
void Destroy(wl_data_device_manager* manager);
void Destroy(wl_pointer* pointer);
void Destroy(wl_keyboard* keyboard);
void Destroy(wl_output* output);
void Destroy(wl_surface* surface);
void Destroy(wl_buffer* buffer);
void Destroy(wl_callback* callback);
void Destroy(wl_cursor_theme* theme);
void Destroy(xdg_wm_base* wmBase);
void Destroy(xdg_surface* surface);
void Destroy(xdg_toplevel* toplevel);
void Destroy(zwlr_layer_shell_v1* layerShell);
void Destroy(zwlr_layer_surface_v1* layer);
void Destroy(zwlr_screencopy_manager_v1* manager);
void Destroy(zwlr_screencopy_frame_v1* frame);
void Destroy(zxdg_output_manager_v1* manager);
void Destroy(zxdg_output_v1* output);
void Destroy(wp_viewporter* viewporter);
void Destroy(wp_viewport* viewport);
void Destroy(wp_fractional_scale_manager_v1* manager);
void Destroy(wp_fractional_scale_v1* scale);
void Destroy(xkb_context* context);
void Destroy(xkb_keymap* keymap);
void Destroy(xkb_state* state);

struct Destroyer {
  template <typename T>
  void operator()(T* object) const {
    Destroy(object);
  }
};

// One native object and its owner.
template <typename T>
using Owned = std::unique_ptr<T, Destroyer>;

// A memory mapping, unmapped with its owner unless handed on.
class Mapping {
 public:
  Mapping() = default;
  Mapping(void* address, size_t size) : address_(address), size_(size) {}
  ~Mapping() { Unmap(); }
  Mapping(Mapping&& other) noexcept : address_(other.address_), size_(other.size_) { other.address_ = nullptr; }
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  void* Get() const { return address_; }
  size_t Size() const { return size_; }
  explicit operator bool() const { return address_ != nullptr; }
  // The mapping is someone else's to unmap from now on.
  void* Release();

 private:
  void Unmap();
  void* address_ = nullptr;
  size_t size_ = 0;
};

}  // namespace wayland
