// The tarvex program: the library's command-line front end.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "tarvex.h"

namespace {

// Heap the run may fill before it grows again (virtual until touched), and the most a single
// allocation may take from the heap rather than from a mapping of its own (glibc's upper bound).
constexpr size_t kHeapReserve = size_t(1) << 30;
constexpr size_t kHeapBlockLimit = size_t(32) << 20;
constexpr size_t kGrowthPad = size_t(16) << 20;
constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

// One process solves one model: its arrays, read, copied and freed step after step, would each
// take fresh pages from the system, and a first touch of a page costs more than the work on it
// on virtual machines. Large blocks therefore come from the heap and stay there for reuse, and
// the heap is reserved once and marked for transparent large pages, so that a page fault brings
// 2 MB instead of 4 kB. Where the system refuses any of it, the run goes on as it would have.
void prepareHeap() {
    mallopt(M_MMAP_THRESHOLD, int(kHeapBlockLimit));
    mallopt(M_TRIM_THRESHOLD, int(kHeapReserve));
    mallopt(M_TOP_PAD, int(kHeapReserve));
    char* const before = static_cast<char*>(sbrk(0));
    // A block larger than what the heap has free makes it grow by the block and the reserve;
    // volatile: the compiler may not drop the pair of calls.
    static void* volatile reserved;
    reserved = std::malloc(kGrowthPad);
    std::free(reserved);
    char* const after = static_cast<char*>(sbrk(0));
    mallopt(M_TOP_PAD, int(kGrowthPad));
    if (before == reinterpret_cast<char*>(-1) || after <= before) return;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(before) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(after) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

int main(int argc, char** argv) {
    prepareHeap();
    return Tvx_startCmd(argc, argv);
}
