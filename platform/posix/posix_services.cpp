// The POSIX family: each service is one of the functions of this folder.
#include "platform/posix/posix_services.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/posix/files.h"
#include "platform/posix/instance.h"
#include "platform/posix/pages.h"
#include "platform/posix/user_settings.h"

PosixServices::PosixServices() : executablePath_(OwnExecutablePath()) {}

PosixServices::~PosixServices() = default;

TInstanceState PosixServices::TakeInstanceMark(const std::string& executablePath) {
  mark_ = std::make_unique<InstanceMark>(InstanceMarkFolder(std::getenv("XDG_RUNTIME_DIR"), "/tmp", geteuid()),
                                         InstanceMutexName(executablePath));
  return mark_->State();
}

void PosixServices::ReleaseInstanceMark() { mark_.reset(); }

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

// Anonymous memory aligned to 2 MB and advised for transparent huge pages (the kernel's default policy
// on Debian gives them only where asked): a screen-sized picture then takes a handful of page faults
// instead of thousands, each of which costs microseconds on a virtual machine. Where the kernel has no
// huge page to give, the memory is ordinary.
Bitmap PosixServices::NewScreenPicture(int width, int height) {
  if (!prepared_.Empty() && prepared_.Width() == width && prepared_.Height() == height) return std::move(prepared_);
  const size_t bytes = size_t(width) * size_t(height) * 4;
  if (width <= 0 || height <= 0 || bytes < kHugePage) return Bitmap::Uninitialized(width, height);
  const size_t length = bytes + kHugePage;  // room to start on a 2 MB boundary
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return Bitmap::Uninitialized(width, height);
  const uintptr_t start = (reinterpret_cast<uintptr_t>(mapped) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  auto* pixels = reinterpret_cast<uint32_t*>(start);
  madvise(pixels, bytes, MADV_HUGEPAGE);
  return Bitmap::Adopt(width, height, pixels, [mapped, length](uint32_t*) { munmap(mapped, length); });
}

// The whole 2 MB pages inside the range are advised; the kernel gives huge pages only there anyway.
void PosixServices::PreferLargePages(void* data, size_t bytes) {
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~uintptr_t(kHugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
void PosixServices::ReportStartupFailure(const std::string& message) {
  std::fprintf(stderr, "deskclip: %s\n", message.c_str());
}

// A moment for the removal: the end it precedes should not wait long on a desktop that stopped answering.
void PosixServices::AbandonPublishing() { PosixAbandonPublishing(500); }

void PosixServices::PlaySoundAsync(const std::string& fileName) { sound_.Play(fileName, executablePath_); }
void PosixServices::StartIsOver() { sound_.OpenDevice(); }

std::vector<std::string> PosixServices::PreferredLanguages() { return PosixPreferredLanguages(); }
std::string PosixServices::DesktopFolder() { return PosixDesktopFolder(); }
TDate PosixServices::Today() { return PosixToday(); }
TDateSettings PosixServices::DateSettings() { return PosixDateSettings(); }
bool PosixServices::NameTaken(const std::string& path) { return PosixNameTaken(path); }
TPublishResult PosixServices::PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return PosixPublishNewFile(path, bytes);
}

void PosixServices::PrepareScreenPicture(int width, int height) {
  prepared_ = NewScreenPicture(width, height);
  if (prepared_.Empty()) return;
  PutPagesInPlace(prepared_.MutableData(), size_t(width) * size_t(height) * 4);
}
