#include "core/platform/Platform.h"

#include <cpuid.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "core/platform/Processor.h"

namespace Tarvo::platform {

int64_t tickCount() {
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
               steady_clock::now().time_since_epoch())
        .count();
}

uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

int physicalCoresFrom(const CoreTopology& t) {
    int coresPerPackage = t.logicalPerPackage;
    if (t.vendor == "GenuineIntel") coresPerPackage = t.intelCoresField + 1;
    else if (t.vendor == "AuthenticAMD") coresPerPackage = t.amdCoresField + 1;
    const int threads = int(std::min<unsigned>(t.hardwareThreads, unsigned(INT32_MAX)));
    const int count = t.hyperThreading && coresPerPackage < t.logicalPerPackage ? threads / 2 : threads;
    // No hardware thread count (0), or one thread halved: still one thread to run on.
    return std::max(count, 1);
}

CoreTopology probeCoreTopology() {
    const ProcessorFeatures& features = processorFeatures();
    CoreTopology t;
    t.vendor = features.vendor;
    t.hyperThreading = (features.leaf1Edx >> 28) & 1u;
    t.logicalPerPackage = int((features.leaf1Ebx >> 16) & 0xffu);
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (features.highestLeaf >= 4 && __get_cpuid_count(4, 0, &a, &b, &c, &d)) t.intelCoresField = int(a >> 26);
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000008u && __get_cpuid(0x80000008u, &a, &b, &c, &d))
        t.amdCoresField = int(c & 0xffu);
    t.hardwareThreads = std::thread::hardware_concurrency();
    return t;
}

int countPhysicalCores() { return physicalCoresFrom(probeCoreTopology()); }

double physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? double(pages) * double(size) : 0.0;
}

double memoryCeilingBytes() {
    double ceiling = physicalMemoryBytes();
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
        const double bytes = double(limit.rlim_cur);
        if (ceiling <= 0.0 || bytes < ceiling) ceiling = bytes;
    }
    return ceiling;
}

uint64_t cycleCount() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

std::string getEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Each zeroed block starts with a header: the length of its own mapping, 0 when it came from
// calloc. The header keeps the caller's data 16-byte aligned.
struct alignas(16) ZeroedHeader {
    size_t mappedBytes;
};
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMapZeroedFrom = SIZE_MAX;  // the sanitizer checks heap blocks only
#else
constexpr size_t kMapZeroedFrom = size_t(32) << 10;  // smaller blocks share the heap's pages
#endif

}  // namespace

void adviseLargePages(void* block, size_t bytes) {
    constexpr size_t kLargeFrom = size_t(32) << 20;
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (!block || bytes < kLargeFrom) return;
    // The whole huge pages inside the block.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void releaseFreedMemory() { (void)malloc_trim(0); }

void* allocateZeroed(size_t bytes) {
    if (bytes > SIZE_MAX / 2) return nullptr;
    const size_t total = bytes + sizeof(ZeroedHeader);
    ZeroedHeader* header = nullptr;
    if (total >= kMapZeroedFrom) {
        void* mapped = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        header = static_cast<ZeroedHeader*>(mapped);
        header->mappedBytes = total;
        adviseLargePages(mapped, total);
    } else {
        header = static_cast<ZeroedHeader*>(std::calloc(1, total));
        if (!header) return nullptr;
        header->mappedBytes = 0;
    }
    return header + 1;
}

void freeZeroed(void* block) {
    if (!block) return;
    ZeroedHeader* header = static_cast<ZeroedHeader*>(block) - 1;
    if (header->mappedBytes != 0)
        ::munmap(header, header->mappedBytes);
    else
        std::free(header);
}

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

// The sanitizers' run times refuse libraries opened with their own symbols first: g++ says it
// runs under one by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVEX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARVEX_UNDER_SANITIZER 1
#endif
#endif

bool DynamicLibrary::open(const std::string& path, bool ownSymbolsFirst) {
    close();
    int mode = RTLD_NOW | RTLD_LOCAL;
#if defined(RTLD_DEEPBIND) && !defined(TARVEX_UNDER_SANITIZER)
    if (ownSymbolsFirst) mode |= RTLD_DEEPBIND;
#else
    (void)ownSymbolsFirst;
#endif
    handle_ = ::dlopen(path.c_str(), mode);
    if (!handle_) {
        const char* err = ::dlerror();
        error_ = err ? err : "dlopen failed";
    }
    return handle_ != nullptr;
}

void DynamicLibrary::close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace Tarvo::platform
