// Files on a POSIX system (first cut: exclusive create and write).
#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool PosixNameTaken(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TPublishResult PosixPublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? TPublishResult::NameTaken : TPublishResult::CannotCreate;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      unlink(path.c_str());
      return TPublishResult::CannotWrite;
    }
    done += size_t(n);
  }
  if (close(fd) != 0) {
    unlink(path.c_str());
    return TPublishResult::CannotWrite;
  }
  return TPublishResult::Published;
}
