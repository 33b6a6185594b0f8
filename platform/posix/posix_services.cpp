// The POSIX family: each service is one of the functions of this folder.
#include "platform/posix/posix_services.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/posix/files.h"
#include "platform/posix/instance.h"
#include "platform/posix/user_settings.h"

PosixServices::PosixServices() : executablePath_(OwnExecutablePath()) {}

PosixServices::~PosixServices() = default;

TInstanceState PosixServices::TakeInstanceMark(const std::string& executablePath) {
  mark_ = std::make_unique<InstanceMark>(InstanceMarkFolder(std::getenv("XDG_RUNTIME_DIR"), "/tmp", geteuid()),
                                         InstanceMutexName(executablePath));
  return mark_->State();
}

void PosixServices::ReleaseInstanceMark() { mark_.reset(); }

void PosixServices::ReportStartupFailure(const std::string& message) {
  std::fprintf(stderr, "deskclip: %s\n", message.c_str());
}

// A moment for the removal: the end it precedes should not wait long on a desktop that stopped answering.
void PosixServices::AbandonPublishing() { PosixAbandonPublishing(500); }

void PosixServices::PlaySoundAsync(const std::string& fileName) { sound_.Play(fileName, executablePath_); }

std::string PosixServices::DesktopFolder() { return PosixDesktopFolder(); }
TDate PosixServices::Today() { return PosixToday(); }
TDateSettings PosixServices::DateSettings() { return PosixDateSettings(); }
bool PosixServices::NameTaken(const std::string& path) { return PosixNameTaken(path); }
TPublishResult PosixServices::PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return PosixPublishNewFile(path, bytes);
}
