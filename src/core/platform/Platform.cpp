#include "core/platform/Platform.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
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

int countPhysicalCores() {
    const int logical = std::max(1u, std::thread::hardware_concurrency());
    // Count distinct (physical id, core id) pairs; fall back to the logical count.
    std::ifstream info("/proc/cpuinfo");
    std::set<std::pair<int, int>> cores;
    int physical = 0;
    std::string line;
    while (std::getline(info, line)) {
        auto value = [&line]() {
            auto pos = line.find(':');
            return pos == std::string::npos ? 0 : std::atoi(line.c_str() + pos + 1);
        };
        if (line.rfind("physical id", 0) == 0) physical = value();
        else if (line.rfind("core id", 0) == 0) cores.insert({physical, value()});
    }
    if (cores.empty() || int(cores.size()) > logical) return logical;
    return logical >= 2 * int(cores.size()) ? logical / 2 : logical;
}

std::string getEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

bool DynamicLibrary::open(const std::string& path) {
    close();
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
