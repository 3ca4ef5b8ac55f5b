#pragma once
#include <cstdint>

namespace Tarvo::denseblock {

// Blocks up to this order are factorised and solved by the serial kernels below: there a
// multi-threaded BLAS saves at most a few milliseconds per factorisation, and its worker
// threads, woken by every solve, would spin on the cores the simplex and its peers use.
// Larger blocks go to LAPACK.
constexpr int kSerialOrderLimit = 256;

// LU with partial pivoting of the column-major d x d matrix a (leading dimension d), in
// LAPACK's getrf layout: unit L below the diagonal, U on and above it, 1-based row
// interchanges in pivots. Returns 0, or k + 1 when the k-th pivot is exactly zero first.
int factor(int d, double* a, int32_t* pivots);

// Solves A x = b (or Aᵀ x = b when transposed) in place with a factorisation from factor.
void solve(bool transposed, int d, const double* a, const int32_t* pivots, double* b);

}  // namespace Tarvo::denseblock
