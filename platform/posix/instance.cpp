// The single-instance mark: flock on a per-user file, so the test and the taking are one step.
#include "platform/posix/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

std::string InstanceMutexName(std::string_view executablePath) {
  size_t slash = executablePath.find_last_of('/');
  return std::string(slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1));
}

namespace {

// A directory nobody else can have planted or can write into: not a link, ours, mode exactly 0700.
bool PrivateDirectory(const std::string& path, unsigned uid) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700;
}

}  // namespace

std::string InstanceMarkFolder(const char* runtimeDir, const std::string& tmpRoot, unsigned uid) {
  if (runtimeDir && *runtimeDir && PrivateDirectory(runtimeDir, uid)) return runtimeDir;
  std::string fallback = tmpRoot + "/deskclip-" + std::to_string(uid);
  // mkdir applies the umask; a folder we just made is fixed to 0700, one that existed must be so already.
  if (mkdir(fallback.c_str(), 0700) == 0) chmod(fallback.c_str(), 0700);
  return PrivateDirectory(fallback, uid) ? fallback : std::string();
}

InstanceMark::InstanceMark(const std::string& folder, const std::string& name) {
  if (folder.empty() || name.empty()) return;
  std::string path = folder + "/" + name + ".instance";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    Release();
    return;
  }
  int rc;
  do rc = flock(fd_, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = TState::Held;
  } else {
    bool busy = errno == EWOULDBLOCK;
    Release();
    state_ = busy ? TState::OtherRunning : TState::Unavailable;
  }
}

void InstanceMark::Release() {
  if (fd_ >= 0) close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
  state_ = TState::Unavailable;
}

std::string OwnExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}
