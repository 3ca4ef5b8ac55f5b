#pragma once
// Double-double arithmetic for the extended-precision refinement of the Newton systems: a
// value is the unevaluated sum hi + lo of two doubles. Element-wise kernels and a
// compressed-column matrix-vector product with the argument list of the sparse BLAS
// products (sizes by address, four-character matrix descriptor "GxNC" or "SLNC"/"SUNC").
// Results are not renormalised unless a kernel says so. No kernel allocates; the failures
// (negative count, unsupported descriptor or transposition) raise TvxFatalError -1 before
// anything is written.
#include <cstdint>

namespace Tarvo {

struct DoubleDouble {
    double hi;
    double lo;
};
static_assert(sizeof(DoubleDouble) == 16, "two doubles, hi then lo");

// *out = a * b (the lo*lo term omitted); returns out.
DoubleDouble* ddMultiply(const DoubleDouble& a, const DoubleDouble& b, DoubleDouble* out);
// Each entry becomes the exact two-sum of its hi and lo.
void ddRenormalize(int32_t n, DoubleDouble* v);
// z = x + y and z = x - y entry by entry (z may be x or y).
void ddAdd(int32_t n, const DoubleDouble* x, const DoubleDouble* y, DoubleDouble* z);
void ddSubtract(int32_t n, const DoubleDouble* x, const DoubleDouble* y, DoubleDouble* z);
// Copies n entries; overlapping ranges are allowed; n = 0 or src == dst does nothing.
void ddCopy(int32_t n, const DoubleDouble* src, DoubleDouble* dst);
// x = alpha * x entry by entry; nothing when alpha.hi + alpha.lo is exactly 1 or n < 1.
void ddScale(int32_t n, const DoubleDouble& alpha, DoubleDouble* x);

// Square root, in double, of the rounded double-double sum of the squares of v[0..n): each
// square a double-double product, each addition keeping its two-sum error. 0 for n < 1.
double ddNorm2(int32_t n, const DoubleDouble* v);
// a / b: the quotient of the high parts, the exact remainder through a Dekker product, a
// correction, renormalised.
DoubleDouble ddDivide(const DoubleDouble& a, const DoubleDouble& b);
// The relative residual of the refinement loops in double-double: (‖r₁‖ + ‖r₂‖) / d with
// r₁ the first n and r₂ the next m entries of r, d = ‖b₁‖ + ‖b₂‖ when that exceeds 1 (both
// sums with their two-sum errors), else 1.
DoubleDouble ddRelativeResidual(int32_t n, int32_t m, const DoubleDouble* r, const DoubleDouble* b);

// y = alpha * op(A) * x + beta * y for the m x k matrix A by compressed columns (0-based):
// column i holds the entries pntrb[i] .. pntre[i]-1 with rows indx. transa 'N'/'n' is A,
// 'T'/'t'/'C'/'c' is Aᵀ. A symmetric descriptor adds the mirror of every stored
// off-diagonal entry. beta = 0 clears y (non-numbers included).
void ddCscMatVec(char transa, const int32_t* m, const int32_t* k, const DoubleDouble& alpha, const char* descr,
                 const DoubleDouble* val, const int32_t* indx, const int32_t* pntrb, const int32_t* pntre,
                 const DoubleDouble* x, const DoubleDouble& beta, DoubleDouble* y);
// The same matrix transposed, its dimensions given as (columns k, rows m): transa 'N' gives
// y = alpha * Aᵀ x + beta * y (y of k entries), 'T' the direct product.
void ddCscMatVecTrans(char transa, const int32_t* k, const int32_t* m, const DoubleDouble& alpha, const char* descr,
                      const DoubleDouble* val, const int32_t* indx, const int32_t* pntrb, const int32_t* pntre,
                      const DoubleDouble* x, const DoubleDouble& beta, DoubleDouble* y);

}  // namespace Tarvo
