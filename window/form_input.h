// The one input pump: what happens to a window-system event once a backend has translated it, the same
// for every backend (the headless one of the tests included).
#pragma once
#include <cstdint>
#include <functional>

#include "gfx/types.h"
#include "window/controls.h"
#include "window/double_press.h"

class TApplication;
class TPlatform;

class TFormInput {
 public:
  TFormInput(TWindow& form, TApplication& app, TPlatform& platform) : form_(form), app_(app), platform_(platform) {}
  TFormInput(const TFormInput&) = delete;
  TFormInput& operator=(const TFormInput&) = delete;

  TApplication& App() { return app_; }

  // The system's double-click time and distance; X11 and Wayland, which have none, keep the defaults.
  void SetDoublePress(unsigned long intervalMs, int distance);

  // Events in window pixels. `keys` is the shift state as the system reports it with the event
  // (Shift, Ctrl, Alt, and the buttons it knows to be down); the buttons pressed and released here are
  // added to it, and a press or release counts its own button as down or up.
  // A press is the second of a double-click when it follows the last one of its button within the
  // double-click time and distance; `timeMs` is the system's time of the press.
  void Press(TMouseButton button, TShiftState keys, int x, int y, unsigned long timeMs);
  void Release(TMouseButton button, TShiftState keys, int x, int y);
  // Waits for the next event or Flush: of moves that come one after another only the latest counts.
  void Move(TShiftState keys, int x, int y);
  // Space is the left button at the pointer for a hand without a mouse: a press, and at the next Space
  // its release (never half of a double-click, never while the mouse holds the left button). Every
  // other key goes to the form. A held key's repeats count for the arrows and Esc only: a held Space
  // or M would flicker, a held Return clip again.
  void Key(uint16_t key, TShiftState keys, bool repeat = false);
  // The system asks for an area to be painted again.
  void Repaint(const TRect& area);
  // The backend has no more events queued: the waiting move reaches the form, then what changed is
  // presented.
  void Flush();

  // While a blocking work runs no pointer input reaches the form (buttons are still counted); keys and
  // repaints do. One gate at a time.
  class TGate {
   public:
    explicit TGate(TFormInput& input) : input_(input) {
      input_.pending_ = false;
      input_.gated_ = true;
    }
    ~TGate() { input_.gated_ = false; }
    TGate(const TGate&) = delete;
    TGate& operator=(const TGate&) = delete;

   private:
    TFormInput& input_;
  };
  bool Gated() const { return gated_; }

 private:
  // Runs the form's handler as one event: an error becomes the report, and a press before the report and
  // one after it are never a double-click. Then the program ends if the handler ended it.
  void Deliver(const std::function<void()>& handler);
  void DeliverPendingMove();
  void AfterEvent();
  void PressAt(TMouseButton button, TShiftState keys, int x, int y, bool isDouble);
  void SpaceAsLeftButton(TShiftState keys);
  TShiftState Buttons(TShiftState keys) const { return keys | buttons_; }

  TWindow& form_;
  TApplication& app_;
  TPlatform& platform_;
  TDoublePressDetector doublePress_;
  TShiftState buttons_ = 0;
  bool gated_ = false;
  bool pending_ = false;
  bool spaceHoldsLeft_ = false;
  TShiftState pendingKeys_ = 0;
  int pendingX_ = 0, pendingY_ = 0;
};

// The shift-state bit of a mouse button.
constexpr TShiftState ButtonBit(TMouseButton button) {
  return button == TMouseButton::mbLeft ? ssLeft : button == TMouseButton::mbRight ? ssRight : ssMiddle;
}
