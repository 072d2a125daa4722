#include "platform/plat_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

size_t PlatUsableSize(void* p)
{
    return p ? malloc_usable_size(p) : 0;
}

void* PlatAllocLargeArrays(size_t n)
{
    const size_t kLarge = size_t(2) << 20;
    // Below this a block stays small (a few 4 KB pages). From it on, one large page costs less than
    // the page faults of the 4 KB pages it replaces (each fault of a fresh process costs about as
    // much as clearing 60 KB), so a block of part of a large page takes a whole one: the index of
    // 50,000 entries (1 MB) took 256 faults, and one of 100,000 (just under 2 MB) 490.
    const size_t kSmall = size_t(64) << 10;
    if (n < kSmall) return std::aligned_alloc(64, (n + 63) / 64 * 64 + 64);
    const size_t nRounded = (n + kLarge - 1) / kLarge * kLarge;
    void* p = std::aligned_alloc(kLarge, nRounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p) madvise(p, nRounded, MADV_HUGEPAGE);
#endif
    return p;
}
