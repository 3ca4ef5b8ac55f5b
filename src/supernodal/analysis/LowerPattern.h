#pragma once
// The caller's lower-triangle pattern as the solver modules take it (1-based compressed
// columns): its check, and its copy in a pivot order.
#include <cstdint>

#include "supernodal/KolmMemory.h"

namespace Tarvo::Kolm {

// True when (colptr, rowind) is a 1-based lower-triangle pattern of order n: colptr(1) = 1,
// non-decreasing, every row index between its column and n.
bool lowerPatternValid(int32_t n, Arr1<const int32_t> colptr, Arr1<const int32_t> rowind);

// The pattern in the order perm, lower form: caller entry k (row r, column c) goes to column
// min(perm(r), perm(c)) at row max(...), columns filled in the caller's entry order;
// source(q) is the caller position of permuted entry q. pcolptr holds n + 1 entries.
void permuteLowerPattern(int32_t n, Arr1<const int32_t> perm, Arr1<const int32_t> colptr,
                         Arr1<const int32_t> rowind, Arr1<int32_t> pcolptr, Arr1<int32_t> prow,
                         Arr1<int64_t> source);

}  // namespace Tarvo::Kolm
