// The tarvex program: the library's command-line front end.
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "tarvex.h"

namespace {

// A solve allocates and frees large work arrays phase after phase, and every first touch of
// a page costs a fault. Freed memory stays in the process instead of being unmapped and
// faulted in again (the program ends after one solve, so what it keeps is bounded by the
// solve's peak), and the first stretch of the heap is laid out in huge pages where the
// system offers them on request, which takes one fault where small pages take hundreds.
void tuneMemory() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    constexpr size_t kHuge = size_t(2) << 20, kHeap = size_t(48) << 20;
    void* block = std::malloc(kHeap);
    if (!block) return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + kHeap) & ~(kHuge - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    std::free(block);
}

}  // namespace

int main(int argc, char** argv) {
    tuneMemory();
    return Tvx_startCmd(argc, argv);
}
