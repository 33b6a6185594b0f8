// The modal error box: its own override-redirect window above the capture window, drawn with Xft so any
// UTF-8 text reads correctly, and a nested loop that serves only the box until it is closed.
#include "platform/x11/error_box.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/x11/x11_platform.h"

using namespace errorbox;

namespace {

constexpr const char* kFont = "DejaVu Sans:pixelsize=14";
constexpr const char* kTitleFont = "DejaVu Sans:bold:pixelsize=14";

int TextWidth(Display* d, XftFont* f, const std::string& s) {
  XGlyphInfo g;
  XftTextExtentsUtf8(d, f, reinterpret_cast<const FcChar8*>(s.data()), int(s.size()), &g);
  return g.xOff;
}

// Length of the UTF-8 sequence starting with byte c.
size_t CharLength(unsigned char c) { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// Lines no wider than maxWidth: broken at spaces, and inside a word (a long path) between characters.
std::vector<std::string> Wrap(Display* d, XftFont* f, const std::string& text, int maxWidth) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string line;
    size_t i = 0;
    while (i < paragraph.size()) {
      size_t wordEnd = paragraph.find(' ', i);
      if (wordEnd == std::string::npos) wordEnd = paragraph.size();
      std::string word = paragraph.substr(i, wordEnd - i);
      std::string candidate = line.empty() ? word : line + " " + word;
      if (TextWidth(d, f, candidate) <= maxWidth) {
        line = candidate;
      } else {
        if (!line.empty()) lines.push_back(line);
        line.clear();
        for (size_t c = 0; c < word.size();) {
          size_t n = std::min(CharLength(static_cast<unsigned char>(word[c])), word.size() - c);
          if (!line.empty() && TextWidth(d, f, line + word.substr(c, n)) > maxWidth) {
            lines.push_back(line);
            line.clear();
          }
          line += word.substr(c, n);
          c += n;
        }
      }
      i = wordEnd + 1;
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

struct Box {
  Display* d = nullptr;
  Window window = 0;
  int width = 0, height = 0;
  XftFont* font = nullptr;
  XftFont* titleFont = nullptr;
  std::vector<std::string> lines;
  std::string caption;
  bool buttonDown = false;

  void Draw() {
    int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    Colormap cmap = DefaultColormap(d, screen);
    GC gc = XCreateGC(d, window, 0, nullptr);
    auto fill = [&](unsigned long rgb, int x, int y, int w, int h) {
      XSetForeground(d, gc, rgb);
      XFillRectangle(d, window, gc, x, y, unsigned(w), unsigned(h));
    };
    // Colour values suit the TrueColor visuals the backend runs on.
    fill(0xF0F0F0, 0, 0, width, height);
    fill(0x2B4F8C, 0, 0, width, kTitleHeight);
    XSetForeground(d, gc, 0x808080);
    XDrawRectangle(d, window, gc, 0, 0, unsigned(width - 1), unsigned(height - 1));

    // The stop icon: a red disc with a white cross.
    int ix = kPadding, iy = kTitleHeight + kPadding;
    XSetForeground(d, gc, 0xD0312D);
    XFillArc(d, window, gc, ix, iy, kIconSize, kIconSize, 0, 360 * 64);
    XSetForeground(d, gc, 0xFFFFFF);
    XSetLineAttributes(d, gc, 3, LineSolid, CapRound, JoinRound);
    XDrawLine(d, window, gc, ix + 10, iy + 10, ix + kIconSize - 11, iy + kIconSize - 11);
    XDrawLine(d, window, gc, ix + kIconSize - 11, iy + 10, ix + 10, iy + kIconSize - 11);
    XSetLineAttributes(d, gc, 1, LineSolid, CapButt, JoinMiter);

    TRect ok = OkButton(width, height);
    fill(buttonDown ? 0xCCE4F7 : 0xE1E1E1, ok.Left, ok.Top, int(ok.Width()), int(ok.Height()));
    XSetForeground(d, gc, 0x0078D7);
    XDrawRectangle(d, window, gc, ok.Left, ok.Top, unsigned(ok.Width() - 1), unsigned(ok.Height() - 1));
    XFreeGC(d, gc);

    XftDraw* draw = XftDrawCreate(d, window, visual, cmap);
    XftColor black, white;
    XRenderColor rb{0, 0, 0, 0xFFFF}, rw{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    XftColorAllocValue(d, visual, cmap, &rb, &black);
    XftColorAllocValue(d, visual, cmap, &rw, &white);
    auto text = [&](XftFont* f, XftColor* c, int x, int baseline, const std::string& s) {
      XftDrawStringUtf8(draw, c, f, x, baseline, reinterpret_cast<const FcChar8*>(s.data()), int(s.size()));
    };
    text(titleFont, &white, kPadding, (kTitleHeight + titleFont->ascent - titleFont->descent) / 2, caption);
    int tx = kPadding * 2 + kIconSize, ty = kTitleHeight + kPadding + font->ascent;
    for (const std::string& line : lines) {
      text(font, &black, tx, ty, line);
      ty += font->height;
    }
    std::string okLabel = "OK";
    text(font, &black, ok.Left + (int(ok.Width()) - TextWidth(d, font, okLabel)) / 2,
         ok.Top + (int(ok.Height()) + font->ascent - font->descent) / 2, okLabel);
    XftColorFree(d, visual, cmap, &black);
    XftColorFree(d, visual, cmap, &white);
    XftDrawDestroy(draw);
  }

  bool InButton(int x, int y) const { return OkButton(width, height).Contains(x, y); }
};

template <typename Grab>
void Retry(Grab grab) {
  for (int attempt = 0; attempt < 100 && grab() != GrabSuccess; ++attempt) usleep(10000);
}

}  // namespace

void X11Platform::ShowErrorBox(const std::string& caption, const std::string& text) {
  Box box;
  box.d = display_;
  box.caption = caption;
  int screen = DefaultScreen(display_);
  box.font = XftFontOpenName(display_, screen, kFont);
  box.titleFont = XftFontOpenName(display_, screen, kTitleFont);
  if (!box.font || !box.titleFont) {
    if (box.font) XftFontClose(display_, box.font);
    if (box.titleFont) XftFontClose(display_, box.titleFont);
    // No font at all: the box cannot be drawn, but the message must not be lost.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return;
  }
  box.lines = Wrap(display_, box.font, text, kMaxTextWidth);
  int textWidth = 0;
  for (const std::string& line : box.lines) textWidth = std::max(textWidth, TextWidth(display_, box.font, line));
  textWidth = std::max(textWidth, TextWidth(display_, box.titleFont, caption) - kPadding - kIconSize);
  int textHeight = std::max(kIconSize, int(box.lines.size()) * box.font->height);
  box.width = std::max(kMinWidth, kPadding * 3 + kIconSize + textWidth);
  box.height = kTitleHeight + kPadding + textHeight + kPadding + kButtonHeight + kPadding;

  TRect m = monitor_;
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask;
  box.window = XCreateWindow(display_, root_, m.Left + (int(m.Width()) - box.width) / 2,
                             m.Top + (int(m.Height()) - box.height) / 2, unsigned(box.width),
                             unsigned(box.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWEventMask, &a);
  XClassHint cls{const_cast<char*>("deskclip-error"), const_cast<char*>("deskclip")};
  XSetClassHint(display_, box.window, &cls);
  XStoreName(display_, box.window, caption.c_str());
  XChangeProperty(display_, box.window, XInternAtom(display_, "_NET_WM_NAME", False),
                  XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(caption.data()), int(caption.size()));
  XMapRaised(display_, box.window);
  XSync(display_, False);

  // While the box shows, every key and click is the box's, wherever it happens.
  Retry([&] { return XGrabKeyboard(display_, box.window, False, GrabModeAsync, GrabModeAsync, CurrentTime); });
  Retry([&] {
    return XGrabPointer(display_, box.window, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                        GrabModeAsync, None, None, CurrentTime);
  });

  for (bool open = true; open;) {
    XEvent e;
    XNextEvent(display_, &e);
    if (e.xany.window != box.window) {
      // The capture window takes no input now, but it still repaints.
      if (e.type == Expose && e.xany.window == window_ && form_) {
        OnExpose(e.xexpose);
        Present();
      }
      continue;
    }
    switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) box.Draw();
        break;
      case KeyPress: {
        KeySym k = XLookupKeysym(&e.xkey, 0);
        if (k == XK_Return || k == XK_KP_Enter || k == XK_space || k == XK_Escape) open = false;
        break;
      }
      case ButtonPress:
        if (e.xbutton.button == Button1 && box.InButton(e.xbutton.x, e.xbutton.y)) {
          box.buttonDown = true;
          box.Draw();
        }
        break;
      case ButtonRelease:
        if (e.xbutton.button == Button1) {
          if (box.buttonDown && box.InButton(e.xbutton.x, e.xbutton.y)) open = false;
          box.buttonDown = false;
          if (open) box.Draw();
        }
        break;
      default: break;
    }
  }

  XUngrabPointer(display_, CurrentTime);
  XUngrabKeyboard(display_, CurrentTime);
  XDestroyWindow(display_, box.window);
  XftFontClose(display_, box.font);
  XftFontClose(display_, box.titleFont);
  XSync(display_, False);
  // A press before the box and one after it are no double-click.
  doublePress_.Reset();
  XWindowAttributes wa;
  if (window_ && XGetWindowAttributes(display_, window_, &wa) && wa.map_state == IsViewable) GrabKeyboard();
}
