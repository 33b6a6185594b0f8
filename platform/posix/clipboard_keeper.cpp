// The clipboard keeper: the clip is written to a sealed memory file, the keeper is this very program
// started anew (a fork of a process with threads could deadlock), detached from the terminal and the
// session, its output going nowhere.
#include "platform/posix/clipboard_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/posix/descriptors.h"

extern char** environ;

namespace {

constexpr int kClipFd = 3, kTakenFd = 4;
constexpr int kTakeTimeoutMs = 2000;

// The clip's size, its pixels and the JPEG, one after another.
struct Header {
  char magic[4];
  int32_t width, height;
  uint64_t jpegBytes;
};

bool ReadExactly(int fd, void* data, size_t size) { return ReadAll(fd, data, size) == ptrdiff_t(size); }

bool WriteClip(int fd, TClipOffer& offer) {
  const Bitmap pixels = offer.Pixels();
  const std::vector<uint8_t>* jpeg = offer.Data(TClipOffer::kJpeg);
  const Header h{{'D', 'C', 'L', 'P'}, pixels.Width(), pixels.Height(), jpeg ? jpeg->size() : 0};
  return WriteAll(fd, &h, sizeof h) &&
         WriteAll(fd, pixels.Data(), size_t(pixels.Width()) * size_t(pixels.Height()) * 4) &&
         (!jpeg || WriteAll(fd, jpeg->data(), jpeg->size())) && lseek(fd, 0, SEEK_SET) == 0;
}

}  // namespace

bool StartClipboardKeeper(const std::string& windowSystem, TClipOffer& offer, std::string& error) {
  FileDescriptor clip(memfd_create("deskclip-clip", MFD_CLOEXEC));
  int taken[2];
  if (clip.Get() < 0 || pipe2(taken, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  FileDescriptor takenRead(taken[0]), takenWrite(taken[1]);
  if (!WriteClip(clip.Get(), offer)) {
    error = "cannot hand the clip over";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, clip.Get(), kClipFd);
  posix_spawn_file_actions_adddup2(&actions, takenWrite.Get(), kTakenFd);
  // Nothing else of ours: a descriptor the starter inherited (a script's pipe, `out=$(deskclip)`) would
  // otherwise stay open for as long as the clip is kept, and whoever reads it would wait that long.
  posix_spawn_file_actions_addclosefrom_np(&actions, kTakenFd + 1);
  // Its own session: a terminal closing or a signal to the caller's group leaves it alone.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);

  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v)
    if (std::strncmp(*v, kKeeperVariable, std::strlen(kKeeperVariable)) != 0) variables.emplace_back(*v);
  variables.push_back(std::string(kKeeperVariable) + "=" + windowSystem);
  std::vector<char*> env;
  for (std::string& v : variables) env.push_back(v.data());
  env.push_back(nullptr);
  char name[] = "deskclip";
  char* argv[] = {name, nullptr};
  pid_t pid;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    error = std::string("cannot start the clipboard's keeper: ") + std::strerror(rc);
    return false;
  }
  takenWrite.Close();
  pollfd p{takenRead.Get(), POLLIN, 0};
  char byte = 0;
  if (poll(&p, 1, kTakeTimeoutMs) == 1 && read(takenRead.Get(), &byte, 1) == 1) return true;
  error = "the clipboard's keeper did not take the clipboard";
  return false;
}

std::shared_ptr<TClipOffer> ReadKeptClip() {
  // Started through /proc/self/exe, it would be listed as "exe".
  prctl(PR_SET_NAME, "deskclip");
  Header h{};
  if (!ReadExactly(kClipFd, &h, sizeof h) || std::memcmp(h.magic, "DCLP", 4) != 0 || h.width < 0 || h.height < 0 ||
      h.jpegBytes > (uint64_t(1) << 32))
    return nullptr;
  Bitmap pixels = Bitmap::Uninitialized(h.width, h.height);
  std::vector<uint8_t> jpeg(h.jpegBytes);
  if (!ReadExactly(kClipFd, pixels.MutableData(), size_t(h.width) * size_t(h.height) * 4) ||
      !ReadExactly(kClipFd, jpeg.data(), jpeg.size()))
    return nullptr;
  close(kClipFd);
  auto offer = std::make_shared<TClipOffer>(pixels, pixels.Bounds());
  if (!jpeg.empty()) offer->SetJpeg(std::move(jpeg));
  return offer;
}

void TellClipboardTaken() {
  const char byte = 1;
  if (write(kTakenFd, &byte, 1) < 0) {
    // The program that handed the clip over has gone: nobody is waiting for the word.
  }
  close(kTakenFd);
}

void SendClipData(int fd, const std::shared_ptr<TClipOffer>& offer, const std::string& mimeType) {
  const std::vector<uint8_t>* bytes = offer ? offer->Data(mimeType) : nullptr;
  if (!bytes) {
    close(fd);
    return;
  }
  // The offer keeps the bytes alive, and they do not change once made.
  std::thread([fd, offer, bytes] {
    WriteAll(fd, bytes->data(), bytes->size());
    close(fd);
  }).detach();
}
