#pragma once
#include <cstdint>
#include <string>

// Operating-system services, in their POSIX form.
namespace Tarvo::platform {

// Monotonic clock in 100-ns ticks, for elapsed times.
int64_t tickCount();
constexpr double kTicksPerSecond = 1e7;
inline double secondsSince(int64_t startTicks) {
    return double(tickCount() - startTicks) / kTicksPerSecond;
}

// Numeric id of the calling thread.
uint32_t currentThreadId();

// Hardware threads of the processor, halved when it reports two threads per core; at least 1.
int countPhysicalCores();

// Value of an environment variable, or empty when unset.
std::string getEnv(const char* name);

// True when path names an existing directory.
bool isDirectory(const std::string& path);

// A dynamically loaded library; unloaded on destruction.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    bool open(const std::string& path);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    const std::string& lastError() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace Tarvo::platform
