// The X11 backend: grab, window, event translation and dirty-rect presenting.
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include "assets/assets.h"
#include "gfx/bmp.h"
#include "platform/posix/blocking_work.h"
#include "platform/posix/keysyms.h"
#include "window/application.h"

namespace {

// Rows per band when presenting: bounded memory whatever the screen size.
constexpr int kBandRows = 128;
// How often the keyboard is asked for while another client holds it: a key pressed before the grab
// succeeds goes to that client, so the gap is kept short; the retries stop once the grab holds.
constexpr int kKeyboardRetryMs = 20;

// Xlib's default handler ends the process on any protocol error; the few requests that may fail
// (attaching shared memory, grabs) are checked by their results instead.
int lastXError = 0;
int RecordXError(Display*, XErrorEvent* e) {
  lastXError = e->error_code;
  return 0;
}
// The platform whose connection the I/O error handler ends (Xlib's handlers carry no context).
X11Platform* connected = nullptr;
// The connection broke; Xlib ends the process if this returns.
int DisplayLost(Display* display) {
  if (connected) connected->LostConnection(xcb_connection_has_error(XGetXCBConnection(display)));
  std::_Exit(1);
}

TRect PrimaryMonitor(Display* display, Window root, int screen) {
  int eventBase, errorBase, major = 0, minor = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &n);
    if (monitors && n > 0) {
      // A server without a primary (Xvfb) gets its first monitor.
      XRRMonitorInfo* chosen = &monitors[0];
      for (int i = 0; i < n; ++i)
        if (monitors[i].primary) chosen = &monitors[i];
      TRect r{chosen->x, chosen->y, chosen->x + chosen->width, chosen->y + chosen->height};
      XRRFreeMonitors(monitors);
      if (!r.IsEmpty()) return r;
    } else if (monitors) {
      XRRFreeMonitors(monitors);
    }
  }
  return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

Atom AtomOf(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

// ---- pixel buffers ----

XPixelBuffer::XPixelBuffer(Display* display, Visual* visual, int depth, int width, int height, bool useShm)
    : display_(display) {
  if (useShm) {
    image_ = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &shm_, unsigned(width),
                             unsigned(height));
    if (image_) {
      shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
      void* mem = shm_.shmid >= 0 ? shmat(shm_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
      if (mem != reinterpret_cast<void*>(-1)) {
        shm_.shmaddr = image_->data = static_cast<char*>(mem);
        shm_.readOnly = False;
        lastXError = 0;
        XShmAttach(display, &shm_);
        XSync(display, False);
        shared_ = lastXError == 0;
      }
      // Both sides hold it now (or never will): the segment goes when the last one detaches.
      if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
      if (!shared_) {
        if (image_->data) shmdt(image_->data);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
      }
    }
    if (image_) return;
  }
  image_ = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(width),
                        unsigned(height), 32, 0);
  if (image_) {
    image_->data = static_cast<char*>(std::malloc(size_t(image_->bytes_per_line) * size_t(height)));
    if (!image_->data) {
      XDestroyImage(image_);
      image_ = nullptr;
    }
  }
}

XPixelBuffer::~XPixelBuffer() {
  if (!image_) return;
  if (shared_) {
    XShmDetach(display_, &shm_);
    shmdt(shm_.shmaddr);
    image_->data = nullptr;
  }
  XDestroyImage(image_);  // frees heap pixels, if any
}

uint32_t* XPixelBuffer::TakePixels(std::function<void(uint32_t*)>& release) {
  auto* pixels = reinterpret_cast<uint32_t*>(image_->data);
  if (shared_) {
    XShmDetach(display_, &shm_);
    XSync(display_, False);
    release = [](uint32_t* p) { shmdt(p); };
  } else {
    release = [](uint32_t* p) { std::free(p); };
  }
  image_->data = nullptr;
  XDestroyImage(image_);
  image_ = nullptr;
  return pixels;
}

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

std::string X11ConnectionProblem(int xcbError) {
  switch (xcbError) {
    // xcb closes the connection itself when it cannot allocate the memory for a reply.
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory: the connection to the X server had to close";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "the connection to the X server closed on a request too long for it";
    case XCB_CONN_ERROR: return "the connection to the X server was lost";
    default: return "the connection to the X server failed (xcb error " + std::to_string(xcbError) + ")";
  }
}

void X11Platform::LostConnection(int xcbError) {
  // The server went away, and the window with it: like a close, once the window has shown.
  if (xcbError == XCB_CONN_ERROR && running_) EndOnLostConnection({});
  EndOnLostConnection(X11ConnectionProblem(xcbError));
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
  monitor_ = PrimaryMonitor(display_, root_, screen_);
}

namespace {
// Xwayland names its RandR outputs XWAYLAND0, XWAYLAND1, …; from 23.1 it also lists an XWAYLAND extension.
bool IsXwayland(Display* display, Window root) {
  int opcode, event, error;
  if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error)) return true;
  if (!XRRQueryExtension(display, &event, &error)) return false;
  bool named = false;
  if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root)) {
    for (int i = 0; i < resources->noutput && !named; ++i)
      if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i])) {
        named = std::strncmp(output->name, "XWAYLAND", 8) == 0;
        XRRFreeOutputInfo(output);
      }
    XRRFreeScreenResources(resources);
  }
  return named;
}
}  // namespace

std::string X11Platform::GrabProblem() {
  // One pixel tells: a root the server keeps no picture of fails to be read (BadMatch), while a
  // shared-memory grab of it "succeeds" with every pixel black. A rootful Xwayland reads fine.
  XImage* pixel = XGetImage(display_, root_, monitor_.Left, monitor_.Top, 1, 1, AllPlanes, ZPixmap);
  if (pixel) {
    XDestroyImage(pixel);
    return {};
  }
  if (IsXwayland(display_, root_))
    return "cannot grab the screen on a Wayland desktop (Xwayland does not let X11 programs see it); "
           "run deskclip with WAYLAND_DISPLAY set (wlroots desktops) or in an X11 session";
  return "cannot grab the screen: the X server does not let programs read it";
}

X11Platform::~X11Platform() {
  connected = nullptr;
  presenter_.reset();
  if (window_) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void X11Platform::Terminate() {
  // The exit sequence: the window, the shared memory and the display go, then the mark, then the process.
  presenter_.reset();
  if (window_) XDestroyWindow(display_, window_);
  window_ = 0;
  XCloseDisplay(display_);
  Os().AbandonPublishing();
  Os().ReleaseInstanceMark();
  std::_Exit(0);
}

// ---- the window ----

void X11Platform::CreateWindowFor(TForm1& form, TFormInput& input) {
  form_ = &form;
  input_ = &input;
  const std::string& title = input.App().Title;

  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixmap = None;  // no flash of a background before the first frame
  a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                 StructureNotifyMask | VisibilityChangeMask;
  window_ = XCreateWindow(display_, root_, monitor_.Left, monitor_.Top, unsigned(std::max(form.Width(), 1)),
                          unsigned(std::max(form.Height(), 1)), 0, CopyFromParent, InputOutput,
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

X11Platform::TWake X11Platform::WaitForInput(int busyFd) {
  for (;;) {
    if (XPending(display_) > 0) return TWake::XEvent;
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {busyFd, POLLIN, 0}};
    int n = poll(fds, busyFd >= 0 ? 2 : 1, keyboardHeld_ ? -1 : kKeyboardRetryMs);
    if (n == 0) return TWake::Timer;
    if (n < 0 && errno != EINTR) EndOnLostConnection(std::string("cannot wait for X events: ") + std::strerror(errno));
    if (n > 0 && busyFd >= 0 && fds[1].revents) return TWake::Busy;
  }
}

void X11Platform::Run() {
  XMoveResizeWindow(display_, window_, monitor_.Left + form_->Left, monitor_.Top + form_->Top,
                    unsigned(form_->Width()), unsigned(form_->Height()));
  presenter_ = std::make_unique<XPresenter>(display_, window_, visual_, depth_, *format_, form_->Width(), shmAvailable_);
  XMapRaised(display_, window_);
  XSync(display_, False);
  GrabKeyboard();
  running_ = true;
  Present();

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
      if (wake == TWake::Busy) return true;
      // Ending here leaves the work where it stands: nothing it had not finished is published.
      if (wake == TWake::XEvent && !DispatchQueued()) Terminate();
      if (!keyboardHeld_) GrabKeyboard();
      return false;
    });
  }
  if (error) std::rethrow_exception(error);
}

bool MouseButtonFromX(unsigned xButton, TMouseButton& button) {
  switch (xButton) {
    case Button1: button = TMouseButton::mbLeft; return true;
    case Button2: button = TMouseButton::mbMiddle; return true;
    case Button3: button = TMouseButton::mbRight; return true;
    default: return false;
  }
}

void X11Platform::OnButtonPress(const XButtonEvent& e) {
  TMouseButton button;
  if (!MouseButtonFromX(e.button, button)) return;
  if (button == TMouseButton::mbLeft && !input_->Gated()) {
    // Moves and the release reach us also outside the window, in our window's pixels.
    XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, e.time);
  }
  input_->Press(button, ShiftStateFromX(e.state), e.x, e.y, e.time);
}

void X11Platform::OnButtonRelease(const XButtonEvent& e) {
  TMouseButton button;
  if (!MouseButtonFromX(e.button, button)) return;
  // Let go first, so that a box the release may open can take the pointer.
  if (button == TMouseButton::mbLeft) XUngrabPointer(display_, e.time);
  input_->Release(button, ShiftStateFromX(e.state), e.x, e.y);
}

void X11Platform::OnMotion(const XMotionEvent& e) { input_->Move(ShiftStateFromX(e.state), e.x, e.y); }

void X11Platform::OnKeyPress(XKeyEvent& e) {
  const uint16_t key = VirtualKeyFromKeysym(uint32_t(XLookupKeysym(&e, 0)));
  if (key) input_->Key(key, ShiftStateFromX(e.state));
}

void X11Platform::OnExpose(const XExposeEvent& e) { input_->Repaint({e.x, e.y, e.x + e.width, e.y + e.height}); }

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
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(display_, root_, &root, &parent, &children, &n)) return false;
  bool above = false;
  // Children come bottom to top; a window that is not shown covers nothing.
  for (unsigned i = n; i-- > 0;) {
    if (children[i] == window_) break;
    if (children[i] == box_) continue;
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) {
      above = true;
      break;
    }
  }
  if (children) XFree(children);
  return above;
}

// ---- presenting ----

void X11Platform::Present() {
  if (form_ && presenter_) presenter_->Present(*form_, form_->TakeDirty());
}

XPresenter::XPresenter(Display* display, Window window, Visual* visual, int depth, const XPixelFormat& format,
                       int width, bool useShm)
    : display_(display), window_(window), format_(format), gc_(XCreateGC(display, window, 0, nullptr)),
      scratch_(display, visual, depth, std::max(width, 1), kBandRows, useShm) {}

XPresenter::~XPresenter() { XFreeGC(display_, gc_); }

void XPresenter::Present(const TWindow& content, const std::vector<TRect>& dirty) {
  if (!scratch_.Valid()) return;
  TRect bounds{0, 0, content.Width(), content.Height()};
  if (scratch_.Shared() && format_.Standard(scratch_.Image())) {
    PresentPacked(content, dirty, bounds);
    return;
  }
  for (const TRect& d : dirty) {
    TRect r = Intersect(d, bounds);
    if (!r.IsEmpty()) PresentBanded(content, r);
  }
}

// The changed areas are composed one after another into the shared segment, each as a tightly packed
// image of its own, and put with one round trip per segment-full rather than one per area: a move of a
// screen-sized selection changes four thin strips, which must not cost a round trip per band of rows.
void XPresenter::PresentPacked(const TWindow& content, const std::vector<TRect>& dirty, const TRect& bounds) {
  XImage* image = scratch_.Image();
  auto* base = reinterpret_cast<uint32_t*>(image->data);
  const size_t capacity = size_t(image->bytes_per_line / 4) * size_t(image->height);
  size_t used = 0;
  for (const TRect& d : dirty) {
    TRect r = Intersect(d, bounds);
    if (r.IsEmpty()) continue;
    const int w = int(r.Width());
    const int rowsPerPiece = int(std::max<size_t>(1, capacity / size_t(w)));
    for (int top = r.Top; top < r.Bottom; top += rowsPerPiece) {
      TRect piece{r.Left, top, r.Right, std::min(top + rowsPerPiece, r.Bottom)};
      const size_t need = size_t(w) * size_t(piece.Height());
      if (used + need > capacity) {
        // The server must have read the segment before it is written again.
        XSync(display_, False);
        used = 0;
      }
      content.Compose(piece, base + used, w);
      XImage sub = *image;
      sub.width = w;
      sub.height = int(piece.Height());
      sub.bytes_per_line = w * 4;
      sub.data = reinterpret_cast<char*>(base + used);
      XShmPutImage(display_, window_, gc_, &sub, 0, 0, piece.Left, piece.Top, unsigned(w),
                   unsigned(piece.Height()), False);
      used += need;
    }
  }
  if (used) XSync(display_, False);
}

// Without shared memory, or for a screen whose pixels are not 0xXXRRGGBB words (16-bit, 30-bit,
// a colormap), band by band.
void XPresenter::PresentBanded(const TWindow& content, const TRect& r) {
  XImage* image = scratch_.Image();
  bool standard = format_.Standard(image);
  std::vector<uint32_t> converted;
  for (int top = r.Top; top < r.Bottom; top += image->height) {
    TRect band{r.Left, top, r.Right, std::min(top + image->height, r.Bottom)};
    int w = int(band.Width()), h = int(band.Height());
    if (standard) {
      content.Compose(band, reinterpret_cast<uint32_t*>(image->data), image->bytes_per_line / 4);
    } else {
      converted.resize(size_t(w) * size_t(h));
      content.Compose(band, converted.data(), w);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t p = converted[size_t(y) * size_t(w) + size_t(x)];
          XPutPixel(image, x, y, format_.FromRgb(p));
        }
    }
    if (scratch_.Shared()) {
      XShmPutImage(display_, window_, gc_, image, 0, 0, band.Left, band.Top, unsigned(w), unsigned(h), False);
      XSync(display_, False);
    } else {
      XPutImage(display_, window_, gc_, image, 0, 0, band.Left, band.Top, unsigned(w), unsigned(h));
    }
  }
  if (!scratch_.Shared()) XFlush(display_);
}

// ---- the grab ----

Bitmap X11Platform::GrabScreen(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  int x = monitor_.Left, y = monitor_.Top;
  if (shmAvailable_) {
    XPixelBuffer buffer(display_, visual_, depth_, width, height, true);
    if (buffer.Valid() && buffer.Shared() && format_->Standard(buffer.Image()) &&
        buffer.Image()->bytes_per_line == width * 4) {
      lastXError = 0;
      Bool ok = XShmGetImage(display_, root_, buffer.Image(), x, y, AllPlanes);
      XSync(display_, False);
      if (ok && lastXError == 0) {
        // The layers keep the segment's pixels themselves: no copy of the screen is made.
        std::function<void(uint32_t*)> release;
        uint32_t* pixels = buffer.TakePixels(release);
        return Bitmap::Adopt(width, height, pixels, std::move(release));
      }
    }
  }
  return GrabSlowly(x, y, width, height);
}

Bitmap X11Platform::GrabSlowly(int x, int y, int width, int height) {
  lastXError = 0;
  XImage* image = XGetImage(display_, root_, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!image) return {};
  if (format_->Standard(image) && image->bytes_per_line == width * 4) {
    uint32_t* pixels = reinterpret_cast<uint32_t*>(image->data);
    image->data = nullptr;
    XDestroyImage(image);
    return Bitmap::Adopt(width, height, pixels, [](uint32_t* p) { std::free(p); });
  }
  Bitmap b = Bitmap::Uninitialized(width, height);
  for (int row = 0; row < height; ++row) {
    uint32_t* out = b.MutableRow(row);
    for (int col = 0; col < width; ++col) {
      out[col] = format_->ToRgb(XGetPixel(image, col, row));
    }
  }
  XDestroyImage(image);
  return b;
}

// ---- input translation ----

TShiftState ShiftStateFromX(unsigned state) {
  TShiftState s = 0;
  if (state & ShiftMask) s |= ssShift;
  if (state & ControlMask) s |= ssCtrl;
  if (state & Mod1Mask) s |= ssAlt;
  if (state & Button1Mask) s |= ssLeft;
  if (state & Button2Mask) s |= ssMiddle;
  if (state & Button3Mask) s |= ssRight;
  return s;
}
