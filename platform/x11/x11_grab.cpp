// The screen grab on X11: the covered monitors' pixels straight into shared memory that the picture keeps,
// or read slowly and converted; and why a display cannot be grabbed at all.
#include "platform/x11/x11_grab.h"

#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/x11/x11_owners.h"
#include "platform/x11/x11_platform.h"
#include "platform/x11/x11_present.h"
#include "window/pictures.h"

namespace {

template <auto Free>
struct RandrFreer {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using OwnedResources = std::unique_ptr<XRRScreenResources, RandrFreer<XRRFreeScreenResources>>;
using OwnedOutputInfo = std::unique_ptr<XRROutputInfo, RandrFreer<XRRFreeOutputInfo>>;
using OwnedMonitors = std::unique_ptr<XRRMonitorInfo, RandrFreer<XRRFreeMonitors>>;

// Xwayland names its RandR outputs XWAYLAND0, XWAYLAND1, …; from 23.1 it also lists an XWAYLAND extension.
bool IsXwayland(Display* display, Window root) {
  int opcode, event, error;
  if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error)) return true;
  if (!XRRQueryExtension(display, &event, &error)) return false;
  const OwnedResources resources(XRRGetScreenResourcesCurrent(display, root));
  for (int i = 0; resources && i < resources->noutput; ++i) {
    const OwnedOutputInfo output(XRRGetOutputInfo(display, resources.get(), resources->outputs[i]));
    if (output && std::strncmp(output->name, "XWAYLAND", 8) == 0) return true;
  }
  return false;
}

bool HasMonitors(Display* display) {
  int eventBase, errorBase, major = 0, minor = 0;
  return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 5));
}

// X11 has no scale of its own: desktops state it as Xft.dpi in the resources the connection found on the
// root window (RESOURCE_MANAGER, loaded by xrdb; GNOME, KDE and Xfce put their scaling there), read with
// Xlib's own resource parser. It holds for every monitor alike.
double ScaleOfResources(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (!resources) return 1.0;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
    dpi = std::strtod(value.addr, nullptr);
  if (db) XrmDestroyDatabase(db);
  return ScaleOfDpi(dpi);
}

}  // namespace

std::vector<TOutput> MonitorsOf(Display* display, Window root, int screen) {
  const double scale = ScaleOfResources(display);
  const std::vector<TOutput> whole{{{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)}, scale, 0,
                                    true, DisplayString(display)}};
  if (!HasMonitors(display)) return whole;
  int n = 0;
  const OwnedMonitors monitors(XRRGetMonitors(display, root, True, &n));
  std::vector<TOutput> outputs;
  for (int i = 0; monitors && i < n; ++i) {
    const XRRMonitorInfo& m = monitors.get()[i];
    const TRect r{m.x, m.y, m.x + m.width, m.y + m.height};
    if (r.IsEmpty()) continue;
    const XFreed<char> name(m.name ? XGetAtomName(display, m.name) : nullptr);
    outputs.push_back({r, scale, 0, bool(m.primary), name.get() ? name.get() : ""});
  }
  return outputs.empty() ? whole : outputs;
}

std::vector<TOutput> X11Platform::Outputs() { return MonitorsOf(display_, root_, screen_); }

std::optional<TPoint> X11Platform::PointerPosition() {
  Window rootReturn, child;
  int x, y, windowX, windowY;
  unsigned mask;
  // False: the pointer is on another screen of the display, whose monitors are not ours.
  if (!XQueryPointer(display_, root_, &rootReturn, &child, &x, &y, &windowX, &windowY, &mask)) return std::nullopt;
  return TPoint{x, y};
}

std::string X11Platform::GrabProblem() {
  // One pixel tells: a root the server keeps no picture of fails to be read (BadMatch), while a
  // shared-memory grab of it "succeeds" with every pixel black. A rootful Xwayland reads fine.
  if (OwnedXImage(XGetImage(display_, root_, 0, 0, 1, 1, AllPlanes, ZPixmap))) return {};
  if (IsXwayland(display_, root_))
    return "cannot grab the screen on a Wayland desktop (Xwayland does not let X11 programs see it); "
           "run deskclip with WAYLAND_DISPLAY set (wlroots desktops) or in an X11 session";
  return "cannot grab the screen: the X server does not let programs read it";
}

Bitmap X11Platform::GrabScreen(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const int x = CoveredArea().Left, y = CoveredArea().Top;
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
  const OwnedXImage image(XGetImage(display_, root_, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap));
  if (!image) return {};
  if (format_->Standard(image.get()) && image->bytes_per_line == width * 4) {
    // The picture takes Xlib's pixels over: the image goes without them.
    uint32_t* pixels = reinterpret_cast<uint32_t*>(std::exchange(image->data, nullptr));
    return Bitmap::Adopt(width, height, pixels, [](uint32_t* p) { std::free(p); });
  }
  Bitmap b = Bitmap::Uninitialized(width, height);
  for (int row = 0; row < height; ++row) {
    uint32_t* out = b.MutableRow(row);
    for (int col = 0; col < width; ++col) {
      out[col] = format_->ToRgb(XGetPixel(image.get(), col, row));
    }
  }
  return b;
}

