// The floor for deskclip.exe's start-up: the least a Win32 program does to show one full-screen frame.
// A topmost WS_POPUP window over the primary monitor, painted mid grey from a top-down 32-bit buffer with
// SetDIBitsToDevice on WM_PAINT; Esc ends it. tools/wine/bench-popup.sh times exec to the grey on screen.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kGrey = 0x808080;

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
Frame g_frame;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers everything: no flash of a background first
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
      bi.bmiHeader.biWidth = g_frame.width;
      bi.bmiHeader.biHeight = -g_frame.height;  // top-down rows
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      SetDIBitsToDevice(dc, 0, 0, g_frame.width, g_frame.height, 0, 0, 0, g_frame.height, g_frame.pixels.data(), &bi,
                        DIB_RGB_COLORS);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        DestroyWindow(hwnd);
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Physical pixels, as deskclip's manifest asks for; here in code, so the program needs no resources.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi)) return 1;
  g_frame.left = mi.rcMonitor.left;
  g_frame.top = mi.rcMonitor.top;
  g_frame.width = mi.rcMonitor.right - mi.rcMonitor.left;
  g_frame.height = mi.rcMonitor.bottom - mi.rcMonitor.top;
  g_frame.pixels.assign(size_t(g_frame.width) * size_t(g_frame.height), kGrey);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = L"deskclip_trivial_popup";
  if (!RegisterClassExW(&wc)) return 1;
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"trivial popup", WS_POPUP, g_frame.left, g_frame.top,
                              g_frame.width, g_frame.height, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  UpdateWindow(hwnd);  // the first WM_PAINT now, not after the queue drains

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
