// Files on a POSIX system: the name-taken test and the publishing of a complete new file.
#include "platform/posix/files.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closing can report a write that failed late (network file systems do), so its result counts.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A hidden temporary name that is removed again however the publishing ends.
class TemporaryName {
 public:
  explicit TemporaryName(std::string path) : path_(std::move(path)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  void Forget() { path_.clear(); }

 private:
  std::string path_;
};

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A short write (a full disk, a file-size limit) is retried for the rest; no progress is a failure.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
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
  if (!WriteAll(file.Get(), bytes)) return TPublishResult::CannotWrite;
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
  std::string name = folder + "/.deskclip-";
  for (int i = 0; i < 12; ++i) name += digits[random() & 15];
  return name + ".tmp";
}

TPublishResult PublishHiddenTemporary(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string folder = FolderOf(path);
  int fd = -1;
  std::string hidden;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    hidden = HiddenName(folder);
    fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return TPublishResult::CannotCreate;
  }
  if (fd < 0) return TPublishResult::CannotCreate;
  FileDescriptor file(fd);
  TemporaryName temporary(hidden);
  if (!WriteAll(file.Get(), bytes) || !file.Close()) return TPublishResult::CannotWrite;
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
