// The Wayland backend: it grabs each covered output through wlr-screencopy (wlroots desktops) or, where
// the compositor offers no copy (KDE, GNOME), through KWin's screenshot interface or the desktop portal's
// Screenshot, covers each with a layer-shell overlay (or, where that is missing, a fullscreen
// xdg_toplevel), turns pointer and keyboard events into the window's neutral events in the grab's device
// pixels and presents only what changed, through two shared-memory buffers per output. It decides
// nothing about the program.
//
// Its parts, one file each: the class and its loop (wayland_platform), the registry (wayland_globals),
// the outputs (wayland_outputs), the seat and its input (wayland_input), the buffers (wayland_present),
// the grab (wayland_grab, beside kwin_grab and portal_grab), the covers (wayland_cover) and the error box
// (wayland_error_box), and the output holding the pointer (wayland_pointer_output). Each covered output
// is one wayland::View (wayland_view.h): the window's device pixels over several outputs are laid out by
// wayland::DeviceDesk.
#pragma once
#include <xkbcommon/xkbcommon.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/files.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_cover.h"
#include "platform/wayland/wayland_grab.h"
#include "platform/wayland/wayland_outputs.h"
#include "platform/wayland/wayland_owner.h"
#include "platform/wayland/wayland_present.h"
#include "platform/wayland/wayland_strategy.h"
#include "platform/wayland/wayland_view.h"
#include "window/controls.h"
#include "window/form_input.h"

class WaylandPlatform : public TPlatform {
 public:
  // Connects to the compositor named by WAYLAND_DISPLAY; null with a one-line reason when that fails
  // (`noCompositor` then says whether nothing answered at all), when the desktop offers no way to cover
  // the screen (see ChooseWaylandStrategy), or when its grab, asked for here, fails.
  static std::unique_ptr<WaylandPlatform> Open(TOsServices& os, std::string& error, bool* noCompositor = nullptr);
  ~WaylandPlatform() override;

  void CreateWindowFor(TWindow& content, TFormInput& input) override;
  void Run(TPoint topLeft) override;

  // Every output with a size, on one desk of device pixels (wayland::DeviceDesk), each scale exact where
  // it is fractional; the primary one is wayland::ChooseOutput's, or FollowPointer's.
  std::vector<TOutput> Outputs() override;
  // On a layer-shell desktop: the output the compositor puts an overlay on when none is named (sway and
  // KWin: the one the pointer is on) becomes the primary one.
  void FollowPointer() override;
  // A view, a cover and a grab for each output; the copies are asked for at once.
  void CoverOutputs(const std::vector<TOutput>& outputs) override;
  Bitmap GrabScreen(int width, int height) override;
  void MakeTopmost() override {}  // an overlay layer is above every window already
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void RunBlockingWork(const std::function<void()>& work) override;
  void OfferClip(const std::shared_ptr<TClipOffer>& clip) override;

  // ---- what the protocol listeners call (the listeners are plain functions beside each part) ----
  void OnGlobal(wl_registry* registry, uint32_t name, const std::string& interface, uint32_t version);
  void OnGlobalRemove(uint32_t name);
  void OnSeatCapabilities(uint32_t caps);
  void OnPointerEnter(uint32_t serial, wl_surface* surface, double x, double y);
  void OnPointerLeave(wl_surface* surface);
  void OnPointerMotion(uint32_t time, double x, double y);
  void OnPointerButton(uint32_t time, uint32_t button, uint32_t state);
  void OnKeymap(uint32_t format, int fd, uint32_t size);
  void OnKey(uint32_t time, uint32_t key, uint32_t state);
  void OnModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
  void OnKeyboardLeave();
  void OnRepeatInfo(int32_t rate, int32_t delayMs);
  // The serial of an input event: the clipboard is taken with the latest.
  void NoteSerial(uint32_t serial) { lastSerial_ = serial; }

 private:
  // One input event as the listeners queue it, handled once the compositor's batch is read.
  struct Event {
    enum Kind { Enter, Motion, Leave, Button, Key } kind;
    wl_surface* surface;  // the surface that has the pointer or the keyboard
    double x = 0, y = 0;  // logical surface pixels
    uint32_t time = 0;
    uint32_t code = 0;    // button or key (evdev)
    bool pressed = false;
    bool repeat = false;  // a key's repeat, from the repeat timer
    TShiftState modifiers = 0;  // as they were when the event came, not when it is handled
  };

  // ---- the class and its loop (wayland_platform.cpp) ----
  explicit WaylandPlatform(TOsServices& os, wl_display* display);
  bool Connect(std::string& error);
  // Waits for and reads what the compositor sent, then handles it (listeners queue input); with a
  // `doneFd`, also returns when that becomes readable: the work under way has ended. A broken connection
  // ends the program there.
  enum class TWake { Wayland, WorkDone };
  TWake WaitAndDispatch(int doneFd);
  // The end when the connection broke: a compositor that went away after the window showed is a close;
  // anything else (a connection in error, an end during start-up) is reported on one line. Never returns.
  void LostConnection();
  // The end's steps (platform/end.h). The window goes with the connection, which is why the end closes
  // the connection first here; the clip then goes to the keeper where the compositor lets one hold it.
  void CloseWindow() override;
  void KeepClipboard() override;
  void ExitWith(int code) override;
  void Queue(Event e) {
    e.modifiers = Modifiers();
    events_.push_back(e);
  }
  bool NextEvent(Event& e);
  // Hands the queued events to the input pump, then flushes it; false once the window is gone.
  bool DispatchQueued();

  // ---- the registry (wayland_globals.cpp) ----
  void ListenToRegistry();

  // ---- input (wayland_input.cpp) ----
  void ListenToSeat();
  void HandleInput(const Event& e);
  // Shift, Ctrl and Alt as the keyboard has them now; the pump adds the buttons.
  TShiftState Modifiers() const;
  // The keysym on the first level of an evdev key (Shift+Esc is still Esc); 0 without a keymap.
  uint32_t KeysymOfKey(uint32_t evdevKey) const;
  // A position on a view's surface (logical) in the window's device pixels.
  TPoint DevicePoint(const wayland::View& view, double x, double y) const;
  void SetCursor(uint32_t serial, int scale);
  // A held key repeats as the compositor says: a timer in the loop's poll set queues the repeats.
  void StartRepeat(uint32_t evdevKey);
  void StopRepeat();
  void QueueRepeats();

  // ---- presenting (wayland_present.cpp) ----
  // For each view: whether its configured surface needs a frame, and the frame when a buffer is free.
  void Present() override;
  void PresentView(wayland::View& view);
  // The view on the main output: the one the how-to and the error box show on.
  wayland::View& Main() { return *views_.front(); }
  // The view a surface of ours is the window's part on; null for any other surface.
  wayland::View* ViewOf(wl_surface* surface);
  // Whether the compositor took away any part of the window.
  bool WindowClosed() const;

  // ---- the grab (wayland_grab.cpp) ----
  // Asks the compositor for a copy of the output; the reply comes with the next round trip.
  std::unique_ptr<wayland::Capture> StartCapture(wayland::Output& output);
  // The copy, once the compositor has made it, turned as the output shows; empty when it failed.
  Bitmap TakeCapture(wayland::View& view);
  // Takes KWin's picture of output_, else the desktop portal's, kept for GrabScreen; false with the one
  // line when the portal fails or its picture does not hold the output.
  bool GrabThroughPortal(std::string& error);
  // The picture of another output, from the same source: KWin's, or the part of the portal's.
  Bitmap PictureOfOutput(wayland::Output& output);

  // ---- the covers (wayland_cover.cpp) ----
  // Makes `cover` a layer surface or toplevel per the strategy on `output`: the capture window covers the
  // output, a box of the given logical size sits in its middle. Commits once without a buffer, which asks
  // for the first configure.
  void MakeCover(wayland::Cover& cover, wayland::Output& output, const char* role, int boxWidth = 0,
                 int boxHeight = 0, const std::string& title = {});
  void MakeLayerCover(wayland::Cover& cover, wayland::Output& output, const char* role, int boxWidth,
                      int boxHeight);
  void MakeToplevelCover(wayland::Cover& cover, wayland::Output& output, const char* role, int boxWidth,
                         int boxHeight, const std::string& title);
  // A view's buffer has its output's device size. Through a viewport (where the compositor has one) it
  // is shown at the cover's logical size whatever the scale, fractional ones too; without, it is marked
  // with the output's integer scale, which is exact only at that scale.
  void ShowAtDeviceSize(wayland::Cover& cover, const wayland::Output& output);
  // Before a frame for a new configure: the viewport shows the buffer at the size configured.
  void FitViewport(wayland::Cover& cover);
  // Makes `box` a surface of the given logical size in the middle of the capture window, above it: the
  // stacking of a child surface is certain, that of two overlay layers is up to the compositor (sway
  // puts the newer one below). Without subsurfaces, a cover of its own as MakeCover makes it.
  void MakeBox(wayland::Cover& box, int width, int height, const std::string& title);

  // ---- the output holding the pointer (wayland_pointer_output.cpp) ----
  // The output a layer surface of no named output lands on, as its wl_surface.enter names it; null
  // where none is named.
  wl_output* OutputTheCompositorPicks();

  // ---- the error box (wayland_error_box.cpp) ----
  // Serves the box until it is closed, the capture window repainting meanwhile.
  class Box;
  void ServeBox(Box& box);

  // Declared in the order they are made: each object goes before the one it was made from, and the
  // connection last.
  wayland::Owned<wl_display> display_;
  wayland::Owned<wl_registry> registry_;
  wayland::Owned<wl_compositor> compositor_;
  wayland::Owned<wl_subcompositor> subcompositor_;
  wayland::Owned<wl_shm> shm_;
  wayland::Owned<xdg_wm_base> wmBase_;
  wayland::Owned<zwlr_layer_shell_v1> layerShell_;  // used only where the strategy's cover is LayerShell
  wayland::Owned<zwlr_screencopy_manager_v1> screencopy_;
  uint32_t screencopyVersion_ = 0;
  wayland::Owned<zxdg_output_manager_v1> xdgOutputs_;
  wayland::Owned<wp_viewporter> viewporter_;
  wayland::Owned<wp_fractional_scale_manager_v1> fractionalScales_;
  wayland::Outputs outputs_;
  wayland::Output* output_ = nullptr;  // the primary one; the main one once covered
  // What Outputs listed, each output's place on the desk beside it.
  std::vector<std::pair<TRect, wayland::Output*>> listed_;
  std::set<std::string> announced_;
  TWaylandStrategy strategy_;

  wayland::Owned<wl_seat> seat_;
  wayland::Owned<wl_data_device_manager> dataDevices_;
  wayland::Owned<wl_keyboard> keyboard_;
  wayland::Owned<wl_pointer> pointer_;
  wayland::Owned<xkb_context> xkb_;
  wayland::Owned<xkb_keymap> keymap_;
  wayland::Owned<xkb_state> xkbState_;
  wayland::Owned<wl_cursor_theme> cursorTheme_;
  wayland::Owned<wl_surface> cursorSurface_;
  int cursorScale_ = 0;  // the scale the cursor theme was loaded at
  FileDescriptor repeatTimer_;
  int32_t repeatRate_ = 0, repeatDelayMs_ = 0;  // until the compositor says, keys do not repeat
  uint32_t repeatKey_ = 0;                      // the held key that repeats (evdev), 0 for none

  // The grab asked for at the connection, of output_ as it was then.
  std::unique_ptr<wayland::Capture> capture_;
  wayland::Output* captured_ = nullptr;
  Bitmap portalPicture_;
  Bitmap portalDesktop_;  // the portal's picture as it came, for the other outputs' parts
  bool byKWin_ = false;   // the pictures come from KWin's interface, one per output

  TWindow* form_ = nullptr;  // the content window
  TFormInput* input_ = nullptr;
  wayland::Views views_;  // the main one first
  bool closed_ = false;   // an output of the window went away
  bool running_ = false;  // Run has begun: the window shows its frames
  std::deque<Event> events_;
  wl_surface* pointerSurface_ = nullptr;
  double pointerX_ = 0, pointerY_ = 0;
  uint32_t lastSerial_ = 0;
  // Made with the first clip; goes before the seat and the manager it was made from.
  std::unique_ptr<WaylandClipboard> clipboard_;
};

// The platform a listener was added with.
inline WaylandPlatform* PlatformOf(void* data) { return static_cast<WaylandPlatform*>(data); }
