// Win32 messages translated for the input pump: buttons, moves, keys, repaints, and the keyboard focus.
#include <windowsx.h>

#include "platform/win32/win32_platform.h"

namespace {
// How often the keyboard focus is asked for while another window holds it.
constexpr UINT kForegroundRetryMs = 100;
}  // namespace

void Win32Platform::OnButtonDown(TMouseButton button, WPARAM wParam, LPARAM lParam) {
  // Moves and the release reach us also outside the window, in our window's pixels.
  if (button == TMouseButton::mbLeft && !input_->Gated()) SetCapture(window_);
  input_->Press(button, ShiftStateFromMouse(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam),
                unsigned(GetMessageTime()));
}

void Win32Platform::OnButtonUp(TMouseButton button, WPARAM wParam, LPARAM lParam) {
  // Let go first, so that a box the release may open can take the pointer.
  if (button == TMouseButton::mbLeft && GetCapture() == window_) ReleaseCapture();
  input_->Release(button, ShiftStateFromMouse(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

void Win32Platform::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  input_->Move(ShiftStateFromMouse(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

// Virtual-key codes are the form's key codes. Bit 30 of the flags: the key was down already, a repeat.
void Win32Platform::OnKeyDown(WPARAM key, LPARAM flags) {
  input_->Key(uint16_t(key), ShiftStateFromKeyboard(), (flags & (LPARAM(1) << 30)) != 0);
}

// The system sends the WM_MOUSEMOVE the move makes like any other.
bool Win32Platform::MovePointer(int x, int y) {
  POINT p{x, y};
  ClientToScreen(window_, &p);
  return SetCursorPos(p.x, p.y) != 0;
}

void Win32Platform::OnPaint() {
  PAINTSTRUCT paint;
  BeginPaint(window_, &paint);
  const RECT& r = paint.rcPaint;
  EndPaint(window_, &paint);
  input_->Repaint({int(r.left), int(r.top), int(r.right), int(r.bottom)});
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
