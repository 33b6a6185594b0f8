// The OS services of Windows, under the Win32 window system.
#pragma once
#include <memory>
#include <string>

#include "gfx/types.h"
#include "platform/os_services.h"

class InstanceMark;

// The primary monitor's rectangle in desktop pixels; empty when the window system cannot name one (its
// driver could not be loaded: under Wine, when memory runs out).
TRect Win32PrimaryMonitor();

class Win32Services : public TOsServices {
 public:
  Win32Services();
  // Defined in the .cpp, where InstanceMark is complete; the unique_ptr could not delete the
  // forward-declared type here.
  ~Win32Services() override;

  std::string ExecutablePath() override { return executablePath_; }
  TInstanceState TakeInstanceMark(const std::string& executablePath) override;
  // Does nothing when no mark is held. Win32Platform::Terminate calls it before ExitProcess, which
  // unwinds no stack.
  void ReleaseInstanceMark() override;
  void ReportStartupFailure(const std::string& message) override;
  // AbandonPublishing has nothing to do: a file stays marked for deletion until it is whole
  // (win32/files.cpp), so the end of the process removes it.
  void PlaySoundAsync(const std::string& fileName) override;
  std::vector<std::string> PreferredLanguages() override;
  char PathSeparator() const override { return '\\'; }
  std::string DesktopFolder() override;
  TDate Today() override;
  TDateSettings DateSettings() override;
  bool NameTaken(const std::string& path) override;
  TPublishResult PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) override;

 private:
  // Read once at construction; the start-up failure caption and sound playback use it.
  std::string executablePath_;
  // Null until TakeInstanceMark; a second call builds the new mark before the old one goes.
  std::unique_ptr<InstanceMark> mark_;
};
