// Presenting on Wayland: shared-memory files, and the two buffers every frame of a surface goes through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/types.h"
#include "platform/posix/descriptors.h"
#include "platform/wayland/wayland_owner.h"

class TWindow;

namespace wayland {

// A shared-memory file and its mapping; no mapping when making it failed.
struct SharedMemory {
  FileDescriptor file;
  Mapping pixels;
};
// A shared-memory file of `size` bytes, mapped; with `populate`, its pages are put in place at once:
// touching fresh pages one fault at a time costs more than the whole grab.
SharedMemory MakeSharedMemory(size_t size, bool populate = true);

// Puts the pages of a mapping in place in one call, where the kernel can (Linux 5.14): page tables and
// empty pages only, so what another process has written into shared memory meanwhile stays.
void PopulatePages(void* address, size_t bytes);

// Puts in place, ahead of time, the pages of heap memory that a block of `bytes` will take.
void WarmHeap(size_t bytes);

// Two buffers in one shared-memory pool, for the part of a content of their size at `origin` (all of it
// at (0, 0)). The compositor reads the one last committed; the other is brought up to date and committed
// next. Each remembers the areas that changed while it was not the one drawn into.
class BufferPair {
 public:
  BufferPair(wl_shm* shm, int width, int height, TPoint origin = {});
  BufferPair(const BufferPair&) = delete;
  BufferPair& operator=(const BufferPair&) = delete;

  bool Valid() const { return bool(memory_); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Whether a frame was committed yet.
  bool Shown() const { return last_ >= 0; }
  // Puts the changed areas (in the content's pixels) on the surface, when a buffer is free: false when
  // both are still with the compositor (try again at the next release).
  bool Present(wl_surface* surface, const TWindow& content, const std::vector<TRect>& dirty);

 private:
  struct Slot {
    Owned<wl_buffer> buffer;
    uint32_t* pixels = nullptr;
    bool busy = false;         // committed and not yet released
    bool populated = false;    // its pages are in place
    std::vector<TRect> stale;  // areas newer in the other buffer
  };
  static void AddStale(std::vector<TRect>& stale, const TRect& r);
  // The slot to draw into next; -1 while both are with the compositor.
  int FreeSlot() const;
  // Brings the slot up to date with what changed while it was away.
  void Refresh(Slot& s, int i, const TWindow& content);

  // The content's pixel r in the buffer.
  uint32_t* At(Slot& s, const TRect& r) const {
    return s.pixels + size_t(r.Top - origin_.Y) * width_ + (r.Left - origin_.X);
  }

  int width_, height_;
  TRect bounds_;  // the buffers' part of the content
  TPoint origin_;
  Mapping memory_;  // declared before the buffers: unmapped after they are destroyed
  Slot slots_[2];
  int last_ = -1;  // the slot committed last
};

}  // namespace wayland
