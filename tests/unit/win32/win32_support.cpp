// The helpers of the Windows service tests.
#include "tests/unit/win32/win32_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/win32/unicode.h"

namespace win32_support {

namespace {
// Works depth first, because RemoveDirectoryW takes only an empty directory. Attributes are reset
// before deleting, since DeleteFileW refuses a read-only file. Failures are ignored.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = path + L"\\" + name;
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
      else DeleteFileW(full.c_str());
    } while (FindNextFileW(find, &entry));
    // The search handle must be closed first, as an open one can keep the directory from going
    // away.
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

// Built on first use: RegisterHelper runs while other files' constants are initialised, when a
// plain global map might not exist yet.
std::map<std::string, HelperMain>& Helpers() {
  static std::map<std::string, HelperMain> helpers;
  return helpers;
}
}  // namespace

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // A name already in use moves on to the next number: tick 1000 and process 24 give 1008, then
  // 1009. Any other error would repeat for each number, so it throws.
  for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
    const std::wstring path = std::wstring(temp) + L"deskclip-test-" + std::to_wstring(n);
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = Narrow(path);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a temporary folder");
  }
}

TempFolder::~TempFolder() { RemoveTree(Widen(path_)); }

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((Widen(folder) + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Narrow(entry.cFileName);
    if (name != "." && name != "..") names.insert(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(Widen(path).c_str(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(Widen(path).c_str(), std::ios::binary) << text;
}

bool IsDirectory(const std::string& path) {
  const DWORD a = GetFileAttributesW(Widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would count
  // as a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

Helper::Helper(const std::string& name, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --helper " + Widen(name);
  for (const std::string& a : args) command += L" \"" + Widen(a) + L"\"";
  // This process's environment with the additions (a block of NAME=VALUE strings, ending in an empty one).
  std::wstring block;
  if (!environment.empty()) {
    for (const auto& [key, value] : environment) block += Widen(key + "=" + value) + L'\0';
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* v = current; *v; v += wcslen(v) + 1) {
      const std::string entry = Narrow(v);
      // The search starts at 1 because Windows keeps entries whose name begins with an equals
      // sign: "=C:=C:\work" has the key "=C:".
      const std::string key = entry.substr(0, entry.find('=', 1));
      if (!environment.count(key)) block += std::wstring(v) + L'\0';
    }
    FreeEnvironmentStringsW(current);
    block += L'\0';
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // A null block lets the helper inherit this process's environment. The flag is needed because a
  // block built above holds wide characters.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      block.empty() ? nullptr : block.data(), nullptr, &startup, &info))
    throw std::runtime_error("cannot start the helper " + name);
  CloseHandle(info.hThread);
  process_ = info.hProcess;
}

Helper::~Helper() {
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) Kill();
  CloseHandle(process_);
}

// Gives -1 if the helper has not ended in time, and leaves it running.
int Helper::Wait(DWORD timeoutMs) {
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return int(code);
}

// TerminateProcess only starts the ending. The wait lets callers check right afterwards that the
// helper's files and mutexes are released.
void Helper::Kill() {
  TerminateProcess(process_, 9);
  WaitForSingleObject(process_, 20000);
}

// Returns true so that a namespace-scope constant can call it, which registers the helper before
// main runs.
bool RegisterHelper(const std::string& name, HelperMain main) {
  Helpers()[name] = std::move(main);
  return true;
}

// -1 tells main to run the tests, so a helper's own result must not be negative. An unknown name
// gives 100.
int RunHelper(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "--helper") return -1;
  auto found = Helpers().find(argv[2]);
  if (found == Helpers().end()) return 100;
  return found->second(std::vector<std::string>(argv + 3, argv + argc));
}

std::wstring SignalName(const std::string& tag) {
  return L"deskclip-test-" + Widen(tag);
}

// Either side may create the event first; the other then opens the same one. It is manual-reset,
// so a signal set before this wait begins still counts.
bool WaitForSignal(const std::wstring& name, DWORD timeoutMs) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  const bool set = WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(event);
  return set;
}

void Signal(const std::wstring& name) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  SetEvent(event);
  // The handle stays open for the rest of the helper's life, so the event lives on until it is seen.
}

// An empty value counts as unset. The failure does not stop the test, so the caller goes on with
// an empty string.
std::string RequiredEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    ADD_FAILURE() << name << " is not set: run these tests through ctest, whose fixture prepares it";
    return {};
  }
  return value;
}

// Wine maps drive Z: to the Unix root, so "/tmp/ro" becomes "Z:\tmp\ro". The path must be
// absolute.
std::string FromUnixPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace win32_support
