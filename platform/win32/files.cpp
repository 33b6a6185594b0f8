// Files on Windows: the name-taken test and the publishing of a complete new file.
#include "platform/win32/files.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/unicode.h"

namespace {

// Written in pieces of this size, so the progress of a large file can be followed.
constexpr size_t kPiece = 1 << 20;

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (Valid()) CloseHandle(h_);
  }
  HANDLE Get() const { return h_; }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

bool MarkForDeletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool WriteAll(HANDLE file, const std::vector<uint8_t>& bytes, const std::function<void(size_t)>& written) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = DWORD(std::min(kPiece, bytes.size() - done));
    DWORD n = 0;
    if (!WriteFile(file, bytes.data() + done, want, &n, nullptr) || n == 0) return false;
    done += n;
    if (written) written(done);
  }
  return true;
}

TPublishResult CreateFailure(const std::wstring& path, DWORD error) {
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return TPublishResult::NameTaken;
  // A directory (or a file being deleted) under the name refuses access rather than saying it exists.
  if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    return TPublishResult::NameTaken;
  return TPublishResult::CannotCreate;
}

}  // namespace

bool Win32NameTaken(const std::string& path) {
  if (GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME;
}

TPublishResult Win32PublishNewFileBy(const std::string& path, const std::vector<uint8_t>& bytes,
                                     const std::function<void(size_t)>& written) {
  if (path.empty()) return TPublishResult::CannotCreate;
  const std::wstring wide = Widen(path);
  FileHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  if (!file.Valid()) return CreateFailure(wide, GetLastError());
  // From here on, closing the handle (or the end of the process) removes the file, until it is whole.
  if (!MarkForDeletion(file.Get(), true)) {
    file.Close();
    DeleteFileW(wide.c_str());
    return TPublishResult::CannotCreate;
  }
  if (!WriteAll(file.Get(), bytes, written)) return TPublishResult::CannotWrite;
  if (!MarkForDeletion(file.Get(), false)) return TPublishResult::CannotWrite;
  if (!file.Close()) {
    DeleteFileW(wide.c_str());
    return TPublishResult::CannotWrite;
  }
  return TPublishResult::Published;
}

TPublishResult Win32PublishNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return Win32PublishNewFileBy(path, bytes, nullptr);
}
