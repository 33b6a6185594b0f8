// The one snapshot of the covered monitor and the shaded backdrop made from it.
#include "capture/shade.h"

#include <system_error>
#include <thread>

#include "window/form.h"

namespace {

// ShadePixel is plain inline arithmetic, so the compiler vectorises this loop at the width it is built for.
inline void ShadeLoop(const uint32_t* src, uint32_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = ShadePixel(src[i]);
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same loop built for AVX2: twice the pixels per step of the SSE2 baseline. It is picked at the first
// call where the CPU has AVX2. (Load-time selection through ifunc exists for ELF only; this works on PE
// too.) The loop keeps everything in registers: GCC on Win64 cannot align 32-byte stack spills.
__attribute__((target("avx2"))) void ShadeLoopAvx2(const uint32_t* src, uint32_t* dst, size_t n) {
  ShadeLoop(src, dst, n);
}
TShadeLoop WideLoopOfThisCpu() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? ShadeLoopAvx2 : nullptr;
}
#else
TShadeLoop WideLoopOfThisCpu() { return nullptr; }
#endif

void ShadeLoopBaseline(const uint32_t* src, uint32_t* dst, size_t n) { ShadeLoop(src, dst, n); }

}  // namespace

TShadeLoops ShadeLoops() {
  static const TShadeLoops loops{ShadeLoopBaseline, WideLoopOfThisCpu()};
  return loops;
}

void ShadePixels(const uint32_t* src, uint32_t* dst, size_t n) {
  static const TShadeLoop chosen = ShadeLoops().wide ? ShadeLoops().wide : ShadeLoops().baseline;
  // A screen's worth is shaded half on a second core: it stands between the grab and the first frame.
  constexpr size_t kWorthASecondCore = size_t(1) << 18;
  if (n < kWorthASecondCore || std::thread::hardware_concurrency() < 2) {
    chosen(src, dst, n);
    return;
  }
  const size_t half = n / 2 / 16 * 16;
  std::thread second;
  try {
    second = std::thread(chosen, src + half, dst + half, n - half);
  } catch (const std::system_error&) {
    chosen(src + half, dst + half, n - half);  // no thread to be had: all of it here
  }
  chosen(src, dst, half);
  if (second.joinable()) second.join();
}

void TForm1::OverShadow(Bitmap& bitmap) {
  if (bitmap.Empty()) return;
  size_t n = size_t(bitmap.Width()) * size_t(bitmap.Height());
  if (bitmap.IsShared()) {
    // Another layer holds these pixels: shade into fresh storage instead of copying first.
    Bitmap shaded = platform_.Os().NewScreenPicture(bitmap.Width(), bitmap.Height());
    ShadePixels(bitmap.Data(), shaded.MutableData(), n);
    bitmap = std::move(shaded);
  } else {
    uint32_t* px = bitmap.MutableData();
    ShadePixels(px, px, n);
  }
}

void TForm1::Printscreen() {
  TPoint screen = platform_.CoveredSize();
  Bitmap capture = platform_.GrabScreen(screen.X, screen.Y);
  // No picture rather than a made-up one: a white screen shown as the user's would be a wrong result
  // passed off as the screen. The start ends on it (StartProgram).
  if (capture.Empty() || capture.Width() != screen.X || capture.Height() != screen.Y) return;
  Image2->SetPicture(capture);
  OverShadow(capture);
  Image1->SetPicture(capture);
  Image3->SetPicture(capture);
}
