// Fresh memory made ready ahead of time: a page fault every 4 KiB costs more on a screen-sized picture
// than the work that writes it.
#pragma once
#include <cstddef>

// Puts the pages of the block in place for writing: in one call where the kernel can, which is far
// cheaper than a fault each, else by writing a byte into each page. What the block holds is left
// unspecified.
void PutPagesInPlace(void* data, size_t bytes);
