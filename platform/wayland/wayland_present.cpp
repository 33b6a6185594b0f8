// Presenting on Wayland: the window's frames (and the error box's) through two shared-memory buffers,
// only the areas that changed.
#include "platform/wayland/wayland_present.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/pages.h"
#include "platform/wayland/wayland_platform.h"
#include "window/controls.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace wayland {

namespace {
// At most this many separate stale areas per buffer; beyond, one area holding them all.
constexpr size_t kMaxStale = 8;

void BufferReleased(void* data, wl_buffer*) { *static_cast<bool*>(data) = false; }
const wl_buffer_listener kReleaseListener{BufferReleased};
}  // namespace

SharedMemory MakeSharedMemory(size_t size, bool populate) {
  SharedMemory memory;
  memory.file = FileDescriptor(memfd_create("deskclip", MFD_CLOEXEC));
  if (!memory.file.Valid() || ftruncate(memory.file.Get(), off_t(size)) != 0) return memory;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | (populate ? MAP_POPULATE : 0),
                 memory.file.Get(), 0);
  if (p != MAP_FAILED) memory.pixels = Mapping(p, size);
  return memory;
}

void PopulatePages(void* address, size_t bytes) { madvise(address, bytes, MADV_POPULATE_WRITE); }

// glibc serves a block that large from its heap once one was freed after being mapped on its own, and
// keeps a freed block at the heap's top, pages and all. Run while the compositor makes the grab, it spares
// the shading that follows a page fault every 4 KiB (with another allocator it costs a little and does
// nothing).
void WarmHeap(size_t bytes) {
  void* first = std::malloc(bytes);
  if (!first) return;
  static_cast<volatile char*>(first)[0] = 0;
  std::free(first);
  auto* block = static_cast<char*>(std::malloc(bytes));
  if (!block) return;
  PutPagesInPlace(block, bytes);
  std::free(block);
}

BufferPair::BufferPair(wl_shm* shm, int width, int height, TPoint origin)
    : width_(width), height_(height), bounds_{origin.X, origin.Y, origin.X + width, origin.Y + height}, origin_(origin) {
  // Each buffer starts on a page of its own, so its pages can be put in place by themselves.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t one = (size_t(width) * size_t(height) * 4 + page - 1) / page * page;
  // The second buffer's pages are put in place when it is first drawn into, after the first frame.
  SharedMemory memory = MakeSharedMemory(2 * one, false);
  if (!memory.pixels) return;
  memory_ = std::move(memory.pixels);
  const Owned<wl_shm_pool> pool(wl_shm_create_pool(shm, memory.file.Get(), int32_t(2 * one)));
  for (int i = 0; i < 2; ++i) {
    Slot& s = slots_[i];
    s.pixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory_.Get()) + size_t(i) * one);
    s.buffer.reset(wl_shm_pool_create_buffer(pool.get(), int32_t(size_t(i) * one), width, height, width * 4,
                                             WL_SHM_FORMAT_XRGB8888));
    wl_buffer_add_listener(s.buffer.get(), &kReleaseListener, &s.busy);
    s.stale.push_back(bounds_);
  }
  // The first frame's pages now, while the compositor is busy with the grab.
  madvise(slots_[0].pixels, size_t(width) * size_t(height) * 4, MADV_POPULATE_WRITE);
  slots_[0].populated = true;
}

void BufferPair::AddStale(std::vector<TRect>& stale, const TRect& r) {
  stale.push_back(r);
  if (stale.size() <= kMaxStale) return;
  TRect all{};
  for (const TRect& s : stale) all = Union(all, s);
  stale.assign(1, all);
}

int BufferPair::FreeSlot() const {
  // The one not shown last, if the compositor has let go of it; else the one shown last, when it has.
  const int i = last_ == 0 ? 1 : 0;
  if (!slots_[i].busy) return i;
  return last_ < 0 || slots_[last_].busy ? -1 : last_;
}

void BufferPair::Refresh(Slot& s, int i, const TWindow& content) {
  if (!s.populated) {
    // Where the kernel cannot, the pages come one fault at a time.
    madvise(s.pixels, size_t(width_) * size_t(height_) * 4, MADV_POPULATE_WRITE);
    s.populated = true;
  }
  // What changed while this buffer was away: copied from the one shown last, which has all of it.
  for (const TRect& stale : s.stale) {
    const TRect r = Intersect(stale, bounds_);
    if (r.IsEmpty()) continue;
    if (last_ >= 0 && last_ != i) {
      uint32_t* to = At(s, r);
      const uint32_t* from = At(slots_[last_], r);
      for (int y = 0; y < r.Height(); ++y)
        std::memcpy(to + size_t(y) * width_, from + size_t(y) * width_, size_t(r.Width()) * 4);
    } else {
      content.Compose(r, At(s, r), width_);
    }
  }
  s.stale.clear();
}

bool BufferPair::Present(wl_surface* surface, const TWindow& content, const std::vector<TRect>& dirty) {
  const int i = Valid() ? FreeSlot() : -1;
  if (i < 0) return false;
  Slot& s = slots_[i];
  Refresh(s, i, content);
  Slot& other = slots_[1 - i];
  for (const TRect& d : dirty) {
    const TRect r = Intersect(d, bounds_);
    if (r.IsEmpty()) continue;
    content.Compose(r, At(s, r), width_);
    AddStale(other.stale, r);
  }
  wl_surface_attach(surface, s.buffer.get(), 0, 0);
  for (const TRect& d : dirty) {
    const TRect r = Intersect(d, bounds_);
    if (!r.IsEmpty())
      wl_surface_damage_buffer(surface, r.Left - origin_.X, r.Top - origin_.Y, int32_t(r.Width()), int32_t(r.Height()));
  }
  wl_surface_commit(surface);
  s.busy = true;
  last_ = i;
  return true;
}

}  // namespace wayland

void WaylandPlatform::Present() {
  // Nothing shows before Run: an error box at start-up stands on its own.
  if (!running_ || !form_) return;
  const std::vector<TRect> dirty = form_->TakeDirty();
  for (const auto& v : views_) {
    v->pendingDirty.insert(v->pendingDirty.end(), dirty.begin(), dirty.end());
    PresentView(*v);
  }
}

void WaylandPlatform::PresentView(wayland::View& v) {
  if (!v.buffers || !v.cover.configured) return;
  if (v.cover.needsFrame) {
    v.cover.needsFrame = false;
    if (v.buffers->Shown() && v.cover.width == v.shownWidth && v.cover.height == v.shownHeight) {
      // The same size again: the frame shown answers it, and only needs the commit.
      wl_surface_commit(v.cover.surface.get());
    } else {
      v.shownWidth = v.cover.width;
      v.shownHeight = v.cover.height;
      FitViewport(v.cover);
      v.pendingDirty.assign(1, v.rect);
    }
  }
  if (v.pendingDirty.empty()) return;
  // Both buffers with the compositor: the areas wait for the next release.
  if (v.buffers->Present(v.cover.surface.get(), *form_, v.pendingDirty)) v.pendingDirty.clear();
}
