// Descriptors on a POSIX system: the owner, and whole writes and reads.
#include "platform/posix/descriptors.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

// Keeps a descriptor with a single owner, -1 marking one given up, and repeats partial writes and
// reads until the whole size has moved.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::Close() {
  int fd = fd_;
  // Given up before the close, so the destructor cannot close the same number again after another
  // open has reused it.
  fd_ = -1;
  return ::close(fd) == 0;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

ptrdiff_t ReadAll(int fd, void* data, size_t size, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto* p = static_cast<uint8_t*>(data);
  size_t got = 0;
  while (got < size) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (spent >= timeoutMs) return -1;
      // The limit spans the whole call: with 2000 ms allowed and 1500 spent, this poll waits at
      // most 500.
      wait = int(timeoutMs - spent);
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, wait);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return -1;
    const ssize_t n = ::read(fd, p + got, size - got);
    // A non-blocking descriptor may have nothing despite poll, so the wait starts over.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return -1;
    // End of input is no error: the count returned is then below size, which ReadExactly rejects.
    if (n == 0) break;
    got += size_t(n);
  }
  return ptrdiff_t(got);
}
