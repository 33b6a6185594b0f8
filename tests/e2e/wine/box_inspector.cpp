// A Windows helper of the end-to-end tests under Wine: finds the message box a running deskclip shows and
// prints, one per line, who owns it, its icon, its caption and its text (UTF-8), and whether the owner
// takes input meanwhile. Exits 1 when no box shows within the time given in milliseconds (default 5000).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring TextOf(HWND window) {
  wchar_t text[2048] = L"";
  GetWindowTextW(window, text, int(sizeof text / sizeof text[0]));
  return text;
}

struct Box {
  std::string icon = "none";
  std::wstring text;
};

// Icon handles belong to the process that loaded them, so the box's icon is compared as pixels: what the
// screen shows where the box draws it, against the system icon drawn here on the same background.
bool ShowsIcon(HWND control, LPCWSTR systemIcon) {
  RECT r;
  GetWindowRect(control, &r);
  const int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
  HDC screen = GetDC(nullptr);
  HDC shown = CreateCompatibleDC(screen), drawn = CreateCompatibleDC(screen);
  HBITMAP shownBits = CreateCompatibleBitmap(screen, w, h), drawnBits = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldShown = SelectObject(shown, shownBits), oldDrawn = SelectObject(drawn, drawnBits);
  BitBlt(shown, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  HBRUSH background = CreateSolidBrush(GetPixel(shown, 0, 0));
  RECT all{0, 0, w, h};
  FillRect(drawn, &all, background);
  DrawIconEx(drawn, 0, 0, LoadIconW(nullptr, systemIcon), w, h, 0, nullptr, DI_NORMAL);
  bool same = true;
  for (int y = 0; y < h && same; ++y)
    for (int x = 0; x < w && same; ++x) same = GetPixel(shown, x, y) == GetPixel(drawn, x, y);
  DeleteObject(background);
  SelectObject(shown, oldShown);
  SelectObject(drawn, oldDrawn);
  DeleteObject(shownBits);
  DeleteObject(drawnBits);
  DeleteDC(shown);
  DeleteDC(drawn);
  ReleaseDC(nullptr, screen);
  return same;
}

BOOL CALLBACK LookAtChild(HWND child, LPARAM param) {
  auto* box = reinterpret_cast<Box*>(param);
  wchar_t cls[64] = L"";
  GetClassNameW(child, cls, 64);
  if (lstrcmpiW(cls, L"Static") != 0) return TRUE;
  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    if (SendMessageW(child, STM_GETICON, 0, 0)) box->icon = ShowsIcon(child, IDI_HAND) ? "stop" : "other";
  } else if (box->text.empty()) {
    box->text = TextOf(child);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD timeoutMs = argc > 1 ? DWORD(std::atol(argv[1])) : 5000;
  const DWORD start = GetTickCount();
  HWND box = nullptr;
  while (!(box = FindWindowW(L"#32770", nullptr)) && GetTickCount() - start < timeoutMs) Sleep(20);
  if (!box) {
    std::puts("no box");
    return 1;
  }
  Sleep(200);  // drawn by now
  HWND program = FindWindowW(L"deskclip", nullptr);
  Box seen;
  EnumChildWindows(box, LookAtChild, reinterpret_cast<LPARAM>(&seen));
  HWND owner = GetWindow(box, GW_OWNER);
  std::printf("owner %s\n", owner && owner == program ? "deskclip" : owner ? "other" : "none");
  std::printf("icon %s\n", seen.icon.c_str());
  std::printf("caption %s\n", Utf8(TextOf(box)).c_str());
  std::printf("text %s\n", Utf8(seen.text).c_str());
  std::printf("owner-enabled %d\n", program && IsWindowEnabled(program) ? 1 : 0);
  return 0;
}
