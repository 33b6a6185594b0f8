// Presenting on X11: pixel buffers in shared memory or our heap, and dirty-rectangle presenting.
#include "platform/x11/x11_present.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

#include "platform/x11/x11_platform.h"

namespace {

int lastXError = 0;

void* const kNotAttached = reinterpret_cast<void*>(-1);

}  // namespace

int RecordXError(Display*, XErrorEvent* e) {
  lastXError = e->error_code;
  return 0;
}

XErrorCheck::XErrorCheck() { lastXError = 0; }

bool XErrorCheck::Failed(Display* display) const {
  XSync(display, False);
  return lastXError != 0;
}

// ---- pixel buffers ----

XPixelBuffer::XPixelBuffer(Display* display, Visual* visual, int depth, int width, int height, bool useShm)
    : display_(display) {
  if (useShm) AttachShared(display, visual, depth, width, height);
  if (!image_) AllocateHeap(display, visual, depth, width, height);
}

void XPixelBuffer::AttachShared(Display* display, Visual* visual, int depth, int width, int height) {
  OwnedXImage image(
      XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &shm_, unsigned(width), unsigned(height)));
  if (!image) return;
  shm_.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
  if (shm_.shmid < 0) return;
  void* mem = shmat(shm_.shmid, nullptr, 0);
  if (mem != kNotAttached) {
    shm_.shmaddr = static_cast<char*>(mem);
    shm_.readOnly = False;
    XErrorCheck check;
    XShmAttach(display, &shm_);
    shared_ = !check.Failed(display);
  }
  // Both sides hold it now (or never will): the segment goes when the last one detaches.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  if (!shared_) {
    if (mem != kNotAttached) shmdt(mem);
    return;
  }
  image->data = shm_.shmaddr;
  image_ = std::move(image);
}

void XPixelBuffer::AllocateHeap(Display* display, Visual* visual, int depth, int width, int height) {
  OwnedXImage image(XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(width),
                                 unsigned(height), 32, 0));
  if (!image) return;
  image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(height)));
  if (image->data) image_ = std::move(image);
}

XPixelBuffer::~XPixelBuffer() {
  if (!image_ || !shared_) return;  // the image's owner frees heap pixels
  XShmDetach(display_, &shm_);
  shmdt(shm_.shmaddr);
  image_->data = nullptr;
}

uint32_t* XPixelBuffer::TakePixels(std::function<void(uint32_t*)>& release) {
  auto* pixels = reinterpret_cast<uint32_t*>(image_->data);
  if (shared_) {
    XShmDetach(display_, &shm_);
    XSync(display_, False);
    release = [](uint32_t* p) { shmdt(p); };
  } else {
    release = [](uint32_t* p) { std::free(p); };
  }
  image_->data = nullptr;
  image_.reset();
  shared_ = false;
  return pixels;
}

// ---- presenting ----

void X11Platform::Present() {
  if (form_ && presenter_) presenter_->Present(*form_, form_->TakeDirty());
}

XPresenter::XPresenter(Display* display, Window window, Visual* visual, int depth, const XPixelFormat& format,
                       int width, bool useShm)
    : display_(display), window_(window), format_(format), gc_(XCreateGC(display, window, 0, nullptr)),
      scratch_(display, visual, depth, std::max(width, 1), kPresentBandRows, useShm) {}

XPresenter::~XPresenter() { XFreeGC(display_, gc_); }

void XPresenter::Present(const TWindow& content, const std::vector<TRect>& dirty) {
  if (!scratch_.Valid()) return;
  TRect bounds{0, 0, content.Width(), content.Height()};
  if (scratch_.Shared() && format_.Standard(scratch_.Image())) {
    PresentPacked(content, dirty, bounds);
    return;
  }
  for (const TRect& d : dirty) {
    TRect r = Intersect(d, bounds);
    if (!r.IsEmpty()) PresentBanded(content, r);
  }
}

// The changed areas are composed one after another into the shared segment, each as a tightly packed
// image of its own, and put with one round trip per segment-full rather than one per area: a move of a
// screen-sized selection changes four thin strips, which must not cost a round trip per band of rows.
void XPresenter::PresentPacked(const TWindow& content, const std::vector<TRect>& dirty, const TRect& bounds) {
  XImage* image = scratch_.Image();
  auto* base = reinterpret_cast<uint32_t*>(image->data);
  const size_t capacity = size_t(image->bytes_per_line / 4) * size_t(image->height);
  size_t used = 0;
  for (const TRect& d : dirty) {
    TRect r = Intersect(d, bounds);
    if (r.IsEmpty()) continue;
    const int w = int(r.Width());
    const int rowsPerPiece = int(std::max<size_t>(1, capacity / size_t(w)));
    for (int top = r.Top; top < r.Bottom; top += rowsPerPiece) {
      TRect piece{r.Left, top, r.Right, std::min(top + rowsPerPiece, r.Bottom)};
      const size_t need = size_t(w) * size_t(piece.Height());
      if (used + need > capacity) {
        // The server must have read the segment before it is written again.
        XSync(display_, False);
        used = 0;
      }
      content.Compose(piece, base + used, w);
      XImage sub = *image;
      sub.width = w;
      sub.height = int(piece.Height());
      sub.bytes_per_line = w * 4;
      sub.data = reinterpret_cast<char*>(base + used);
      XShmPutImage(display_, window_, gc_, &sub, 0, 0, piece.Left, piece.Top, unsigned(w),
                   unsigned(piece.Height()), False);
      used += need;
    }
  }
  if (used) XSync(display_, False);
}

// Without shared memory, or for a screen whose pixels are not 0xXXRRGGBB words (16-bit, 30-bit,
// a colormap), band by band.
void XPresenter::PresentBanded(const TWindow& content, const TRect& r) {
  XImage* image = scratch_.Image();
  bool standard = format_.Standard(image);
  std::vector<uint32_t> converted;
  for (int top = r.Top; top < r.Bottom; top += image->height) {
    TRect band{r.Left, top, r.Right, std::min(top + image->height, r.Bottom)};
    int w = int(band.Width()), h = int(band.Height());
    if (standard) {
      content.Compose(band, reinterpret_cast<uint32_t*>(image->data), image->bytes_per_line / 4);
    } else {
      converted.resize(size_t(w) * size_t(h));
      content.Compose(band, converted.data(), w);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t p = converted[size_t(y) * size_t(w) + size_t(x)];
          XPutPixel(image, x, y, format_.FromRgb(p));
        }
    }
    if (scratch_.Shared()) {
      XShmPutImage(display_, window_, gc_, image, 0, 0, band.Left, band.Top, unsigned(w), unsigned(h), False);
      XSync(display_, False);
    } else {
      XPutImage(display_, window_, gc_, image, 0, 0, band.Left, band.Top, unsigned(w), unsigned(h));
    }
  }
  if (!scratch_.Shared()) XFlush(display_);
}
