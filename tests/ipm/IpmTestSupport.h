#pragma once
// Helpers shared by the interior-point tests: seeded random data and fatal-error checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/Exceptions.h"

namespace ipmtest {

inline std::vector<double> randomDoubles(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> d(-2.0, 2.0);
    std::vector<double> v(size_t(n > 0 ? n : 0));
    for (double& x : v) x = d(rng);
    return v;
}

inline std::vector<int32_t> randomPermutation(std::mt19937& rng, int n) {
    std::vector<int32_t> p(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) p[size_t(i)] = i;
    std::shuffle(p.begin(), p.end(), rng);
    return p;
}

// Runs fn and expects the framework's fatal error with this unit, line (0: any) and code.
template <class Fn>
void expectFatal(Fn&& fn, const std::string& unit, int line, int code) {
    try {
        fn();
        ADD_FAILURE() << "no TvxFatalError raised";
    } catch (const Tarvo::TvxFatalError& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(e.file(), unit);
        if (line) {
            EXPECT_EQ(e.line(), line);
        }
        EXPECT_EQ(e.message(), "");
    }
}

}  // namespace ipmtest

#include <cstdarg>
#include <cstdio>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/misc/TvxMessenger.h"

namespace ipmtest {

// A sink that keeps every text it admits, without prefix.
class CaptureSink : public Tarvo::TvxMessage {
public:
    CaptureSink(std::string name, int32_t level) : TvxMessage(std::move(name), level) {}
    std::string text;

protected:
    void writeText(int32_t, int32_t, const char* t) override { text += t; }
    void writeFormatted(int32_t, int32_t, const char* format, va_list args) override {
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string s(size_t(n), '\0');
        std::vsnprintf(s.data(), size_t(n) + 1, format, args);
        text += s;
    }
    void flushOutput() override {}
    void releaseBuffer() override {}
};

// Adds a capture sink at the given level to the messenger; the messenger owns it.
inline CaptureSink* addCapture(Tarvo::TvxMessenger& messenger, int32_t level = 3, const std::string& name = "capture") {
    CaptureSink* sink = nullptr;
    EXPECT_EQ(Tarvo::createObject(&sink, name, level), 0);
    messenger.appendSink(sink);
    return sink;
}

}  // namespace ipmtest

#include "ipm/algebra/MathLibrary.h"

namespace ipmtest {

// Makes every aligned allocation after the next `count` fail on this thread while in scope.
struct AllocationFailures {
    explicit AllocationFailures(int64_t count) { Tarvo::mathFailAllocationsAfter(count); }
    ~AllocationFailures() { Tarvo::mathFailAllocationsAfter(-1); }
};

}  // namespace ipmtest
