// The Windows family: each service is one of the functions of this folder.
#include "platform/win32/win32_services.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/files.h"
#include "platform/win32/instance.h"
#include "platform/win32/sound.h"
#include "platform/win32/unicode.h"
#include "platform/win32/user_settings.h"
#include "window/application.h"

Win32Services::Win32Services() : executablePath_(OwnExecutablePath()) {}

Win32Services::~Win32Services() = default;

TInstanceState Win32Services::TakeInstanceMark(const std::string& executablePath) {
  mark_ = std::make_unique<InstanceMark>(InstanceMutexName(executablePath));
  return mark_->State();
}

void Win32Services::ReleaseInstanceMark() { mark_.reset(); }

TRect Win32PrimaryMonitor() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return {};
  return {int(info.rcMonitor.left), int(info.rcMonitor.top), int(info.rcMonitor.right), int(info.rcMonitor.bottom)};
}

void Win32Services::ReportStartupFailure(const std::string& message) {
  // A program of the GUI subsystem has no console to show stderr in: the box says it, captioned like
  // the program's other reports. The line still goes to a stderr someone redirected.
  std::fprintf(stderr, "deskclip: %s\n", message.c_str());
  std::fflush(stderr);
  // A box needs a window system that answers: one that cannot even name a monitor fails inside the box
  // (under Wine out of memory, a page fault on a thread of its own, and the process stays with its crash
  // dialog). The line is all that can be said then.
  if (Win32PrimaryMonitor().IsEmpty()) return;
  MessageBoxW(nullptr, Widen(ErrorReportText(message)).c_str(), Widen(ApplicationTitle(executablePath_)).c_str(),
              MB_OK | MB_ICONSTOP | MB_SETFOREGROUND | MB_TOPMOST);
}

void Win32Services::PlaySoundAsync(const std::string& fileName) { PlayWaveAsync(fileName, executablePath_); }

std::vector<std::string> Win32Services::PreferredLanguages() { return Win32PreferredLanguages(); }
std::string Win32Services::DesktopFolder() { return Win32DesktopFolder(); }
TDate Win32Services::Today() { return Win32Today(); }
TDateSettings Win32Services::DateSettings() { return Win32DateSettings(); }
bool Win32Services::NameTaken(const std::string& path) { return Win32NameTaken(path); }
TPublishResult Win32Services::PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return Win32PublishNewFile(path, bytes);
}
