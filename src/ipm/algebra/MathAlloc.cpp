// Aligned storage, its byte counters, the vector-math mode word and the BLAS thread guard.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/platform/Platform.h"
#include "ipm/algebra/MathLibrary.h"

namespace Tarvo {
namespace {

// Every block starts with a header of max(alignment, 16) bytes; its last 16 bytes hold the
// user size and the header size, so the user pointer keeps the requested alignment.
struct BlockHeader {
    uint64_t bytes;
    uint64_t headerBytes;
};

std::atomic<int64_t> gLiveBytes{0};
std::atomic<int64_t> gLiveBlocks{0};
std::atomic<int64_t> gPeakBytes{0};
std::atomic<bool> gPeakEnabled{false};
std::atomic<unsigned> gVectorMode{0};
thread_local int64_t tAllocationAllowance = -1;  // negative: no injected failures

BlockHeader* headerOf(void* p) { return static_cast<BlockHeader*>(p) - 1; }

void raisePeak(int64_t live) {
    int64_t peak = gPeakBytes.load(std::memory_order_relaxed);
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void countBlock(int64_t bytes, int64_t blocks) {
    const int64_t live = gLiveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    gLiveBlocks.fetch_add(blocks, std::memory_order_relaxed);
    if (bytes > 0 && gPeakEnabled.load(std::memory_order_relaxed)) raisePeak(live);
}

}  // namespace

void mathFailAllocationsAfter(int64_t count) { tAllocationAllowance = count; }

void* mathAlignedAlloc(size_t bytes, int alignment) {
    if (tAllocationAllowance == 0) return nullptr;
    if (tAllocationAllowance > 0) --tAllocationAllowance;
    bytes = std::max<size_t>(bytes, 1);
    const size_t align = size_t(std::max(alignment, int(sizeof(void*))));
    const size_t headerBytes = std::max<size_t>(align, sizeof(BlockHeader));
    if (bytes > SIZE_MAX - headerBytes) return nullptr;
    void* raw = nullptr;
    if (posix_memalign(&raw, align, headerBytes + bytes) != 0) return nullptr;
    platform::adviseLargePages(raw, headerBytes + bytes);
    void* user = static_cast<char*>(raw) + headerBytes;
    *headerOf(user) = BlockHeader{bytes, headerBytes};
    countBlock(int64_t(bytes), 1);
    return user;
}

void* mathAlignedAllocZeroed(size_t bytes, int alignment) {
    if (tAllocationAllowance == 0) return nullptr;
    if (tAllocationAllowance > 0) --tAllocationAllowance;
    bytes = std::max<size_t>(bytes, 1);
    const size_t align = size_t(std::max(alignment, int(sizeof(void*))));
    const size_t room = align + sizeof(BlockHeader);
    if (bytes > SIZE_MAX - room) return nullptr;
    // calloc hands large blocks out as fresh pages, zeroed by the system on first touch; the
    // user pointer is aligned inside the block and the header records its offset.
    char* raw = static_cast<char*>(std::calloc(1, room + bytes));
    if (!raw) return nullptr;
    platform::adviseLargePages(raw, room + bytes);
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader);
    void* user = reinterpret_cast<void*>((first + align - 1) & ~uintptr_t(align - 1));
    *headerOf(user) = BlockHeader{bytes, uint64_t(static_cast<char*>(user) - raw)};
    countBlock(int64_t(bytes), 1);
    return user;
}

void* mathAlignedRealloc(void* p, size_t bytes, int alignment) {
    if (!p) return mathAlignedAlloc(bytes, alignment);
    void* fresh = mathAlignedAlloc(bytes, alignment);
    if (!fresh) return nullptr;
    const size_t oldBytes = headerOf(p)->bytes;
    std::memcpy(fresh, p, std::min(oldBytes, std::max<size_t>(bytes, 1)));
    mathAlignedFree(p);
    return fresh;
}

void mathAlignedFree(void* p) {
    if (!p) return;
    const BlockHeader header = *headerOf(p);
    countBlock(-int64_t(header.bytes), -1);
    std::free(static_cast<char*>(p) - header.headerBytes);
}

int64_t mathPeakMemoryUsage(int mode) {
    switch (mode) {
        case kPeakMemEnable:
            gPeakBytes.store(gLiveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
            gPeakEnabled.store(true, std::memory_order_relaxed);
            return 0;
        case kPeakMemDisable:
            gPeakEnabled.store(false, std::memory_order_relaxed);
            return 0;
        case kPeakMemQuery:
            return gPeakEnabled.load(std::memory_order_relaxed) ? gPeakBytes.load(std::memory_order_relaxed) : -1;
        case kPeakMemReset:
            return gPeakBytes.exchange(gLiveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
        default:
            return -1;
    }
}

int64_t mathAllocatedBytes(int32_t* buffers) {
    if (buffers) *buffers = int32_t(gLiveBlocks.load(std::memory_order_relaxed));
    return gLiveBytes.load(std::memory_order_relaxed);
}

void mathFreeBuffers() {}

unsigned mathSetVectorMode(unsigned mode) { return gVectorMode.exchange(mode, std::memory_order_relaxed); }
unsigned mathVectorMode() { return gVectorMode.load(std::memory_order_relaxed); }

BlasThreadGuard::BlasThreadGuard(int threads) : previous_(omp_get_max_threads()) {
    if (threads > 0) omp_set_num_threads(threads);
}

BlasThreadGuard::~BlasThreadGuard() { omp_set_num_threads(previous_); }

}  // namespace Tarvo
