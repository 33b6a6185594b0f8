// The cost of one drag move, for a near-full-screen and a 400 x 300 selection at 1920x1080 and 3840x2160:
// the handler plus composing its dirty rectangles (headless), and the same plus putting them on a window
// of a private Xvfb the way the X11 backend presents (bands of 128 rows from one shared-memory image,
// each put followed by a sync). For comparison, the three full rectangle operations a move would cost if
// it repainted the whole selection.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/e2e/x_harness.h"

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

// A mapped window and a shared-memory image. Banded, it presents as the X11 backend does: bands of 128
// rows through one small image, a sync after each put. Whole, the image has the window's size, every
// dirty rectangle is composed in its own place and one sync ends the move.
class ShmPresenter {
 public:
  ShmPresenter(Display* d, int w, int h, bool banded) : d_(d), bandRows_(banded ? 128 : h), banded_(banded) {
    const int s = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    win_ = XCreateWindow(d, RootWindow(d, s), 0, 0, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect, &a);
    XMapRaised(d, win_);
    gc_ = XCreateGC(d, win_, 0, nullptr);
    image_ = XShmCreateImage(d, DefaultVisual(d, s), unsigned(DefaultDepth(d, s)), ZPixmap, nullptr, &info_,
                             unsigned(w), unsigned(bandRows_));
    info_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(bandRows_), IPC_CREAT | 0600);
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    XShmAttach(d, &info_);
    XSync(d, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  ~ShmPresenter() {
    XShmDetach(d_, &info_);
    XSync(d_, False);
    shmdt(info_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    XFreeGC(d_, gc_);
    XDestroyWindow(d_, win_);
    XSync(d_, False);
  }
  void Present(const TForm1& form, const std::vector<TRect>& rects) {
    const ptrdiff_t stride = image_->bytes_per_line / 4;
    uint32_t* pixels = reinterpret_cast<uint32_t*>(image_->data);
    for (const TRect& r : rects)
      for (int top = r.Top; top < r.Bottom; top += bandRows_) {
        TRect band{r.Left, top, r.Right, std::min(top + bandRows_, r.Bottom)};
        const int srcTop = banded_ ? 0 : band.Top, srcLeft = banded_ ? 0 : band.Left;
        form.Compose(band, pixels + srcTop * stride + srcLeft, stride);
        XShmPutImage(d_, win_, gc_, image_, srcLeft, srcTop, band.Left, band.Top, unsigned(band.Width()),
                     unsigned(band.Height()), False);
        if (banded_) XSync(d_, False);
      }
    if (!banded_) XSync(d_, False);
  }

 private:
  Display* d_;
  int bandRows_;
  bool banded_;
  Window win_;
  GC gc_;
  XImage* image_;
  XShmSegmentInfo info_{};
};

void Bench(int w, int h) {
  HeadlessSession s(Screen(w, h));
  TForm1& f = *s.form;
  s.Move(100, 100);  // hides the how-to picture so the press reaches the view

  std::unique_ptr<xh::XHarness> x;
  std::unique_ptr<ShmPresenter> banded, whole;
  try {
    x = std::make_unique<xh::XHarness>();
    x->StartXvfb(w, h);
    banded = std::make_unique<ShmPresenter>(x->display(), w, h, true);
    whole = std::make_unique<ShmPresenter>(x->display(), w, h, false);
    banded->Present(f, {{0, 0, w, h}});
    whole->Present(f, {{0, 0, w, h}});
  } catch (const std::exception& e) {
    std::printf("(no Xvfb: %s)\n", e.what());
  }

  struct Case {
    const char* name;
    TPoint anchor, corner;
  } cases[] = {{"near-full-screen", {5, 5}, {w - 10, h - 10}}, {"400x300", {600, 400}, {1000, 700}}};
  for (const Case& c : cases) {
    s.Press(TMouseButton::mbLeft, c.anchor.X, c.anchor.Y);
    s.Move(c.corner.X, c.corner.Y);  // the first move pays for detaching the view from the shaded layer
    auto jiggle = [&](int i) { return TPoint{c.corner.X - 1 + i % 2, c.corner.Y - 1 + i % 2}; };
    const double move = MedianMs(1001, [&](int i) { s.Move(jiggle(i).X, jiggle(i).Y); });
    auto presented = [&](ShmPresenter* p) {
      if (!p) return -1.0;
      return MedianMs(1001, [&](int i) {
        f.MouseMove(ssLeft, jiggle(i).X, jiggle(i).Y);
        p->Present(f, f.TakeDirty());
      });
    };
    const double bandedMs = presented(banded.get()), wholeMs = presented(whole.get());
    const double full = MedianMs(51, [&](int) {
      f.DeleteSelection();
      f.DrawFocusRectBlue(*f.Image1, f.SelectionRect);
      f.DrawRectWithHightLight();
      f.TakeDirty();
    });
    s.Release(TMouseButton::mbLeft, c.corner.X, c.corner.Y);
    std::printf("%4dx%-4d %-17s handler+compose %.4f ms | + present on Xvfb: banded, sync per band %.3f ms, "
                "whole-frame image, one sync %.3f ms | three full operations %.3f ms\n",
                w, h, c.name, move, bandedMs, wholeMs, full);
  }
}

}  // namespace

int main() {
  Bench(1920, 1080);
  Bench(3840, 2160);
}
