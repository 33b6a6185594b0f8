// The cost of one drag move, for a near-full-screen and a 400 x 300 selection at 1920x1080 and 3840x2160:
// the handler plus composing its dirty rectangles (headless), and the same plus putting them on a window
// of a private Xvfb through the X11 backend's own presenter; the same drags with the magnifier shown, which
// follows the pointer. For comparison, the three full rectangle operations a move would cost if it repainted the
// whole selection.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "tests/support/headless_session.h"
#include "platform/x11/x11_present.h"
#include "tests/e2e/x_harness.h"
#include "window/virtual_keys.h"

namespace {

using Clock = std::chrono::steady_clock;

Bitmap Screen(int w, int h) {
  Bitmap b = Bitmap::Uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = b.MutableRow(y);
    for (int x = 0; x < w; ++x) row[x] = RGBPixel(uint8_t(x), uint8_t(y), uint8_t(x ^ y));
  }
  return b;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename Work>
double MedianMs(int rounds, Work&& work) {
  std::vector<double> ms;
  ms.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    work(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return Median(ms);
}

// A mapped window of the screen's size on a private Xvfb, presented to the way the program does.
struct XTarget {
  Display* d;
  Window win;
  std::string formatError;
  XPixelFormat format;
  std::unique_ptr<XPresenter> presenter;
  XTarget(Display* display, int w, int h)
      : d(display), format(d, DefaultVisual(d, DefaultScreen(d)), DefaultDepth(d, DefaultScreen(d)),
                           DefaultColormap(d, DefaultScreen(d)), formatError) {
    const int s = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    win = XCreateWindow(d, RootWindow(d, s), 0, 0, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                        CopyFromParent, CWOverrideRedirect, &a);
    XMapRaised(d, win);
    XSync(d, False);
    int major, minor;
    Bool pixmaps;
    presenter = std::make_unique<XPresenter>(d, win, DefaultVisual(d, s), DefaultDepth(d, s), format, w,
                                             XShmQueryVersion(d, &major, &minor, &pixmaps));
  }
  ~XTarget() {
    presenter.reset();
    XDestroyWindow(d, win);
    XSync(d, False);
  }
};

void Bench(int w, int h) {
  HeadlessSession s(Screen(w, h));
  TForm1& f = *s.form;
  s.Move(100, 100);  // hides the how-to picture so the press reaches the view

  std::unique_ptr<xh::XHarness> x;
  std::unique_ptr<XTarget> target;
  try {
    x = std::make_unique<xh::XHarness>();
    x->StartXvfb(w, h);
    target = std::make_unique<XTarget>(x->display(), w, h);
    target->presenter->Present(f, {{0, 0, w, h}});
  } catch (const std::exception& e) {
    std::printf("(no Xvfb: %s)\n", e.what());
  }

  struct Case {
    const char* name;
    TPoint anchor, corner;
    bool magnifier;
  } cases[] = {{"near-full-screen", {5, 5}, {w - 10, h - 10}, false},
               {"400x300", {600, 400}, {1000, 700}, false},
               {"near-full+loupe", {5, 5}, {w - 300, h - 300}, true},
               {"400x300+loupe", {600, 400}, {1000, 700}, true}};
  for (const Case& c : cases) {
    if (c.magnifier) s.Key(vk::Letter('M'));
    s.Press(TMouseButton::mbLeft, c.anchor.X, c.anchor.Y);
    s.Move(c.corner.X, c.corner.Y);  // the first move pays for detaching the view from the shaded layer
    auto jiggle = [&](int i) { return TPoint{c.corner.X - 1 + i % 2, c.corner.Y - 1 + i % 2}; };
    const double move = MedianMs(1001, [&](int i) { s.Move(jiggle(i).X, jiggle(i).Y); });
    const double presented = !target ? -1.0 : MedianMs(1001, [&](int i) {
      f.MouseMove(ssLeft, jiggle(i).X, jiggle(i).Y);
      target->presenter->Present(f, f.TakeDirty());
    });
    const double full = MedianMs(51, [&](int) {
      f.DeleteSelection();
      f.DrawFocusRectBlue(*f.Image1, f.SelectionRect);
      f.DrawRectWithHightLight();
      f.TakeDirty();
    });
    s.Release(TMouseButton::mbLeft, c.corner.X, c.corner.Y);
    if (c.magnifier) s.Key(vk::Letter('M'));
    std::printf("%4dx%-4d %-17s handler+compose %.4f ms | handler+compose+present on Xvfb %.3f ms | "
                "three full rectangle operations %.3f ms\n",
                w, h, c.name, move, presented, full);
  }
}

}  // namespace

int main() {
  Bench(1920, 1080);
  Bench(3840, 2160);
}
