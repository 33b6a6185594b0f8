// The Wayland backend: globals, the grab (screencopy or the portal), the cover surface, input translation
// and dirty-rect presenting.
#include "platform/wayland/wayland_platform.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/posix/blocking_work.h"
#include "platform/posix/keysyms.h"
#include "platform/wayland/grab_pixels.h"
#include "platform/wayland/kwin_grab.h"
#include "platform/wayland/portal_grab.h"
#include "platform/wayland/portal_picture.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
// One of its requests has an argument named "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace wayland {
// One screen copy under way: what the compositor said of it so far.
struct Capture {
  uint32_t format = 0;
  int width = 0, height = 0, stride = 0;
  bool haveBuffer = false;  // a shared-memory buffer description we can read
  bool described = false;   // every buffer description has come (or the only one, before version 3)
  bool yInverted = false;
  bool ready = false, failed = false;
  uint32_t version = 1;
  zwlr_screencopy_frame_v1* frame = nullptr;
  // Where the copy goes: asked for as soon as the compositor has described the buffer it wants.
  wl_shm* shm = nullptr;
  wl_buffer* buffer = nullptr;
  void* pixels = nullptr;
  size_t size = 0;
  bool copying = false;
};
}  // namespace wayland

using wayland::BufferPair;
using wayland::Capture;
using wayland::Cover;
using wayland::Output;

namespace {

// At most this many separate stale areas per buffer; beyond, one area holding them all.
constexpr size_t kMaxStale = 8;

WaylandPlatform* Self(void* data) { return static_cast<WaylandPlatform*>(data); }

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

// A shared-memory file of `size` bytes, mapped; with `populate`, its pages are put in place at once:
// touching fresh pages one fault at a time costs more than the whole grab. -1 and nullptr when that fails.
int SharedMemory(size_t size, void** mapped, bool populate = true) {
  *mapped = nullptr;
  int fd = memfd_create("deskclip", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (ftruncate(fd, off_t(size)) != 0) {
    close(fd);
    return -1;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return -1;
  }
  *mapped = p;
  return fd;
}

// Puts in place, ahead of time, the pages of heap memory that a block of `bytes` will take: glibc serves
// a block that large from its heap once one was freed after being mapped on its own, and keeps a freed
// block at the heap's top, pages and all. Run while the compositor makes the grab, it spares the shading
// that follows a page fault every 4 KiB (with another allocator it costs a little and does nothing).
void WarmHeap(size_t bytes) {
  void* first = std::malloc(bytes);
  if (!first) return;
  static_cast<volatile char*>(first)[0] = 0;
  std::free(first);
  auto* block = static_cast<char*>(std::malloc(bytes));
  if (!block) return;
  // All pages in one call where the kernel can, which is far cheaper than a fault each.
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(block) + page - 1) / page * page, to = (uintptr_t(block) + bytes) / page * page;
  if (to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0)
    for (size_t i = 0; i < bytes; i += 4096) static_cast<volatile char*>(block)[i] = 0;
  std::free(block);
}

// ---- registry, outputs, seat ----

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  Self(data)->OnGlobal(registry, name, interface, version);
}
void GlobalRemove(void* data, wl_registry*, uint32_t name) { Self(data)->OnGlobalRemove(name); }
const wl_registry_listener kRegistryListener{Global, GlobalRemove};

Output* OutputOf(void* data) { return static_cast<Output*>(data); }
void OutputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t transform) {
  OutputOf(data)->transform = transform;
}
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  OutputOf(data)->modeWidth = width;
  OutputOf(data)->modeHeight = height;
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void* data, wl_output*, int32_t scale) { OutputOf(data)->scale = std::max(scale, 1); }
void OutputName(void* data, wl_output*, const char* name) { OutputOf(data)->connector = name ? name : ""; }
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener{OutputGeometry, OutputMode,        OutputDone,
                                         OutputScale,    OutputName,        OutputDescription};

void XdgOutputPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  OutputOf(data)->logicalX = x;
  OutputOf(data)->logicalY = y;
  OutputOf(data)->logicalKnown = true;
}
void XdgOutputSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  OutputOf(data)->logicalWidth = width;
  OutputOf(data)->logicalHeight = height;
}
void XdgOutputDone(void*, zxdg_output_v1*) {}
void XdgOutputName(void* data, zxdg_output_v1*, const char* name) {
  if (OutputOf(data)->connector.empty() && name) OutputOf(data)->connector = name;
}
void XdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener{XdgOutputPosition, XdgOutputSize, XdgOutputDone, XdgOutputName,
                                                 XdgOutputDescription};

void SeatCapabilities(void* data, wl_seat*, uint32_t caps) { Self(data)->OnSeatCapabilities(caps); }
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{SeatCapabilities, SeatName};

void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  Self(data)->OnPointerEnter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) { Self(data)->OnPointerLeave(surface); }
void PointerMotion(void* data, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  Self(data)->OnPointerMotion(time, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t time, uint32_t button, uint32_t state) {
  Self(data)->OnPointerButton(time, button, state);
}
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
  Self(data)->OnKeymap(format, fd, size);
}
void KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
  Self(data)->OnKeyboardEnter(surface);
}
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t key, uint32_t state) {
  Self(data)->OnKey(time, key, state);
}
void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group) {
  Self(data)->OnModifiers(depressed, latched, locked, group);
}
void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener{KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                             KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

void WmPing(void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }
const xdg_wm_base_listener kWmListener{WmPing};

// ---- covers ----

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

// ---- the grab ----

void CopyWhenDescribed(Capture* c);
Capture* CaptureOf(void* data) { return static_cast<Capture*>(data); }
void FrameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                 uint32_t stride) {
  Capture* c = CaptureOf(data);
  // XRGB first: the core's own word layout needs no conversion.
  if (ReadableGrabFormat(format) && (!c->haveBuffer || format == shmformat::kXrgb8888)) {
    c->format = format;
    c->width = int(width);
    c->height = int(height);
    c->stride = int(stride);
    c->haveBuffer = true;
  }
  if (c->version < 3) CopyWhenDescribed(c);
}
void FrameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  CaptureOf(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void FrameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { CaptureOf(data)->ready = true; }
void FrameFailed(void* data, zwlr_screencopy_frame_v1*) {
  CaptureOf(data)->failed = true;
  CaptureOf(data)->described = true;
}
void FrameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void FrameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
// Sends the copy request into a fresh shared-memory buffer of the described layout.
void CopyWhenDescribed(Capture* c) {
  c->described = true;
  if (c->copying || c->failed || !c->haveBuffer || c->stride < c->width * 4) return;
  c->size = size_t(c->stride) * size_t(c->height);
  int fd = SharedMemory(c->size, &c->pixels);
  if (fd < 0) return;
  wl_shm_pool* pool = wl_shm_create_pool(c->shm, fd, int32_t(c->size));
  c->buffer = wl_shm_pool_create_buffer(pool, 0, c->width, c->height, c->stride, c->format);
  wl_shm_pool_destroy(pool);
  close(fd);
  zwlr_screencopy_frame_v1_copy(c->frame, c->buffer);
  c->copying = true;
}
void FrameBufferDone(void* data, zwlr_screencopy_frame_v1*) { CopyWhenDescribed(CaptureOf(data)); }
const zwlr_screencopy_frame_v1_listener kFrameListener{FrameBuffer, FrameFlags,  FrameReady,     FrameFailed,
                                                       FrameDamage, FrameDmabuf, FrameBufferDone};

bool MouseButtonOf(uint32_t code, TMouseButton& button) {
  switch (code) {
    case BTN_LEFT: button = TMouseButton::mbLeft; return true;
    case BTN_RIGHT: button = TMouseButton::mbRight; return true;
    case BTN_MIDDLE: button = TMouseButton::mbMiddle; return true;
    default: return false;  // extra buttons mean nothing here
  }
}

}  // namespace

// ---- buffers ----

namespace {
void BufferReleased(void* data, wl_buffer*) { *static_cast<bool*>(data) = false; }
const wl_buffer_listener kReleaseListener{BufferReleased};
}  // namespace

BufferPair::BufferPair(wl_shm* shm, int width, int height) : width_(width), height_(height) {
  // Each buffer starts on a page of its own, so its pages can be put in place by themselves.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t one = (size_t(width) * size_t(height) * 4 + page - 1) / page * page;
  bytes_ = 2 * one;
  // The second buffer's pages are put in place when it is first drawn into, after the first frame.
  int fd = SharedMemory(bytes_, &pixels_, false);
  if (fd < 0) return;
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(bytes_));
  for (int i = 0; i < 2; ++i) {
    Slot& s = slots_[i];
    s.pixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels_) + size_t(i) * one);
    s.buffer = wl_shm_pool_create_buffer(pool, int32_t(size_t(i) * one), width, height, width * 4,
                                         WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(s.buffer, &kReleaseListener, &s.busy);
    s.stale.push_back({0, 0, width, height});
  }
  wl_shm_pool_destroy(pool);
  close(fd);
  // The first frame's pages now, while the compositor is busy with the grab.
  madvise(slots_[0].pixels, size_t(width) * size_t(height) * 4, MADV_POPULATE_WRITE);
  slots_[0].populated = true;
}

BufferPair::~BufferPair() {
  for (Slot& s : slots_)
    if (s.buffer) wl_buffer_destroy(s.buffer);
  if (pixels_) munmap(pixels_, bytes_);
}

void BufferPair::AddStale(std::vector<TRect>& stale, const TRect& r) {
  stale.push_back(r);
  if (stale.size() <= kMaxStale) return;
  TRect all{};
  for (const TRect& s : stale) all = Union(all, s);
  stale.assign(1, all);
}

bool BufferPair::Present(wl_surface* surface, const TWindow& content, const std::vector<TRect>& dirty) {
  if (!Valid()) return false;
  // The one not shown last, if the compositor has let go of it; else the one shown last, when it has.
  int i = last_ == 0 ? 1 : 0;
  if (slots_[i].busy) {
    if (last_ < 0 || slots_[last_].busy) return false;
    i = last_;
  }
  Slot& s = slots_[i];
  if (!s.populated) {
    // Where the kernel cannot, the pages come one fault at a time.
    madvise(s.pixels, size_t(width_) * size_t(height_) * 4, MADV_POPULATE_WRITE);
    s.populated = true;
  }
  const TRect bounds{0, 0, width_, height_};
  // What changed while this buffer was away: copied from the one shown last, which has all of it.
  for (const TRect& stale : s.stale) {
    const TRect r = Intersect(stale, bounds);
    if (r.IsEmpty()) continue;
    if (last_ >= 0 && last_ != i) {
      const uint32_t* from = slots_[last_].pixels;
      for (int y = r.Top; y < r.Bottom; ++y)
        std::memcpy(s.pixels + size_t(y) * width_ + r.Left, from + size_t(y) * width_ + r.Left, size_t(r.Width()) * 4);
    } else {
      content.Compose(r, s.pixels + size_t(r.Top) * width_ + r.Left, width_);
    }
  }
  s.stale.clear();
  Slot& other = slots_[1 - i];
  for (const TRect& d : dirty) {
    const TRect r = Intersect(d, bounds);
    if (r.IsEmpty()) continue;
    content.Compose(r, s.pixels + size_t(r.Top) * width_ + r.Left, width_);
    AddStale(other.stale, r);
  }
  wl_surface_attach(surface, s.buffer, 0, 0);
  for (const TRect& d : dirty) {
    const TRect r = Intersect(d, bounds);
    if (!r.IsEmpty()) wl_surface_damage_buffer(surface, r.Left, r.Top, int32_t(r.Width()), int32_t(r.Height()));
  }
  wl_surface_commit(surface);
  s.busy = true;
  last_ = i;
  return true;
}

// ---- opening and closing ----

namespace {
// libwayland's own lines (a refused connection, a protocol error) would come beside the program's one
// line, which says what failed in the program's words.
void QuietLog(const char*, va_list) {}
}  // namespace

std::unique_ptr<WaylandPlatform> WaylandPlatform::Open(TOsServices& os, std::string& error, bool* noCompositor) {
  if (noCompositor) *noCompositor = false;
  wl_log_set_handler_client(QuietLog);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    if (noCompositor) *noCompositor = true;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    error = name && *name ? "cannot connect to the Wayland display \"" + std::string(name) + "\""
                          : "cannot connect to a Wayland display: WAYLAND_DISPLAY is not set";
    return nullptr;
  }
  std::unique_ptr<WaylandPlatform> platform(new WaylandPlatform(os, display));
  if (!platform->Connect(error)) return nullptr;
  return platform;
}

WaylandPlatform::WaylandPlatform(TOsServices& os, wl_display* display) : TPlatform(os), display_(display) {}

bool WaylandPlatform::Connect(std::string& error) {
  const char* hide = std::getenv("DESKCLIP_WAYLAND_HIDE");
  const std::string hidden = hide ? hide : "";
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The globals, then what the outputs and the seat say about themselves.
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
    error = "the Wayland compositor closed the connection";
    return false;
  }
  strategy_ = ChooseWaylandStrategy(VisibleGlobals(announced_, hidden));
  if (!strategy_.Problem.empty()) {
    error = strategy_.Problem;
    return false;
  }
  // Only the cover the strategy chose is used.
  if (strategy_.Cover != TWaylandCover::LayerShell) layerShell_ = nullptr;
  for (auto& o : outputs_)
    if (o->modeWidth > 0 && o->modeHeight > 0) {
      if (!output_ || (o->logicalKnown && o->logicalX == 0 && o->logicalY == 0 &&
                       !(output_->logicalKnown && output_->logicalX == 0 && output_->logicalY == 0)))
        output_ = o.get();
    }
  if (!output_) {
    error = "the Wayland desktop reports no output with a size";
    return false;
  }
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The grab is asked for now, before anything shows: the compositor makes it while the form is built;
  // the portal's is taken whole here, so that its failure shows no window.
  if (strategy_.Grab == TWaylandGrab::Portal) return GrabThroughPortal(error);
  StartCapture();
  return true;
}

void WaylandPlatform::OnGlobal(wl_registry* registry, uint32_t name, const std::string& i, uint32_t version) {
  announced_.insert(i);
  const char* hide = std::getenv("DESKCLIP_WAYLAND_HIDE");
  if (!VisibleGlobals({i}, hide ? hide : "").count(i)) return;
  auto bind = [&](const wl_interface* interface, uint32_t most) {
    return wl_registry_bind(registry, name, interface, std::min(version, most));
  };
  if (i == wl_compositor_interface.name) {
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (i == wl_subcompositor_interface.name) {
    subcompositor_ = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
  } else if (i == wl_shm_interface.name) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (i == wl_seat_interface.name && !seat_) {
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(seat_, &kSeatListener, this);
  } else if (i == wl_output_interface.name) {
    auto o = std::make_unique<Output>();
    o->name = name;
    o->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    if (xdgOutputs_) {
      o->xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o->output);
      zxdg_output_v1_add_listener(o->xdgOutput, &kXdgOutputListener, o.get());
    }
    outputs_.push_back(std::move(o));
  } else if (i == zxdg_output_manager_v1_interface.name) {
    xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
    for (auto& o : outputs_) {
      o->xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o->output);
      zxdg_output_v1_add_listener(o->xdgOutput, &kXdgOutputListener, o.get());
    }
  } else if (i == xdg_wm_base_interface.name) {
    wmBase_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(wmBase_, &kWmListener, this);
  } else if (i == zwlr_layer_shell_v1_interface.name) {
    layerShell_ = layerShellBound_ =
        static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (i == zwlr_screencopy_manager_v1_interface.name) {
    screencopyVersion_ = std::min(version, 3u);
    screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 3));
  }
}

void WaylandPlatform::OnGlobalRemove(uint32_t name) {
  // Our output unplugged: the window on it is gone, which ends the program like a close.
  if (output_ && output_->name == name) window_.closed = true;
}

Output* WaylandPlatform::FindOutput(wl_output* output) {
  for (auto& o : outputs_)
    if (o->output == output) return o.get();
  return nullptr;
}

WaylandPlatform::~WaylandPlatform() {
  // Every object goes before the connection: libwayland frees a proxy only when it is destroyed.
  buffers_.reset();
  if (capture_) {
    if (capture_->buffer) wl_buffer_destroy(capture_->buffer);
    if (capture_->pixels) munmap(capture_->pixels, capture_->size);
    zwlr_screencopy_frame_v1_destroy(capture_->frame);
  }
  DestroyCover(window_);
  if (cursorSurface_) wl_surface_destroy(cursorSurface_);
  if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (seat_) wl_seat_destroy(seat_);
  for (auto& o : outputs_) {
    if (o->xdgOutput) zxdg_output_v1_destroy(o->xdgOutput);
    wl_output_destroy(o->output);
  }
  if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (layerShellBound_) zwlr_layer_shell_v1_destroy(layerShellBound_);
  if (wmBase_) xdg_wm_base_destroy(wmBase_);
  if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (shm_) wl_shm_destroy(shm_);
  if (registry_) wl_registry_destroy(registry_);
  if (xkbState_) xkb_state_unref(xkbState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  wl_display_disconnect(display_);
}

void WaylandPlatform::Terminate() {
  // The exit sequence: the connection goes (and with it every surface), then the mark, then the process.
  wl_display_flush(display_);
  wl_display_disconnect(display_);
  Os().AbandonPublishing();
  Os().ReleaseInstanceMark();
  std::_Exit(0);
}

// ---- the screen ----

TPoint WaylandPlatform::ScreenSize() {
  const bool turned = output_->transform % 2 == 1;  // 90 and 270 degrees, flipped or not
  return turned ? TPoint{output_->modeHeight, output_->modeWidth} : TPoint{output_->modeWidth, output_->modeHeight};
}

void WaylandPlatform::StartCapture() {
  capture_ = std::make_unique<Capture>();
  capture_->version = screencopyVersion_;
  capture_->shm = shm_;
  // Without the cursor: it is no part of the desktop being clipped.
  capture_->frame = zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, output_->output);
  zwlr_screencopy_frame_v1_add_listener(capture_->frame, &kFrameListener, capture_.get());
  // The description comes back at once, and with it goes the copy request; the compositor copies
  // while the program builds its window.
  wl_display_roundtrip(display_);
}

namespace {
// Where an output lies on the desktop; without xdg-output, at the origin with its size at its scale.
TOutputPlace PlaceOf(const Output& o, TPoint device) {
  const int w = o.logicalWidth > 0 ? o.logicalWidth : device.X / o.scale;
  const int h = o.logicalHeight > 0 ? o.logicalHeight : device.Y / o.scale;
  return {{o.logicalX, o.logicalY, o.logicalX + w, o.logicalY + h}, device};
}
std::string SizeText(TPoint size) { return std::to_string(size.X) + "x" + std::to_string(size.Y); }
}  // namespace

bool WaylandPlatform::GrabThroughPortal(std::string& error) {
  const TPoint device = ScreenSize();
  // KWin's own interface first: its picture is without the pointer, which KDE's portal draws in. Where
  // KWin is not there or refuses deskclip, the portal.
  if (!output_->connector.empty()) {
    std::string refusal;
    Bitmap picture = KWinScreenshot(output_->connector, refusal);
    if (picture.Width() == device.X && picture.Height() == device.Y) {
      portalPicture_ = std::move(picture);
      return true;
    }
  }
  std::string failure;
  const Bitmap picture = PortalScreenshot(failure);
  if (picture.Empty()) {
    error = PortalProblem(failure);
    return false;
  }
  const TOutputPlace place = PlaceOf(*output_, device);
  TRect desktop = place.logical;
  // The desktop: every output xdg-output placed.
  for (const auto& o : outputs_)
    if (o->logicalKnown && o->logicalWidth > 0 && o->logicalHeight > 0)
      desktop = Union(desktop, PlaceOf(*o, {}).logical);
  const TPoint size{picture.Width(), picture.Height()};
  const std::optional<TRect> area = OutputInPicture(size, place, desktop);
  if (!area) {
    error = PortalProblem("its picture is " + SizeText(size) + ", which neither is the output's " +
                          SizeText(device) + " nor holds the desktop at the output's scale");
    return false;
  }
  portalPicture_ = CutPicture(picture, *area);
  return true;
}

Bitmap WaylandPlatform::GrabScreen(int width, int height) {
  if (strategy_.Grab == TWaylandGrab::Portal) {
    Bitmap picture = std::move(portalPicture_);
    portalPicture_ = {};
    if (picture.Width() != width || picture.Height() != height) return {};
    return picture;
  }
  if (width <= 0 || height <= 0 || !screencopy_) return {};
  if (!capture_) StartCapture();
  const std::unique_ptr<Capture> c = std::move(capture_);
  while (!c->described && wl_display_dispatch(display_) >= 0) {
  }
  while (c->copying && !c->ready && !c->failed && wl_display_dispatch(display_) >= 0) {
  }
  if (c->buffer) wl_buffer_destroy(c->buffer);
  zwlr_screencopy_frame_v1_destroy(c->frame);
  if (!c->pixels) return {};
  const size_t size = c->size;
  if (c->ready && c->width == width && c->height == height &&
      NormalizeGrab(static_cast<uint8_t*>(c->pixels), c->format, c->width, c->height, c->stride, c->yInverted)) {
    // The layers keep the shared pixels themselves: no copy of the screen is made.
    return Bitmap::Adopt(width, height, static_cast<uint32_t*>(c->pixels), [size](uint32_t* p) { munmap(p, size); });
  }
  munmap(c->pixels, size);
  return {};
}

// ---- the window ----

void WaylandPlatform::CreateWindowFor(TForm1& form, TFormInput& input) {
  form_ = &form;
  input_ = &input;
  // Without a buffer nothing shows; the compositor's configure comes back while the grab is taken, and
  // the window's buffers (of the grab's size, which the form takes on) are made meanwhile too.
  MakeCover(window_, "deskclip", 0, 0, input.App().Title);
  wl_surface_set_buffer_scale(window_.surface, output_->scale);
  wl_display_flush(display_);
  const TPoint size = ScreenSize();
  buffers_ = std::make_unique<BufferPair>(shm_, size.X, size.Y);
  // The shaded copy of the grab comes next, with a little room for what is allocated before it.
  WarmHeap(size_t(size.X) * size_t(size.Y) * 4 + (size_t(1) << 20));
}

void WaylandPlatform::MakeCover(Cover& cover, const char* role, int boxWidth, int boxHeight, const std::string& title) {
  cover.surface = wl_compositor_create_surface(compositor_);
  const bool box = boxWidth > 0;
  if (layerShell_) {
    cover.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, cover.surface, output_->output,
                                                        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, role);
    zwlr_layer_surface_v1_add_listener(cover.layer, &kLayerListener, &cover);
    if (box) {
      // No anchor: the compositor centres it on the output.
      zwlr_layer_surface_v1_set_size(cover.layer, uint32_t(boxWidth), uint32_t(boxHeight));
    } else {
      zwlr_layer_surface_v1_set_anchor(cover.layer,
                                       ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
      zwlr_layer_surface_v1_set_exclusive_zone(cover.layer, -1);
    }
    zwlr_layer_surface_v1_set_keyboard_interactivity(cover.layer,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  } else {
    cover.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, cover.surface);
    xdg_surface_add_listener(cover.xdgSurface, &kXdgSurfaceListener, &cover);
    cover.toplevel = xdg_surface_get_toplevel(cover.xdgSurface);
    xdg_toplevel_add_listener(cover.toplevel, &kToplevelListener, &cover);
    xdg_toplevel_set_app_id(cover.toplevel, role);
    xdg_toplevel_set_title(cover.toplevel, title.c_str());
    if (box) {
      // A fixed size and a parent: a dialog, which tiling desktops float over its parent.
      if (window_.toplevel) xdg_toplevel_set_parent(cover.toplevel, window_.toplevel);
      xdg_toplevel_set_min_size(cover.toplevel, boxWidth, boxHeight);
      xdg_toplevel_set_max_size(cover.toplevel, boxWidth, boxHeight);
      cover.width = cover.pendingWidth = boxWidth;
      cover.height = cover.pendingHeight = boxHeight;
    } else {
      xdg_toplevel_set_fullscreen(cover.toplevel, output_->output);
      // Until the compositor says otherwise: the output in logical pixels.
      const TPoint screen = ScreenSize();
      cover.width = screen.X / output_->scale;
      cover.height = screen.Y / output_->scale;
    }
  }
  wl_surface_commit(cover.surface);
}

void WaylandPlatform::MakeBox(Cover& box, int width, int height, const std::string& title) {
  // A child surface shows only with a parent that shows: before the window's first frame, a cover of its own.
  if (!subcompositor_ || !window_.surface || !running_) {
    MakeCover(box, "deskclip-error", width, height, title);
    return;
  }
  box.surface = wl_compositor_create_surface(compositor_);
  box.subsurface = wl_subcompositor_get_subsurface(subcompositor_, box.surface, window_.surface);
  wl_subsurface_set_position(box.subsurface, std::max(0, (window_.width - width) / 2),
                             std::max(0, (window_.height - height) / 2));
  // Its frames show as they come, not with the capture window's.
  wl_subsurface_set_desync(box.subsurface);
  box.width = width;
  box.height = height;
  box.configured = true;
  box.needsFrame = true;
  // The position takes effect with the parent's next commit.
  wl_surface_commit(window_.surface);
}

void WaylandPlatform::DestroyCover(Cover& cover) {
  if (cover.subsurface) wl_subsurface_destroy(cover.subsurface);
  if (cover.layer) zwlr_layer_surface_v1_destroy(cover.layer);
  if (cover.toplevel) xdg_toplevel_destroy(cover.toplevel);
  if (cover.xdgSurface) xdg_surface_destroy(cover.xdgSurface);
  if (cover.surface) wl_surface_destroy(cover.surface);
  cover = Cover{};
}

WaylandPlatform::TWake WaylandPlatform::WaitAndDispatch(int busyFd) {
  // A connection in error keeps its queue for good: without the check this would spin.
  while (wl_display_prepare_read(display_) != 0)
    if (wl_display_dispatch_pending(display_) < 0) LostConnection();
  // Requests first: the compositor must see our last frame before we sleep.
  while (wl_display_flush(display_) < 0 && errno == EAGAIN) {
    pollfd out{wl_display_get_fd(display_), POLLOUT, 0};
    poll(&out, 1, -1);
  }
  pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {busyFd, POLLIN, 0}};
  int n;
  do n = poll(fds, busyFd >= 0 ? 2 : 1, -1);
  while (n < 0 && errno == EINTR);
  TWake wake = TWake::Wayland;
  if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    if (wl_display_read_events(display_) < 0) LostConnection();
  } else {
    wl_display_cancel_read(display_);
    if (n > 0 && busyFd >= 0 && fds[1].revents) wake = TWake::Busy;
  }
  if (wl_display_dispatch_pending(display_) < 0) LostConnection();
  return wake;
}

void WaylandPlatform::LostConnection() {
  const int error = wl_display_get_error(display_);
  // The compositor went away, and the window with it: like a close, once the window has shown a frame.
  const bool gone = error == EPIPE || error == ECONNRESET;
  if (gone && running_ && buffers_ && buffers_->Shown()) EndOnLostConnection({});
  std::string failure = "the connection to the Wayland compositor failed: ";
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    const uint32_t code = wl_display_get_protocol_error(display_, &interface, nullptr);
    failure += std::string("it refused a request (") + (interface ? interface->name : "unknown") + " error " +
               std::to_string(code) + ")";
  } else {
    failure += error ? std::strerror(error) : "unknown error";
  }
  EndOnLostConnection(failure);
}

bool WaylandPlatform::NextEvent(Event& e) {
  if (events_.empty()) return false;
  e = events_.front();
  events_.pop_front();
  return true;
}

void WaylandPlatform::Run() {
  if (!buffers_ || buffers_->Width() != form_->Width() || buffers_->Height() != form_->Height())
    buffers_ = std::make_unique<BufferPair>(shm_, form_->Width(), form_->Height());
  if (!buffers_->Valid()) throw std::runtime_error("cannot make the window's shared-memory buffers");
  running_ = true;
  while (DispatchQueued()) WaitAndDispatch(-1);
}

bool WaylandPlatform::DispatchQueued() {
  Event e;
  while (!window_.closed && NextEvent(e)) HandleInput(e);
  if (window_.closed) return false;
  input_->Flush();
  return true;
}

void WaylandPlatform::Present() {
  // Nothing shows before Run: an error box at start-up stands on its own.
  if (!running_ || !form_ || !buffers_ || !window_.configured) return;
  if (window_.needsFrame) {
    window_.needsFrame = false;
    if (buffers_->Shown() && window_.width == shownWidth_ && window_.height == shownHeight_) {
      // The same size again: the frame shown answers it, and only needs the commit.
      wl_surface_commit(window_.surface);
    } else {
      shownWidth_ = window_.width;
      shownHeight_ = window_.height;
      form_->Invalidate({0, 0, form_->Width(), form_->Height()});
    }
  }
  for (const TRect& r : form_->TakeDirty()) pendingDirty_.push_back(r);
  if (pendingDirty_.empty()) return;
  // Both buffers with the compositor: the areas wait for the next release.
  if (buffers_->Present(window_.surface, *form_, pendingDirty_)) pendingDirty_.clear();
}

void WaylandPlatform::RunBlockingWork(const std::function<void()>& work) {
  wl_display_flush(display_);
  std::exception_ptr error;
  {
    TFormInput::TGate gate(*input_);
    error = RunBesideWork(work, [this](int doneFd) {
      const bool ended = WaitAndDispatch(doneFd) == TWake::Busy;
      // Ending here leaves the work where it stands: nothing it had not finished is published.
      if (!DispatchQueued()) Terminate();
      return ended;
    });
  }
  if (error) std::rethrow_exception(error);
}

// ---- input ----

void WaylandPlatform::OnSeatCapabilities(uint32_t caps) {
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  }
}

void WaylandPlatform::SetCursor(uint32_t serial) {
  const int scale = output_->scale;
  if (!cursorTheme_) {
    cursorTheme_ = wl_cursor_theme_load(nullptr, 24 * scale, shm_);
    if (!cursorTheme_) return;
    cursorSurface_ = wl_compositor_create_surface(compositor_);
  }
  wl_cursor* cursor = wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr");
  if (!cursor) cursor = wl_cursor_theme_get_cursor(cursorTheme_, "default");
  if (!cursor || cursor->image_count == 0) return;
  wl_cursor_image* image = cursor->images[0];
  wl_surface_set_buffer_scale(cursorSurface_, scale);
  wl_surface_attach(cursorSurface_, wl_cursor_image_get_buffer(image), 0, 0);
  wl_surface_damage_buffer(cursorSurface_, 0, 0, int32_t(image->width), int32_t(image->height));
  wl_surface_commit(cursorSurface_);
  wl_pointer_set_cursor(pointer_, serial, cursorSurface_, int32_t(image->hotspot_x) / scale,
                        int32_t(image->hotspot_y) / scale);
}

void WaylandPlatform::OnPointerEnter(uint32_t serial, wl_surface* surface, double x, double y) {
  pointerSurface_ = surface;
  pointerX_ = x;
  pointerY_ = y;
  SetCursor(serial);
  // sway sends no motion to where an enter put the pointer: the enter is the first move.
  Queue({Event::Enter, surface, x, y});
}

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
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !xkb_) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(xkb_, static_cast<const char*>(text),
                                                  strnlen(static_cast<const char*>(text), size),
                                                  XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!keymap) return;
  if (xkbState_) xkb_state_unref(xkbState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  xkbState_ = xkb_state_new(keymap);
}

void WaylandPlatform::OnKeyboardEnter(wl_surface*) {}

void WaylandPlatform::OnKey(uint32_t time, uint32_t key, uint32_t state) {
  // Key releases mean nothing to the program or the box.
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
  Queue({Event::Key, nullptr, 0, 0, time, key, true});
}

void WaylandPlatform::OnModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  if (xkbState_) xkb_state_update_mask(xkbState_, depressed, latched, locked, 0, 0, group);
}

uint32_t WaylandPlatform::KeysymOfKey(uint32_t evdevKey) const {
  xkb_state* state = xkbState_;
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
      return xkb_state_mod_name_is_active(xkbState_, mod, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (active(XKB_MOD_NAME_SHIFT)) s |= ssShift;
    if (active(XKB_MOD_NAME_CTRL)) s |= ssCtrl;
    if (active(XKB_MOD_NAME_ALT)) s |= ssAlt;
  }
  return s;
}

TPoint WaylandPlatform::DevicePoint(double x, double y) const {
  // Logical surface pixels to the grab's pixels: the window's buffer has the grab's size.
  const double sx = window_.width > 0 ? double(form_->Width()) / window_.width : output_->scale;
  const double sy = window_.height > 0 ? double(form_->Height()) / window_.height : output_->scale;
  return {int(std::floor(x * sx)), int(std::floor(y * sy))};
}

void WaylandPlatform::HandleInput(const Event& e) {
  if (e.kind == Event::Key) {
    const uint16_t key = VirtualKeyFromKeysym(KeysymOfKey(e.code));
    if (key) input_->Key(key, Modifiers());
    return;
  }
  if (e.surface != window_.surface || e.kind == Event::Leave) return;
  const TPoint p = DevicePoint(e.x, e.y);
  TMouseButton button;
  if (e.kind == Event::Enter || e.kind == Event::Motion) {
    input_->Move(Modifiers(), p.X, p.Y);
  } else if (MouseButtonOf(e.code, button)) {
    // The compositor keeps sending the pointer to us until the release: a drag may leave the window.
    if (e.pressed)
      input_->Press(button, Modifiers(), p.X, p.Y, e.time);
    else
      input_->Release(button, Modifiers(), p.X, p.Y);
  }
}
