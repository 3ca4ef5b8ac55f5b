#pragma once
// The step-length search of the SDP interior-point method: the largest step along a
// direction D that keeps X + alpha D positive semidefinite, from a Lanczos estimate of the
// largest eigenvalue of K = -W' D W, where W is the upper inverse Cholesky factor of X
// (X = U'U, W = U^-1).
#include <cstdint>

#include "model/SdpDataBlockMatrix.h"

namespace Tarvo {

class TvxMessenger;

// Most Lanczos steps of one search, and the largest dense block for which K is formed
// explicitly (above it K is applied as three products).
inline constexpr int32_t kLanczosMaxSteps = 30;
inline constexpr int32_t kLanczosExplicitOrder = 180;

// alpha := min(c, f / lambda) for the estimate lambda of the largest eigenvalue of K (alpha =
// c when lambda <= 0 or no eigenvalue was estimated). n is the total order of the blocks; D,
// M, S, T share the block layout of X; P holds W packed ("U"). M, S, T and the three work
// vectors (n + 1 doubles each, used from entry 1) are overwritten. `basis`, when not null,
// holds lanczosBasisLength(n) doubles for the Lanczos basis (overwritten); when null the
// call allocates its own. Messages go to `out` (category 4; may be null). Returns 0; -2 when
// the Lanczos basis cannot be allocated; the code of a fatal error or thrown result code
// inside; -1 for another exception (alpha is then left as it was).
int32_t lanczosStepLength(TvxMessenger* out, int32_t n, const SdpBlockStructure& D, SdpBlockStructure& M,
                          SdpBlockStructure& S, SdpBlockStructure& T, const SdpBlockStructure& P, double* work1,
                          double* work2, double* work3, double f, double c, double& alpha, double* basis = nullptr);

// Doubles of the Lanczos basis for blocks of total order n.
inline int64_t lanczosBasisLength(int32_t n) { return int64_t(kLanczosMaxSteps + 1) * n + 1; }

}  // namespace Tarvo
