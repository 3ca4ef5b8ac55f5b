#pragma once
// Sorting a permutation array by keys only a callback can compare, and formatting into a
// fixed buffer without running past it.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Tarvo {

// Negative when key(a) < key(b), 0 when equal, positive when greater.
using IndexCompare = int (*)(void* userData, int32_t a, int32_t b);

// perm[k] = k for k < n, then sorted ascending by compare (not stable); n <= 0 writes nothing.
void indexSort(int32_t* perm, IndexCompare compare, void* userData, int32_t n);
// Shell sort of perm[lo .. hi] (inclusive) with the gaps 19, 5, 1.
void indexShellSort(int32_t* perm, IndexCompare compare, void* userData, int32_t lo, int32_t hi);
// Quicksort of perm[lo .. hi] (inclusive); ranges of at most 25 elements are left to the
// Shell sort. The partition mode (strict or loose about keys equal to the pivot) alternates
// level by level, so runs of equal keys cannot make it quadratic; only the smaller side
// recurses.
void indexQuickSort(int32_t* perm, IndexCompare compare, void* userData, int32_t lo, int32_t hi,
                    int32_t strict);

// Formats into buffer (size bytes). Returns the text's length, or size - 1 when the text was
// cut to size - 1 characters or formatting failed; the buffer always ends with a 0 byte. A
// size of 0 writes nothing and returns 0.
int formatBounded(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int formatBoundedV(char* buffer, size_t size, const char* format, va_list args);

}  // namespace Tarvo
