// The backend contract: what a window-system backend (platform/x11, platform/win32, platform/wayland, and
// platform/headless for tests) owes the program. The core decides everything else.
//
// Besides the operations below, every backend has these duties:
// - Events. Each native input event is translated into window pixels, a virtual-key code (Esc is 27) and
//   a shift state, and handed to the form's TFormInput (window/form_input.h): Press, Release, Move, Key,
//   Repaint, and Flush when the native queue is empty. The pump decides everything after that.
// - The pointer. A left press captures the pointer until its release, so a drag that leaves the window
//   still reaches it; the capture is released before the release reaches the pump.
// - The keyboard. The window holds the keyboard for as long as it shows; while another program holds it,
//   the backend keeps asking without ever delaying a frame.
// - Blocking work runs behind a TFormInput::TGate, so no pointer input reaches the form meanwhile.
// - Staying on top. The window stays above every other window; one taken off the screen or destroyed
//   from outside ends the program like a close.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/end.h"
#include "platform/os_services.h"
#include "platform/outputs.h"

class TClipOffer;
class TFormInput;
class TWindow;

// A backend also adds its own steps to the program's end (platform/end.h): at least the window's closing
// and the process's exit.
class TPlatform : protected TEndSteps {
 public:
  explicit TPlatform(TOsServices& os) : os_(os) {}
  virtual ~TPlatform() = default;
  TPlatform(const TPlatform&) = delete;
  TPlatform& operator=(const TPlatform&) = delete;

  // The operating system's services, of the family this backend is built with.
  TOsServices& Os() { return os_; }

  // The native window for the content (the form: its size, its changed areas, its pixels composed on
  // demand): created hidden at the content's size, titled after the application, with the program's
  // icon. Its events go to `input` from then on.
  virtual void CreateWindowFor(TWindow& content, TFormInput& input) = 0;
  // Shows the window with its top-left corner at `topLeft` in the covered area (where a window system
  // lets programs place their windows), then handles events until the window is closed from outside.
  // Returns only then.
  virtual void Run(TPoint topLeft) = 0;

  // The desk: its outputs, the primary one marked where the system names one, each with its scale as its
  // desktop states it (Wayland's output scale, Windows' monitor DPI / 96, X11's Xft.dpi / 96; 1 where it
  // states none), and where the pointer is on the desktop, where the system tells. Asked before anything
  // is covered.
  virtual std::vector<TOutput> Outputs() = 0;
  virtual std::optional<TPoint> PointerPosition() { return std::nullopt; }
  // Asked for `--monitor pointer` and `all` only, before Outputs: a backend that cannot tell where the
  // pointer is marks the output holding it (as far as the window system lets it know) as the primary one.
  virtual void FollowPointer() {}
  // The outputs the window covers, chosen from Outputs: told once, before the window is made. A backend
  // that grabs early starts here.
  virtual void CoverOutputs(const std::vector<TOutput>& outputs) { covered_ = outputs; }
  // The covered outputs, the main one first (where the how-to picture and the error box show), and the
  // area of the desktop around them that the window fills.
  const std::vector<TOutput>& Covered() const { return covered_; }
  TRect MainMonitor() const { return covered_.empty() ? TRect{} : covered_.front().Rect; }
  TRect CoveredArea() const {
    TRect area;
    for (const TOutput& o : covered_) area = Union(area, o.Rect);
    return area;
  }
  TPoint CoveredSize() const { return {int32_t(CoveredArea().Width()), int32_t(CoveredArea().Height())}; }
  // A grab of the covered area's pixels (pixel (x, y) is the area's pixel (x, y)); an empty Bitmap when
  // the grab failed.
  virtual Bitmap GrabScreen(int width, int height) = 0;

  // Shows the content's changed areas (its TakeDirty) in the window.
  virtual void Present() = 0;

  // Raises the window above every other window, without showing, moving or sizing it.
  virtual void MakeTopmost() = 0;

  // A modal box owned by the window, with one OK button and the stop icon; returns once the user
  // closed it. Meanwhile the window keeps repainting and takes no input.
  virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;

  // Runs work that may wait on the file system (a save) away from the event loop and returns when it
  // has ended, throwing what it threw. Meanwhile the loop keeps repainting and passes keys to the window,
  // so Esc still ends the program however long the work waits; no pointer input reaches the window, so
  // nothing else happens before the work has ended. The work may only call Os()'s file and date services.
  virtual void RunBlockingWork(const std::function<void()>& work) { work(); }

  // Puts a clip on the system clipboard, in place of what was there; where the system allows, it stays
  // there after the program has ended, until something else takes the clipboard. The offer's data are
  // asked for on the loop's thread only.
  virtual void OfferClip(const std::shared_ptr<TClipOffer>& clip) { (void)clip; }

  // Moves the pointer to (x, y) of the window where the system lets a program move it (X11, Windows),
  // and says whether it did; the move comes back as a pointer event. Elsewhere (Wayland) nothing happens.
  virtual bool MovePointer(int x, int y) {
    (void)x;
    (void)y;
    return false;
  }

  // Ends the program at once, as a close does: EndProgram's order with this backend's own steps, then
  // the process exits with 0. A real backend never returns from it; the headless one records the end.
  void Terminate() { ExitWith(EndProgram(os_, this, std::nullopt)); }

 protected:
  // The end when the connection to the window system breaks, which takes the window with it: nothing of
  // the window system is left to close, the rest of EndProgram's order is kept. No `failure` is a server
  // that went away: like a close, exit 0. Otherwise the failure is reported and 1.
  void EndOnLostConnection(const std::optional<std::string>& failure) { ExitWith(EndProgram(os_, nullptr, failure)); }
  // The end's last step: the process ends with `code` at once, a blocking work still waiting with it.
  virtual void ExitWith(int code) = 0;

 private:
  TOsServices& os_;
  std::vector<TOutput> covered_;
};
