// Real input for end-to-end tests on a wlroots compositor or on KWin: one virtual pointer and one virtual
// keyboard (on KWin, its fake input device) that live for a whole test. Devices that appear after a client started lose their first events there,
// so this starts first, owns both devices until it ends, and takes its orders from a FIFO.
//
//   wayland_injector FIFO
//
// connects to $WAYLAND_DISPLAY, creates the devices, prints "ready" and then reads lines from FIFO:
//   move X Y       the pointer to (X, Y) in device pixels of the first output (the one at logical 0, 0);
//                  beyond its edges the layout goes on at that output's scale, so a point left of it or
//                  right of it reaches an output there. A point on no output is refused.
//   down B, up B   a button: BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, or 1, 2, 3 for left, middle, right
//   key NAME       press and release of the key with that xkb keysym name (Escape, Return, a, A); Shift
//                  is held around it when the keysym needs it
//   keydown NAME, keyup NAME   one half of that
//   sync           nothing
// After each line it waits for the compositor to have handled the requests (a round trip), then prints
// "ok N", N counting lines from 1; a line it cannot carry out gets "error N what" instead. It ends with
// status 0 when the FIFO's last writer closes it, 1 when the compositor goes away.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "wayland_injector: %s\n", why.c_str());
  std::exit(1);
}

uint32_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// One output: its current mode in device pixels and its place in the layout in logical pixels.
struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  int width = 0, height = 0;
  int x = 0, y = 0, logicalWidth = 0, logicalHeight = 0;
};

struct Globals {
  wl_seat* seat = nullptr;
  std::deque<Output> outputs;  // where the listeners' data points, so never moved
  zxdg_output_manager_v1* xdgOutputs = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
  org_kde_kwin_fake_input* fakeInput = nullptr;  // KWin's, in place of both
};

void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t) {}
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto* o = static_cast<Output*>(data);
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o->width = width;
    o->height = height;
  }
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener{OutputGeometry, OutputMode, OutputDone,
                                         OutputScale,    OutputName, OutputDescription};

void LogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  static_cast<Output*>(data)->x = x;
  static_cast<Output*>(data)->y = y;
}
void LogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  static_cast<Output*>(data)->logicalWidth = width;
  static_cast<Output*>(data)->logicalHeight = height;
}
void XdgOutputDone(void*, zxdg_output_v1*) {}
void XdgOutputName(void*, zxdg_output_v1*, const char*) {}
void XdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener{LogicalPosition, LogicalSize, XdgOutputDone, XdgOutputName,
                                                 XdgOutputDescription};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  const std::string_view i(interface);
  if (i == wl_seat_interface.name && !g->seat) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (i == wl_output_interface.name) {
    Output& o = g->outputs.emplace_back();
    o.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    wl_output_add_listener(o.output, &kOutputListener, &o);
  } else if (i == zxdg_output_manager_v1_interface.name) {
    g->xdgOutputs = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 2)));
  } else if (i == zwlr_virtual_pointer_manager_v1_interface.name) {
    g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (i == zwp_virtual_keyboard_manager_v1_interface.name) {
    g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (i == org_kde_kwin_fake_input_interface.name) {
    g->fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, std::min<uint32_t>(version, 4)));
  }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{Global, GlobalRemove};

// Where absolute motion lands. A virtual pointer made without an output spans the bounding box of the
// whole layout; the commands' points are device pixels of the first output, so the box is measured at
// that output's scale, with the first output's top-left corner at (0, 0).
struct Layout {
  const Output* first = nullptr;
  double scale = 1;  // fractional ones too
  int left = 0, top = 0, width = 0, height = 0;  // the bounding box, in the first output's device pixels

  // `outputs` all have a mode and a place.
  explicit Layout(const std::deque<Output>& outputs) {
    auto origin = std::find_if(outputs.begin(), outputs.end(), [](const Output& o) { return o.x == 0 && o.y == 0; });
    first = origin != outputs.end() ? &*origin : &outputs.front();
    // The longer sides: a turned output's mode is in its own layout, its place turned.
    scale = std::max(1.0, double(std::max(first->width, first->height)) /
                              std::max(first->logicalWidth, first->logicalHeight));
    int x0 = first->x, y0 = first->y, x1 = x0, y1 = y0;
    for (const Output& o : outputs) {
      x0 = std::min(x0, o.x);
      y0 = std::min(y0, o.y);
      x1 = std::max(x1, o.x + o.logicalWidth);
      y1 = std::max(y1, o.y + o.logicalHeight);
    }
    left = int(std::lround((x0 - first->x) * scale));
    top = int(std::lround((y0 - first->y) * scale));
    width = int(std::lround((x1 - x0) * scale));
    height = int(std::lround((y1 - y0) * scale));
  }

  // Whether the point lies on some output (the box may have holes where outputs differ in size).
  bool OnAnOutput(const std::deque<Output>& outputs, int x, int y) const {
    return std::any_of(outputs.begin(), outputs.end(), [&](const Output& o) {
      const int ox = int(std::lround((o.x - first->x) * scale)), oy = int(std::lround((o.y - first->y) * scale));
      return x >= ox && y >= oy && x < ox + o.logicalWidth * scale && y < oy + o.logicalHeight * scale;
    });
  }
};

// The keyboard: a keymap compiled here and sent to the compositor, and the state of its modifiers,
// which a virtual keyboard has to report itself.
class Keyboard {
 public:
  // A virtual keyboard of the seat, or with `fake`, KWin's fake input, whose keys go through KWin's own
  // keymap (the same us layout), so it needs neither a keymap nor modifier reports from here.
  Keyboard(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat, org_kde_kwin_fake_input* fake) : fake_(fake) {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    keymap_ = context_ ? xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap_) Die("cannot compile the evdev/pc105/us keymap");
    state_ = xkb_state_new(keymap_);
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = std::strlen(text) + 1;  // the receiver expects the terminating NUL
    int fd = memfd_create("wayland_injector-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != ssize_t(size)) Die("cannot put the keymap in a memfd");
    std::free(text);
    if (!fake_) {
      keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
      zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    }
    close(fd);
    auto shift = Find(XKB_KEY_Shift_L);
    if (!shift) Die("the keymap has no Shift_L");
    shift_ = shift->code;
  }

  // Press and release, with Shift around a keysym on a key's second level.
  std::string Type(const std::string& name) {
    auto key = Lookup(name);
    if (!key) return "no key gives the keysym " + name;
    if (key->shifted) Send(shift_, true);
    Send(key->code, true);
    Send(key->code, false);
    if (key->shifted) Send(shift_, false);
    return "";
  }

  std::string Half(const std::string& name, bool down) {
    auto key = Lookup(name);
    if (!key) return "no key gives the keysym " + name;
    if (key->shifted) return name + " needs Shift: hold Shift_L and name the unshifted keysym";
    Send(key->code, down);
    return "";
  }

 private:
  struct Key {
    xkb_keycode_t code;
    bool shifted;
  };

  std::optional<Key> Lookup(const std::string& name) const {
    xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    return Find(sym);
  }

  // The lowest keycode whose first or second level in the first layout gives the keysym.
  std::optional<Key> Find(xkb_keysym_t sym) const {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= xkb_keymap_max_keycode(keymap_); ++code)
      for (xkb_level_index_t level = 0; level < 2 && level < xkb_keymap_num_levels_for_key(keymap_, code, 0);
           ++level) {
        const xkb_keysym_t* syms = nullptr;
        int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
        for (int i = 0; i < n; ++i)
          if (syms[i] == sym) return Key{code, level == 1};
      }
    return std::nullopt;
  }

  void Send(xkb_keycode_t code, bool down) {
    // Wayland speaks evdev codes, xkb those plus 8.
    if (fake_) {
      org_kde_kwin_fake_input_keyboard_key(fake_, code - 8,
                                           down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
      return;
    }
    zwp_virtual_keyboard_v1_key(keyboard_, NowMs(), code - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(state_, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
  }

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  org_kde_kwin_fake_input* fake_ = nullptr;
  xkb_keycode_t shift_ = 0;
};

// BTN_LEFT and the like, or X's numbers 1, 2, 3.
std::optional<uint32_t> Button(const std::string& name) {
  static const std::map<std::string, uint32_t> kButtons{
      {"1", BTN_LEFT},        {"2", BTN_MIDDLE},          {"3", BTN_RIGHT},
      {"BTN_LEFT", BTN_LEFT}, {"BTN_MIDDLE", BTN_MIDDLE}, {"BTN_RIGHT", BTN_RIGHT},
      {"BTN_SIDE", BTN_SIDE}, {"BTN_EXTRA", BTN_EXTRA}};
  auto it = kButtons.find(name);
  if (it == kButtons.end()) return std::nullopt;
  return it->second;
}

class Injector {
 public:
  Injector(Globals& g, Keyboard& keyboard) : g_(g), keyboard_(keyboard), layout_(g.outputs) {
    // Made without an output, absolute motion spans the whole layout: a drag may go on to another output.
    if (!g.fakeInput) pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
  }

  // What went wrong, or empty.
  std::string Run(const std::string& line) {
    std::istringstream in(line);
    std::string verb, a, b, rest;
    in >> verb >> a >> b >> rest;
    if (!rest.empty()) return "too many words";
    if (verb == "move") {
      int x = 0, y = 0;
      if (!Number(a, &x) || !Number(b, &y)) return "move takes two whole numbers";
      if (!layout_.OnAnOutput(g_.outputs, x, y))
        return "(" + a + ", " + b + ") is on no output (the first is " + std::to_string(layout_.first->width) +
               "x" + std::to_string(layout_.first->height) + ")";
      if (g_.fakeInput) {
        // KWin's fake pointer moves in logical layout coordinates.
        org_kde_kwin_fake_input_pointer_motion_absolute(
            g_.fakeInput, wl_fixed_from_double(layout_.first->x + double(x) / layout_.scale),
            wl_fixed_from_double(layout_.first->y + double(y) / layout_.scale));
        return "";
      }
      zwlr_virtual_pointer_v1_motion_absolute(pointer_, NowMs(), uint32_t(x - layout_.left),
                                              uint32_t(y - layout_.top), uint32_t(layout_.width),
                                              uint32_t(layout_.height));
      zwlr_virtual_pointer_v1_frame(pointer_);
      return "";
    }
    if (verb == "down" || verb == "up") {
      auto button = Button(a);
      if (!button || !b.empty()) return "unknown button '" + a + "'";
      if (g_.fakeInput) {
        org_kde_kwin_fake_input_button(g_.fakeInput, *button,
                                       verb == "down" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                      : WL_POINTER_BUTTON_STATE_RELEASED);
        return "";
      }
      zwlr_virtual_pointer_v1_button(
          pointer_, NowMs(), *button,
          verb == "down" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer_);
      return "";
    }
    if (verb == "key" || verb == "keydown" || verb == "keyup") {
      if (a.empty() || !b.empty()) return verb + " takes one keysym name";
      return verb == "key" ? keyboard_.Type(a) : keyboard_.Half(a, verb == "keydown");
    }
    if (verb == "sync" && a.empty()) return "";
    return "unknown command";
  }

 private:
  static bool Number(const std::string& s, int* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int(v);
    return true;
  }

  Globals& g_;
  Keyboard& keyboard_;
  Layout layout_;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wayland_injector FIFO\n");
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) Die("cannot connect to the Wayland display");
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &g);
  // Globals, then the outputs' modes and places.
  if (wl_display_roundtrip(display) < 0) Die("the compositor went away");
  if (!g.xdgOutputs) Die("the compositor offers no zxdg_output_manager_v1");
  for (Output& o : g.outputs) {
    o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(g.xdgOutputs, o.output);
    zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, &o);
  }
  if (wl_display_roundtrip(display) < 0) Die("the compositor went away");
  if (!g.seat) Die("the compositor has no seat");
  if (g.outputs.empty() || std::any_of(g.outputs.begin(), g.outputs.end(), [](const Output& o) {
        return o.width <= 0 || o.height <= 0 || o.logicalWidth <= 0 || o.logicalHeight <= 0;
      }))
    Die("the compositor has no output, or one without a mode or a place");
  if (g.fakeInput) {
    // Granted by KWin where KWIN_WAYLAND_NO_PERMISSION_CHECKS is set; else the requests are ignored.
    org_kde_kwin_fake_input_authenticate(g.fakeInput, "wayland_injector", "end-to-end tests");
  } else {
    if (!g.pointers) Die("the compositor offers no zwlr_virtual_pointer_manager_v1 nor org_kde_kwin_fake_input");
    if (!g.keyboards) Die("the compositor offers no zwp_virtual_keyboard_manager_v1 nor org_kde_kwin_fake_input");
  }

  Keyboard keyboard(g.keyboards, g.seat, g.fakeInput);
  Injector injector(g, keyboard);
  if (wl_display_roundtrip(display) < 0) Die("the compositor refused the devices");
  Say("ready");

  int fifo = open(argv[1], O_RDONLY | O_CLOEXEC);  // waits for the writer
  if (fifo < 0) Die(std::string("cannot open ") + argv[1] + ": " + std::strerror(errno));
  std::string pending;
  long count = 0;
  for (;;) {
    pollfd fds[2] = {{fifo, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
    wl_display_flush(display);
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Die(std::string("poll: ") + std::strerror(errno));
    }
    // Events for us are few (output changes), but they are read so the connection never backs up.
    if (fds[1].revents && wl_display_dispatch(display) < 0) Die("the compositor went away");
    if (!fds[0].revents) continue;
    char buffer[4096];
    ssize_t n = read(fifo, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Die(std::string("reading the FIFO: ") + std::strerror(errno));
    if (n == 0) break;
    pending.append(buffer, size_t(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      ++count;
      const std::string error = injector.Run(line);
      if (wl_display_roundtrip(display) < 0) Die("the compositor went away");
      Say(error.empty() ? "ok " + std::to_string(count) : "error " + std::to_string(count) + " " + error);
    }
  }
  wl_display_disconnect(display);
  return 0;
}
