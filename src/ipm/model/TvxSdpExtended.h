// The Schur system and the direction of the primal-dual SDP iteration in extended precision
// (binary128, 113-bit mantissa), for models small enough that this costs next to nothing. Near the optimum of
// a model without a strictly feasible point the Schur matrix O = (<A_i, Zi A_j X>) becomes so
// ill-conditioned that double precision holds its smallest eigenvalues only to rounding: the
// direction along them, which carries y towards its growing optimum and X onto the face of its
// feasible set, is then lost, and with it the primal feasibility of the step (a 64-bit
// mantissa is not enough either). Formed, solved and turned into dX from the same double Zi
// and X in binary128, the solution never rounded before dX is made, O keeps them.
#pragma once

#include <cstdint>
#include <vector>

#include "ipm/model/TvxSdpIpsMath.h"

namespace Tarvo {

class SdpExtendedSchur {
public:
    using Real = __float128;

    // True when m constraints on blocks shaped like `shape` make the extended path cheap: at
    // most kSdpExtendedMaxOrder constraints, and m times the work of one block product (n^3
    // per dense block, n per diagonal one) at most kSdpExtendedWorkLimit.
    static bool fits(int32_t m, const SdpBlockStructure& shape);

    // Sizes the work for m constraints and the block layout of `shape` (once per run). False
    // when memory is short (nothing usable then).
    bool prepare(int32_t m, const SdpBlockStructure& shape);

    // O := (A(Zi A_j X))_j in extended precision, factorised by LU with partial pivoting. False
    // when a pivot is zero (O unusable this iteration).
    bool factor(SdpConstraintBlock* const* lists, const SdpBlockStructure& Zi, const SdpBlockStructure& X);

    // dy := O^-1 r (1-based, m entries), with two refinement steps against the operator
    // A(Zi A'(.) X) evaluated in extended precision. Needs a successful factor().
    void solve(SdpConstraintBlock* const* lists, const SdpBlockStructure& Zi, const SdpBlockStructure& X,
               const double* r, double* dy);

    // The direction of the last solve()'s solution x, whose rounding to double is v:
    //   dZ := B - A'(v)                        (B null: dZ := -A'(v))
    //   dX := sym(Zi (K + k I - S X)) - (subtractX ? X : 0)
    // with S = B - A'(x), or -A'(x) when `adjointOnly` (the predictor that skips the dual
    // residual), K a matrix of the layout or null, sym the symmetric part; everything in
    // extended precision, rounded at the end. dZ follows v, which the iterate's y takes, so
    // that the dual residual of y + a v is that of Z + a dZ; dX follows x: rounded first, x's
    // error times O's largest eigenvalues would come back as a primal residual. dZ and dX
    // are written whole.
    void direction(SdpConstraintBlock* const* lists, const double* v, const SdpBlockStructure* B,
                   const SdpBlockStructure& Zi, const SdpBlockStructure& X, const SdpBlockStructure* K, double k,
                   bool adjointOnly, bool subtractX, SdpBlockStructure& dZ, SdpBlockStructure& dX);

private:
    // out := A(Zi A'(v) X) (1-based, m entries).
    void applyOperator(SdpConstraintBlock* const* lists, const SdpBlockStructure& Zi, const SdpBlockStructure& X,
                       const Real* v, Real* out);
    // adjoint_ := A'(v) block by block.
    void adjoint(SdpConstraintBlock* const* lists, const Real* v);
    // T := Zi U on block k (both n x n by columns).
    void leftMultiply(int32_t k, const SdpBlockStructure& Zi, const Real* U, Real* T) const;
    // T := S X on block k.
    void rightMultiply(int32_t k, const Real* S, const SdpBlockStructure& X, Real* T) const;
    // out := A(T) for the block matrix held in `blocks`.
    void constraintApply(SdpConstraintBlock* const* lists, const std::vector<Real>& blocks, Real* out) const;
    // x := O^-1 x with the LU factor.
    void luSolve(Real* x) const;

    int32_t m_ = 0;
    std::vector<int32_t> order_, diagonal_;  // per block (1-based): order, 1 for a diagonal block
    std::vector<int64_t> offset_;            // per block: start of its entries in the buffers
    std::vector<Real> adjoint_, product_, work_;
    std::vector<Real> block_;                // one block's product (the largest block)
    std::vector<Real> lu_;                   // m x m by rows
    std::vector<int32_t> pivots_;
    std::vector<Real> x_, r_, out_;          // m + 1 each
};

// The largest m times block work, and the largest m, that the extended path takes on (its
// O costs m block products and an LU of order m per iteration in software floating point).
inline constexpr double kSdpExtendedWorkLimit = 1e4;
inline constexpr int32_t kSdpExtendedMaxOrder = 100;

}  // namespace Tarvo
