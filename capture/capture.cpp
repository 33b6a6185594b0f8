// The one snapshot of the primary screen and the shaded backdrop made from it.
#include "capture/shade.h"
#include "window/form.h"

// Where the toolchain can pick a variant at load time, an AVX2 build of the loop runs on machines that
// have it: it halves the time of the baseline SSE2 build.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
#define DESKCLIP_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DESKCLIP_VECTOR_CLONES
#endif

DESKCLIP_VECTOR_CLONES void ShadePixels(const uint32_t* src, uint32_t* dst, size_t n) {
  // ShadePixel is plain inline arithmetic, so the compiler vectorises the loop.
  for (size_t i = 0; i < n; ++i) dst[i] = ShadePixel(src[i]);
}

void TForm1::OverShadow(Bitmap& bitmap) {
  if (bitmap.Empty()) return;
  size_t n = size_t(bitmap.Width()) * size_t(bitmap.Height());
  if (bitmap.IsShared()) {
    // Another layer holds these pixels: shade into fresh storage instead of copying first.
    Bitmap shaded = Bitmap::Uninitialized(bitmap.Width(), bitmap.Height());
    ShadePixels(bitmap.Data(), shaded.MutableData(), n);
    bitmap = std::move(shaded);
  } else {
    uint32_t* px = bitmap.MutableData();
    ShadePixels(px, px, n);
  }
}

void TForm1::Printscreen() {
  TPoint screen = platform_.ScreenSize();
  Bitmap capture = platform_.GrabScreen(screen.X, screen.Y);
  // A failed grab leaves the fresh white picture.
  if (capture.Width() != screen.X || capture.Height() != screen.Y) capture = Bitmap(screen.X, screen.Y);
  Image2->SetPicture(capture);
  OverShadow(capture);
  Image1->SetPicture(capture);
  Image3->SetPicture(capture);
}
