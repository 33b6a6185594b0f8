// The modal error box: its own override-redirect window above the capture window, drawn with Xft so any
// UTF-8 text reads correctly (loaded when a box first shows: the font stack is not needed before), and a nested loop that serves only the box until it is closed. Every X
// resource the box takes has an owner here, so an exception on the way gives them all back and lets go
// of the keyboard and the pointer.
#include "platform/x11/error_box.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/posix/dynamic_library.h"
#include "platform/x11/x11_platform.h"
#include "window/report_layout.h"

using namespace errorbox;

namespace {

// The report where no box can carry it, or where the box shows only part of it: one line on stderr.
void ReportToStderr(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

// Xft, and with it fontconfig and FreeType, opened when the first box shows.
struct XftApi {
  decltype(&XftFontOpenName) fontOpenName;
  decltype(&XftFontClose) fontClose;
  decltype(&XftTextExtentsUtf8) textExtentsUtf8;
  decltype(&XftDrawCreate) drawCreate;
  decltype(&XftDrawDestroy) drawDestroy;
  decltype(&XftDrawStringUtf8) drawStringUtf8;
  decltype(&XftColorAllocValue) colorAllocValue;
  decltype(&XftColorFree) colorFree;
};

XftApi xft;

// False when libXft cannot be loaded; then no box can be drawn.
bool LoadXft() {
  static const bool loaded = [] {
    void* lib = dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL);
    return lib && LoadSymbol(lib, "XftFontOpenName", xft.fontOpenName) &&
           LoadSymbol(lib, "XftFontClose", xft.fontClose) &&
           LoadSymbol(lib, "XftTextExtentsUtf8", xft.textExtentsUtf8) &&
           LoadSymbol(lib, "XftDrawCreate", xft.drawCreate) && LoadSymbol(lib, "XftDrawDestroy", xft.drawDestroy) &&
           LoadSymbol(lib, "XftDrawStringUtf8", xft.drawStringUtf8) &&
           LoadSymbol(lib, "XftColorAllocValue", xft.colorAllocValue) && LoadSymbol(lib, "XftColorFree", xft.colorFree);
  }();
  return loaded;
}

struct FontCloser {
  Display* display;
  void operator()(XftFont* f) const { xft.fontClose(display, f); }
};
using OwnedFont = std::unique_ptr<XftFont, FontCloser>;

OwnedFont OpenFont(Display* d, int screen, const char* name) {
  return OwnedFont(xft.fontOpenName(d, screen, name), FontCloser{d});
}

struct GCFreer {
  Display* display;
  void operator()(GC gc) const { XFreeGC(display, gc); }
};
using OwnedGC = std::unique_ptr<std::remove_pointer_t<GC>, GCFreer>;

struct DrawDestroyer {
  void operator()(XftDraw* draw) const { xft.drawDestroy(draw); }
};
using OwnedDraw = std::unique_ptr<XftDraw, DrawDestroyer>;

int TextWidth(Display* d, XftFont* f, std::string_view s) {
  XGlyphInfo g;
  xft.textExtentsUtf8(d, f, reinterpret_cast<const FcChar8*>(s.data()), int(s.size()), &g);
  return g.xOff;
}

// The box's own window: override-redirect, centred on the monitor, named after the caption, on the
// screen's default visual and colormap.
class BoxWindow {
 public:
  BoxWindow(Display* d, int screen, const TRect& monitor, int width, int height, const std::string& caption)
      : display_(d), visual_(DefaultVisual(d, screen)), colormap_(DefaultColormap(d, screen)) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask;
    a.colormap = colormap_;
    a.border_pixel = 0;
    // Centred; a box larger than the monitor (a tiny one) keeps its title on it.
    const int x = monitor.Left + std::max(0, (int(monitor.Width()) - width) / 2);
    const int y = monitor.Top + std::max(0, (int(monitor.Height()) - height) / 2);
    window_ = XCreateWindow(d, RootWindow(d, screen), x, y, unsigned(width), unsigned(height), 0,
                            DefaultDepth(d, screen), InputOutput, visual_,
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
  Visual* WindowVisual() const { return visual_; }
  Colormap WindowColormap() const { return colormap_; }

  void Show() {
    XMapRaised(display_, window_);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Visual* visual_;
  Colormap colormap_;
  Window window_ = 0;
};

enum class Shade { Face, Title, Frame, Stop, Cross, Button, ButtonDown, ButtonFrame, Count };
constexpr uint32_t kShadeRgb[] = {0xF0F0F0, 0x2B4F8C, 0x808080, 0xD0312D, 0xFFFFFF, 0xE1E1E1, 0xCCE4F7, 0x0078D7};
static_assert(std::size(kShadeRgb) == size_t(Shade::Count));

// The box's colours, allocated in the window's colormap: on TrueColor that only computes the pixel values,
// on PseudoColor it takes colormap cells. When the colormap is full a shade falls back to black or white,
// whichever is nearer, so the box still reads.
class BoxColours {
 public:
  BoxColours(Display* d, int screen, Visual* visual, Colormap colormap)
      : display_(d), screen_(screen), visual_(visual), colormap_(colormap) {
    for (size_t i = 0; i < size_t(Shade::Count); ++i) {
      const uint32_t rgb = kShadeRgb[i];
      XColor c{};
      c.red = uint16_t((rgb >> 16 & 0xFF) * 0x101);
      c.green = uint16_t((rgb >> 8 & 0xFF) * 0x101);
      c.blue = uint16_t((rgb & 0xFF) * 0x101);
      c.flags = DoRed | DoGreen | DoBlue;
      if (XAllocColor(d, colormap, &c)) {
        allocated_.push_back(c.pixel);
        pixels_[i] = c.pixel;
      } else {
        pixels_[i] = Light(rgb) ? WhitePixel(d, screen) : BlackPixel(d, screen);
      }
    }
    text_ = AllocText(0x000000);
    titleText_ = AllocText(0xFFFFFF);
  }
  ~BoxColours() {
    if (titleText_.allocated) xft.colorFree(display_, visual_, colormap_, &titleText_.color);
    if (text_.allocated) xft.colorFree(display_, visual_, colormap_, &text_.color);
    if (!allocated_.empty()) XFreeColors(display_, colormap_, allocated_.data(), int(allocated_.size()), 0);
  }
  BoxColours(const BoxColours&) = delete;
  BoxColours& operator=(const BoxColours&) = delete;

  unsigned long Pixel(Shade s) const { return pixels_[size_t(s)]; }
  XftColor* Text() { return &text_.color; }
  XftColor* TitleText() { return &titleText_.color; }

 private:
  struct TextColour {
    XftColor color{};
    bool allocated = false;
  };

  static bool Light(uint32_t rgb) {
    return 299 * (rgb >> 16 & 0xFF) + 587 * (rgb >> 8 & 0xFF) + 114 * (rgb & 0xFF) >= 128 * 1000;
  }

  TextColour AllocText(uint32_t rgb) {
    XRenderColor value{uint16_t((rgb >> 16 & 0xFF) * 0x101), uint16_t((rgb >> 8 & 0xFF) * 0x101),
                       uint16_t((rgb & 0xFF) * 0x101), 0xFFFF};
    TextColour t;
    t.allocated = xft.colorAllocValue(display_, visual_, colormap_, &value, &t.color);
    if (!t.allocated) {
      t.color.color = value;
      t.color.pixel = Light(rgb) ? WhitePixel(display_, screen_) : BlackPixel(display_, screen_);
    }
    return t;
  }

  Display* display_;
  int screen_;
  Visual* visual_;
  Colormap colormap_;
  unsigned long pixels_[size_t(Shade::Count)] = {};
  std::vector<unsigned long> allocated_;
  TextColour text_, titleText_;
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

// Paints the box: face, title bar, stop icon, text and the OK button, pressed or not.
class BoxPainter {
 public:
  BoxPainter(Display* d, const BoxWindow& window, const TBoxLayout& layout, BoxColours& colours, XftFont* font,
             XftFont* titleFont)
      : d_(d),
        window_(window.Id()),
        layout_(layout),
        colours_(colours),
        font_(font),
        titleFont_(titleFont),
        gc_(XCreateGC(d, window.Id(), 0, nullptr), GCFreer{d}),
        draw_(xft.drawCreate(d, window.Id(), window.WindowVisual(), window.WindowColormap())) {}

  void Paint(bool buttonDown) {
    const int w = layout_.Width, h = layout_.Height;
    Fill(Shade::Face, 0, 0, w, h);
    Fill(Shade::Title, 0, 0, w, kTitleHeight);
    Frame(Shade::Frame, 0, 0, w, h);
    PaintStopIcon(kPadding, kTitleHeight + kPadding);
    const TRect ok = OkButton(w, h);
    Fill(buttonDown ? Shade::ButtonDown : Shade::Button, ok.Left, ok.Top, int(ok.Width()), int(ok.Height()));
    Frame(Shade::ButtonFrame, ok.Left, ok.Top, int(ok.Width()), int(ok.Height()));
    if (!draw_) return;

    Text(titleFont_, colours_.TitleText(), kPadding, (kTitleHeight + titleFont_->ascent - titleFont_->descent) / 2,
         layout_.Caption);
    int baseline = kTitleHeight + kPadding + font_->ascent;
    for (const std::string& line : layout_.Lines) {
      Text(font_, colours_.Text(), 2 * kPadding + kIconSize, baseline, line);
      baseline += font_->height;
    }
    const std::string_view label = "OK";
    Text(font_, colours_.Text(), ok.Left + (int(ok.Width()) - TextWidth(d_, font_, label)) / 2,
         ok.Top + (int(ok.Height()) + font_->ascent - font_->descent) / 2, label);
  }

 private:
  void Fill(Shade s, int x, int y, int w, int h) {
    XSetForeground(d_, gc_.get(), colours_.Pixel(s));
    XFillRectangle(d_, window_, gc_.get(), x, y, unsigned(w), unsigned(h));
  }
  void Frame(Shade s, int x, int y, int w, int h) {
    XSetForeground(d_, gc_.get(), colours_.Pixel(s));
    XDrawRectangle(d_, window_, gc_.get(), x, y, unsigned(w - 1), unsigned(h - 1));
  }
  // A red disc with a white cross.
  void PaintStopIcon(int x, int y) {
    XSetForeground(d_, gc_.get(), colours_.Pixel(Shade::Stop));
    XFillArc(d_, window_, gc_.get(), x, y, kIconSize, kIconSize, 0, 360 * 64);
    XSetForeground(d_, gc_.get(), colours_.Pixel(Shade::Cross));
    XSetLineAttributes(d_, gc_.get(), 3, LineSolid, CapRound, JoinRound);
    XDrawLine(d_, window_, gc_.get(), x + 10, y + 10, x + kIconSize - 11, y + kIconSize - 11);
    XDrawLine(d_, window_, gc_.get(), x + kIconSize - 11, y + 10, x + 10, y + kIconSize - 11);
    XSetLineAttributes(d_, gc_.get(), 1, LineSolid, CapButt, JoinMiter);
  }
  void Text(XftFont* f, XftColor* c, int x, int baseline, std::string_view s) {
    xft.drawStringUtf8(draw_.get(), c, f, x, baseline, reinterpret_cast<const FcChar8*>(s.data()), int(s.size()));
  }

  Display* d_;
  Window window_;
  const TBoxLayout& layout_;
  BoxColours& colours_;
  XftFont* font_;
  XftFont* titleFont_;
  OwnedGC gc_;
  OwnedDraw draw_;
};

// Serves the box until OK, Enter, Space or Esc closes it; other keys and clicks do nothing. Events of other
// windows go to other.
void RunBox(Display* d, Window box, const TBoxLayout& layout, BoxPainter& painter,
            const std::function<void(const XEvent&)>& other) {
  bool buttonDown = false;
  auto inButton = [&](const XButtonEvent& b) { return OkButton(layout.Width, layout.Height).Contains(b.x, b.y); };
  for (bool open = true; open;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.xany.window != box) {
      other(e);
      continue;
    }
    switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) painter.Paint(buttonDown);
        break;
      case KeyPress: {
        KeySym k = XLookupKeysym(&e.xkey, 0);
        if (k == XK_Return || k == XK_KP_Enter || k == XK_space || k == XK_Escape) open = false;
        break;
      }
      case ButtonPress:
        if (e.xbutton.button == Button1 && inButton(e.xbutton)) {
          buttonDown = true;
          painter.Paint(buttonDown);
        }
        break;
      case ButtonRelease:
        if (e.xbutton.button == Button1) {
          if (buttonDown && inButton(e.xbutton)) open = false;
          buttonDown = false;
          if (open) painter.Paint(buttonDown);
        }
        break;
      default: break;
    }
  }
}

}  // namespace

void X11Platform::ShowErrorBox(const std::string& caption, const std::string& text) {
  if (!LoadXft()) {
    ReportToStderr(caption, text);
    return;
  }
  {
    OwnedFont font = OpenFont(display_, screen_, FontPattern(false).c_str());
    OwnedFont titleFont = OpenFont(display_, screen_, FontPattern(true).c_str());
    if (!font || !titleFont) {
      // No font at all: the box cannot be drawn, but the message must not be lost.
      ReportToStderr(caption, text);
      return;
    }
    const TBoxLayout layout =
        LayOutBox(caption, text, [&](std::string_view s) { return TextWidth(display_, font.get(), s); },
                  [&](std::string_view s) { return TextWidth(display_, titleFont.get(), s); }, font->height,
                  int(monitor_.Width()), int(monitor_.Height()));
    if (layout.Cut) ReportToStderr(caption, text);

    BoxWindow window(display_, screen_, monitor_, layout.Width, layout.Height, caption);
    BoxColours colours(display_, screen_, window.WindowVisual(), window.WindowColormap());
    BoxPainter painter(display_, window, layout, colours, font.get(), titleFont.get());
    window.Show();
    InputGrab grab(display_, window.Id());
    struct ShownBox {
      Window& slot;
      ~ShownBox() { slot = 0; }
    } shown{box_ = window.Id()};
    RunBox(display_, window.Id(), layout, painter, [this](const XEvent& e) {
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
