#include "supernodal/analysis/LowerPattern.h"

#include <algorithm>

namespace Tarvo::Kolm {

bool lowerPatternValid(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind) {
    if (colptr[1] != 1) return false;
    for (int32_t j = 1; j <= n; ++j) {
        if (colptr[j + 1] < colptr[j]) return false;
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k)
            if (rowind[k] < j || rowind[k] > n) return false;
    }
    return true;
}

void permuteLowerPattern(int32_t n, Arr1<const int32_t> perm, Arr1<const int32_t> colptr,
                         Arr1<const int32_t> rowind, Arr1<int32_t> pcolptr, Arr1<int32_t> prow,
                         Arr1<int64_t> source) {
    for (int32_t j = 1; j <= n + 1; ++j) pcolptr[j] = 0;
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k)
            ++pcolptr[std::min(perm[rowind[k]], perm[j])];
    // Starts of the columns, then a fill pointer per column in pcolptr(j).
    int32_t next = 1;
    for (int32_t j = 1; j <= n; ++j) {
        const int32_t count = pcolptr[j];
        pcolptr[j] = next;
        next += count;
    }
    pcolptr[n + 1] = next;
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) {
            const int32_t a = perm[rowind[k]], b = perm[j];
            const int32_t q = pcolptr[std::min(a, b)]++;
            prow[q] = std::max(a, b);
            source[q] = k;
        }
    // The fill pointers now hold the next column's start: shift them back.
    for (int32_t j = n; j >= 1; --j) pcolptr[j + 1] = pcolptr[j];
    pcolptr[1] = 1;
}

}  // namespace Tarvo::Kolm
