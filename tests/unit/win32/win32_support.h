// Helpers for the tests of the Windows services on real files under Wine: temporary folders, a look at
// what lies in them, and this test program started again as a helper process that does one thing.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace win32_support {

// A fresh folder in the temporary folder, removed with everything in it afterwards. Paths are UTF-8.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

std::set<std::string> Entries(const std::string& folder);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool IsDirectory(const std::string& path);

// A helper process: this program with `--helper NAME ARGS…`, optionally with variables added to its
// environment. The helpers are registered by name and run instead of the tests (see main.cpp).
class Helper {
 public:
  Helper(const std::string& name, const std::vector<std::string>& args,
         const std::map<std::string, std::string>& environment = {});
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  // Waits for the helper to end; its exit code, or -1 after the timeout.
  int Wait(DWORD timeoutMs = 20000);
  void Kill();
  HANDLE Process() const { return process_; }

 private:
  HANDLE process_ = nullptr;
};

using HelperMain = std::function<int(const std::vector<std::string>& args)>;
// Registers a helper; true, so that it can initialise a static.
bool RegisterHelper(const std::string& name, HelperMain main);
// Runs the helper named by argv when there is one; -1 otherwise.
int RunHelper(int argc, char** argv);

// A named event a helper sets when it reached the point a test waits for.
std::wstring SignalName(const std::string& tag);
bool WaitForSignal(const std::wstring& name, DWORD timeoutMs = 20000);
void Signal(const std::wstring& name);

// An environment variable given to the tests by ctest; fails the test (not skips it) when it is absent.
std::string RequiredEnvironment(const char* name);
// A Unix path as this process sees it on Wine's Z: drive.
std::string FromUnixPath(const std::string& unixPath);

}  // namespace win32_support
