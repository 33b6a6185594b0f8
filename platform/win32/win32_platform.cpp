// The Win32 backend: the class, its window, the message loop and the end.
#include "platform/win32/win32_platform.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/win32/unicode.h"
#include "platform/win32/win32_present.h"
#include "platform/win32/win32_services.h"
#include "window/application.h"

namespace {

constexpr wchar_t kWindowClass[] = L"deskclip";
// Far beyond the slowest start seen (a cold Wine, 2.2 s).
constexpr DWORD kStartLimitMs = 20000;

}  // namespace

// A window system that never answers must not leave an invisible process holding the instance mark: under
// Wine out of memory, a fault inside the display driver's first load leaves that load half done, and every
// later call on the window system waits for it for ever. A thread of its own ends the process with 1 when
// the start has not reached its first frame in time.
class StartWatch {
 public:
  StartWatch() : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (done_) thread_ = CreateThread(nullptr, 0, Watch, done_, 0, nullptr);
  }
  // The start is over, one way or the other: the watch ends, and its thread with it.
  ~StartWatch() {
    if (thread_) {
      SetEvent(done_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
    if (done_) CloseHandle(done_);
  }
  StartWatch(const StartWatch&) = delete;
  StartWatch& operator=(const StartWatch&) = delete;

 private:
  static DWORD WINAPI Watch(void* done) {
    if (WaitForSingleObject(static_cast<HANDLE>(done), kStartLimitMs) != WAIT_TIMEOUT) return 0;
    // Nothing of the window system can be asked any more: a box would wait as well.
    std::fprintf(stderr, "deskclip: the window system did not answer within %lu s\n", kStartLimitMs / 1000);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 1);
    return 1;
  }

  HANDLE done_;
  HANDLE thread_ = nullptr;
};

// ---- opening and closing ----

std::unique_ptr<Win32Platform> Win32Platform::Open(TOsServices& os, std::string& error) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto watch = std::make_unique<StartWatch>();
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  // No CS_DBLCLKS: the input pump pairs presses itself, with the system's time and distance. There is no
  // background brush, so nothing flashes before the first frame.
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
  return std::unique_ptr<Win32Platform>(new Win32Platform(os, instance, std::move(watch)));
}

Win32Platform::Win32Platform(TOsServices& os, HINSTANCE instance, std::unique_ptr<StartWatch> watch)
    : TPlatform(os), instance_(instance), startWatch_(std::move(watch)) {}

void Win32Platform::CoverOutputs(const std::vector<TOutput>& outputs) {
  TPlatform::CoverOutputs(outputs);
  const TPoint size = CoveredSize();
  earlyGrab_ = std::async(std::launch::async, [this, size] { return GrabNow(size.X, size.Y); });
}

void Win32Platform::EndStartWatch() { startWatch_.reset(); }

Win32Platform::~Win32Platform() {
  if (earlyGrab_.valid()) earlyGrab_.wait();
  CloseWindow();
}

void Win32Platform::CloseWindow() {
  presenter_.reset();
  HWND window = window_;
  window_ = nullptr;  // the messages of its destruction are no longer ours
  if (!window) return;
  // Off the screen at once: the destruction first makes every format of a clip on the clipboard, which
  // for a large clip takes a moment.
  ShowWindow(window, SW_HIDE);
  DestroyWindow(window);
}

// A blocking work still waiting ends with the process.
void Win32Platform::ExitWith(int code) { ExitProcess(UINT(code)); }

// ---- the window ----

void Win32Platform::CreateWindowFor(TWindow& content, TFormInput& input) {
  form_ = &content;
  input_ = &input;
  // The system's double-click: within its time, inside a rectangle of its size centred on the first press.
  input.SetDoublePress(GetDoubleClickTime(), GetSystemMetrics(SM_CXDOUBLECLK) / 2);
  SetLastError(0);
  const TRect area = CoveredArea();
  window_ = CreateWindowExW(0, kWindowClass, Widen(input.App().Title).c_str(), WS_POPUP, area.Left, area.Top,
                            std::max(content.Width(), 1), std::max(content.Height(), 1), nullptr, nullptr, instance_,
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

void Win32Platform::Run(TPoint topLeft) {
  const TRect area = CoveredArea();
  SetWindowPos(window_, HWND_TOPMOST, area.Left + topLeft.X, area.Top + topLeft.Y, form_->Width(),
               form_->Height(), 0);
  presenter_ = std::make_unique<Win32Presenter>(window_, form_->Width());
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  SetFocus(window_);
  Present();
  EndStartWatch();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  // WM_QUIT: the window was closed or destroyed from outside.
}

bool Win32Platform::OnClipboardMessage(HWND window, UINT message, WPARAM wParam) {
  switch (message) {
    case WM_RENDERFORMAT: OnRenderFormat(UINT(wParam)); return true;
    case WM_RENDERALLFORMATS: OnRenderAllFormats(window); return true;
    case WM_DESTROYCLIPBOARD: clip_.reset(); return true;  // another program has the clipboard now
    default: return false;
  }
}

LRESULT CALLBACK Win32Platform::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Every pixel comes from the form: nothing to erase, nothing flashes.
  if (message == WM_ERASEBKGND) return 1;
  auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The clipboard asks also while the window is being destroyed, when it is no longer the form's.
  if (self && self->OnClipboardMessage(window, message, wParam)) return 0;
  const THandled handled = self && self->window_ == window ? self->Dispatch(message, wParam, lParam) : THandled::No;
  if (handled != THandled::No) self->input_->Flush();
  if (handled == THandled::Yes) return 0;
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

Win32Platform::THandled Win32Platform::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: OnButtonDown(TMouseButton::mbLeft, wParam, lParam); break;
    case WM_RBUTTONDOWN: OnButtonDown(TMouseButton::mbRight, wParam, lParam); break;
    case WM_MBUTTONDOWN: OnButtonDown(TMouseButton::mbMiddle, wParam, lParam); break;
    case WM_LBUTTONUP: OnButtonUp(TMouseButton::mbLeft, wParam, lParam); break;
    case WM_RBUTTONUP: OnButtonUp(TMouseButton::mbRight, wParam, lParam); break;
    case WM_MBUTTONUP: OnButtonUp(TMouseButton::mbMiddle, wParam, lParam); break;
    case WM_MOUSEMOVE: OnMouseMove(wParam, lParam); break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: OnKeyDown(wParam, lParam); return THandled::AlsoSystem;
    case WM_PAINT: OnPaint(); break;
    case WM_ACTIVATE: OnActivate(LOWORD(wParam) != WA_INACTIVE); return THandled::No;
    case WM_TIMER: OnActivate(GetForegroundWindow() == window_); break;
    // Hidden from outside: like a close.
    case WM_SHOWWINDOW: if (!wParam) PostQuitMessage(0); return THandled::No;
    default: return THandled::No;
  }
  return THandled::Yes;
}

// ---- blocking work ----

namespace {
struct BlockingWork {
  const std::function<void()>* work;
  std::exception_ptr error;
};

// The work's thread: whatever way the loop is left, the thread has ended before its job goes.
class WorkThread {
 public:
  explicit WorkThread(BlockingWork& job);
  ~WorkThread() {
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
  }
  WorkThread(const WorkThread&) = delete;
  WorkThread& operator=(const WorkThread&) = delete;
  HANDLE Handle() const { return handle_; }

 private:
  HANDLE handle_;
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

WorkThread::WorkThread(BlockingWork& job) : handle_(CreateThread(nullptr, 0, RunWork, &job, 0, nullptr)) {
  if (!handle_) throw std::system_error(int(GetLastError()), std::system_category(), "CreateThread");
}
}  // namespace

void Win32Platform::RunBlockingWork(const std::function<void()>& work) {
  BlockingWork job{&work, nullptr};
  {
    TFormInput::TGate gate(*input_);
    WorkThread thread(job);
    HANDLE handle = thread.Handle();
    for (;;) {
      const DWORD woke = MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woke == WAIT_OBJECT_0) break;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Ending here leaves the work where it stands: nothing it had not finished is published.
        if (message.message == WM_QUIT) Terminate();
        DispatchMessageW(&message);
      }
    }
  }
  if (job.error) std::rethrow_exception(job.error);
}


void Win32Platform::Present() {
  if (form_ && presenter_) presenter_->Present(*form_, form_->TakeDirty());
}
