// Files on a POSIX system: the name-taken test and the publishing of a complete new file.
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

// The hidden temporaries being written now, so that an end that cannot wait for their writer can
// still remove them.
std::mutex temporariesLock;
std::set<std::string> temporaries;

// A hidden temporary name that is removed again however the publishing ends. While it stands, the
// file is locked (through a descriptor of its own, so the lock outlives the writing descriptor's close):
// a temporary nobody holds locked is a leftover of a writer that was killed.
class TemporaryName {
 public:
  TemporaryName(std::string path, int writing) : path_(std::move(path)) {
    if (::flock(writing, LOCK_EX | LOCK_NB) == 0) lock_ = ::fcntl(writing, F_DUPFD_CLOEXEC, 0);
    std::lock_guard<std::mutex> hold(temporariesLock);
    temporaries.insert(path_);
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (lock_ >= 0) ::close(lock_);
    std::lock_guard<std::mutex> hold(temporariesLock);
    temporaries.erase(registered_);
  }
  const std::string& Path() const { return path_; }
  void Forget() { path_.clear(); }

 private:
  std::string path_;
  const std::string registered_ = path_;
  int lock_ = -1;
};

constexpr char kHiddenPrefix[] = ".deskclip-";
constexpr char kHiddenSuffix[] = ".tmp";
constexpr size_t kHiddenDigits = 12;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

TPublishResult LinkFailure(int error) {
  return error == EEXIST ? TPublishResult::NameTaken : TPublishResult::CannotCreate;
}

bool LacksUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

TPublishResult PublishUnnamedInode(const std::string& path, const std::vector<uint8_t>& bytes,
                                   bool* unsupported) {
  FileDescriptor file(::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!file.Valid()) {
    *unsupported = LacksUnnamedFiles(errno);
    return TPublishResult::CannotCreate;
  }
  if (!WriteAll(file.Get(), bytes.data(), bytes.size())) return TPublishResult::CannotWrite;
  const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    // Without /proc, linking the descriptor itself still works for a process allowed to do so.
    if (errno != ENOENT) return LinkFailure(errno);
    if (::linkat(file.Get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) return LinkFailure(errno);
  }
  if (!file.Close()) {
    ::unlink(path.c_str());
    return TPublishResult::CannotWrite;
  }
  return TPublishResult::Published;
}

std::string HiddenName(const std::string& folder) {
  static const char digits[] = "0123456789abcdef";
  std::random_device random;
  std::string name = folder + "/" + kHiddenPrefix;
  for (size_t i = 0; i < kHiddenDigits; ++i) name += digits[random() & 15];
  return name + kHiddenSuffix;
}

bool IsHiddenTemporaryName(const std::string& name) {
  const size_t prefix = sizeof kHiddenPrefix - 1, suffix = sizeof kHiddenSuffix - 1;
  if (name.size() != prefix + kHiddenDigits + suffix || name.compare(0, prefix, kHiddenPrefix) != 0 ||
      name.compare(prefix + kHiddenDigits, suffix, kHiddenSuffix) != 0)
    return false;
  for (size_t i = prefix; i < prefix + kHiddenDigits; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
  return true;
}

// A writer locks its temporary right after making it; one younger than this may be in between.
constexpr int kStaleAfterSeconds = 10;

// Removes the hidden temporaries in the folder that no writer holds any more (one killed mid-write
// leaves its temporary behind: nothing can run in a process after SIGKILL).
void RemoveStaleTemporaries(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsHiddenTemporaryName(entry->d_name)) continue;
    FileDescriptor file(::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file.Valid() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::time(nullptr) - st.st_mtime < kStaleAfterSeconds) continue;
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

TPublishResult PublishHiddenTemporary(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string folder = FolderOf(path);
  RemoveStaleTemporaries(folder);
  int fd = -1;
  std::string hidden;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    hidden = HiddenName(folder);
    fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return TPublishResult::CannotCreate;
  }
  if (fd < 0) return TPublishResult::CannotCreate;
  FileDescriptor file(fd);
  TemporaryName temporary(hidden, fd);
  if (!WriteAll(file.Get(), bytes.data(), bytes.size()) || !file.Close()) return TPublishResult::CannotWrite;
  if (::link(temporary.Path().c_str(), path.c_str()) == 0) return TPublishResult::Published;
  int error = errno;
  // File systems without hard links (FAT) can still rename without replacing.
  if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP) {
    if (::renameat2(AT_FDCWD, temporary.Path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      temporary.Forget();
      return TPublishResult::Published;
    }
    error = errno;
  }
  return LinkFailure(error);
}

}  // namespace

void PosixAbandonPublishing(int waitMs) {
  std::set<std::string> paths;
  {
    std::lock_guard<std::mutex> hold(temporariesLock);
    paths = temporaries;
  }
  if (paths.empty()) return;
  // The file system that keeps the writer waiting may keep the removal waiting too: it is given a
  // moment, and is left to finish by itself if the file system answers later.
  struct Removal {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
  };
  auto removal = std::make_shared<Removal>();
  try {
    std::thread([removal, paths] {
      for (const std::string& p : paths) ::unlink(p.c_str());
      std::lock_guard<std::mutex> hold(removal->lock);
      removal->finished = true;
      removal->done.notify_all();
    }).detach();
  } catch (const std::exception&) {
    return;  // no thread to be had: a later publishing removes them
  }
  std::unique_lock<std::mutex> hold(removal->lock);
  removal->done.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return removal->finished; });
}

bool PosixNameTaken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TPublishResult PosixPublishNewFileBy(TPublishMethod method, const std::string& path,
                                     const std::vector<uint8_t>& bytes) {
  if (path.empty()) return TPublishResult::CannotCreate;
  if (method == TPublishMethod::HiddenTemporary) return PublishHiddenTemporary(path, bytes);
  bool unsupported = false;
  return PublishUnnamedInode(path, bytes, &unsupported);
}

TPublishResult PosixPublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path.empty()) return TPublishResult::CannotCreate;
  bool unsupported = false;
  TPublishResult result = PublishUnnamedInode(path, bytes, &unsupported);
  return unsupported ? PublishHiddenTemporary(path, bytes) : result;
}

SmallFile ReadSmallFile(const std::string& path, size_t maxBytes, BeyondLimit beyond) {
  SmallFile file;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) {
    file.error = errno;
    return file;
  }
  if (::fstat(fd.Get(), &file.opened) != 0) {
    file.error = errno;
    file.opened = {};
    file.outcome = SmallFile::Outcome::CannotRead;
    return file;
  }
  if (!S_ISREG(file.opened.st_mode)) {
    file.outcome = SmallFile::Outcome::NotRegular;
    return file;
  }
  const bool refuse = beyond == BeyondLimit::Refuse;
  if (refuse && size_t(file.opened.st_size) > maxBytes) {
    file.outcome = SmallFile::Outcome::TooLarge;
    return file;
  }
  // One byte past the limit tells a file that grew beyond it while read.
  file.bytes.resize(refuse ? size_t(file.opened.st_size) + 1 : maxBytes);
  const ptrdiff_t read = ReadAll(fd.Get(), file.bytes.data(), file.bytes.size());
  if (read < 0) {
    file.error = errno;
    file.outcome = SmallFile::Outcome::CannotRead;
    file.bytes.clear();
    return file;
  }
  const size_t got = size_t(read);
  file.bytes.resize(std::min(got, maxBytes));
  file.outcome = got > maxBytes ? SmallFile::Outcome::TooLarge : SmallFile::Outcome::Read;
  return file;
}
