#include "supernodal/KolmMemory.h"

#include <cstdlib>

namespace Tarvo::Kolm {

namespace detail {
std::atomic<int64_t> allocationCountdown{0};
std::atomic<bool> persistentFailure{false};
std::atomic<bool> exhausted{false};

void* allocateBytes(size_t bytes) {
    const size_t rounded = (bytes + 63) / 64 * 64;
    return std::aligned_alloc(64, rounded);
}

void releaseBytes(void* p) { std::free(p); }
}  // namespace detail

void injectAllocationFailure(int64_t k, bool persistent) {
    detail::exhausted.store(false, std::memory_order_relaxed);
    detail::persistentFailure.store(k > 0 && persistent, std::memory_order_relaxed);
    detail::allocationCountdown.store(k > 0 ? k : 0, std::memory_order_relaxed);
}

}  // namespace Tarvo::Kolm
