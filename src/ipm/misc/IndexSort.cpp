#include "ipm/misc/IndexSort.h"

#include <cstdio>
#include <utility>

namespace Tarvo {
namespace {

constexpr int32_t kShellSortLimit = 25;  // ranges up to this many elements go to the Shell sort

}  // namespace

void indexSort(int32_t* perm, IndexCompare compare, void* userData, int32_t n) {
    if (n <= 0) return;
    for (int32_t k = 0; k < n; ++k) perm[k] = k;
    if (n <= 1) return;
    if (n <= kShellSortLimit) {
        indexShellSort(perm, compare, userData, 0, n - 1);
    } else {
        indexQuickSort(perm, compare, userData, 0, n - 1, 1);
    }
}

void indexShellSort(int32_t* perm, IndexCompare compare, void* userData, int32_t lo, int32_t hi) {
    static const int32_t kGaps[] = {19, 5, 1};
    for (const int32_t gap : kGaps) {
        for (int32_t p = lo + gap; p <= hi; ++p) {
            const int32_t v = perm[p];
            int32_t q = p;
            while (q - gap >= lo && compare(userData, v, perm[q - gap]) < 0) {
                perm[q] = perm[q - gap];
                q -= gap;
            }
            perm[q] = v;
        }
    }
}

void indexQuickSort(int32_t* perm, IndexCompare compare, void* userData, int32_t lo, int32_t hi,
                    int32_t strict) {
    auto cmp = [&](int32_t a, int32_t b) { return compare(userData, a, b); };
    while (hi - lo >= kShellSortLimit) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t pivot = perm[mid];
        int32_t a = lo, b = hi;
        for (;;) {
            if (strict) {
                while (a < hi && cmp(perm[a], pivot) < 0) ++a;
                while (b > lo && cmp(perm[b], pivot) >= 0) --b;
            } else {
                while (a < hi && cmp(perm[a], pivot) <= 0) ++a;
                while (b > lo && cmp(perm[b], pivot) > 0) --b;
            }
            if (a >= b) break;
            std::swap(perm[a], perm[b]);
            ++a;
            --b;
        }
        // Step over the run of keys equal to the pivot at the boundary, so every pass
        // shrinks the range.
        if (strict) {
            while (a < hi && cmp(pivot, perm[a]) >= 0) ++a;
            if (a == lo) {
                std::swap(perm[lo], perm[mid]);
                ++a;
            }
        } else {
            while (b > lo && cmp(pivot, perm[b]) <= 0) --b;
            if (b == hi) {
                std::swap(perm[hi], perm[mid]);
                --b;
            }
        }
        strict = strict ? 0 : 1;
        if (b - lo <= hi - a) {
            if (b - lo >= 1) indexQuickSort(perm, compare, userData, lo, b, strict);
            lo = a;
        } else {
            if (hi - a >= 1) indexQuickSort(perm, compare, userData, a, hi, strict);
            hi = b;
        }
    }
    if (hi - lo >= 1) indexShellSort(perm, compare, userData, lo, hi);
}

int formatBoundedV(char* buffer, size_t size, const char* format, va_list args) {
    if (size == 0) return 0;
    const int written = std::vsnprintf(buffer, size, format, args);
    if (written < 0 || size_t(written) >= size) {
        buffer[size - 1] = '\0';
        return int(size - 1);
    }
    return written;
}

int formatBounded(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = formatBoundedV(buffer, size, format, args);
    va_end(args);
    return written;
}

}  // namespace Tarvo
