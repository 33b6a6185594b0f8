// The error report on Windows: the system's message box, owned by the capture window (which it disables
// meanwhile), with the stop icon and one OK button. The window keeps repainting under it.
#include "platform/win32/unicode.h"
#include "platform/win32/win32_platform.h"

void Win32Platform::ShowErrorBox(const std::string& caption, const std::string& text) {
  // A box in the start (the grab failed) waits for the person, however long: the start is not stuck.
  EndStartWatch();
  ReleaseCapture();
  MessageBoxW(window_, Widen(text).c_str(), Widen(caption).c_str(), MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
}
