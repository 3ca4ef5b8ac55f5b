#pragma once
#include <cstdint>

// Doubly linked storage-order chains of the basis LU (rows or columns, with a sentinel).
namespace Tarvo::luchain {

// The chain 0, 1, ..., count - 1 closed by the sentinel.
inline void reset(int32_t* next, int32_t* prev, int count, int sentinel) {
    for (int k = 0; k < count; ++k) {
        next[k] = k + 1 < count ? k + 1 : sentinel;
        prev[k] = k > 0 ? k - 1 : sentinel;
    }
    next[sentinel] = count > 0 ? 0 : sentinel;
    prev[sentinel] = count > 0 ? count - 1 : sentinel;
}

inline void unlink(int32_t* next, int32_t* prev, int j) {
    const int p = prev[j];
    const int n = next[j];
    next[p] = n;
    prev[n] = p;
}

// Links j as the last member, before the sentinel.
inline void append(int32_t* next, int32_t* prev, int sentinel, int j) {
    const int last = prev[sentinel];
    next[last] = j;
    prev[j] = last;
    next[j] = sentinel;
    prev[sentinel] = j;
}

}  // namespace Tarvo::luchain
