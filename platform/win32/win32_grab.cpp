// The Win32 grab: the primary monitor's pixels straight into a DIB section the program's layers keep.
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_present.h"

Bitmap Win32Platform::GrabScreen(int width, int height) {
  if (earlyGrab_.valid()) {
    Bitmap early = earlyGrab_.get();
    if (early.Width() == width && early.Height() == height) return early;
  }
  return GrabNow(width, height);
}

Bitmap Win32Platform::GrabNow(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  ScreenDC screen;
  if (!screen.Get()) return {};
  BITMAPINFO info = TopDownInfo(width, height);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section) return {};
  bool copied = false;
  if (bits) {
    MemoryDC memory(screen.Get());  // lets go of the section before it may be deleted below
    if (memory.Get()) {
      memory.Select(section);
      // No CAPTUREBLT: it makes the pointer flicker.
      copied = BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), monitor_.Left, monitor_.Top, SRCCOPY);
      GdiFlush();
    }
  }
  if (!copied) {
    DeleteObject(section);
    return {};
  }
  // The layers keep the section's pixels themselves: no copy of the screen is made.
  return Bitmap::Adopt(width, height, static_cast<uint32_t*>(bits), [section](uint32_t*) { DeleteObject(section); });
}
