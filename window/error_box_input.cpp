// The error box's input rules.
#include "window/error_box_input.h"

#include "window/virtual_keys.h"

TErrorBoxInput::TAnswer TErrorBoxInput::Key(uint16_t virtualKey) const {
  const bool closes = virtualKey == vk::Return || virtualKey == vk::Space || virtualKey == vk::Escape;
  return closes ? TAnswer::Close : TAnswer::Nothing;
}

TErrorBoxInput::TAnswer TErrorBoxInput::Press(TMouseButton button, int x, int y) {
  // A press outside OK does not set down_, so dragging onto the button and letting go there closes
  // nothing.
  if (button != TMouseButton::mbLeft || !ok_.Contains(x, y)) return TAnswer::Nothing;
  down_ = true;
  return TAnswer::Repaint;
}

TErrorBoxInput::TAnswer TErrorBoxInput::Release(TMouseButton button, int x, int y) {
  if (button != TMouseButton::mbLeft || !down_) return TAnswer::Nothing;
  down_ = false;
  // Let go elsewhere, the button is up again but still drawn pressed, hence the repaint.
  return ok_.Contains(x, y) ? TAnswer::Close : TAnswer::Repaint;
}

std::string ReportLine(const std::string& caption, const std::string& text) { return caption + ": " + text + "\n"; }
