#include "core/OpenMpThreads.h"

#include <omp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Tarvo {

OpenMpThreadScope::OpenMpThreadScope(int threads) : previous_(omp_get_max_threads()) {
    if (threads > 0) omp_set_num_threads(threads);
}

OpenMpThreadScope::~OpenMpThreadScope() { omp_set_num_threads(previous_); }

namespace {

// The stack size of an OpenMP worker: OMP_STACKSIZE (a number with an optional B, K, M or G
// suffix, K when none), else the default of a new thread.
size_t workerStackBytes() {
    size_t bytes = 0;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &bytes);
        pthread_attr_destroy(&attr);
    }
    if (const char* text = std::getenv("OMP_STACKSIZE")) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (end != text) {
            while (*end == ' ') ++end;
            const int unit = std::toupper(static_cast<unsigned char>(*end));
            const unsigned long long scale = unit == 'B' ? 1 : unit == 'M' ? 1ULL << 20 : unit == 'G' ? 1ULL << 30 : 1ULL << 10;
            bytes = size_t(value * scale);
        }
    }
    return bytes > 0 ? bytes : size_t(8) << 20;
}

// The address space a worker takes: its stack with a guard page, and the heap of its own that
// the first allocation on a new thread reserves (64 MiB on a 64-bit C library).
size_t workerBytes() { return workerStackBytes() + (size_t(64) << 10) + (size_t(64) << 20); }

// The address space the process maps now, from /proc/self/statm; 0 when unknown.
size_t mappedBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(file, "%llu", &pages);
    std::fclose(file);
    return read == 1 ? size_t(pages) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

int fittingOpenMpTeam(int threads) {
    if (threads <= 1) return std::max(threads, 1);
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return threads;
    // The run's own data needs most of what is left: the workers get a quarter of it.
    const size_t mapped = mappedBytes(), cap = size_t(limit.rlim_cur);
    const size_t share = cap > mapped ? (cap - mapped) / 4 : 0;
    const size_t workers = share / workerBytes();
    return int(std::min<size_t>(size_t(threads), workers + 1));
}

}  // namespace Tarvo
