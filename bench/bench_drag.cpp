// The cost of one drag move: the handler plus composing its dirty rectangles, as the headless session
// presents them, for a near-full-screen and a 400 x 300 selection at 1920x1080 and 3840x2160. For
// comparison, the three full rectangle operations a move would cost if it repainted the whole selection.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/headless/headless.h"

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

void Bench(int w, int h) {
  HeadlessSession s(Screen(w, h));
  TForm1& f = *s.form;
  s.Move(100, 100);  // hides the how-to picture so the press reaches the view

  struct Case {
    const char* name;
    TPoint anchor, corner;
  } cases[] = {{"near-full-screen", {5, 5}, {w - 10, h - 10}}, {"400x300", {600, 400}, {1000, 700}}};
  for (const Case& c : cases) {
    s.Press(TMouseButton::mbLeft, c.anchor.X, c.anchor.Y);
    s.Move(c.corner.X, c.corner.Y);  // the first move pays for detaching the view from the shaded layer
    const double move = MedianMs(1001, [&](int i) { s.Move(c.corner.X - 1 + i % 2, c.corner.Y - 1 + i % 2); });
    const double full = MedianMs(51, [&](int) {
      f.DeleteSelection();
      f.DrawFocusRectBlue(*f.Image1, f.SelectionRect);
      f.DrawRectWithHightLight();
      f.TakeDirty();
    });
    s.Release(TMouseButton::mbLeft, c.corner.X, c.corner.Y);
    std::printf("%4dx%-4d %-17s move (handler + compose): %.4f ms   three full operations: %.3f ms\n", w, h,
                c.name, move, full);
  }
}

}  // namespace

int main() {
  Bench(1920, 1080);
  Bench(3840, 2160);
}
