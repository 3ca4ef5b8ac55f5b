#pragma once
// Loop kernels around the dense Schur-complement matrix of the SDP solvers and the residual
// of the low-rank solver: the copy of the upper triangle into the lower one before a
// factorisation (so a failed one can be undone), its restore afterwards, a sparse dot product
// over a block's data and the residual v s - b. Parallel loops run on `threads` OpenMP
// threads of the calling thread, and only above a size where that pays.
#include <cstdint>

namespace Tarvo {

// Sizes from which the sparse dot product and the residual run in parallel.
inline constexpr int64_t kSdpParallelDotEntries = 20001;
inline constexpr int32_t kSdpParallelResidualRows = 7000;

// M (m x m by columns, leading dimension ld): M(j, i) := M(i, j) for j >= i (lower := upper).
void mirrorUpperToLower(int32_t m, int32_t ld, double* M, int32_t threads);
// M(i, j) := M(j, i) for j >= i (upper := lower).
void restoreUpperFromLower(int32_t m, int32_t ld, double* M, int32_t threads);
// The matrix as it was before a failed factorisation: upper := lower, then M(i, i) :=
// savedDiagonal[i] (used from entry 1).
void restoreSchurMatrix(int32_t m, int32_t ld, double* M, const double* savedDiagonal, int32_t threads);
// sum over k = 1..e of values[k] * data[positions[k]] (1-based lists); in parallel from
// kSdpParallelDotEntries entries on (the last bits then depend on the thread count).
double sdpSparseDot(int64_t e, const double* values, const int64_t* positions, const double* data, int32_t threads);
// out[i] := v[i] * s - b[i] for i = 1..m; in parallel, two entries per step, from
// kSdpParallelResidualRows rows on.
void lowRankResidual(int32_t m, const double* v, double s, const double* b, double* out, int32_t threads);

}  // namespace Tarvo
