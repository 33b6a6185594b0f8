// A test-only Wayland client that covers the output and writes down the input it gets, one line an
// event, so a test can compare what arrived with what was sent:
//   wayland_input_log toplevel   an xdg_toplevel (sway tiles it over the whole output)
//   wayland_input_log fullscreen an xdg_toplevel that asks to be fullscreen, drawn with SmoothPicture's
//                                ramps rather than one colour
//   wayland_input_log fullscreen OUTPUT [mirrored]
//                                the same on the output of that name (wl_output.name), its ramps mirrored
//                                left to right when asked (x counted from the right edge); OUTPUT x=N
//                                names the output whose wl_output geometry puts its left edge at N, for
//                                compositors whose outputs tell no name (mutter 43: wl_output 3)
//   wayland_input_log layer      a layer-shell OVERLAY surface on all four edges that takes the keyboard
// It prints "shown W H" each time it has drawn itself for a size, and then
//   enter X Y / motion X Y / leave        pointer, in surface coordinates
//   button BTN_LEFT pressed               (BTN_RIGHT, BTN_MIDDLE, or the number)
//   focus / key Escape pressed            keyboard, keysyms as the compositor's keymap and modifiers give
// It runs until it is killed or the compositor goes away.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// One of its requests has an argument named "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "xdg-shell-client-protocol.h"

namespace {

[[noreturn]] void Die(const char* why) {
  std::fprintf(stderr, "wayland_input_log: %s\n", why);
  std::exit(1);
}

// GCC takes the format attribute on a declaration but not on a definition, hence the separate
// prototype. Arguments 1 and 2 let the compiler check each call's values against its format
// string.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  // With stdout going to a file or a pipe, stdio would hold lines back until its buffer fills. The
  // flush lets a reader see each event while the client still runs.
  std::fflush(stdout);
}

struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  xdg_wm_base* wm = nullptr;
  zwlr_layer_shell_v1* layers = nullptr;
  wl_surface* surface = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  wl_buffer* buffer = nullptr;
  int width = 0;  // the buffer's size
  int height = 0;
  int configuredWidth = 0;  // an xdg_toplevel's size, taken at the next xdg_surface configure
  int configuredHeight = 0;
  bool pattern = false;  // drawn with Pattern() rather than one colour
  bool mirrored = false;  // Pattern() from the right edge
  std::string outputName;  // the output to be fullscreen on; empty for the compositor's choice
  wl_output* output = nullptr;  // the output of that name, once named
};

// The smooth ramps of the end-to-end tests' SmoothPicture: neighbours differ by one step, so a shifted
// copy shows, while JPEG keeps them close.
uint32_t Pattern(int x, int y) {
  // A triangle wave: it falls from half to 0 and climbs back, so there is no jump where it
  // repeats. With half = 200, v = 0 gives 200, v = 200 gives 0, v = 399 gives 199 and v = 400
  // gives 200 again.
  auto ramp = [](int v, int half) { return std::abs(v % (2 * half) - half); };
  // Red runs from 40 to 240 and green from 30 to 180, so both fit their bytes. Blue rises by one
  // every 20 pixels along x + y and fits its byte while x + y is below 3920. Pattern(0, 0) is red
  // 240, green 180, blue 60.
  return uint32_t(40 + ramp(x, 200)) << 16 | uint32_t(30 + ramp(y, 150)) << 8 | uint32_t(60 + (x + y) / 20);
}

// A surface-sized buffer of one colour, attached and committed.
void Draw(Client& c, int width, int height) {
  if (c.buffer && (width != c.width || height != c.height)) {
    wl_buffer_destroy(c.buffer);
    c.buffer = nullptr;
  }
  if (!c.buffer) {
    const int stride = width * 4;
    const size_t size = size_t(stride) * height;
    int fd = memfd_create("wayland_input_log", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0) Die("cannot make a buffer");
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) Die("cannot map a buffer");
    auto* out = static_cast<uint32_t*>(pixels);
    if (c.pattern)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          out[size_t(y) * size_t(width) + size_t(x)] = Pattern(c.mirrored ? width - 1 - x : x, y);
    else
      std::fill_n(out, size / 4, 0x00336699u);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, int32_t(size));
    c.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
  }
  c.width = width;
  c.height = height;
  wl_surface_attach(c.surface, c.buffer, 0, 0);
  wl_surface_damage_buffer(c.surface, 0, 0, width, height);
  wl_surface_commit(c.surface);
  Log("shown %d %d", width, height);
}

// Buttons without a name here come out as their decimal evdev code: BTN_SIDE, 0x113, is logged as
// 275.
std::string ButtonName(uint32_t button) {
  switch (button) {
    case BTN_LEFT: return "BTN_LEFT";
    case BTN_RIGHT: return "BTN_RIGHT";
    case BTN_MIDDLE: return "BTN_MIDDLE";
    default: return std::to_string(button);
  }
}

void PointerEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  // wl_fixed_t counts in 1/256 of a unit, and %g drops trailing zeros: 2560 is logged as 10 and
  // 2688 as 10.5.
  Log("enter %g %g", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) { Log("leave"); }
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  Log("motion %g %g", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  Log("button %s %s", ButtonName(button).c_str(),
      state == WL_POINTER_BUTTON_STATE_PRESSED ? "pressed" : "released");
}
// The empty handlers are needed: libwayland aborts the client when an event arrives whose listener
// entry is null.
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void PointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
// The entries must stand in the protocol's event order. Global binds the seat at version 5 at
// most, which covers everything up to PointerAxisDiscrete; PointerAxisValue120 belongs to a later
// version.
const wl_pointer_listener kPointerListener{
    PointerEnter, PointerLeave,      PointerMotion,   PointerButton,       PointerAxis,
    PointerFrame, PointerAxisSource, PointerAxisStop, PointerAxisDiscrete, PointerAxisValue120};

void KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
  auto* c = static_cast<Client*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) Die("the compositor sent a keymap that is not xkb");
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The descriptor is ours to close, and the mapping stays valid without it.
  close(fd);
  if (text == MAP_FAILED) Die("cannot map the keymap");
  // The size the compositor sends counts the terminating null, which the parser must not be given;
  // strnlen leaves it out and never reads past the mapping.
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(c->xkb, static_cast<const char*>(text),
                                                  strnlen(static_cast<const char*>(text), size),
                                                  XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!keymap) Die("cannot compile the compositor's keymap");
  // The old pair goes only once the new keymap has compiled. The new state starts with no
  // modifiers held, until the next KeyboardModifiers sets them.
  if (c->state) xkb_state_unref(c->state);
  if (c->keymap) xkb_keymap_unref(c->keymap);
  c->keymap = keymap;
  c->state = xkb_state_new(keymap);
}
void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { Log("focus"); }
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) { Log("unfocus"); }
void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  auto* c = static_cast<Client*>(data);
  // Stays "?" for a key that arrives before any keymap.
  char name[64] = "?";
  // The event carries an evdev code, and xkb keycodes lie 8 higher: KEY_ESC is 1, looked up as 9.
  // The state applies the current modifiers and layout, so the same key can give a or A.
  if (c->state) xkb_keysym_get_name(xkb_state_key_get_one_sym(c->state, key + 8), name, sizeof name);
  Log("key %s %s", name, state == WL_KEYBOARD_KEY_STATE_PRESSED ? "pressed" : "released");
}
void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group) {
  auto* c = static_cast<Client*>(data);
  // The compositor tracks the modifiers and sends the masks ready-made, so KeyboardKey must not
  // update the state itself. It sends just one effective layout, which goes in as the locked
  // group, with the other two at 0.
  if (c->state) xkb_state_update_mask(c->state, depressed, latched, locked, 0, 0, group);
}
void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener{KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                             KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

// The event comes again whenever the seat's devices change. The null checks keep a single pointer
// and keyboard, since a second object would log every event twice.
void SeatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
  auto* c = static_cast<Client*>(data);
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c->pointer) {
    c->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(c->pointer, &kPointerListener, c);
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c->keyboard) {
    c->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(c->keyboard, &kKeyboardListener, c);
  }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{SeatCapabilities, SeatName};

void OutputGeometry(void* data, wl_output* output, int32_t x, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {
  auto* c = static_cast<Client*>(data);
  if (c->outputName == "x=" + std::to_string(x)) c->output = output;
}
void OutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
void OutputName(void* data, wl_output* output, const char* name) {
  auto* c = static_cast<Client*>(data);
  if (c->outputName == name) c->output = output;
}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener{OutputGeometry, OutputMode, OutputDone,
                                         OutputScale,    OutputName, OutputDescription};

// A client that leaves pings unanswered may be treated as hung by the compositor.
void WmPing(void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }
const xdg_wm_base_listener kWmListener{WmPing};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* c = static_cast<Client*>(data);
  const std::string i(interface);
  if (i == wl_compositor_interface.name) {
    c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (i == wl_shm_interface.name) {
    c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (i == wl_seat_interface.name && !c->seat) {
    c->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(c->seat, &kSeatListener, c);
  } else if (i == xdg_wm_base_interface.name) {
    c->wm = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(c->wm, &kWmListener, c);
  } else if (i == wl_output_interface.name && !c->outputName.empty()) {
    auto* output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
    wl_output_add_listener(output, &kOutputListener, c);
  } else if (i == zwlr_layer_shell_v1_interface.name) {
    c->layers = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 4u)));
  }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{Global, GlobalRemove};

void XdgSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  auto* c = static_cast<Client*>(data);
  // The acknowledgement must come before the commit in Draw, which then counts as the answer to
  // this configure. Attaching a buffer before the first configure is acknowledged is a protocol
  // error.
  xdg_surface_ack_configure(surface, serial);
  // A size left to us: the next configure has the real one.
  Draw(*c, c->configuredWidth > 0 ? c->configuredWidth : 320, c->configuredHeight > 0 ? c->configuredHeight : 240);
}
const xdg_surface_listener kXdgSurfaceListener{XdgSurfaceConfigure};

// Only stores the size, because the xdg_surface configure that follows completes the set and
// triggers the drawing. Zero means that the client may choose, and XdgSurfaceConfigure then falls
// back to 320 by 240.
void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  auto* c = static_cast<Client*>(data);
  c->configuredWidth = width;
  c->configuredHeight = height;
}
// A request to close is ignored, so the log goes on until the process is killed.
void ToplevelClose(void*, xdg_toplevel*) {}
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener{ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                              ToplevelCapabilities};

// Here size and serial come in one event, so it can acknowledge and draw directly.
void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
  auto* c = static_cast<Client*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  Draw(*c, int(width), int(height));
}
// The compositor has withdrawn the surface, so no more input can come. This ends with 0, while a
// lost connection ends main with 1.
void LayerClosed(void*, zwlr_layer_surface_v1*) { std::exit(0); }
const zwlr_layer_surface_v1_listener kLayerListener{LayerConfigure, LayerClosed};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  const bool named = mode == "fullscreen" && argc >= 3;
  const bool mirrored = named && argc == 4 && std::string(argv[3]) == "mirrored";
  if ((mode != "toplevel" && mode != "fullscreen" && mode != "layer") || argc > (named ? 3 + mirrored : 2)) {
    std::fprintf(stderr, "usage: wayland_input_log toplevel|fullscreen [OUTPUT [mirrored]]|layer\n");
    return 2;
  }
  Client c;
  if (named) c.outputName = argv[2];
  c.mirrored = mirrored;
  c.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  wl_display* display = wl_display_connect(nullptr);
  if (!display || !c.xkb) Die("cannot connect to the Wayland display");
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &c);
  if (wl_display_roundtrip(display) < 0) Die("the compositor went away");
  if (!c.compositor || !c.shm || !c.seat) Die("the compositor lacks wl_compositor, wl_shm or wl_seat");
  if (named && (wl_display_roundtrip(display) < 0 || !c.output)) Die("no output of that name");

  c.surface = wl_compositor_create_surface(c.compositor);
  c.pattern = mode == "fullscreen";
  if (mode == "toplevel" || mode == "fullscreen") {
    if (!c.wm) Die("the compositor offers no xdg_wm_base");
    xdg_surface* xs = xdg_wm_base_get_xdg_surface(c.wm, c.surface);
    xdg_surface_add_listener(xs, &kXdgSurfaceListener, &c);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(toplevel, &kToplevelListener, &c);
    xdg_toplevel_set_app_id(toplevel, "deskclip-input-log");
    if (c.pattern) xdg_toplevel_set_fullscreen(toplevel, c.output);
  } else {
    if (!c.layers) Die("the compositor offers no zwlr_layer_shell_v1");
    zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
        c.layers, c.surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "deskclip-input-log");
    zwlr_layer_surface_v1_add_listener(layer, &kLayerListener, &c);
    zwlr_layer_surface_v1_set_anchor(layer,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  }
  wl_surface_commit(c.surface);  // no buffer yet: asks for the first configure
  while (wl_display_dispatch(display) >= 0) {
  }
  return 1;
}
