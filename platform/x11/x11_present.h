// Presenting on X11: the pixel buffer (shared memory where the server offers it) and the presenter that
// puts a window's changed areas on an X window.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/types.h"
#include "platform/x11/pixel_format.h"
#include "platform/x11/x11_owners.h"
#include "window/controls.h"

// Xlib's default handler ends the process on any protocol error. RecordXError, the platform's handler,
// records it instead, and the few requests that may fail (attaching shared memory, reading the screen)
// are checked: a check forgets the errors before it, and Failed syncs and tells whether one came since.
int RecordXError(Display* display, XErrorEvent* e);
class XErrorCheck {
 public:
  XErrorCheck();
  bool Failed(Display* display) const;
};

// An XImage whose pixels live in a shared-memory segment when the server offers one, in our heap
// otherwise. The segment is marked for removal as soon as both sides are attached, so it cannot
// outlive the process however the process ends.
class XPixelBuffer {
 public:
  XPixelBuffer(Display* display, Visual* visual, int depth, int width, int height, bool useShm);
  ~XPixelBuffer();
  XPixelBuffer(const XPixelBuffer&) = delete;
  XPixelBuffer& operator=(const XPixelBuffer&) = delete;

  bool Valid() const { return image_ != nullptr; }
  bool Shared() const { return shared_; }
  XImage* Image() const { return image_.get(); }
  // Hands the pixels over: the server detaches now, the memory is freed when `release` runs.
  uint32_t* TakePixels(std::function<void(uint32_t*)>& release);

 private:
  void AttachShared(Display* display, Visual* visual, int depth, int width, int height);
  void AllocateHeap(Display* display, Visual* visual, int depth, int width, int height);

  Display* display_;
  OwnedXImage image_;
  XShmSegmentInfo shm_{};
  bool shared_ = false;
};

// Puts the changed areas of a window's content on an X window, composing them into one small reused
// image (a band of rows of the window's width) rather than a frame of the window's size.
class XPresenter {
 public:
  XPresenter(Display* display, Window window, Visual* visual, int depth, const XPixelFormat& format, int width,
             bool useShm);
  ~XPresenter();
  XPresenter(const XPresenter&) = delete;
  XPresenter& operator=(const XPresenter&) = delete;

  // False when there is no memory for the image it composes into: then nothing is put.
  bool Valid() const { return scratch_.Valid(); }
  void Present(const TWindow& content, const std::vector<TRect>& dirty);

 private:
  void PresentPacked(const TWindow& content, const std::vector<TRect>& dirty, const TRect& bounds);
  void PresentBanded(const TWindow& content, const TRect& r);

  Display* display_;
  Window window_;
  const XPixelFormat& format_;
  GC gc_;
  XPixelBuffer scratch_;
};
