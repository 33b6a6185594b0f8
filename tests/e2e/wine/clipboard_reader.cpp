// A Windows helper of the end-to-end tests under Wine: writes what the clipboard holds as CF_DIB (the
// header and the pixel rows as they are) and as the registered "PNG" format to the two files given, and
// prints the formats on offer. Exits 1 when the clipboard cannot be opened or holds no CF_DIB.
#include <windows.h>

#include <cstdio>

namespace {

bool WriteFormat(UINT format, const char* path) {
  HANDLE data = GetClipboardData(format);
  if (!data) return false;
  const void* bytes = GlobalLock(data);
  const SIZE_T size = GlobalSize(data);
  FILE* out = bytes ? std::fopen(path, "wb") : nullptr;
  const bool written = out && std::fwrite(bytes, 1, size, out) == size;
  if (out) std::fclose(out);
  if (bytes) GlobalUnlock(data);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !OpenClipboard(nullptr)) return 1;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) {
    wchar_t name[256] = L"";
    if (GetClipboardFormatNameW(f, name, 256) > 0)
      std::printf("format %ls\n", name);
    else
      std::printf("format %u\n", f);
  }
  const bool dib = WriteFormat(CF_DIB, argv[1]);
  WriteFormat(RegisterClipboardFormatW(L"PNG"), argv[2]);
  CloseClipboard();
  return dib ? 0 : 1;
}
