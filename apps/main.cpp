// The tarvex program: the library's command-line front end.
#include <malloc.h>

#include <cstdlib>

#include "tarvex.h"

namespace {

// Heap the run may fill before it grows again (virtual until touched), and the most a single
// allocation may take from the heap rather than from a mapping of its own (glibc's upper bound).
constexpr size_t kHeapReserve = size_t(1) << 30;
constexpr size_t kHeapBlockLimit = size_t(32) << 20;
constexpr size_t kGrowthPad = size_t(16) << 20;

// One process solves one model: its arrays, read, copied and freed step after step, would each
// take fresh pages from the system, and a first touch of a page costs more than the work on it
// on virtual machines. Large blocks therefore come from the heap and stay there for reuse, and
// the heap is reserved once. It is not marked for transparent large pages: a first touch then
// clears 2 MB, and where the system compacts memory to find a large page the touch can take
// many times longer than the 4 kB pages it replaces. Where the system refuses any of it, the
// run goes on as it would have.
void prepareHeap() {
    mallopt(M_MMAP_THRESHOLD, int(kHeapBlockLimit));
    mallopt(M_TRIM_THRESHOLD, int(kHeapReserve));
    mallopt(M_TOP_PAD, int(kHeapReserve));
    // A block larger than what the heap has free makes it grow by the block and the reserve;
    // volatile: the compiler may not drop the pair of calls.
    static void* volatile reserved;
    reserved = std::malloc(kGrowthPad);
    std::free(reserved);
    mallopt(M_TOP_PAD, int(kGrowthPad));
}

}  // namespace

int main(int argc, char** argv) {
    prepareHeap();
    return Tvx_startCmd(argc, argv);
}
