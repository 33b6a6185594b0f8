// Fresh memory made ready ahead of time.
#include "platform/posix/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// Asks the kernel to populate the block's whole pages in one call, else writes zeros one page
// apart.
void PutPagesInPlace(void* data, size_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  // Rounds inward, as madvise needs a page-aligned start: with 4096-byte pages, addresses 5000 to
  // 15000 become 8192 to 12288.
  const uintptr_t from = (uintptr_t(data) + page - 1) / page * page, to = (uintptr_t(data) + bytes) / page * page;
  if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0) return;
  for (size_t i = 0; i < bytes; i += page) static_cast<volatile char*>(data)[i] = 0;
}
