// The modal error box: its own override-redirect window above the capture window, showing the box
// painter's picture (FreeType, loaded when a box first shows: the font stack is not needed before) through
// the capture window's presenter, and a nested loop that serves only the box until it is closed. Every X
// resource the box takes has an owner here, so an exception on the way gives them all back and lets go
// of the keyboard and the pointer.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "platform/posix/box_painter.h"
#include "platform/posix/keysyms.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_platform.h"
#include "window/error_box_input.h"
#include "window/report_layout.h"

using namespace errorbox;

namespace {

// The box's own window: override-redirect, centred on the monitor, named after the caption, on the
// screen's default visual and colormap.
class BoxWindow {
 public:
  BoxWindow(Display* d, int screen, const TRect& monitor, int width, int height, const std::string& caption)
      : display_(d) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask;
    a.colormap = DefaultColormap(d, screen);
    a.border_pixel = 0;
    // Centred; a box larger than the monitor (a tiny one) keeps its title on it.
    const int x = monitor.Left + std::max(0, (int(monitor.Width()) - width) / 2);
    const int y = monitor.Top + std::max(0, (int(monitor.Height()) - height) / 2);
    window_ = XCreateWindow(d, RootWindow(d, screen), x, y, unsigned(width), unsigned(height), 0,
                            DefaultDepth(d, screen), InputOutput, DefaultVisual(d, screen),
                            CWOverrideRedirect | CWEventMask | CWColormap | CWBorderPixel, &a);
    XClassHint cls{const_cast<char*>("deskclip-error"), const_cast<char*>("deskclip")};
    XSetClassHint(d, window_, &cls);
    XStoreName(d, window_, caption.c_str());
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(caption.data()), int(caption.size()));
  }
  ~BoxWindow() { XDestroyWindow(display_, window_); }
  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  Window Id() const { return window_; }

  void Show() {
    XMapRaised(display_, window_);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window window_ = 0;
};

// While the box shows, every key and click is the box's, wherever it happens; let go when it goes.
class InputGrab {
 public:
  InputGrab(Display* d, Window w) : display_(d) {
    Retry([&] { return XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime); });
    Retry([&] {
      return XGrabPointer(d, w, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None,
                          None, CurrentTime);
    });
  }
  ~InputGrab() {
    XUngrabPointer(display_, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
  }
  InputGrab(const InputGrab&) = delete;
  InputGrab& operator=(const InputGrab&) = delete;

 private:
  // Another client may hold the device for a moment; keep asking for about a second.
  template <typename Grab>
  static void Retry(Grab grab) {
    for (int attempt = 0; attempt < 100 && grab() != GrabSuccess; ++attempt) usleep(10000);
  }

  Display* display_;
};

// What the box shows: the painter's picture with the OK button up or down, put on the box window by the
// presenter.
class BoxView {
 public:
  BoxView(TBoxPainter& painter, const TBoxLayout& layout, XPresenter& presenter)
      : painter_(painter), layout_(layout), presenter_(presenter), content_(layout.Width, layout.Height) {
    Paint(false);
  }

  void Paint(bool buttonDown) { content_.Show(painter_.Paint(layout_, buttonDown)); }
  void Invalidate(const XExposeEvent& e) { content_.Invalidate({e.x, e.y, e.x + e.width, e.y + e.height}); }
  void Present() { presenter_.Present(content_, content_.TakeDirty()); }

 private:
  TBoxPainter& painter_;
  const TBoxLayout& layout_;
  XPresenter& presenter_;
  TBoxContent content_;
};

// What a key or a click on the box means to it.
TErrorBoxInput::TAnswer Answer(TErrorBoxInput& input, XEvent& e) {
  TMouseButton button;
  switch (e.type) {
    case KeyPress: return input.Key(VirtualKeyFromKeysym(uint32_t(XLookupKeysym(&e.xkey, 0))));
    case ButtonPress:
      if (MouseButtonFromX(e.xbutton.button, button)) return input.Press(button, e.xbutton.x, e.xbutton.y);
      break;
    case ButtonRelease:
      if (MouseButtonFromX(e.xbutton.button, button)) return input.Release(button, e.xbutton.x, e.xbutton.y);
      break;
    default: break;
  }
  return TErrorBoxInput::TAnswer::Nothing;
}

// Serves the box until OK, Enter, Space or Esc closes it; other keys and clicks do nothing. Events of other
// windows go to other.
void RunBox(Display* d, Window box, TErrorBoxInput& input, BoxView& view,
            const std::function<void(const XEvent&)>& other) {
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.xany.window != box) {
      other(e);
      continue;
    }
    if (e.type == Expose) view.Invalidate(e.xexpose);
    const TErrorBoxInput::TAnswer answer = Answer(input, e);
    if (answer == TErrorBoxInput::TAnswer::Close) return;
    if (answer == TErrorBoxInput::TAnswer::Repaint) view.Paint(input.ButtonDown());
    view.Present();
  }
}

}  // namespace

void X11Platform::ShowErrorBox(const std::string& caption, const std::string& text) {
  {
    std::unique_ptr<TBoxPainter> painter = TBoxPainter::Open(1);
    if (!painter) {
      // No font at all: the box cannot be drawn, but the message must not be lost.
      ReportToStderr(caption, text);
      return;
    }
    const TRect monitor = MainMonitor();
    const TBoxLayout layout = painter->Layout(caption, text, int(monitor.Width()), int(monitor.Height()));
    if (layout.Cut) ReportToStderr(caption, text);

    BoxWindow window(display_, screen_, monitor, layout.Width, layout.Height, caption);
    XPresenter presenter(display_, window.Id(), visual_, depth_, *format_, layout.Width, shmAvailable_);
    if (!presenter.Valid()) {
      // No memory for its pixels (a cut report is on stderr already).
      if (!layout.Cut) ReportToStderr(caption, text);
      return;
    }
    BoxView view(*painter, layout, presenter);
    TErrorBoxInput input(OkButton(layout.Width, layout.Height));
    window.Show();
    InputGrab grab(display_, window.Id());
    struct ShownBox {
      Window& slot;
      ~ShownBox() { slot = 0; }
    } shown{box_ = window.Id()};
    RunBox(display_, window.Id(), input, view, [this](const XEvent& e) {
      // The capture window takes no input now, but it still repaints and stays on top, under the box.
      if (e.type == Expose && e.xany.window == window_ && form_) {
        OnExpose(e.xexpose);
        Present();
      } else if (e.xany.window == root_) {
        OnRootChange(e);
      } else if (clipboard_) {
        clipboard_->Handle(e);
      }
    });
  }
  XSync(display_, False);
  XWindowAttributes wa;
  if (window_ && XGetWindowAttributes(display_, window_, &wa) && wa.map_state == IsViewable) GrabKeyboard();
}
