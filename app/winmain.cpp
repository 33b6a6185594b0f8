// The program entry on Windows: the Windows services under the Win32 window system.
//
// -h, --help and --version answer as on Linux. A program of the Windows subsystem has no console of its own:
// the answer goes to standard output (standard error after a mistake) where the caller redirected it, else
// to the console of the caller (cmd, PowerShell), else into a message box.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"
#include "platform/win32/unicode.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_services.h"

namespace {

std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!list) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(list[i]));
  LocalFree(list);
  return arguments;
}

bool WriteTo(HANDLE out, const std::string& text) {
  DWORD written = 0;
  return out && out != INVALID_HANDLE_VALUE && WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr) &&
         written == text.size();
}

void ShowAnswer(const TCommandLineAnswer& answer) {
  if (WriteTo(GetStdHandle(answer.toStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), answer.text)) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    const std::wstring text = Widen(answer.text);
    DWORD written = 0;
    const bool shown = console != INVALID_HANDLE_VALUE &&
                       WriteConsoleW(console, text.data(), DWORD(text.size()), &written, nullptr);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    FreeConsole();
    if (shown) return;
  }
  MessageBoxW(nullptr, Widen(answer.text).c_str(), L"deskclip",
              MB_OK | (answer.exitCode != 0 ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything is grabbed, shown or marked.
  const TCommandLineAnswer answer = AnswerCommandLine(Arguments(), WindowsUsage());
  if (answer.kind != TCommandLineAnswer::TKind::Run) {
    ShowAnswer(answer);
    return answer.exitCode;
  }
  Win32Services os;
  return RunProgram(os, Win32Platform::Open, answer.monitor);
}
