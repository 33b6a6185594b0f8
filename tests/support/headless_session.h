// The whole program on the headless platform, driven through the same input pump as a real backend:
// the tests' and benchmarks' way to run deskclip without a window system.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "window/application.h"
#include "window/form.h"
#include "window/form_input.h"
#include "window/monitor_choice.h"

// The whole program started on the headless platform: the window created, sized and shown, with a
// frame kept up to date from the changed areas only, as a real backend presents it.
class HeadlessSession {
 public:
  // The program started at once on a screen that shows `screenPicture`, on a monitor of the given
  // scale.
  explicit HeadlessSession(Bitmap screenPicture, std::string executablePath = "/usr/bin/deskclip",
                           double monitorScale = 1.0);
  // A desk of several outputs, `picture` being what a grab of the covered area returns, and the monitors
  // chosen as --monitor would, with the pointer there at start.
  HeadlessSession(Bitmap picture, std::vector<TOutput> outputs, TMonitorChoice choice, std::optional<TPoint> pointer);

  HeadlessPlatform platform;
  std::unique_ptr<TApplication> app;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TFormInput> input;

  // Events in window pixels, each through the pump on its own and then presented. Presses come a second
  // apart, except one marked double, which follows the last at once: the pump pairs it with that one
  // when the button and the place match.
  void Press(TMouseButton button, int x, int y, bool isDouble = false, TShiftState shift = 0);
  void Move(int x, int y, TShiftState shift = 0);
  void Release(TMouseButton button, int x, int y, TShiftState shift = 0);
  void Key(uint16_t key, TShiftState shift = 0, bool repeat = false);
  // A left press and release at one point; a double-click is Click then Press(…, true) and Release.
  void Click(int x, int y);
  void DoubleClick(int x, int y);

  // What the screen shows: composed from the changed areas only, event by event.
  const Bitmap& Presented() const { return presented_; }
  // Area handed to the backend by the last event.
  const std::vector<TRect>& LastPresented() const { return lastPresented_; }

 private:
  void Start(Bitmap picture, const std::string& executablePath, TMonitorChoice choice);
  void Present();
  void Event(const std::function<void()>& feed);
  Bitmap presented_;
  std::vector<TRect> lastPresented_;
  unsigned long clockMs_ = 0;
};
