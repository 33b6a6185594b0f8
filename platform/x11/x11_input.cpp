// X11 input translated for the form's input pump: buttons, motion, keys and exposures.
#include "platform/x11/x11_input.h"

#include <X11/Xlib.h>

#include "platform/posix/keysyms.h"
#include "platform/x11/x11_platform.h"

TShiftState ShiftStateFromX(unsigned state) {
  TShiftState s = 0;
  if (state & ShiftMask) s |= ssShift;
  if (state & ControlMask) s |= ssCtrl;
  if (state & Mod1Mask) s |= ssAlt;
  if (state & Button1Mask) s |= ssLeft;
  if (state & Button2Mask) s |= ssMiddle;
  if (state & Button3Mask) s |= ssRight;
  return s;
}

bool MouseButtonFromX(unsigned xButton, TMouseButton& button) {
  switch (xButton) {
    case Button1: button = TMouseButton::mbLeft; return true;
    case Button2: button = TMouseButton::mbMiddle; return true;
    case Button3: button = TMouseButton::mbRight; return true;
    default: return false;
  }
}

void X11Platform::OnButtonPress(const XButtonEvent& e) {
  TMouseButton button;
  if (!MouseButtonFromX(e.button, button)) return;
  lastInputTime_ = e.time;
  if (button == TMouseButton::mbLeft && !input_->Gated()) {
    // Moves and the release reach us also outside the window, in our window's pixels.
    XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, e.time);
  }
  input_->Press(button, ShiftStateFromX(e.state), e.x, e.y, e.time);
}

void X11Platform::OnButtonRelease(const XButtonEvent& e) {
  TMouseButton button;
  if (!MouseButtonFromX(e.button, button)) return;
  lastInputTime_ = e.time;
  // Let go first, so that a box the release may open can take the pointer.
  if (button == TMouseButton::mbLeft) XUngrabPointer(display_, e.time);
  input_->Release(button, ShiftStateFromX(e.state), e.x, e.y);
}

void X11Platform::OnMotion(const XMotionEvent& e) { input_->Move(ShiftStateFromX(e.state), e.x, e.y); }

// With detectable auto-repeat (asked for with the window) a held key sends presses without releases.
void X11Platform::OnKeyPress(XKeyEvent& e) {
  lastInputTime_ = e.time;
  const bool repeat = e.keycode == heldKey_;
  heldKey_ = e.keycode;
  const uint16_t key = VirtualKeyFromKeysym(uint32_t(XLookupKeysym(&e, 0)));
  if (key) input_->Key(key, ShiftStateFromX(e.state), repeat);
}

void X11Platform::OnKeyRelease(const XKeyEvent& e) {
  if (e.keycode == heldKey_) heldKey_ = 0;
}

// The server sends the motion the warp makes like any other.
bool X11Platform::MovePointer(int x, int y) {
  XWarpPointer(display_, None, window_, 0, 0, 0, 0, x, y);
  XFlush(display_);
  return true;
}

void X11Platform::OnExpose(const XExposeEvent& e) { input_->Repaint({e.x, e.y, e.x + e.width, e.y + e.height}); }
