// Input on Wayland: the seat's pointer and keyboard, the keymap, the cursor, and each event translated
// into the grab's device pixels, a virtual-key code and the modifiers for the input pump.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cmath>
#include <cstring>

#include "platform/posix/descriptors.h"
#include "platform/posix/keysyms.h"
#include "platform/posix/room_to_spare.h"
#include "platform/wayland/key_repeat.h"
#include "platform/wayland/wayland_platform.h"

namespace {

// A theme is loaded whole, every cursor of it, into one pool that doubles as it grows; 4 MiB was too
// little for Breeze's under an address-space limit.
constexpr size_t kCursorRoom = 16 << 20;

// The listeners in this namespace are plain functions because libwayland calls C function
// pointers. Each gets the platform back from the data pointer given with the listener, so the
// platform must outlive the seat, pointer and keyboard it listens to, and it does because it owns
// them.
void SeatCapabilities(void* data, wl_seat*, uint32_t caps) { PlatformOf(data)->OnSeatCapabilities(caps); }
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{SeatCapabilities, SeatName};

// The enter's serial serves twice: it is noted as the latest for taking the clipboard, and it is
// passed on because the compositor accepts a cursor only with the serial of an enter.
void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  PlatformOf(data)->NoteSerial(serial);
  PlatformOf(data)->OnPointerEnter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) { PlatformOf(data)->OnPointerLeave(surface); }
void PointerMotion(void* data, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  PlatformOf(data)->OnPointerMotion(time, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerButton(void* data, wl_pointer*, uint32_t serial, uint32_t time, uint32_t button, uint32_t state) {
  PlatformOf(data)->NoteSerial(serial);
  PlatformOf(data)->OnPointerButton(time, button, state);
}
// Scrolling is not used, but the table still needs these handlers: libwayland aborts the program
// when an event arrives whose listener entry is null.
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void PointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener kPointerListener{
    PointerEnter, PointerLeave,      PointerMotion,   PointerButton,       PointerAxis,
    PointerFrame, PointerAxisSource, PointerAxisStop, PointerAxisDiscrete, PointerAxisValue120};

void KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
  PlatformOf(data)->OnKeymap(format, fd, size);
}
void KeyboardEnter(void* data, wl_keyboard*, uint32_t serial, wl_surface*, wl_array*) {
  PlatformOf(data)->NoteSerial(serial);
}
void KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) { PlatformOf(data)->OnKeyboardLeave(); }
void KeyboardKey(void* data, wl_keyboard*, uint32_t serial, uint32_t time, uint32_t key, uint32_t state) {
  PlatformOf(data)->NoteSerial(serial);
  PlatformOf(data)->OnKey(time, key, state);
}
void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group) {
  PlatformOf(data)->OnModifiers(depressed, latched, locked, group);
}
void KeyboardRepeat(void* data, wl_keyboard*, int32_t rate, int32_t delay) { PlatformOf(data)->OnRepeatInfo(rate, delay); }
const wl_keyboard_listener kKeyboardListener{KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                             KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

// Writes the button only when it returns true; on false the caller's variable is left untouched
// and must not be read.
bool MouseButtonOf(uint32_t code, TMouseButton& button) {
  switch (code) {
    case BTN_LEFT: button = TMouseButton::mbLeft; return true;
    case BTN_RIGHT: button = TMouseButton::mbRight; return true;
    case BTN_MIDDLE: button = TMouseButton::mbMiddle; return true;
    default: return false;  // extra buttons mean nothing here
  }
}

}  // namespace

void WaylandPlatform::ListenToSeat() { wl_seat_add_listener(seat_.get(), &kSeatListener, this); }

// The compositor may announce capabilities more than once, so a pointer or keyboard is made only
// where none is held yet. Each listener is added right after its object is made, before another
// dispatch could deliver an event to it.
void WaylandPlatform::OnSeatCapabilities(uint32_t caps) {
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
    pointer_.reset(wl_seat_get_pointer(seat_.get()));
    wl_pointer_add_listener(pointer_.get(), &kPointerListener, this);
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    keyboard_.reset(wl_seat_get_keyboard(seat_.get()));
    wl_keyboard_add_listener(keyboard_.get(), &kKeyboardListener, this);
  }
}

void WaylandPlatform::SetCursor(uint32_t serial, int scale) {
  if (!cursorTheme_ || cursorScale_ != scale) {
    // libwayland-cursor writes on into a pool it failed to grow: with too little room left, no cursor of
    // ours (the compositor keeps the one it shows).
    if (!RoomToSpare(kCursorRoom)) return;
    cursorTheme_.reset(wl_cursor_theme_load(nullptr, 24 * scale, shm_.get()));
    cursorScale_ = scale;
    if (!cursorTheme_) return;
    if (!cursorSurface_) cursorSurface_.reset(wl_compositor_create_surface(compositor_.get()));
  }
  wl_cursor* cursor = wl_cursor_theme_get_cursor(cursorTheme_.get(), "left_ptr");
  if (!cursor) cursor = wl_cursor_theme_get_cursor(cursorTheme_.get(), "default");
  if (!cursor || cursor->image_count == 0) return;
  wl_cursor_image* image = cursor->images[0];
  wl_surface* surface = cursorSurface_.get();
  wl_surface_set_buffer_scale(surface, scale);
  wl_surface_attach(surface, wl_cursor_image_get_buffer(image), 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, int32_t(image->width), int32_t(image->height));
  wl_surface_commit(surface);
  wl_pointer_set_cursor(pointer_.get(), serial, surface, int32_t(image->hotspot_x) / scale,
                        int32_t(image->hotspot_y) / scale);
}

void WaylandPlatform::OnPointerEnter(uint32_t serial, wl_surface* surface, double x, double y) {
  pointerSurface_ = surface;
  pointerX_ = x;
  pointerY_ = y;
  // The cursor at the scale of the output it is on (the box's surface is on the main one).
  const wayland::View* view = ViewOf(surface);
  SetCursor(serial, view ? view->output->scale : output_->scale);
  // sway sends no motion to where an enter put the pointer: the enter is the first move.
  Queue({Event::Enter, surface, x, y});
}

// Forgets the surface only if it is still the current one, so a leave for another surface does not
// undo a newer enter.
void WaylandPlatform::OnPointerLeave(wl_surface* surface) {
  if (pointerSurface_ == surface) pointerSurface_ = nullptr;
  Queue({Event::Leave, surface});
}

void WaylandPlatform::OnPointerMotion(uint32_t time, double x, double y) {
  pointerX_ = x;
  pointerY_ = y;
  Queue({Event::Motion, pointerSurface_, x, y, time});
}

void WaylandPlatform::OnPointerButton(uint32_t time, uint32_t button, uint32_t state) {
  Queue({Event::Button, pointerSurface_, pointerX_, pointerY_, time, button, state == WL_POINTER_BUTTON_STATE_PRESSED});
}

void WaylandPlatform::OnKeymap(uint32_t format, int fd, uint32_t size) {
  const FileDescriptor file(fd);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !xkb_) return;
  // A private mapping is required from version 7 of the seat on, where the compositor may refuse a
  // shared one. A size of 0 makes mmap fail and ends here.
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Get(), 0);
  if (text == MAP_FAILED) return;
  const wayland::Mapping mapped(text, size);
  // The length stops at the terminating zero, which the announced size includes, and never runs
  // past the mapping when there is none.
  wayland::Owned<xkb_keymap> keymap(xkb_keymap_new_from_buffer(xkb_.get(), static_cast<const char*>(text),
                                                               strnlen(static_cast<const char*>(text), size),
                                                               XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return;
  // The state takes its own reference to the keymap, so replacing the old keymap after the old
  // state is fine. When compiling fails, the return above leaves the previous pair in use.
  xkbState_.reset(xkb_state_new(keymap.get()));
  keymap_ = std::move(keymap);
}

void WaylandPlatform::OnKey(uint32_t time, uint32_t key, uint32_t state) {
  // Key releases mean nothing to the program or the box, but end the key's repeat.
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
    if (key == repeatKey_) StopRepeat();
    return;
  }
  Queue({Event::Key, nullptr, 0, 0, time, key, true});
  StartRepeat(key);
}

void WaylandPlatform::OnKeyboardLeave() { StopRepeat(); }

void WaylandPlatform::OnRepeatInfo(int32_t rate, int32_t delayMs) {
  repeatRate_ = rate;
  repeatDelayMs_ = delayMs;
}

// Only the keys the keymap marks as repeating repeat: modifiers do not.
void WaylandPlatform::StartRepeat(uint32_t evdevKey) {
  StopRepeat();
  if (!keymap_ || !xkb_keymap_key_repeats(keymap_.get(), evdevKey + 8)) return;
  const itimerspec timer = KeyRepeatTimer(repeatRate_, repeatDelayMs_);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_nsec == 0) return;
  repeatKey_ = evdevKey;
  timerfd_settime(repeatTimer_.Get(), 0, &timer, nullptr);
}

void WaylandPlatform::StopRepeat() {
  repeatKey_ = 0;
  const itimerspec off{};
  timerfd_settime(repeatTimer_.Get(), 0, &off, nullptr);
}

void WaylandPlatform::QueueRepeats() {
  uint64_t due = 0;
  if (read(repeatTimer_.Get(), &due, sizeof due) != sizeof due || !repeatKey_) return;
  for (uint64_t i = 0; i < RepeatsToDeliver(due); ++i) Queue({Event::Key, nullptr, 0, 0, 0, repeatKey_, true, true});
}

// The masks come ready-made from the compositor and replace the state's own; the group goes in as
// the locked layout. Before the first keymap there is no state to update and the event is dropped.
void WaylandPlatform::OnModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  if (xkbState_) xkb_state_update_mask(xkbState_.get(), depressed, latched, locked, 0, 0, group);
}

// Keycodes in an XKB keymap lie 8 above the evdev ones: Esc is 1 in evdev and 9 here. The layout
// in force is respected, while the level stays 0 whatever the modifiers; a key without a symbol
// gives 0.
uint32_t WaylandPlatform::KeysymOfKey(uint32_t evdevKey) const {
  xkb_state* state = xkbState_.get();
  if (!state) return 0;
  // The key's first level, as X11's XLookupKeysym(e, 0): Shift+Esc is still Esc.
  const xkb_keycode_t code = evdevKey + 8;
  xkb_keymap* keymap = xkb_state_get_keymap(state);
  const xkb_keysym_t* syms = nullptr;
  int n = xkb_keymap_key_get_syms_by_level(keymap, code, xkb_state_key_get_layout(state, code), 0, &syms);
  return n > 0 ? syms[0] : 0;
}

TShiftState WaylandPlatform::Modifiers() const {
  TShiftState s = 0;
  if (xkbState_) {
    auto active = [&](const char* mod) {
      // The call returns -1 for a modifier the keymap does not have, so only a positive answer
      // counts as held.
      return xkb_state_mod_name_is_active(xkbState_.get(), mod, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (active(XKB_MOD_NAME_SHIFT)) s |= ssShift;
    if (active(XKB_MOD_NAME_CTRL)) s |= ssCtrl;
    if (active(XKB_MOD_NAME_ALT)) s |= ssAlt;
  }
  return s;
}

TPoint WaylandPlatform::DevicePoint(const wayland::View& view, double x, double y) const {
  // The one place where logical surface pixels become the window's device pixels: a view's buffer has
  // its output's part of the grab and is shown at its cover's logical size. The compositor's own
  // fractional scale is the exact factor where it tells one; else the ratio of the two sizes.
  const wayland::Cover& c = view.cover;
  const double exact = c.preferredScale120 / 120.0;
  const int scale = view.output->scale;
  const double sx = exact > 0 ? exact : c.width > 0 ? double(view.rect.Width()) / c.width : scale;
  const double sy = exact > 0 ? exact : c.height > 0 ? double(view.rect.Height()) / c.height : scale;
  return {view.rect.Left + wayland::DevicePixel(x, sx), view.rect.Top + wayland::DevicePixel(y, sy)};
}

void WaylandPlatform::HandleInput(const Event& e) {
  if (e.kind == Event::Key) {
    const uint16_t key = VirtualKeyFromKeysym(KeysymOfKey(e.code));
    if (key) input_->Key(key, e.modifiers, e.repeat);
    return;
  }
  // The compositor keeps sending the pointer to the surface of a press until its release, however far
  // it goes: a drag stays on the output it began on, in that output's pixels.
  const wayland::View* view = ViewOf(e.surface);
  if (!view || e.kind == Event::Leave) return;
  const TPoint p = DevicePoint(*view, e.x, e.y);
  TMouseButton button;
  if (e.kind == Event::Enter || e.kind == Event::Motion) {
    input_->Move(e.modifiers, p.X, p.Y);
  } else if (MouseButtonOf(e.code, button)) {
    // The compositor keeps sending the pointer to us until the release: a drag may leave the window.
    if (e.pressed)
      input_->Press(button, e.modifiers, p.X, p.Y, e.time);
    else
      input_->Release(button, e.modifiers, p.X, p.Y);
  }
}
