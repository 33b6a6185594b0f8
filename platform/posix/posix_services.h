// The OS services of a POSIX system (Linux): shared by the X11 and the Wayland window systems.
#pragma once
#include <memory>
#include <string>

#include "platform/os_services.h"
#include "platform/posix/sound.h"

class InstanceMark;

class PosixServices : public TOsServices {
 public:
  PosixServices();
  ~PosixServices() override;

  std::string ExecutablePath() override { return executablePath_; }
  TInstanceState TakeInstanceMark(const std::string& executablePath) override;
  void ReleaseInstanceMark() override;
  Bitmap NewScreenPicture(int width, int height) override;
  void PrepareScreenPicture(int width, int height) override;
  void PreferLargePages(void* data, size_t bytes) override;
  void ReportStartupFailure(const std::string& message) override;
  void AbandonPublishing() override;
  void PlaySoundAsync(const std::string& fileName) override;
  void StartIsOver() override;
  std::vector<std::string> PreferredLanguages() override;
  char PathSeparator() const override { return '/'; }
  std::string DesktopFolder() override;
  TDate Today() override;
  TDateSettings DateSettings() override;
  bool NameTaken(const std::string& path) override;
  TPublishResult PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) override;

 private:
  // The picture PrepareScreenPicture made, for the next NewScreenPicture of its size.
  Bitmap prepared_;
  std::string executablePath_;
  std::unique_ptr<InstanceMark> mark_;
  CanberraSound sound_;
};
