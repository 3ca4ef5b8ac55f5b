#include "core/platform/BlasUnderLimit.h"

#include <cblas.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "core/platform/Platform.h"

namespace Tarvo::blas {
namespace {

// One work buffer of OpenBLAS (128 MB), with the margin its allocator asks for beyond it.
constexpr size_t kBufferBytes = size_t{129} << 20;
constexpr const char* kStartThreads = "OMP_NUM_THREADS";

std::atomic<bool> gLimited{false};
std::mutex gModeMutex;  // switching to limited mode
std::mutex gCallMutex;  // limited mode: one call that may take a work buffer at a time

// OpenBLAS's own pool of work buffers (absent in another BLAS).
std::atomic<void* (*)(int)> gMemoryAlloc{nullptr};
std::atomic<void (*)(void*)> gMemoryFree{nullptr};

// Whether OpenBLAS may fail to map a buffer: an address-space or data limit, or strict overcommit.
bool addressSpaceLimited() {
    struct rlimit limit {};
    for (int resource : {RLIMIT_AS, RLIMIT_DATA})
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    std::ifstream mode("/proc/sys/vm/overcommit_memory");
    int value = 0;
    return bool(mode >> value) && value == 2;
}

// Whether `bytes` of private memory can be mapped now, as OpenBLAS maps its buffers.
bool mappable(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, bytes);
    return true;
}

// Maps the work buffer a call takes while it still fits, leaves it free in OpenBLAS's pool, and
// turns limited mode on; std::bad_alloc when it does not fit.
void enterLimitedMode() {
    auto* alloc = gMemoryAlloc.load();
    auto* release = gMemoryFree.load();
    if (alloc && release) {
        if (!mappable(kBufferBytes)) throw std::bad_alloc();
        release(alloc(0));
    }
    gLimited.store(true);
}

}  // namespace

LoadScope::LoadScope() : limited_(addressSpaceLimited()) {
    if (!limited_) return;
    // The buffer of the one thread OpenBLAS then starts with, and that of a call.
    if (!mappable(2 * kBufferBytes)) throw std::bad_alloc();
    if (const char* value = std::getenv(kStartThreads)) previous_ = value, hadValue_ = true;
    ::setenv(kStartThreads, "1", 1);
}

LoadScope::~LoadScope() {
    if (!limited_) return;
    if (hadValue_)
        ::setenv(kStartThreads, previous_.c_str(), 1);
    else
        ::unsetenv(kStartThreads);
}

void LoadScope::loaded(const platform::DynamicLibrary& library) {
    gMemoryAlloc.store(reinterpret_cast<void* (*)(int)>(library.symbol("blas_memory_alloc")));
    gMemoryFree.store(reinterpret_cast<void (*)(void*)>(library.symbol("blas_memory_free")));
    if (limited_) enterLimitedMode();
}

CallScope::CallScope(bool takesBuffer) : lock_(gCallMutex, std::defer_lock) {
    if (takesBuffer) lock_.lock();
}

void require() {
    // Any call loads the library; this one does nothing else.
    cblas_dnrm2(0, nullptr, 1);
    if (gLimited.load() || !addressSpaceLimited()) return;
    // A limit set after the library was loaded: from now on calls run in limited mode.
    const std::lock_guard<std::mutex> lock(gModeMutex);
    if (!gLimited.load()) enterLimitedMode();
}

bool limitedMode() { return gLimited.load(std::memory_order_relaxed); }

}  // namespace Tarvo::blas
