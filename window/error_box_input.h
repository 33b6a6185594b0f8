// What the error box does with the user's input, the same on every window system that draws its own box:
// which keys close it, and its OK button's press and release. A backend draws the box and feeds it input.
#pragma once
#include <cstdint>
#include <string>

#include "gfx/types.h"
#include "window/controls.h"

class TErrorBoxInput {
 public:
  // The OK button's place, in the pixels the pointer events come in.
  explicit TErrorBoxInput(const TRect& okButton) : ok_(okButton) {}

  enum class TAnswer { Nothing, Repaint, Close };

  // Return (keypad Enter too), space and Esc close the box, whatever the modifiers; other keys do nothing.
  TAnswer Key(uint16_t virtualKey) const;
  // A left press in OK holds the button down; its release in OK closes the box, elsewhere lets it up.
  TAnswer Press(TMouseButton button, int x, int y);
  TAnswer Release(TMouseButton button, int x, int y);

  bool ButtonDown() const { return down_; }

 private:
  TRect ok_;
  bool down_ = false;
};

// The report as one line for stderr, where no box can carry it or the box shows only part of it.
std::string ReportLine(const std::string& caption, const std::string& text);
