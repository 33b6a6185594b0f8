// Sounds through the multimedia system, looked up in the current folder and beside the program.
#include "platform/win32/sound.h"

#include <windows.h>
#include <mmsystem.h>

#include <vector>

#include "platform/win32/unicode.h"

namespace {

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  std::vector<wchar_t> full(MAX_PATH);
  DWORD n = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
  }
  return n > 0 && n < full.size() ? Narrow(std::wstring_view(full.data(), n)) : path;
}

}  // namespace

std::string FindSoundFile(const std::string& fileName, const std::string& executablePath) {
  // The player reads the file later, possibly after a change of folder: hand it a full path.
  if (IsFile(fileName)) return FullPath(fileName);
  const size_t sep = executablePath.find_last_of("\\/");
  if (sep != std::string::npos) {
    const std::string besideProgram = executablePath.substr(0, sep + 1) + fileName;
    if (IsFile(besideProgram)) return besideProgram;
  }
  return {};
}

void PlayWaveAsync(const std::string& fileName, const std::string& executablePath) {
  const std::string path = FindSoundFile(fileName, executablePath);
  if (path.empty()) return;
  PlaySoundW(Widen(path).c_str(), nullptr, SND_FILENAME | SND_NODEFAULT | SND_ASYNC);
}
