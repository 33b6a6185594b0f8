// A Windows helper of the end-to-end tests under Wine: installs window_refusal_hook.dll (beside it) as
// a system-wide CBT hook, prints "ready" once it holds, and keeps it until killed. Exits 1 when it cannot.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dll(self, n);
  dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"window_refusal_hook.dll";
  HMODULE module = LoadLibraryW(dll.c_str());
  if (!module) return 1;
  auto proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "RefuseDeskclipWindows")));
  if (!proc || !SetWindowsHookExW(WH_CBT, proc, module, 0)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
