// The Wayland backend: it grabs one output through wlr-screencopy (wlroots desktops) or, where the
// compositor offers no copy (KDE, GNOME), through the desktop portal's Screenshot, covers it with a
// layer-shell overlay (or, where that is missing, a fullscreen xdg_toplevel), turns pointer and keyboard
// events into the window's neutral events in the grab's device pixels and presents only what changed,
// through two shared-memory buffers. It decides nothing about the program.
//
// The output is the one at logical (0, 0) as xdg-output reports it, else the first one announced: the
// one a desktop puts top left, which is where sway and most wlroots desktops put their first output.
#pragma once
#include <xkbcommon/xkbcommon.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/wayland/wayland_strategy.h"
#include "window/application.h"
#include "window/form.h"
#include "window/form_input.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_keyboard;
struct wl_output;
struct wl_surface;
struct wl_buffer;
struct wl_callback;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zwlr_screencopy_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wl_cursor_theme;

namespace wayland {

struct Capture;

// One announced output and what it told about itself.
struct Output {
  uint32_t name = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  int modeWidth = 0, modeHeight = 0;  // the current mode, device pixels
  int transform = 0;
  int scale = 1;
  int logicalX = 0, logicalY = 0;  // from xdg-output; 0, 0 without it
  int logicalWidth = 0, logicalHeight = 0;  // from xdg-output; 0 without it
  bool logicalKnown = false;
  std::string connector;  // the compositor's name for it ("DP-1"), from wl_output 4 or xdg-output; may be empty
};

// A surface of ours that covers something: the capture window or the error box. Layer-shell or toplevel,
// configured by the compositor; its size in logical pixels.
struct Cover {
  wl_surface* surface = nullptr;
  wl_subsurface* subsurface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  int width = 0, height = 0;  // logical, as last configured
  int pendingWidth = 0, pendingHeight = 0;  // a toplevel's size until its surface configure
  bool configured = false;
  bool needsFrame = false;  // configured since the last frame: commit one, whatever changed
  bool closed = false;  // the compositor took it away
};

// Two buffers of the window's size in one shared-memory pool. The compositor reads the one last
// committed; the other is brought up to date and committed next. Each remembers the areas that changed
// while it was not the one drawn into.
class BufferPair {
 public:
  BufferPair(wl_shm* shm, int width, int height);
  ~BufferPair();
  BufferPair(const BufferPair&) = delete;
  BufferPair& operator=(const BufferPair&) = delete;

  bool Valid() const { return pixels_ != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Whether a frame was committed yet.
  bool Shown() const { return last_ >= 0; }
  // Puts the changed areas on the surface, when a buffer is free: false when both are still with the
  // compositor (try again at the next release).
  bool Present(wl_surface* surface, const TWindow& content, const std::vector<TRect>& dirty);

 private:
  struct Slot {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    bool busy = false;              // committed and not yet released
    bool populated = false;         // its pages are in place
    std::vector<TRect> stale;       // areas newer in the other buffer
  };
  static void AddStale(std::vector<TRect>& stale, const TRect& r);

  int width_, height_;
  size_t bytes_ = 0;
  void* pixels_ = nullptr;
  Slot slots_[2];
  int last_ = -1;  // the slot committed last
};

}  // namespace wayland

class WaylandPlatform : public TPlatform {
 public:
  // Connects to the compositor named by WAYLAND_DISPLAY; null with a one-line reason when that fails
  // (`noCompositor` then says whether nothing answered at all), when the desktop offers no way to cover
  // the screen (see ChooseWaylandStrategy), or when its grab, asked for here, fails.
  static std::unique_ptr<WaylandPlatform> Open(TOsServices& os, std::string& error, bool* noCompositor = nullptr);
  ~WaylandPlatform() override;

  void CreateWindowFor(TForm1& form, TFormInput& input) override;
  void Run() override;

  TPoint ScreenSize() override;
  Bitmap GrabScreen(int width, int height) override;
  void MakeTopmost() override {}  // an overlay layer is above every window already
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void RunBlockingWork(const std::function<void()>& work) override;
  [[noreturn]] void Terminate() override;

  const TWaylandStrategy& Strategy() const { return strategy_; }
  int Scale() const { return output_ ? output_->scale : 1; }

  // ---- what the protocol listeners call (the listeners are plain functions in the .cpp) ----
  struct Event {
    enum Kind { Enter, Motion, Leave, Button, Key } kind;
    wl_surface* surface;  // the surface that has the pointer or the keyboard
    double x = 0, y = 0;  // logical surface pixels
    uint32_t time = 0;
    uint32_t code = 0;    // button or key (evdev)
    bool pressed = false;
  };
  void Queue(const Event& e) { events_.push_back(e); }
  void OnGlobal(wl_registry* registry, uint32_t name, const std::string& interface, uint32_t version);
  void OnGlobalRemove(uint32_t name);
  void OnSeatCapabilities(uint32_t caps);
  void OnPointerEnter(uint32_t serial, wl_surface* surface, double x, double y);
  void OnPointerLeave(wl_surface* surface);
  void OnPointerMotion(uint32_t time, double x, double y);
  void OnPointerButton(uint32_t time, uint32_t button, uint32_t state);
  void OnKeymap(uint32_t format, int fd, uint32_t size);
  void OnKeyboardEnter(wl_surface* surface);
  void OnKey(uint32_t time, uint32_t key, uint32_t state);
  void OnModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
  wayland::Output* FindOutput(wl_output* output);

  // The output chosen and the globals it was chosen among; for the error box.
  wl_display* NativeDisplay() const { return display_; }
  wl_compositor* Compositor() const { return compositor_; }
  wl_shm* Shm() const { return shm_; }
  zwlr_layer_shell_v1* LayerShell() const { return layerShell_; }
  xdg_wm_base* WmBase() const { return wmBase_; }
  wl_output* ChosenOutput() const { return output_ ? output_->output : nullptr; }
  xdg_toplevel* MainToplevel() const { return window_.toplevel; }
  xkb_state* KeyState() const { return xkbState_; }

  // Makes `cover` a layer surface or toplevel per the strategy: the capture window covers the output, a
  // box of the given logical size sits in its middle. Commits once without a buffer, which asks for the
  // first configure.
  void MakeCover(wayland::Cover& cover, const char* role, int boxWidth = 0, int boxHeight = 0,
                 const std::string& title = {});
  void DestroyCover(wayland::Cover& cover);
  // Makes `box` a surface of the given logical size in the middle of the capture window, above it: the
  // stacking of a child surface is certain, that of two overlay layers is up to the compositor (sway
  // puts the newer one below). Without subsurfaces, a cover of its own as MakeCover makes it.
  void MakeBox(wayland::Cover& box, int width, int height, const std::string& title);

  // Waits for and reads what the compositor sent, then handles it (listeners queue input); with a
  // `busyFd`, also returns when that becomes readable. A broken connection ends the program there.
  enum class TWake { Wayland, Busy };
  TWake WaitAndDispatch(int busyFd);
  // The end when the connection broke: a compositor that went away after the window showed is a close;
  // anything else (a connection in error, an end during start-up) is reported on one line.
  [[noreturn]] void LostConnection();
  // Takes the next queued input event.
  bool NextEvent(Event& e);

 private:
  WaylandPlatform(TOsServices& os, wl_display* display);
  bool Connect(std::string& error);
  // Asks the compositor for a copy of the output; GrabScreen takes it.
  void StartCapture();
  // Takes the desktop portal's picture and keeps the chosen output's part for GrabScreen; false with
  // the one line when the portal fails or its picture does not hold the output.
  bool GrabThroughPortal(std::string& error);

  // Whether a configured surface needs a frame, and the frame when a buffer is free.
  void Present() override;
  // Hands the queued events to the input pump, then flushes it; false once the window is gone.
  bool DispatchQueued();
  void HandleInput(const Event& e);
  // Shift, Ctrl and Alt as the keyboard has them now; the pump adds the buttons.
  TShiftState Modifiers() const;
  // The keysym on the first level of an evdev key (Shift+Esc is still Esc); 0 without a keymap.
  uint32_t KeysymOfKey(uint32_t evdevKey) const;
  TPoint DevicePoint(double x, double y) const;
  void SetCursor(uint32_t serial);

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_subcompositor* subcompositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;       // null where the strategy does not use it
  zwlr_layer_shell_v1* layerShellBound_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  uint32_t screencopyVersion_ = 0;
  std::unique_ptr<wayland::Capture> capture_;
  Bitmap portalPicture_;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<std::unique_ptr<wayland::Output>> outputs_;
  wayland::Output* output_ = nullptr;
  std::set<std::string> announced_;
  TWaylandStrategy strategy_;

  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkbState_ = nullptr;

  wl_cursor_theme* cursorTheme_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;

  TForm1* form_ = nullptr;
  TFormInput* input_ = nullptr;
  wayland::Cover window_;
  bool running_ = false;  // Run has begun: the window shows its frames
  std::unique_ptr<wayland::BufferPair> buffers_;
  std::vector<TRect> pendingDirty_;       // changed areas not yet on a buffer
  int shownWidth_ = 0, shownHeight_ = 0;  // the logical size the frames on the buffers were made for
  std::deque<Event> events_;
  wl_surface* pointerSurface_ = nullptr;
  double pointerX_ = 0, pointerY_ = 0;
};
