// The Win32 backend: grab, window, message translation and dirty-rect presenting.
#include "platform/win32/win32_platform.h"

#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/win32/unicode.h"

namespace {

constexpr wchar_t kWindowClass[] = L"deskclip";
// Rows per band when presenting: bounded memory whatever the screen size.
constexpr int kBandRows = 128;
// How often the keyboard focus is asked for while another window holds it.
constexpr UINT kForegroundRetryMs = 100;
constexpr UINT_PTR kForegroundTimer = 1;

TRect PrimaryMonitor() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return {};
  return {int(info.rcMonitor.left), int(info.rcMonitor.top), int(info.rcMonitor.right), int(info.rcMonitor.bottom)};
}

// A 32-bit top-down DIB header: pixel (x, y) at word y * width + x, 0x00RRGGBB like the core's.
BITMAPINFO TopDownInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Device contexts, given back on every path.
class ScreenDC {
 public:
  ScreenDC() : dc_(GetDC(nullptr)) {}
  ~ScreenDC() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

class WindowDC {
 public:
  explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDC() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

class MemoryDC {
 public:
  explicit MemoryDC(HDC like) : dc_(CreateCompatibleDC(like)) {}
  ~MemoryDC() {
    if (old_) SelectObject(dc_, old_);
    if (dc_) DeleteDC(dc_);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC Get() const { return dc_; }
  void Select(HGDIOBJ object) {
    HGDIOBJ previous = SelectObject(dc_, object);
    if (!old_) old_ = previous;
  }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

TShiftState ButtonState(TMouseButton b) {
  return b == TMouseButton::mbLeft ? ssLeft : b == TMouseButton::mbRight ? ssRight : ssMiddle;
}

bool IsPointerMessage(UINT message) {
  return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_MOUSELEAVE;
}

}  // namespace

// ---- opening and closing ----

std::unique_ptr<Win32Platform> Win32Platform::Open(TOsServices& os, std::string& error) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const TRect monitor = PrimaryMonitor();
  if (monitor.IsEmpty()) {
    error = "cannot find the primary monitor";
    return nullptr;
  }
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  // The system pairs clicks into double-clicks; there is no background brush, so nothing flashes before
  // the first frame.
  cls.style = CS_DBLCLKS;
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = instance;
  cls.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  cls.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  cls.hbrBackground = nullptr;
  cls.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    error = "cannot register the window class (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return std::unique_ptr<Win32Platform>(new Win32Platform(os, instance, monitor));
}

Win32Platform::Win32Platform(TOsServices& os, HINSTANCE instance, const TRect& monitor)
    : TPlatform(os), instance_(instance), monitor_(monitor) {
  const TPoint size = ScreenSize();
  earlyGrab_ = std::async(std::launch::async, [this, size] { return GrabNow(size.X, size.Y); });
}

Win32Platform::~Win32Platform() {
  if (earlyGrab_.valid()) earlyGrab_.wait();
  presenter_.reset();
  if (window_) DestroyWindow(window_);
}

void Win32Platform::Terminate() {
  // The exit sequence: the window goes, then the mark, then the process (a blocking work with it).
  presenter_.reset();
  HWND window = window_;
  window_ = nullptr;
  if (window) DestroyWindow(window);
  Os().ReleaseInstanceMark();
  ExitProcess(0);
}

// ---- the window ----

void Win32Platform::CreateWindowFor(TForm1& form, TFormInput& input) {
  form_ = &form;
  input_ = &input;
  app_ = &input.App();
  TApplication& app = *app_;
  SetLastError(0);
  window_ = CreateWindowExW(0, kWindowClass, Widen(app.Title).c_str(), WS_POPUP, monitor_.Left, monitor_.Top,
                            std::max(form.Width(), 1), std::max(form.Height(), 1), nullptr, nullptr, instance_,
                            this);
  if (!window_) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
    // A system hook may refuse the window without a reason; whatever code is left then belongs to some
    // earlier call and would name an unrelated error.
    throw std::runtime_error("cannot create the window: the system refused it");
  }
}

void Win32Platform::MakeTopmost() {
  if (window_) SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32Platform::Run() {
  SetWindowPos(window_, HWND_TOPMOST, monitor_.Left + form_->Left, monitor_.Top + form_->Top, form_->Width(),
               form_->Height(), 0);
  presenter_ = std::make_unique<Win32Presenter>(window_, form_->Width());
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  SetFocus(window_);
  Present();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  // WM_QUIT: the window was closed or destroyed from outside.
}

LRESULT CALLBACK Win32Platform::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Every pixel comes from the form: nothing to erase, nothing flashes.
  if (message == WM_ERASEBKGND) return 1;
  auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  const THandled handled = self && self->window_ == window ? self->Dispatch(message, wParam, lParam) : THandled::No;
  if (handled != THandled::No) self->AfterEvent();
  if (handled == THandled::Yes) return 0;
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

Win32Platform::THandled Win32Platform::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  // While a blocking work runs the pointer belongs to nobody; keys and repaints go on.
  if (busy_ && IsPointerMessage(message)) return THandled::Yes;
  switch (message) {
    case WM_LBUTTONDOWN: OnButtonDown(TMouseButton::mbLeft, false, wParam, lParam); break;
    case WM_LBUTTONDBLCLK: OnButtonDown(TMouseButton::mbLeft, true, wParam, lParam); break;
    case WM_RBUTTONDOWN: OnButtonDown(TMouseButton::mbRight, false, wParam, lParam); break;
    case WM_RBUTTONDBLCLK: OnButtonDown(TMouseButton::mbRight, true, wParam, lParam); break;
    case WM_MBUTTONDOWN: OnButtonDown(TMouseButton::mbMiddle, false, wParam, lParam); break;
    case WM_MBUTTONDBLCLK: OnButtonDown(TMouseButton::mbMiddle, true, wParam, lParam); break;
    case WM_LBUTTONUP: OnButtonUp(TMouseButton::mbLeft, wParam, lParam); break;
    case WM_RBUTTONUP: OnButtonUp(TMouseButton::mbRight, wParam, lParam); break;
    case WM_MBUTTONUP: OnButtonUp(TMouseButton::mbMiddle, wParam, lParam); break;
    case WM_MOUSEMOVE: OnMouseMove(wParam, lParam); break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: OnKeyDown(wParam); return THandled::AlsoSystem;
    case WM_PAINT: OnPaint(); break;
    case WM_ACTIVATE: OnActivate(LOWORD(wParam) != WA_INACTIVE); return THandled::No;
    case WM_TIMER: OnActivate(GetForegroundWindow() == window_); break;
    // Hidden from outside: like a close.
    case WM_SHOWWINDOW: if (!wParam) PostQuitMessage(0); return THandled::No;
    default: return THandled::No;
  }
  return THandled::Yes;
}

void Win32Platform::AfterEvent() {
  if (form_ && form_->Terminated()) Terminate();
  Present();
}

void Win32Platform::OnButtonDown(TMouseButton button, bool isDouble, WPARAM wParam, LPARAM lParam) {
  if (forgetDoubleClick_) isDouble = false;
  forgetDoubleClick_ = false;
  // Moves and the release reach us also outside the window, in our window's pixels.
  if (button == TMouseButton::mbLeft) SetCapture(window_);
  const TShiftState shift = ShiftStateFromMouse(wParam) | ButtonState(button);
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  app_->Guarded([&] { form_->MouseDown(button, isDouble, shift, x, y); });
}

void Win32Platform::OnButtonUp(TMouseButton button, WPARAM wParam, LPARAM lParam) {
  // Let go first, so that a box the release may open can take the pointer.
  if (button == TMouseButton::mbLeft && GetCapture() == window_) ReleaseCapture();
  const TShiftState shift = ShiftStateFromMouse(wParam) & ~ButtonState(button);
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  app_->Guarded([&] { form_->MouseUp(button, shift, x, y); });
}

void Win32Platform::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  const TShiftState shift = ShiftStateFromMouse(wParam);
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  app_->Guarded([&] { form_->MouseMove(shift, x, y); });
}

void Win32Platform::OnKeyDown(WPARAM key) {
  // Virtual-key codes are the form's key codes.
  const TShiftState shift = ShiftStateFromKeyboard();
  app_->Guarded([&] { form_->KeyDown(uint16_t(key), shift); });
}

void Win32Platform::OnPaint() {
  PAINTSTRUCT paint;
  BeginPaint(window_, &paint);
  const RECT& r = paint.rcPaint;
  EndPaint(window_, &paint);
  form_->Invalidate({int(r.left), int(r.top), int(r.right), int(r.bottom)});
}

void Win32Platform::OnActivate(bool active) {
  // While another program's window holds the keyboard, ask for it again now and then; never wait for it.
  // Our own windows (the error box) may hold it: the box must get the keys while it shows.
  DWORD holder = 0;
  GetWindowThreadProcessId(GetForegroundWindow(), &holder);
  if (active || holder == GetCurrentProcessId() || !IsWindowEnabled(window_)) {
    KillTimer(window_, kForegroundTimer);
  } else {
    SetForegroundWindow(window_);
    SetTimer(window_, kForegroundTimer, kForegroundRetryMs, nullptr);
  }
}

// ---- blocking work ----

namespace {
struct BlockingWork {
  const std::function<void()>* work;
  std::exception_ptr error;
};

DWORD WINAPI RunWork(void* parameter) {
  auto* job = static_cast<BlockingWork*>(parameter);
  try {
    (*job->work)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return 0;
}
}  // namespace

void Win32Platform::RunBlockingWork(const std::function<void()>& work) {
  BlockingWork job{&work, nullptr};
  HANDLE thread = CreateThread(nullptr, 0, RunWork, &job, 0, nullptr);
  if (!thread) throw std::system_error(int(GetLastError()), std::system_category(), "CreateThread");
  busy_ = true;
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Ending here leaves the work where it stands: nothing it had not finished is published.
      if (message.message == WM_QUIT) Terminate();
      DispatchMessageW(&message);
    }
  }
  busy_ = false;
  CloseHandle(thread);
  if (job.error) std::rethrow_exception(job.error);
}

// ---- presenting ----

void Win32Platform::Present() {
  if (form_ && presenter_) presenter_->Present(*form_, form_->TakeDirty());
}

Win32Presenter::Win32Presenter(HWND window, int width)
    : window_(window), width_(std::max(width, 1)), band_(size_t(width_) * kBandRows) {}

void Win32Presenter::Present(const TWindow& content, const std::vector<TRect>& dirty) {
  const TRect bounds{0, 0, content.Width(), content.Height()};
  WindowDC dc(window_);
  if (!dc.Get()) return;
  bool drawn = false;
  for (const TRect& d : dirty) {
    const TRect r = Intersect(d, bounds);
    if (r.IsEmpty()) continue;
    const int w = int(r.Width());
    // The band holds kBandRows rows of the window's width: as many rows of this area, packed.
    const int rowsPerBand = std::max(1, int(band_.size() / size_t(w)));
    for (int top = r.Top; top < r.Bottom; top += rowsPerBand) {
      const int h = std::min(rowsPerBand, r.Bottom - top);
      content.Compose({r.Left, top, r.Right, top + h}, band_.data(), w);
      BITMAPINFO info = TopDownInfo(w, h);
      SetDIBitsToDevice(dc.Get(), r.Left, top, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), band_.data(), &info,
                        DIB_RGB_COLORS);
      drawn = true;
    }
  }
  if (drawn) GdiFlush();
}

// ---- the grab ----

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

// ---- input translation ----

TShiftState ShiftStateFromMouse(WPARAM wParam) {
  TShiftState s = 0;
  if (wParam & MK_SHIFT) s |= ssShift;
  if (wParam & MK_CONTROL) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (wParam & MK_LBUTTON) s |= ssLeft;
  if (wParam & MK_MBUTTON) s |= ssMiddle;
  if (wParam & MK_RBUTTON) s |= ssRight;
  return s;
}

TShiftState ShiftStateFromKeyboard() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}
