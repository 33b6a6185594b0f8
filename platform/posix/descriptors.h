// Descriptors on a POSIX system: their owner, and moving all of a transfer through one, shared by the
// files, the clipboard's keeper and the grabs that read from a pipe.
#pragma once
#include <cstddef>

// A file descriptor and its owner: closed with it unless closed before.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closing can report a write that failed late (network file systems do), so its result counts.
  bool Close();

 private:
  int fd_;
};

// Writes all `size` bytes: a short write (a full disk, a file-size limit, a full pipe) is retried for the
// rest; no progress is a failure.
bool WriteAll(int fd, const void* data, size_t size);

// Reads until `size` bytes have come or the writer has closed its end. The count read; -1 on an error, or
// when the descriptor stayed silent until `timeoutMs` had passed since the call (-1: no limit).
ptrdiff_t ReadAll(int fd, void* data, size_t size, int timeoutMs = -1);
