// The clip on the Windows clipboard: offered at once with delayed rendering, so the data are made only
// when a program pastes, or all at once when the window goes; the system keeps them after the end.
#include "platform/win32/win32_platform.h"
#include "save/clip_offer.h"

#include <cstring>

namespace {

// Moveable global memory as the clipboard takes it, filled by `fill`; null when there is no memory.
template <typename Fill>
HGLOBAL GlobalBlock(size_t size, Fill fill) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  fill(static_cast<uint8_t*>(p));
  GlobalUnlock(block);
  return block;
}

// The clip as a device-independent bitmap: 24 bits, rows bottom-up, each padded to four bytes. The
// system makes CF_DIBV5 and CF_BITMAP from it for programs that ask for those.
HGLOBAL RenderDib(const TClipOffer& offer) {
  const Bitmap pixels = offer.Pixels();
  const int w = pixels.Width(), h = pixels.Height();
  const size_t rowBytes = (size_t(w) * 3 + 3) & ~size_t(3);
  return GlobalBlock(sizeof(BITMAPINFOHEADER) + rowBytes * size_t(h), [&](uint8_t* out) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(rowBytes * size_t(h));
    std::memcpy(out, &header, sizeof header);
    uint8_t* rows = out + sizeof header;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = rows + size_t(h - 1 - y) * rowBytes;
      std::memset(row, 0, rowBytes);
      const uint32_t* src = pixels.Row(y);
      for (int x = 0; x < w; ++x) {
        row[3 * x] = PixelBlue(src[x]);
        row[3 * x + 1] = PixelGreen(src[x]);
        row[3 * x + 2] = PixelRed(src[x]);
      }
    }
  });
}

HGLOBAL RenderBytes(const std::vector<uint8_t>& bytes) {
  return GlobalBlock(bytes.size(), [&](uint8_t* out) { std::memcpy(out, bytes.data(), bytes.size()); });
}

UINT PngFormat() {
  static const UINT format = RegisterClipboardFormatW(L"PNG");
  return format;
}

}  // namespace

void Win32Platform::OfferClip(const std::shared_ptr<TClipOffer>& clip) {
  if (!window_ || !OpenClipboard(window_)) return;
  EmptyClipboard();
  clip_ = clip;
  // Delayed: nothing is made before a program asks.
  SetClipboardData(CF_DIB, nullptr);
  if (PngFormat()) SetClipboardData(PngFormat(), nullptr);
  CloseClipboard();
}

void Win32Platform::OnRenderFormat(UINT format) {
  if (!clip_) return;
  HGLOBAL data = nullptr;
  if (format == CF_DIB) {
    data = RenderDib(*clip_);
  } else if (format == PngFormat()) {
    if (const std::vector<uint8_t>* png = clip_->Data(TClipOffer::kPng)) data = RenderBytes(*png);
  }
  if (data && !SetClipboardData(format, data)) GlobalFree(data);
}

void Win32Platform::OnRenderAllFormats(HWND owner) {
  // The window is going: everything is made now, and the system keeps it after the end.
  if (!clip_ || !OpenClipboard(owner)) return;
  if (GetClipboardOwner() == owner) {
    OnRenderFormat(CF_DIB);
    if (PngFormat()) OnRenderFormat(PngFormat());
  }
  CloseClipboard();
}
