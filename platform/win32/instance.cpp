// The single-instance mark: a named mutex, so the test and the taking are one step.
#include "platform/win32/instance.h"

#include <windows.h>

#include <vector>

#include "platform/win32/unicode.h"

std::wstring InstanceMutexName(std::string_view executablePath) {
  const size_t sep = executablePath.find_last_of("\\/");
  return Widen(sep == std::string_view::npos ? executablePath : executablePath.substr(sep + 1));
}

InstanceMark::InstanceMark(const std::wstring& name) {
  if (name.empty()) return;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  // Another holder's mutex opens with ALREADY_EXISTS; one made by another user refuses access.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    if (mutex) CloseHandle(mutex);
    state_ = TInstanceState::OtherRunning;
    return;
  }
  if (!mutex) return;
  mutex_ = mutex;
  state_ = TInstanceState::Held;
}

void InstanceMark::Release() {
  if (mutex_) CloseHandle(static_cast<HANDLE>(mutex_));
  mutex_ = nullptr;
  state_ = TInstanceState::Unavailable;
}

std::string OwnExecutablePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return Narrow(std::wstring_view(path.data(), n));
    path.resize(path.size() * 2);
  }
}
