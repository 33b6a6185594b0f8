// The start-up floor on a wlroots desktop: the least a program can do to cover the output, a layer-shell
// overlay on all four edges that maps one buffer of one colour (0x123456) and waits to be killed.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Registry events fill a Client with the needed globals, then main gives a surface the overlay
// role and commits it with no buffer. The compositor answers with a configure event carrying the
// size, and Configure draws the single frame from it. The callbacks run inside the roundtrip and
// the dispatch loop, sharing that Client through the data pointer. The macro renames a parameter
// in the C protocol header that is a keyword in C++.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layers = nullptr;
  wl_surface* surface = nullptr;
  bool drawn = false;
};

[[noreturn]] void Die(const char* why) {
  std::fprintf(stderr, "layer_floor: %s\n", why);
  std::exit(1);
}

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* c = static_cast<Client*>(data);
  const std::string i(interface);
  // Surfaces inherit version 4 from the compositor object, and damage_buffer in Configure needs
  // it.
  if (i == wl_compositor_interface.name)
    c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  else if (i == wl_shm_interface.name)
    c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (i == zwlr_layer_shell_v1_interface.name)
    c->layers = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 4u)));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{Global, GlobalRemove};

void Configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
  auto* c = static_cast<Client*>(data);
  // The acknowledgement takes effect with the next commit, so it comes before both commits below.
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  if (c->drawn) {
    wl_surface_commit(c->surface);
    return;
  }
  // Widening first keeps the product out of 32-bit arithmetic: 1920 by 1080 gives 8294400 bytes.
  const size_t size = size_t(width) * height * 4;
  int fd = memfd_create("layer_floor", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, off_t(size)) != 0) Die("no buffer");
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) Die("no buffer");
  std::fill_n(static_cast<uint32_t*>(p), size / 4, 0x00123456u);
  wl_shm_pool* pool = wl_shm_create_pool(c->shm, fd, int32_t(size));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(width), int32_t(height), int32_t(width * 4),
                                                WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive on the compositor's side, and the queued request
  // holds its own duplicate of fd, so both handles can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_surface_attach(c->surface, buffer, 0, 0);
  wl_surface_damage_buffer(c->surface, 0, 0, int32_t(width), int32_t(height));
  wl_surface_commit(c->surface);
  c->drawn = true;
}
void Closed(void*, zwlr_layer_surface_v1*) { std::exit(0); }
const zwlr_layer_surface_v1_listener kLayerListener{Configure, Closed};

}  // namespace

int main() {
  Client c;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) Die("no Wayland display");
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &c);
  // Blocks until the registry's initial announcements have been handled; before that the three
  // pointers are still null.
  wl_display_roundtrip(display);
  if (!c.compositor || !c.shm || !c.layers) Die("no compositor, shm or layer shell");
  c.surface = wl_compositor_create_surface(c.compositor);
  zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
      c.layers, c.surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "layer_floor");
  zwlr_layer_surface_v1_add_listener(layer, &kLayerListener, &c);
  // No size is requested, which the protocol allows only with opposite edges anchored; the
  // compositor then chooses both dimensions.
  zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                              ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // With -1 the surface also stretches under panels that reserve space, instead of being moved
  // clear of them.
  zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
  // This first commit must carry no buffer: attaching one before the first configure is a protocol
  // error.
  wl_surface_commit(c.surface);
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
