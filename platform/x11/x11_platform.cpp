// The X11 backend: the connection, the window, the event loop, staying on top and the end. The grab,
// input translation, presenting and the error box have files of their own.
#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "assets/assets.h"
#include "gfx/bmp.h"
#include "platform/posix/blocking_work.h"
#include "platform/posix/clipboard_keeper.h"
#include "platform/x11/x11_grab.h"
#include "platform/x11/x11_owners.h"
#include "platform/x11/x11_present.h"
#include "window/application.h"

namespace {

// How often the keyboard is asked for while another client holds it: a key pressed before the grab
// succeeds goes to that client, so the gap is kept short; the retries stop once the grab holds.
constexpr int kKeyboardRetryMs = 20;

// The platform whose connection the I/O error handler ends (Xlib's handlers carry no context).
X11Platform* connected = nullptr;
// The connection broke; Xlib ends the process if this returns.
int DisplayLost(Display* display) {
  if (connected) connected->LostConnection(xcb_connection_has_error(XGetXCBConnection(display)));
  std::_Exit(1);
}

// What a broken connection's xcb error code means, in the words of the one-line report.
std::string ConnectionProblem(int xcbError) {
  switch (xcbError) {
    // xcb closes the connection itself when it cannot allocate the memory for a reply.
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory: the connection to the X server had to close";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "the connection to the X server closed on a request too long for it";
    case XCB_CONN_ERROR: return "the connection to the X server was lost";
    default: return "the connection to the X server failed (xcb error " + std::to_string(xcbError) + ")";
  }
}

Atom AtomOf(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

// ---- opening and closing ----

std::unique_ptr<X11Platform> X11Platform::Open(TOsServices& os, std::string& error) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    error = name && *name ? "cannot open the X display \"" + std::string(name) + "\""
                          : "cannot open an X display: DISPLAY is not set";
    return nullptr;
  }
  std::unique_ptr<X11Platform> platform(new X11Platform(os, display));
  error = platform->GrabProblem();
  if (!error.empty()) return nullptr;
  std::string formatError;
  platform->format_ = std::make_unique<XPixelFormat>(display, platform->visual_, platform->depth_,
                                                     DefaultColormap(display, platform->screen_), formatError);
  if (!platform->format_->Valid()) {
    error = formatError;
    return nullptr;
  }
  return platform;
}

void X11Platform::LostConnection(int xcbError) {
  // The server went away, and the window with it: like a close, once the window has shown.
  if (xcbError == XCB_CONN_ERROR && running_) EndOnLostConnection(std::nullopt);
  EndOnLostConnection(ConnectionProblem(xcbError));
}

X11Platform::X11Platform(TOsServices& os, Display* display) : TPlatform(os), display_(display) {
  connected = this;
  XSetErrorHandler(RecordXError);
  XSetIOErrorHandler(DisplayLost);
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  visual_ = DefaultVisual(display_, screen_);
  depth_ = DefaultDepth(display_, screen_);
  int major, minor;
  Bool pixmaps;
  shmAvailable_ = XShmQueryVersion(display_, &major, &minor, &pixmaps);
}

void X11Platform::CloseWindow() {
  presenter_.reset();
  if (window_) XDestroyWindow(display_, window_);
  window_ = 0;
  XFlush(display_);
}

void X11Platform::Close() {
  if (!display_) return;
  connected = nullptr;
  clipboard_.reset();
  CloseWindow();
  XCloseDisplay(display_);
  display_ = nullptr;
}

X11Platform::~X11Platform() { Close(); }

void X11Platform::ExitWith(int code) { std::_Exit(code); }

void X11Platform::OfferClip(const std::shared_ptr<TClipOffer>& clip) {
  if (!clipboard_) clipboard_ = std::make_unique<XClipboard>(display_);
  clipboard_->Offer(clip, lastInputTime_);
}

void X11Platform::KeepClipboard() {
  if (!clipboard_ || !clipboard_->Owned() || clipboard_->HandToManager()) return;
  std::string error;
  if (!StartClipboardKeeper("x11", *clipboard_->Offered(), error))
    std::fprintf(stderr, "deskclip: the clip is no longer on the clipboard: %s\n", error.c_str());
}

// ---- the window ----

void X11Platform::CreateWindowFor(TWindow& content, TFormInput& input) {
  form_ = &content;
  input_ = &input;
  const std::string& title = input.App().Title;

  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixmap = None;  // no flash of a background before the first frame
  a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                 PointerMotionMask | StructureNotifyMask | VisibilityChangeMask;
  // A held key then sends presses only, so its repeats can be told from new presses (without the server's
  // support they come as new presses, with a release before each).
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  const TRect area = CoveredArea();
  window_ = XCreateWindow(display_, root_, area.Left, area.Top, unsigned(std::max(content.Width(), 1)),
                          unsigned(std::max(content.Height(), 1)), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWEventMask, &a);

  XClassHint cls{const_cast<char*>("deskclip"), const_cast<char*>("deskclip")};
  XSetClassHint(display_, window_, &cls);
  XStoreName(display_, window_, title.c_str());
  XChangeProperty(display_, window_, AtomOf(display_, "_NET_WM_NAME"), AtomOf(display_, "UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  wmDelete_ = AtomOf(display_, "WM_DELETE_WINDOW");
  XSetWMProtocols(display_, window_, &wmDelete_, 1);

  // The icon as _NET_WM_ICON wants it: width, height, then ARGB rows top-down, one per long.
  EmbeddedFile iconFile = IconBmp();
  Bitmap icon = DecodeBmp(iconFile.data, iconFile.size);
  std::vector<unsigned long> iconData{static_cast<unsigned long>(icon.Width()), static_cast<unsigned long>(icon.Height())};
  for (int y = 0; y < icon.Height(); ++y)
    for (int x = 0; x < icon.Width(); ++x) iconData.push_back(0xFF000000ul | (icon.Pixel(x, y) & 0xFFFFFF));
  XChangeProperty(display_, window_, AtomOf(display_, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(iconData.data()), int(iconData.size()));

  // A compositing manager redirects every window, and the server then tells no window that another one
  // covers it: watch the root's children being mapped and restacked instead.
  XSelectInput(display_, root_, SubstructureNotifyMask);
}

void X11Platform::MakeTopmost() {
  if (!window_) return;
  Atom above = AtomOf(display_, "_NET_WM_STATE_ABOVE");
  XChangeProperty(display_, window_, AtomOf(display_, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&above), 1);
  XRaiseWindow(display_, window_);
}

void X11Platform::GrabKeyboard() {
  keyboardHeld_ =
      XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
}

X11Platform::TWake X11Platform::WaitForInput(int doneFd) {
  for (;;) {
    if (XPending(display_) > 0) return TWake::XEvent;
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {doneFd, POLLIN, 0}};
    // A clipboard reader that stopped reading has its transfer ended on time.
    const int transfers = clipboard_ ? clipboard_->EndStalledTransfers() : -1;
    const int keyboard = keyboardHeld_ ? -1 : kKeyboardRetryMs;
    const int timeout = transfers < 0 ? keyboard : keyboard < 0 ? transfers : std::min(transfers, keyboard);
    const int n = poll(fds, doneFd >= 0 ? 2 : 1, timeout);
    if (n == 0) return TWake::Timer;
    if (n < 0 && errno != EINTR) EndOnLostConnection(std::string("cannot wait for X events: ") + std::strerror(errno));
    if (n > 0 && doneFd >= 0 && fds[1].revents) return TWake::WorkDone;
  }
}

void X11Platform::Run(TPoint topLeft) {
  const TRect area = CoveredArea();
  XMoveResizeWindow(display_, window_, area.Left + topLeft.X, area.Top + topLeft.Y,
                    unsigned(form_->Width()), unsigned(form_->Height()));
  presenter_ = std::make_unique<XPresenter>(display_, window_, visual_, depth_, *format_, form_->Width(), shmAvailable_);
  XMapRaised(display_, window_);
  XSync(display_, False);
  GrabKeyboard();
  running_ = true;
  Present();
  Os().StartIsOver();

  for (;;) {
    if (WaitForInput(-1) == TWake::XEvent && !DispatchQueued()) return;
    if (!keyboardHeld_) GrabKeyboard();
  }
}

bool X11Platform::DispatchQueued() {
  XEvent e;
  while (XEventsQueued(display_, QueuedAfterReading) > 0) {
    XNextEvent(display_, &e);
    if (!Dispatch(e)) return false;
  }
  input_->Flush();
  return true;
}

bool X11Platform::Dispatch(XEvent& e) {
  if (clipboard_ && clipboard_->Handle(e)) return true;
  if (e.xany.window == root_) {
    OnRootChange(e);
    return true;
  }
  if (e.xany.window != window_) return true;
  switch (e.type) {
    case ButtonPress: OnButtonPress(e.xbutton); break;
    case ButtonRelease: OnButtonRelease(e.xbutton); break;
    case MotionNotify: OnMotion(e.xmotion); break;
    case KeyPress: OnKeyPress(e.xkey); break;
    case KeyRelease: OnKeyRelease(e.xkey); break;
    case Expose: OnExpose(e.xexpose); break;
    case VisibilityNotify: OnVisibility(e.xvisibility); break;
    case UnmapNotify: return false;  // another client took the window off the screen
    case DestroyNotify: return false;
    case ClientMessage: return Atom(e.xclient.data.l[0]) != wmDelete_;
    default: break;
  }
  return true;
}

void X11Platform::RunBlockingWork(const std::function<void()>& work) {
  // The click's pointer ungrab and the last frame leave now: the work may stall for a long time.
  XFlush(display_);
  std::exception_ptr error;
  {
    TFormInput::TGate gate(*input_);
    error = RunBesideWork(work, [this](int doneFd) {
      const TWake wake = WaitForInput(doneFd);
      if (wake == TWake::WorkDone) return true;
      // Ending here leaves the work where it stands: nothing it had not finished is published.
      if (wake == TWake::XEvent && !DispatchQueued()) Terminate();
      if (!keyboardHeld_) GrabKeyboard();
      return false;
    });
  }
  if (error) std::rethrow_exception(error);
}

// ---- staying on top ----

void X11Platform::OnVisibility(const XVisibilityEvent& e) {
  // Without a window manager keeping it on top, a window mapped later covers ours: rise above it again.
  if (e.state != VisibilityUnobscured) XRaiseWindow(display_, window_);
}

void X11Platform::OnRootChange(const XEvent& e) {
  Window changed = e.type == MapNotify ? e.xmap.window : e.type == ConfigureNotify ? e.xconfigure.window : 0;
  if (!changed || changed == window_ || changed == box_ || !OtherWindowAbove()) return;
  XRaiseWindow(display_, window_);
  if (box_) XRaiseWindow(display_, box_);
}

bool X11Platform::OtherWindowAbove() {
  Window root, parent, *list = nullptr;
  unsigned n = 0;
  if (!XQueryTree(display_, root_, &root, &parent, &list, &n)) return false;
  const XFreed<Window> children(list);
  // Children come bottom to top; a window that is not shown covers nothing.
  for (unsigned i = n; i-- > 0;) {
    if (list[i] == window_) return false;
    if (list[i] == box_) continue;
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, list[i], &a) && a.map_state == IsViewable) return true;
  }
  return false;
}
