#include "sparse/core/NamedTimers.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/platform/Platform.h"

namespace Tarvo::quarn {

namespace {

// 64-bit FNV-1a over the name's bytes.
struct Fnv1a {
    size_t operator()(const std::string& name) const {
        uint64_t hash = 14695981039346656037ULL;
        for (unsigned char c : name) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
        return size_t(hash);
    }
};

using NamedTimerTable = std::unordered_map<std::string, double, Fnv1a>;

// One table per thread: marks and reads of concurrent solves never meet.
NamedTimerTable& timerTable() {
    thread_local NamedTimerTable table;
    return table;
}

}  // namespace

double currentSeconds() {
    const int64_t now = platform::tickCount();
    static const int64_t start = now;  // the first caller's tick count
    return double(now - start) / 1e4 / 1000;
}

namespace {

// Seconds since the name's last mark (0 for a new name, which gets a mark); moves the mark
// when asked. A table that cannot grow reports 0 rather than throwing.
double elapsedSinceMark(const std::string& name, bool moveMark) noexcept {
    try {
        const double now = currentSeconds();
        auto [entry, inserted] = timerTable().try_emplace(name, now);
        if (inserted) return 0.0;
        const double elapsed = now - entry->second;
        if (moveMark) entry->second = now;
        return elapsed;
    } catch (...) {
        return 0.0;
    }
}

}  // namespace

double lapNamedTimer(const std::string& name) { return elapsedSinceMark(name, true); }

double readNamedTimer(const std::string& name) { return elapsedSinceMark(name, false); }

ScopedTimer::ScopedTimer(std::string name, double* output) : name_(std::move(name)), output_(output) {
    lapNamedTimer(name_);
}

ScopedTimer::~ScopedTimer() {
    const double elapsed = lapNamedTimer(name_);
    if (output_) *output_ = elapsed;
}

}  // namespace Tarvo::quarn
