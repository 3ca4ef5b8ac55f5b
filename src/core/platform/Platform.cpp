#include "core/platform/Platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace Tarvo::platform {

int64_t tickCount() {
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
               steady_clock::now().time_since_epoch())
        .count();
}

uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

namespace {

// The text of a small system file without its trailing blanks; empty when it cannot be read.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// The processor number of a name "cpu<digits>", or -1.
int processorOfName(const char* name) {
    if (std::strncmp(name, "cpu", 3) != 0 || name[3] == '\0') return -1;
    long number = 0;
    for (const char* p = name + 3; *p; ++p) {
        if (*p < '0' || *p > '9' || number > 1000000) return -1;
        number = number * 10 + (*p - '0');
    }
    return int(number);
}

// The value of a cpuinfo line "<name>\t: <value>" when the line has that name.
bool cpuInfoValue(const std::string& line, const char* name, std::string& value) {
    const size_t length = std::strlen(name), colon = line.find(':');
    if (colon == std::string::npos || line.compare(0, length, name) != 0) return false;
    if (line.find_first_not_of(" \t", length) != colon) return false;
    const size_t first = line.find_first_not_of(" \t", colon + 1);
    value = first == std::string::npos ? std::string() : line.substr(first);
    return !value.empty();
}

// The processors of a list "0-3,8,10-11" as the topology files write it; empty when the text
// is not such a list.
std::vector<int> processorsOfList(const std::string& text) {
    std::vector<int> cpus;
    size_t at = 0;
    auto number = [&](int& value) {
        const size_t begin = at;
        long n = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && n <= 1000000) n = n * 10 + (text[at++] - '0');
        value = int(n);
        return at > begin && n <= 1000000;
    };
    while (at < text.size()) {
        int first = 0, last = 0;
        if (!number(first)) return {};
        last = first;
        if (at < text.size() && text[at] == '-' && (++at, !number(last))) return {};
        if (last < first || last - first > 65536) return {};
        for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
        if (at < text.size() && text[at++] != ',') return {};
    }
    return cpus;
}

// For every processor number, the name of the core it runs on ("" when unknown). Where the
// folder says simultaneous multithreading is off (smt/active is 0), each processor is a core
// of its own. Else its thread siblings name it, and the processors they list with it (one
// read a core), or else its package and core, from the topology folder; for the processors
// the folder does not name, their package and core from the cpuinfo file. Each file read
// costs tens of microseconds on some virtual machines: only those needed are read.
std::vector<std::string> coreNames(const std::string& cpuRoot, const std::string& cpuInfo) {
    std::vector<std::string> names;
    auto nameOf = [&names](int cpu) -> std::string& {
        if (size_t(cpu) >= names.size()) names.resize(size_t(cpu) + 1);
        return names[size_t(cpu)];
    };
    std::vector<int> listed;  // the processors of the folder
    const bool ownCores = fileText(cpuRoot + "/smt/active") == "0";
    if (DIR* dir = ::opendir(cpuRoot.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const int cpu = processorOfName(entry->d_name);
            if (cpu >= 0) listed.push_back(cpu);
        }
        ::closedir(dir);
    }
    for (const int cpu : listed) {
        if (!nameOf(cpu).empty()) continue;
        if (ownCores) {
            nameOf(cpu) = "processor " + std::to_string(cpu);
            continue;
        }
        const std::string topology = cpuRoot + "/cpu" + std::to_string(cpu) + "/topology/";
        const std::string siblings = fileText(topology + "thread_siblings_list");
        if (!siblings.empty()) {
            const std::string name = "threads " + siblings;
            nameOf(cpu) = name;
            for (const int sibling : processorsOfList(siblings)) nameOf(sibling) = name;
            continue;
        }
        const std::string package = fileText(topology + "physical_package_id"), core = fileText(topology + "core_id");
        if (!package.empty() && !core.empty()) nameOf(cpu) = "core " + package + "/" + core;
    }
    bool allNamed = !listed.empty();
    for (const int cpu : listed) allNamed = allNamed && !nameOf(cpu).empty();
    if (allNamed) return names;
    std::ifstream in(cpuInfo);
    std::string line, value, package, core;
    int cpu = -1;
    // A processor's block ends at an empty line or at the end of the file.
    auto endBlock = [&] {
        if (cpu >= 0 && !package.empty() && !core.empty() && nameOf(cpu).empty())
            nameOf(cpu) = "listed core " + package + "/" + core;
        cpu = -1;
        package.clear();
        core.clear();
    };
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) endBlock();
        else if (cpuInfoValue(line, "processor", value)) cpu = processorOfName(("cpu" + value).c_str());
        else if (cpuInfoValue(line, "physical id", value)) package = value;
        else if (cpuInfoValue(line, "core id", value)) core = value;
    }
    endBlock();
    return names;
}

// The distinct cores of the processors `cpus`; 0 when one of them has no known core.
int coresAmong(const std::vector<std::string>& names, const std::vector<int>& cpus) {
    std::set<std::string_view> cores;
    for (const int cpu : cpus) {
        if (cpu < 0 || size_t(cpu) >= names.size() || names[size_t(cpu)].empty()) return 0;
        cores.insert(names[size_t(cpu)]);
    }
    return int(cores.size());
}

// The processors the calling thread may run on; empty when the system does not say.
std::vector<int> allowedProcessors() {
    for (int count = 1024; count <= (1 << 20); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(count);
        if (::sched_getaffinity(0, bytes, set) == 0) {
            std::vector<int> cpus;
            for (int cpu = 0; cpu < count; ++cpu)
                if (CPU_ISSET_S(cpu, bytes, set)) cpus.push_back(cpu);
            CPU_FREE(set);
            return cpus;
        }
        const int error = errno;
        CPU_FREE(set);
        if (error != EINVAL) break;  // EINVAL: the set is smaller than the system's
    }
    return {};
}

}  // namespace

int coresInTopology(const std::string& cpuRoot, const std::string& cpuInfo, const std::vector<int>& cpus) {
    return coresAmong(coreNames(cpuRoot, cpuInfo), cpus);
}

int countPhysicalCores() {
    // The topology is read once; the affinity, which the process may change, at every call.
    static const std::vector<std::string> names = coreNames("/sys/devices/system/cpu", "/proc/cpuinfo");
    std::vector<int> cpus = allowedProcessors();
    if (cpus.empty())
        for (unsigned cpu = 0; cpu < std::thread::hardware_concurrency(); ++cpu) cpus.push_back(int(cpu));
    const int cores = coresAmong(names, cpus);
    return std::max(cores > 0 ? cores : int(cpus.size()), 1);
}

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
