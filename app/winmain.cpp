// The program entry on Windows: the Windows services under the Win32 window system.
#include <windows.h>

#include "app/program.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_services.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Win32Services os;
  return RunProgram(os, Win32Platform::Open);
}
