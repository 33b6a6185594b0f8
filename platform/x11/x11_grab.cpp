// The screen grab on X11: the primary monitor's pixels straight into shared memory that the picture keeps,
// or read slowly and converted; and why a display cannot be grabbed at all.
#include "platform/x11/x11_grab.h"

#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/x11_platform.h"
#include "platform/x11/x11_present.h"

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

Bitmap X11Platform::GrabScreen(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  int x = monitor_.Left, y = monitor_.Top;
  if (shmAvailable_) {
    XPixelBuffer buffer(display_, visual_, depth_, width, height, true);
    if (buffer.Valid() && buffer.Shared() && format_->Standard(buffer.Image()) &&
        buffer.Image()->bytes_per_line == width * 4) {
      XErrorCheck check;
      const Bool ok = XShmGetImage(display_, root_, buffer.Image(), x, y, AllPlanes);
      if (!check.Failed(display_) && ok) {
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

