// The Linux backend: Xlib with XShm and RandR. It grabs the primary monitor, covers it with one
// override-redirect window, turns X events into the window's neutral events and presents only what
// changed. It decides nothing about the program.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/x11/pixel_format.h"
#include "window/form.h"
#include "window/form_input.h"

// An XImage whose pixels live in a shared-memory segment when the server offers one, in our heap
// otherwise. The segment is marked for removal as soon as both sides are attached, so it cannot
// outlive the process however the process ends.
class XPixelBuffer {
 public:
  XPixelBuffer(Display* display, Visual* visual, int depth, int width, int height, bool useShm);
  ~XPixelBuffer();
  XPixelBuffer(const XPixelBuffer&) = delete;
  XPixelBuffer& operator=(const XPixelBuffer&) = delete;

  bool Valid() const { return image_ != nullptr; }
  bool Shared() const { return shared_; }
  XImage* Image() const { return image_; }
  // Hands the pixels over: the server detaches now, the memory is freed when `release` runs.
  uint32_t* TakePixels(std::function<void(uint32_t*)>& release);

 private:
  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shared_ = false;
};

// Puts the changed areas of a window's content on an X window, composing them into one small reused
// image (a band of rows of the window's width) rather than a frame of the window's size.
class XPresenter {
 public:
  XPresenter(Display* display, Window window, Visual* visual, int depth, const XPixelFormat& format, int width,
             bool useShm);
  ~XPresenter();
  XPresenter(const XPresenter&) = delete;
  XPresenter& operator=(const XPresenter&) = delete;

  // False when there is no memory for the image it composes into: then nothing is put.
  bool Valid() const { return scratch_.Valid(); }
  void Present(const TWindow& content, const std::vector<TRect>& dirty);

 private:
  void PresentPacked(const TWindow& content, const std::vector<TRect>& dirty, const TRect& bounds);
  void PresentBanded(const TWindow& content, const TRect& r);

  Display* display_;
  Window window_;
  const XPixelFormat& format_;
  GC gc_;
  XPixelBuffer scratch_;
};

// What a broken connection's xcb error code means, in the words of the one-line report.
std::string X11ConnectionProblem(int xcbError);

class X11Platform : public TPlatform {
 public:
  // Connects to the display named by DISPLAY; null with a one-line reason when that fails, or when the
  // screen of that display cannot be grabbed (see GrabProblem) or shown (a visual without true colours
  // or a colormap of at most 4096 cells).
  static std::unique_ptr<X11Platform> Open(TOsServices& os, std::string& error);
  ~X11Platform() override;

  // Why the screen cannot be grabbed from this display, in one line; empty when it can. Under a Wayland
  // desktop's Xwayland the root cannot be read and a grab comes back all black.
  std::string GrabProblem();

  void CreateWindowFor(TForm1& form, TFormInput& input) override;
  void Run() override;

  Display* NativeDisplay() const { return display_; }
  Window NativeWindow() const { return window_; }
  // The primary monitor in root coordinates.
  TRect Monitor() const { return monitor_; }

  TPoint ScreenSize() override { return {monitor_.Right - monitor_.Left, monitor_.Bottom - monitor_.Top}; }
  Bitmap GrabScreen(int width, int height) override;
  void MakeTopmost() override;
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void RunBlockingWork(const std::function<void()>& work) override;
  [[noreturn]] void Terminate() override;
  // The end when the connection broke (`xcbError` says how): a server that went away after the window
  // showed is a close; anything else (memory, an end during start-up) is reported on one line.
  [[noreturn]] void LostConnection(int xcbError);

  // Composes and puts the areas the form marked as changed.
  void Present() override;

 private:
  X11Platform(TOsServices& os, Display* display);
  Bitmap GrabSlowly(int x, int y, int width, int height);
  // One attempt: another client (a menu, a game) may hold the keyboard for a while, so the loop asks
  // again at every event and on a short timer until the keyboard is ours, and the first frame never waits.
  void GrabKeyboard();

  // Waits for the next X event or for `busyFd` (-1 for none) to become readable; while the keyboard is
  // not ours yet, wakes up at the retry interval to ask for it.
  enum class TWake { XEvent, Busy, Timer };
  TWake WaitForInput(int busyFd);

  // Every event read so far, then the pump's flush; false when the window is gone.
  bool DispatchQueued();
  // One event each: the switch in Dispatch is the table of contents.
  // False when the window is gone.
  bool Dispatch(XEvent& e);
  void OnButtonPress(const XButtonEvent& e);
  void OnButtonRelease(const XButtonEvent& e);
  void OnMotion(const XMotionEvent& e);
  void OnKeyPress(XKeyEvent& e);
  void OnExpose(const XExposeEvent& e);
  void OnVisibility(const XVisibilityEvent& e);
  // Another client mapped or restacked a window: ours (and the error box while it shows) go back on top.
  void OnRootChange(const XEvent& e);
  bool OtherWindowAbove();

  Display* display_;
  int screen_;
  Window root_;
  Visual* visual_;
  int depth_;
  std::unique_ptr<XPixelFormat> format_;
  bool shmAvailable_;
  bool keyboardHeld_ = false;
  bool running_ = false;  // the window has shown
  TRect monitor_{};
  Window window_ = 0;
  Window box_ = 0;  // the error box while it shows
  Atom wmDelete_ = 0;
  TForm1* form_ = nullptr;
  TFormInput* input_ = nullptr;
  std::unique_ptr<XPresenter> presenter_;
};

// Modifier and button masks of an X event state as TShiftState.
TShiftState ShiftStateFromX(unsigned state);
// The button of an X button event; false for the wheel and extra buttons, which mean nothing here.
bool MouseButtonFromX(unsigned xButton, TMouseButton& button);
