// Owners of what Xlib hands out to be freed: an image, and a block of query results (XFree).
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

struct XImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
// Destroying an image frees its pixels too, unless they were taken first (data set to null).
using OwnedXImage = std::unique_ptr<XImage, XImageDestroyer>;

struct XFreer {
  void operator()(void* data) const { XFree(data); }
};
template <typename T>
using XFreed = std::unique_ptr<T, XFreer>;
