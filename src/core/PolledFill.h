#pragma once
// Appending to large arrays a part at a time, with a stop poll after each part: the arrays of
// a model of millions of columns take seconds to fill, and a file read that builds them ends
// at Ctrl-C between two parts (RunStop::countWhileReading; elsewhere the poll costs nothing).
#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/RunStop.h"

namespace Tarvo {

// Entries per part: a few milliseconds of first touches.
constexpr size_t kPolledFillPart = size_t(1) << 20;

// Appends the n entries from `first` on.
template <typename T, typename Iterator>
void appendPolled(std::vector<T>& out, Iterator first, size_t n) {
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(kPolledFillPart, n - done);
        out.insert(out.end(), first + done, first + done + k);
        done += k;
        RunStop::countWhileReading(int64_t(k));
    }
}

// Appends n copies of `value`.
template <typename T>
void fillPolled(std::vector<T>& out, size_t n, const T& value) {
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(kPolledFillPart, n - done);
        out.insert(out.end(), k, value);
        done += k;
        RunStop::countWhileReading(int64_t(k));
    }
}

// The same for the steps of a solve: out becomes n copies of `value` (or the n entries from
// `first` on), a part at a time with a stop poll after each part (RunStop::count, on any
// thread), so that a stop request is seen within a few milliseconds of first touches.
template <typename T>
void assignCounted(std::vector<T>& out, size_t n, const T& value) {
    out.clear();
    out.reserve(n);
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(kPolledFillPart, n - done);
        out.insert(out.end(), k, value);
        done += k;
        RunStop::count(int64_t(k));
    }
}

template <typename T, typename Iterator>
void assignCounted(std::vector<T>& out, Iterator first, size_t n) {
    out.clear();
    out.reserve(n);
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(kPolledFillPart, n - done);
        out.insert(out.end(), first + done, first + done + k);
        done += k;
        RunStop::count(int64_t(k));
    }
}

}  // namespace Tarvo
