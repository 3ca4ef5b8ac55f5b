#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Operating-system services, in their POSIX form.
namespace Tarvo::platform {

// Monotonic clock in 100-ns ticks, for elapsed times.
int64_t tickCount();
constexpr double kTicksPerSecond = 1e7;
// Cheapest available cycle counter (the time-stamp counter on x86-64), for timing short
// kernels; its rate is calibrated against tickCount by whoever converts it to seconds.
uint64_t cycleCount();
inline double secondsSince(int64_t startTicks) {
    return double(tickCount() - startTicks) / kTicksPerSecond;
}

// Numeric id of the calling thread.
uint32_t currentThreadId();

// The default thread count: the physical cores among the processors the process may run on
// (its CPU affinity), as the operating system's CPU topology groups them. One per core where
// the topology gives one thread per core, half where it gives two; where the system tells no
// topology, every processor the process may use. Never below 1. The processor
// identification's hyper-threading flag plays no part: virtual machines set it whatever
// their topology.
int countPhysicalCores();

// The cores that the processors `cpus` belong to, from a system's CPU topology: `cpuRoot` is
// a folder laid out as /sys/devices/system/cpu, whose cpu<N>/topology/ files give processor
// N's thread_siblings_list, or else its physical_package_id and core_id; processors that
// list the same siblings, or the same package and core, share one core. Where its smt/active
// file reads 0 (no simultaneous multithreading), each processor of the folder is a core. A processor the
// folder tells nothing about is looked up in `cpuInfo`, a file laid out as /proc/cpuinfo
// ("processor", "physical id" and "core id" lines). 0 when some processor of `cpus` is in
// neither.
int coresInTopology(const std::string& cpuRoot, const std::string& cpuInfo, const std::vector<int>& cpus);

// The machine's physical memory in bytes (0 when the system does not tell).
double physicalMemoryBytes();
// The most memory the process can hold: the physical memory, or less under an address-space
// or data-size limit (0 when the system tells none of them).
double memoryCeilingBytes();

// Value of an environment variable, or empty when unset.
std::string getEnv(const char* name);

// True when path names an existing directory.
bool isDirectory(const std::string& path);

// Zero-filled memory of `bytes` bytes (16-byte aligned), or null when none is left. Large
// blocks are mapped directly from the system, whose pages arrive zeroed on first touch: the
// parts a caller never touches cost neither zeroing nor page faults. Release with freeZeroed.
void* allocateZeroed(size_t bytes);
void freeZeroed(void* block);

// Asks the system to back a large block (32 MiB or more) with huge pages: a block of tens or
// hundreds of megabytes then costs a few hundred page faults on first touch instead of tens of
// thousands (on a virtual machine a fault can cost microseconds). Smaller blocks and systems
// that refuse are left as they are; the block's contents do not change.
void adviseLargePages(void* block, size_t bytes);

// Gives the pages of freed heap blocks back to the system. Blocks freed between two steps of
// a solve otherwise stay resident beside the next step's arrays, which the allocator often
// places elsewhere; called where one step's temporaries are gone and the next allocates.
void releaseFreedMemory();

// A dynamically loaded library; unloaded on destruction.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // With ownSymbolsFirst, the library's references resolve among its own definitions and
    // its dependencies before the process's global ones (RTLD_DEEPBIND): a large library
    // then loads without searching every library of the process for each of its symbols.
    // Only for a library that needs nothing the process interposes; ignored under the
    // address and thread sanitizers, whose interceptors must see every call.
    bool open(const std::string& path, bool ownSymbolsFirst = false);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    const std::string& lastError() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace Tarvo::platform
