// The input pump shared by every backend.
#include "window/form_input.h"

#include "platform/platform.h"
#include "window/application.h"
#include "window/virtual_keys.h"

// Turns translated window-system events into calls on the form's mouse and key handlers, run
// through Deliver. Move only stores the latest position; a press, release, key or Flush hands it
// over first, so the form gets them in the order they happened. The held buttons live in
// `buttons_`, which is merged into the shift state the form receives and is kept up to date by
// Press and Release even while the gate is closed. Space goes through PressAt and Release like a
// real left button.
void TFormInput::SetDoublePress(unsigned long intervalMs, int distance) {
  doublePress_.intervalMs = intervalMs;
  doublePress_.distance = distance;
}

void TFormInput::Deliver(const std::function<void()>& handler) {
  bool handled = false;
  app_.Guarded([&] {
    handler();
    handled = true;
  });
  // `handled` stays false when the handler threw and Guarded kept the exception to itself.
  if (!handled) {
    // The report's box took the input meanwhile: what was pressed before it pairs with nothing after it.
    doublePress_.Reset();
    buttons_ = 0;
    spaceHoldsLeft_ = false;
  }
}

void TFormInput::AfterEvent() {
  // An ended form has told the platform already (a real one does not come back): nothing more shows.
  if (!form_.Terminated()) platform_.Present();
}

void TFormInput::DeliverPendingMove() {
  if (!pending_) return;
  // Cleared before the handler runs, so neither a nested event nor an error can deliver the same
  // move twice.
  pending_ = false;
  const TShiftState shift = Buttons(pendingKeys_);
  const int x = pendingX_, y = pendingY_;
  Deliver([&] { form_.MouseMove(shift, x, y); });
}

void TFormInput::Press(TMouseButton button, TShiftState keys, int x, int y, unsigned long timeMs) {
  DeliverPendingMove();
  buttons_ |= ButtonBit(button);
  // A gated press stops before the detector sees it, so it cannot become the first half of a
  // double-click.
  if (gated_) return;
  PressAt(button, keys, x, y, doublePress_.Press(int(button), timeMs, x, y));
}

void TFormInput::PressAt(TMouseButton button, TShiftState keys, int x, int y, bool isDouble) {
  const TShiftState shift = Buttons(keys);
  Deliver([&] { form_.MouseDown(button, isDouble, shift, x, y); });
  AfterEvent();
}

void TFormInput::Release(TMouseButton button, TShiftState keys, int x, int y) {
  DeliverPendingMove();
  buttons_ &= ~ButtonBit(button);
  // A real left release also ends Space's hold; otherwise the next Space would release a button
  // that is already up.
  if (button == TMouseButton::mbLeft) spaceHoldsLeft_ = false;
  if (gated_) return;
  // The system may still report the button as down in `keys`, so its bit is removed from the
  // merged state too.
  const TShiftState shift = Buttons(keys) & ~ButtonBit(button);
  Deliver([&] { form_.MouseUp(button, shift, x, y); });
  AfterEvent();
}

void TFormInput::Move(TShiftState keys, int x, int y) {
  if (gated_) return;
  pending_ = true;
  pendingKeys_ = keys;
  pendingX_ = x;
  pendingY_ = y;
}

void TFormInput::Key(uint16_t key, TShiftState keys, bool repeat) {
  if (repeat && !vk::IsArrow(key) && key != vk::Escape) return;
  DeliverPendingMove();
  if (key == vk::Space) return SpaceAsLeftButton(keys);
  const TShiftState shift = Buttons(keys);
  Deliver([&] { form_.KeyDown(key, shift); });
  AfterEvent();
}

void TFormInput::SpaceAsLeftButton(TShiftState keys) {
  // PressAt does not look at the gate, so it is tested here before any button state changes.
  if (gated_ || form_.Terminated()) return;
  const TPoint at = form_.PointerPos();
  if (spaceHoldsLeft_) return Release(TMouseButton::mbLeft, keys, at.X, at.Y);
  if (buttons_ & ssLeft) return;
  spaceHoldsLeft_ = true;
  buttons_ |= ssLeft;
  // This press bypasses the detector; the reset keeps a mouse click before Space from pairing with
  // one after it.
  doublePress_.Reset();
  PressAt(TMouseButton::mbLeft, keys, at.X, at.Y, false);
}

void TFormInput::Repaint(const TRect& area) { form_.Invalidate(area); }

void TFormInput::Flush() {
  DeliverPendingMove();
  AfterEvent();
}
