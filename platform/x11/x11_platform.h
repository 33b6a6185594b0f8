// The X11 backend: Xlib with XShm and RandR. It lists the monitors, grabs the ones it is told to cover,
// covers them with one override-redirect window, turns X events into the window's neutral events and
// presents only what changed. It decides nothing about the program. Its members are defined by concern:
// x11_platform.cpp (connection, window, loop, staying on top, the end), x11_input.cpp, x11_present.cpp,
// x11_grab.cpp and x11_error_box.cpp.
#pragma once
#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/x11/pixel_format.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_present.h"
#include "window/controls.h"
#include "window/form_input.h"

class X11Platform : public TPlatform {
 public:
  // Connects to the display named by DISPLAY; null with a one-line reason when that fails, or when the
  // screen of that display cannot be grabbed (see GrabProblem) or shown (a visual without true colours
  // or a colormap of at most 4096 cells).
  static std::unique_ptr<X11Platform> Open(TOsServices& os, std::string& error);
  ~X11Platform() override;

  void CreateWindowFor(TWindow& content, TFormInput& input) override;
  void Run(TPoint topLeft) override;

  std::vector<TOutput> Outputs() override;
  std::optional<TPoint> PointerPosition() override;
  Bitmap GrabScreen(int width, int height) override;
  void MakeTopmost() override;
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void RunBlockingWork(const std::function<void()>& work) override;
  void OfferClip(const std::shared_ptr<TClipOffer>& clip) override;
  bool MovePointer(int x, int y) override;
  // The end when the connection broke (`xcbError` says how): a server that went away after the window
  // showed is a close; anything else (memory, an end during start-up) is reported on one line. Never
  // returns.
  void LostConnection(int xcbError);

  // Composes and puts the areas the form marked as changed.
  void Present() override;

 private:
  X11Platform(TOsServices& os, Display* display);
  // The window, the presenter's shared memory and the connection go: the end's last step and the
  // destructor's.
  void Close();
  void CloseConnection() override { Close(); }
  // The window and the presenter's shared memory only, at once: the end's first step.
  void CloseWindow() override;
  void ExitWith(int code) override;
  // Why the screen cannot be grabbed from this display, in one line; empty when it can. Under a Wayland
  // desktop's Xwayland the root cannot be read and a grab comes back all black.
  std::string GrabProblem();
  Bitmap GrabSlowly(int x, int y, int width, int height);
  // One attempt: another client (a menu, a game) may hold the keyboard for a while, so the loop asks
  // again at every event and on a short timer until the keyboard is ours, and the first frame never waits.
  void GrabKeyboard();

  // Waits for the next X event or for `doneFd` (-1 for none), which becomes readable when the work under
  // way has ended; while the keyboard is not ours yet, wakes up at the retry interval to ask for it; and
  // when a clipboard transfer is due to be ended for its reader's silence.
  enum class TWake { XEvent, WorkDone, Timer };
  TWake WaitForInput(int doneFd);

  // Every event read so far, then the pump's flush; false when the window is gone.
  bool DispatchQueued();
  // One event each: the switch in Dispatch is the table of contents.
  // False when the window is gone.
  bool Dispatch(XEvent& e);
  void OnButtonPress(const XButtonEvent& e);
  void OnButtonRelease(const XButtonEvent& e);
  void OnMotion(const XMotionEvent& e);
  void OnKeyPress(XKeyEvent& e);
  void OnKeyRelease(const XKeyEvent& e);
  void OnExpose(const XExposeEvent& e);
  void OnVisibility(const XVisibilityEvent& e);
  // Another client mapped or restacked a window: ours (and the error box while it shows) go back on top.
  void OnRootChange(const XEvent& e);
  bool OtherWindowAbove();
  // At the end, with the window gone: the clip goes to a clipboard manager, else to the keeper.
  void KeepClipboard() override;

  Display* display_;
  int screen_;
  Window root_;
  Visual* visual_;
  int depth_;
  std::unique_ptr<XPixelFormat> format_;
  bool shmAvailable_;
  bool keyboardHeld_ = false;
  bool running_ = false;  // the window has shown
  Window window_ = 0;
  Window box_ = 0;  // the error box while it shows
  Atom wmDelete_ = 0;
  TWindow* form_ = nullptr;  // the content window
  TFormInput* input_ = nullptr;
  std::unique_ptr<XPresenter> presenter_;
  std::unique_ptr<XClipboard> clipboard_;
  unsigned heldKey_ = 0;  // the keycode pressed last and not yet released: its next press is a repeat
  Time lastInputTime_ = CurrentTime;  // of the latest press, release or key: a clip is made by one
};
