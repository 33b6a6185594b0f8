// A system hook of the end-to-end tests under Wine, as security or kiosk software installs one: a
// computer-based-training hook that refuses the creation of every window of the class "deskclip".
// Loaded into each process the hook reaches.
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK RefuseDeskclipWindows(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    wchar_t name[64] = L"";
    GetClassNameW(reinterpret_cast<HWND>(wParam), name, int(sizeof name / sizeof name[0]));
    if (lstrcmpW(name, L"deskclip") == 0) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
