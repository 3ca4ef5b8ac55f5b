#pragma once
// Internal helpers of the SDP mathematics: block kind checks, 64-bit lengths, BLAS level-1
// calls over arrays longer than a 32-bit count, and the loop over the columns of one dense
// block on the calling thread's OpenMP team.
#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/model/TvxSdpIpsMath.h"

namespace Tarvo::sdpmath {

[[noreturn]] inline void kindFault(int line) { ipsFatal(kTvxSdpIpsMathUnit, line, -1); }

// True for a dense block, false for a diagonal one; any other kind is fatal at that line.
inline bool isDenseBlock(const SdpDataBlock& b, int line) {
    if (b.kind == SdpBlockKind::Dense) return true;
    if (b.kind != SdpBlockKind::Diagonal) kindFault(line);
    return false;
}

// n x n of a dense block, in 64 bits.
inline int64_t squareOf(int32_t n) { return int64_t(n) * int64_t(n); }

// The stored entries of a block: the whole array of a dense block, entries 1..n of a
// diagonal one.
inline double* entriesOf(const SdpDataBlock& b, bool dense) { return dense ? b.data : b.data + 1; }
inline int64_t lengthOf(const SdpDataBlock& b, bool dense) { return dense ? squareOf(b.order) : b.order; }

// A dense block known to hold zeros only.
inline bool knownZero(const SdpDataBlock& b) { return b.kind == SdpBlockKind::Dense && b.uniformValue == 0.0; }

// BLAS level-1 over 64-bit lengths, in pieces a 32-bit count can hold.
template <class Call>
void inPieces(int64_t n, Call&& call) {
    for (int64_t at = 0; at < n; at += INT_MAX) call(at, int(std::min<int64_t>(INT_MAX, n - at)));
}
inline void axpyLong(int64_t n, double a, const double* x, double* y) {
    inPieces(n, [&](int64_t at, int len) { cblas_daxpy(len, a, x + at, 1, y + at, 1); });
}
inline void scalLong(int64_t n, double a, double* x) {
    inPieces(n, [&](int64_t at, int len) { cblas_dscal(len, a, x + at, 1); });
}
inline double dotLong(int64_t n, const double* x, const double* y) {
    double sum = 0.0;
    inPieces(n, [&](int64_t at, int len) { sum += cblas_ddot(len, x + at, 1, y + at, 1); });
    return sum;
}

// body(c) for every column c (0-based) of a dense block of order n; chunks of 64 columns,
// so a block of at most 64 columns runs on the calling thread alone.
template <class Body>
void forEachColumn(int32_t n, Body&& body) {
#pragma omp parallel for schedule(dynamic, 64) if (n > 64)
    for (int32_t c = 0; c < n; ++c) body(c);
}

}  // namespace Tarvo::sdpmath
