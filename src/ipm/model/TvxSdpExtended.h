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

    // Sizes the work for the m constraints in `lists` and the block layout of `shape`, and
    // chooses the constraints the system is solved on (once per run). False when memory is
    // short (nothing usable then).
    bool prepare(int32_t m, SdpConstraintBlock* const* lists, const SdpBlockStructure& shape);

    // The constraints the system is solved on (1-based numbers, increasing): a largest set
    // of linearly independent constraint matrices. Every other A_i lies in their span to
    // within kSdpExtendedDependenceTol (squared sine of its angle to the span), so O is
    // singular in its row and column whatever X and Zi are: double precision drops such a
    // pivot, an exact factor of O would resolve it from rounding and send y along the
    // kernel of A' by orders of magnitude, where the double residuals lose it.
    const std::vector<int32_t>& kept() const { return kept_; }

    // O := (A_i(Zi A_j X)) over the kept i and j in extended precision, factorised by LU with
    // partial pivoting. False when a pivot is zero or no constraint is kept (O unusable this
    // iteration).
    bool factor(SdpConstraintBlock* const* lists, const SdpBlockStructure& Zi, const SdpBlockStructure& X);

    // dy := O^-1 r (1-based, m entries) on the kept constraints, 0 on the others, with two
    // refinement steps against the operator A(Zi A'(.) X) evaluated in extended precision.
    // The equations of the others are combinations of the kept ones (for a consistent r:
    // r = b - A(T) with b in the range of A). Needs a successful factor().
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
    // v := O^-1 v with the LU factor (v by kept position, from 0).
    void luSolve(Real* v) const;
    // kept_ := a largest independent set of the constraints, by a Cholesky factorisation with
    // diagonal pivoting of their Gram matrix (<A_i, A_j>) scaled to a unit diagonal.
    void chooseIndependent(SdpConstraintBlock* const* lists);

    int32_t m_ = 0;
    std::vector<int32_t> order_, diagonal_;  // per block (1-based): order, 1 for a diagonal block
    std::vector<int64_t> offset_;            // per block: start of its entries in the buffers
    std::vector<Real> adjoint_, product_, work_;
    std::vector<Real> block_;                // one block's product (the largest block)
    std::vector<int32_t> kept_;              // the constraints solved on
    std::vector<Real> lu_;                   // kept x kept by rows
    std::vector<int32_t> pivots_;
    std::vector<Real> x_, r_, out_;          // m + 1 each
    std::vector<Real> compact_;              // one entry per kept constraint
};

// The largest m times block work, and the largest m, that the extended path takes on (its
// O costs m block products and an LU of order m per iteration in software floating point).
inline constexpr double kSdpExtendedWorkLimit = 1e4;
inline constexpr int32_t kSdpExtendedMaxOrder = 100;
// A constraint whose matrix is within an angle of 1e-12 of the span of the others (the squared
// sine below this) counts as dependent: such a dependence holds to the rounding of double data.
inline constexpr double kSdpExtendedDependenceTol = 1e-24;

}  // namespace Tarvo
