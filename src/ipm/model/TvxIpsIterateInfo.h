#pragma once
// The iterate informations: quantities derived from one iterate, computed on the first
// request per point through TvxIpsIterate::getInfo and kept until the point changes.
// Complementarity and scaling vectors (indices 0-5, 15, 16, 18, 19) and scalar measures
// (6, 7, 8, 11, 17). Vectors are owned by the information: init allocates them (aligned, a
// length 0 still gives a non-null pointer), reset frees them. Scalars not yet computed hold
// 1e99.
//
// Notation: n columns ordered free (nfree), lower-bounded only (nlo), boxed (nub; boxed
// column k is column nfree + nlo + k); N = n + nub (+1 self-dual); x, z of N entries with w,
// v behind the columns and tau, kappa last; y of m entries.
#include <cstdint>
#include <vector>

#include "ipm/model/TvxIpsIterate.h"

namespace Tarvo {

struct TvxIpsContext;

// A vector over the full length N with its views (DualDivPrim, PrimMulDual, InvPrimSq).
class TvxIpsIterateInfoFullVector : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }

    double* values = nullptr;
    double* primalPart = nullptr;       // = values
    double* boundPart = nullptr;        // values + n; null when nub = 0
    double* homogeneousPart = nullptr;  // values + n + nub in the self-dual formulation

protected:
    int32_t length_ = 0;
};

// z / x on entries nfree..N-1 (0 on the free entries).
class TvxIpsIterateInfoDualDivPrim : public TvxIpsIterateInfoFullVector {
public:
    using TvxIpsIterateInfoFullVector::TvxIpsIterateInfoFullVector;
    int compute(TvxIpsContext* ctx, int32_t* status) override;
};

// x z on entries nfree..N-1.
class TvxIpsIterateInfoPrimMulDual : public TvxIpsIterateInfoFullVector {
public:
    using TvxIpsIterateInfoFullVector::TvxIpsIterateInfoFullVector;
    int compute(TvxIpsContext* ctx, int32_t* status) override;
};

// 1 / x² on entries nfree..N-1.
class TvxIpsIterateInfoInvPrimSq : public TvxIpsIterateInfoFullVector {
public:
    using TvxIpsIterateInfoFullVector::TvxIpsIterateInfoFullVector;
    int compute(TvxIpsContext* ctx, int32_t* status) override;
};

// A vector over the n columns (InvPrimSubInvBound, DualSubBound).
class TvxIpsIterateInfoColumnVector : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }

    double* values = nullptr;
};

// 1/x_j - 1/w_k on the columns (the bound term at boxed columns).
class TvxIpsIterateInfoInvPrimSubInvBound : public TvxIpsIterateInfoColumnVector {
public:
    using TvxIpsIterateInfoColumnVector::TvxIpsIterateInfoColumnVector;
    int compute(TvxIpsContext* ctx, int32_t* status) override;
};

// z_j - v_k on the columns.
class TvxIpsIterateInfoDualSubBound : public TvxIpsIterateInfoColumnVector {
public:
    using TvxIpsIterateInfoColumnVector::TvxIpsIterateInfoColumnVector;
    int compute(TvxIpsContext* ctx, int32_t* status) override;
};

// u/w, u v / w and their sums (nub > 0 only; otherwise status stays 10001).
class TvxIpsIterateInfoUbdMul : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double* boundRatio = nullptr;
    double* boundRatioDual = nullptr;
    double boundRatioSum = kIpsUnset;
    double boundWeightedSum = kIpsUnset;
};

// The scaling diagonal of the Newton systems, its inverse and their roots.
class TvxIpsIterateInfoDiagD : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    // diagInvSqrt when nfree = 0, else a copy whose first nfree entries are 1.0 (needs a
    // computed DiagD).
    const double* diagonalWithUnitFrees(TvxIpsContext* ctx);

    double* diag = nullptr;
    double* diagInv = nullptr;
    double* diagSqrt = nullptr;
    double* diagInvSqrt = nullptr;
    // n + nub entries, separate only for conic models with nub > 0 (else the four above).
    double* diagExt = nullptr;
    double* diagExtInv = nullptr;
    double* diagExtSqrt = nullptr;
    double* diagExtInvSqrt = nullptr;
    double* unitFreeCopy = nullptr;

private:
    bool separateExt_ = false;
};

// The scaling diagonal with a capped ratio between its largest and smallest entries of the
// columns not at a bound.
class TvxIpsIterateInfoDiagDMod : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double* diag = nullptr;
    double* diagInv = nullptr;
    double ratio = kIpsUnset;
    double ratioCap = kIpsUnset;  // 1e99 = no cap; the linear systems set and raise it
    int32_t raisedCount = 0;

private:
    std::vector<int32_t> free_;  // positions not at a bound
};

// Q x and x'Q x (quadratic models).
class TvxIpsIterateInfoQx : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double* qx = nullptr;
    double xQx = kIpsUnset;
};

// Which variables sit at a bound and which are basic, against the statistics action's
// reference iterate.
class TvxIpsIterateInfoIndicator : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    // Clears list and appends every position p < length with atBound[p] = 0, ascending.
    void notAtBoundIndices(std::vector<int32_t>& list) const;

    int32_t* atBound = nullptr;
    int32_t* basic = nullptr;
    int32_t length = 0;
};

// Norms of x, w, z and v.
class TvxIpsIterateInfoVarNorm : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double primalNorm2 = kIpsUnset, primalNormInf = kIpsUnset;
    double boundNorm2 = kIpsUnset, boundNormInf = kIpsUnset;
    double dualNorm2 = kIpsUnset, dualNormInf = kIpsUnset;
    double boundDualNorm2 = kIpsUnset, boundDualNormInf = kIpsUnset;
};

// The complementarity measure mu (floored at 1e-128 with status 10003).
class TvxIpsIterateInfoMu : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double mu = kIpsUnset;
};

// The merit value from the solver's merit action.
class TvxIpsIterateInfoMerit : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double merit = kIpsUnset;
};

// The primal and dual objective values with the inner products behind them.
class TvxIpsIterateInfoObj : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double costDotPrimal = kIpsUnset;
    double primalObjective = kIpsUnset;
    double rhsDotDual = kIpsUnset;
    double boundDotBoundDual = kIpsUnset;
    double dualObjective = kIpsUnset;
};

// The sum of the logarithms of the complementarity products (-8280 when not finite).
class TvxIpsIterateInfoSumLogPrimMulDual : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double sumLog = kIpsUnset;
};

// The primal and dual constraint expressions: primalEval = A x - tau b (m entries, only when
// m > 0) and dualEval = Aᵀy + z' - tau c (n entries; z' is z less v at the boxed columns;
// minus Q x for a quadratic model).
class TvxIpsIterateInfoConsEvals : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double* primalEval = nullptr;
    double* dualEval = nullptr;
};

// The residual vectors with their norms and the gap residual.
class TvxIpsIterateInfoConsResids : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double* boundResidual = nullptr;  // x_boxed + w - tau u, nub entries
    double boundResidualNorm2 = kIpsUnset;
    double boundResidualNormInf = kIpsUnset;
    double* primalResidual = nullptr;  // m entries
    double primalResidualNorm2 = kIpsUnset;
    double primalResidualNormInf = kIpsUnset;
    double* dualResidual = nullptr;  // n entries
    double dualResidualNorm2 = kIpsUnset;
    double dualResidualNormInf = kIpsUnset;
    double gapResidual = kIpsUnset;
    double gapResidualAbs = kIpsUnset;
};

// The relative and absolute feasibility and gap measures the stopping tests, statistics,
// strategies and merit decide on.
class TvxIpsIterateInfoConsFeas : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    int32_t normType = 1;
    int32_t feasType = 2;
    int32_t feasPrimAndUbd = 1;
    double boundFeas = kIpsUnset;
    double primalFeas = kIpsUnset;
    double dualFeas = kIpsUnset;
    double gapFeas = kIpsUnset;
    double boundFeasAbs = kIpsUnset;
    double primalFeasAbs = kIpsUnset;
    double dualFeasAbs = kIpsUnset;
    double gapAbs = kIpsUnset;

private:
    int boundStep(TvxIpsContext* ctx, int32_t* status);
    int primalStep(TvxIpsContext* ctx, int32_t* status);
    int dualStep(TvxIpsContext* ctx, int32_t* status);
    int gapStep(TvxIpsContext* ctx, int32_t* status);
};

// How well the iterate certifies infeasibility: ray measures of the bounds, of the primal
// (dual infeasibility) and of the dual (primal infeasibility), and the homogeneous gap.
class TvxIpsIterateInfoConsInfeas : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    int32_t normType = 1;
    int32_t feasPrimAndUbd = 1;
    double boundRayMeasure = kIpsUnset;
    double primalRayMeasure = kIpsUnset;
    double dualRayMeasure = kIpsUnset;
    double homogeneousGapMeasure = kIpsUnset;
};

// The solution mapped back to the columns, rows and bounds the model was handed: primal (n),
// dual (m), reducedCost (n), boundDual (n, with bound rows only), through the model's
// back-transformation map.
class TvxIpsIterateInfoOrig : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    double* primal = nullptr;
    double* dual = nullptr;
    double* reducedCost = nullptr;
    double* boundDual = nullptr;
};

}  // namespace Tarvo
