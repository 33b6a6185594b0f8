// The Windows backend: one topmost popup window over the primary monitor, grabbed into a DIB section the
// program's layers keep, Win32 messages turned into the window's neutral events, and only what changed
// presented. It decides nothing about the program.
#pragma once
#include <windows.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "window/controls.h"
#include "window/form_input.h"

class Win32Presenter;
class StartWatch;

class Win32Platform : public TPlatform {
 public:
  // Registers the window class; null with a one-line reason when that fails or the screen has no primary
  // monitor.
  static std::unique_ptr<Win32Platform> Open(TOsServices& os, std::string& error);
  ~Win32Platform() override;

  void CreateWindowFor(TWindow& content, TFormInput& input) override;
  void Run(TPoint topLeft) override;

  std::vector<TOutput> Outputs() override;
  std::optional<TPoint> PointerPosition() override;
  void CoverOutputs(const std::vector<TOutput>& outputs) override;
  Bitmap GrabScreen(int width, int height) override;
  void MakeTopmost() override;
  void ShowErrorBox(const std::string& caption, const std::string& text) override;
  void RunBlockingWork(const std::function<void()>& work) override;
  void OfferClip(const std::shared_ptr<TClipOffer>& clip) override;
  bool MovePointer(int x, int y) override;

  // Composes and puts the areas the form marked as changed.
  void Present() override;

 private:
  Win32Platform(TOsServices& os, HINSTANCE instance, std::unique_ptr<StartWatch> watch);
  Bitmap GrabNow(int width, int height);
  // The start has shown something (its first frame, or a box that waits for the person).
  void EndStartWatch();
  // The end's steps (platform/end.h). The window and what presents into it go, the destructor's step
  // too; the system keeps the clip, and there is no connection to close.
  void CloseWindow() override;
  void ExitWith(int code) override;
  // The timer that asks for the keyboard focus again.
  static constexpr UINT_PTR kForegroundTimer = 1;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool OnClipboardMessage(HWND window, UINT message, WPARAM wParam);
  // One message each: the switch in Dispatch is the table of contents.
  enum class THandled {
    No,           // the system's alone
    Yes,          // an event of the form's
    AlsoSystem,   // an event of the form's that the system handles too (keys: Alt+F4 still closes)
  };
  THandled Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void OnButtonDown(TMouseButton button, WPARAM wParam, LPARAM lParam);
  void OnButtonUp(TMouseButton button, WPARAM wParam, LPARAM lParam);
  void OnMouseMove(WPARAM wParam, LPARAM lParam);
  void OnKeyDown(WPARAM key, LPARAM flags);
  void OnPaint();
  void OnActivate(bool active);
  // The clipboard's delayed rendering: one format a program asks for, or all when the window goes.
  void OnRenderFormat(UINT format);
  void OnRenderAllFormats(HWND owner);

  HINSTANCE instance_;
  // Ends the process when the window has not shown within a time; from the first call on the window
  // system until the first frame.
  std::unique_ptr<StartWatch> startWatch_;
  // The grab of the covered area, started as soon as it is known: it runs on another core while the
  // window is made and the start-up sound begins, and our window, still hidden then, is not in it.
  std::future<Bitmap> earlyGrab_;
  HWND window_ = nullptr;
  TWindow* form_ = nullptr;  // the content window
  TFormInput* input_ = nullptr;
  std::unique_ptr<Win32Presenter> presenter_;
  // The clip on the clipboard while it is ours.
  std::shared_ptr<TClipOffer> clip_;
};

// Modifier keys and buttons of a mouse message's wParam (Alt from the keyboard state) as TShiftState.
TShiftState ShiftStateFromMouse(WPARAM wParam);
// Modifier keys held now, as TShiftState.
TShiftState ShiftStateFromKeyboard();
