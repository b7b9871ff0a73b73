/*
 * Tunes glibc malloc through mallopt and malloc_trim.
 */
#include "platform/allocator.h"

#include <malloc.h>

void KeepLargeBlocksOffTheHeap() { mallopt(M_MMAP_THRESHOLD, 64 * 1024); }

void ReturnFreedMemory() { malloc_trim(0); }
