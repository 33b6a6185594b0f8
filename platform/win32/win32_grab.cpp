// The Win32 grab: the monitors, and the covered ones' pixels straight into a DIB section the program's
// layers keep; and each monitor's scale.
#include "platform/win32/unicode.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_present.h"
#include "window/pictures.h"

#include <new>

namespace {

// A monitor's effective DPI over 96, which a per-monitor aware program is given in device pixels:
// GetDpiForMonitor (shcore.dll, Windows 8.1 and later, looked up so that older systems still start),
// else the screen's LOGPIXELSX. Wine gives both from LogPixels (HKCU\Control Panel\Desktop).
double ScaleOfMonitor(HMONITOR monitor) {
  UINT dpiX = 0, dpiY = 0;
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    auto getDpi = reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    if (!getDpi || getDpi(monitor, kEffectiveDpi, &dpiX, &dpiY) != S_OK) dpiX = 0;
    FreeLibrary(shcore);
  }
  if (dpiX == 0) {
    HDC screen = GetDC(nullptr);
    dpiX = UINT(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  return ScaleOfDpi(dpiX);
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM outputs) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const RECT& r = info.rcMonitor;
  reinterpret_cast<std::vector<TOutput>*>(outputs)->push_back(
      {{int(r.left), int(r.top), int(r.right), int(r.bottom)}, ScaleOfMonitor(monitor), 0, (info.dwFlags & MONITORINFOF_PRIMARY) != 0,
       Narrow(info.szDevice)});
  return TRUE;
}

}  // namespace

std::vector<TOutput> Win32Platform::Outputs() {
  std::vector<TOutput> outputs;
  SetLastError(0);
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&outputs));
  // Where the system says why none could be listed, memory is named as such.
  const DWORD why = outputs.empty() ? GetLastError() : 0;
  if (why == ERROR_NOT_ENOUGH_MEMORY || why == ERROR_OUTOFMEMORY) throw std::bad_alloc();
  return outputs;
}

std::optional<TPoint> Win32Platform::PointerPosition() {
  POINT p;
  if (!GetCursorPos(&p)) return std::nullopt;
  // The monitor MonitorFromPoint gives for it is the one whose rectangle holds it.
  return TPoint{int(p.x), int(p.y)};
}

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
      copied = BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), CoveredArea().Left,
                      CoveredArea().Top, SRCCOPY);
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
