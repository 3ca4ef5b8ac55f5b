#pragma once
// What the augmented-Lagrangian and low-rank SDP loops share: the keeping of their best
// iterate by the measures relative to the tolerances; the definiteness tests of the
// certified dual (FirstOrderDualCertificate, beside the solvers in TvxSdpBase.h: a dual
// slack in the cone, so that the dual objective is a bound); and the work model by which a
// first-order run that cannot reach the tolerances in the interior point's work hands over
// to it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {

// With rG, rU, rV the gap and the infeasibilities over their tolerances: a problem with both
// sides keeps (X, Z, y) when all three are below beta (beta := their largest); a pure primal
// feasibility problem keeps X with y = 0 and Z = (0.005 gapTol / trace X) I when rU is below
// beta; a pure dual one keeps (1e-40 I, Z, y) when rV is. scratch (C's layout) holds I. The
// saved tau is 1, kappa the loop's. Prints "New best solution" with the new beta.
inline void keepBestFirstOrderIterate(TvxSdpBase& s, double& beta, double G, double U, double V, double kappa,
                                      SdpBlockStructure& scratch, const SdpBlockStructure& x,
                                      const SdpBlockStructure& z, const double* yv) {
    const TvxSdpIpsParams& p = s.sdpParams;
    const double rG = G / p.gapFeasTol, rU = U / p.primalFeasTol, rV = V / p.dualFeasTol;
    if (!s.purePrimalFeasibility && !s.pureDualFeasibility && beta > rG && beta > rU && beta > rV) {
        beta = std::max({rG, rU, rV});
        s.saveBestIterate(x, z, yv, 1.0, kappa);
    } else if (s.purePrimalFeasibility && beta > rU) {
        beta = rU;
        sdpMatIdentity(scratch);
        sdpMatScale(scratch, 0.005 * p.gapFeasTol / sdpMatDot(x, scratch));
        s.saveBestIterate(x, scratch, yv, 1.0, kappa);
        for (int32_t i = 1; i <= s.constraintCount; ++i) s.bestY[i] = 0.0;
    } else if (s.pureDualFeasibility && beta > rV) {
        beta = rV;
        sdpMatIdentity(scratch);
        sdpMatScale(scratch, 1e-40);
        s.saveBestIterate(scratch, z, yv, 1.0, kappa);
    } else {
        return;
    }
    if (s.ctx->messenger) s.ctx->messenger->printf(4, 6, "New best solution, %.10e \n", beta);
}
inline void keepBestFirstOrderIterate(TvxSdpBase& s, double& beta, double G, double U, double V, double kappa,
                                      SdpBlockStructure& scratch) {
    keepBestFirstOrderIterate(s, beta, G, U, V, kappa, scratch, s.X, s.Z, s.y);
}

// The largest of the three measures over their tolerances (below 1: all hold).
inline double toleranceRatio(const TvxSdpIpsParams& p, double G, double U, double V) {
    return std::max({G / p.gapFeasTol, U / p.primalFeasTol, V / p.dualFeasTol});
}

// The tolerances in force for a first-order run: the run's stopping tolerances, except the
// gap's when the run left it at its declared default, which then becomes 5e-7: with a
// certified dual (a bound) and a primal point within its tolerance, both objectives lie
// within the gap of the optimum, and 5e-7 keeps them within 1e-6 of a value given to seven
// digits.
void applyFirstOrderTolerances(TvxSdpBase& s);

// Whether the dense block (column-major, both triangles) plus shift I has a Cholesky factor;
// scratch receives the factor.
bool denseBlockDefinite(const SdpDataBlock& block, double shift, std::vector<double>& scratch);

// A dense block replaced by its projection onto the positive semidefinite cone, a diagonal
// one by its positive part.
void projectBlockOntoCone(SdpDataBlock& block);

// FirstOrderDualCertificate (the certified dual) and SparseDefiniteTest are declared with the
// solvers in TvxSdpBase.h.

// Work is counted in estimated seconds of one core: flops at the speed of sparse and vector
// kernels (kSecondsPerFlop), dense matrix kernels at a tenth of that time per flop. Only
// counts of operations enter, never a clock, so that the hand-over falls at the same
// iteration on every run.
inline constexpr double kSecondsPerFlop = 4e-10;
inline constexpr double kDenseKernelWeight = 0.1;

// The work an interior-point run of the problem would take: about eighteen iterations, each
// with the Cholesky factorisation of the order-m Schur matrix, a few products per Schur
// entry and eight dense operations of order n_j on every dense block, plus a fixed cost.
double interiorWorkEstimate(const TvxSdpBase& s);
// The bytes an interior-point run of the problem would hold at its peak: about 700 per
// variable of the model (every entry of a dense block is one) and the dense Schur matrix.
double interiorMemoryEstimate(const TvxSdpBase& s);

// Judges a first-order run by its progress per unit of work: after each outer iteration the
// run reports the work it spent and its tolerance ratio (toleranceRatio of its certified
// measures; above 1 while the tolerances do not hold). The run should hand over to the
// interior point when, at the rate of its last four iterations (in decades of the best ratio
// per iteration), with each further iteration as dear as the last one or as their average,
// the work to bring the best ratio below 1 exceeds what the interior point would need for
// the whole problem (judged once a tenth of that is spent), or when it has spent twice that
// already.
class FirstOrderProgress {
public:
    explicit FirstOrderProgress(double interiorWork) : interior_(interiorWork) {}
    void addWork(double units) { spent_ += units; }
    double spent() const { return spent_; }
    double interiorWork() const { return interior_; }
    // Records the ratio at the end of an iteration; true when the run should hand over.
    bool handOver(double ratio);
    // The work the last judgement predicted (infinity for a stalled run).
    double predicted() const { return predicted_; }

private:
    double interior_;
    double spent_ = 0.0;
    double best_ = 1e300;
    double predicted_ = 0.0;
    std::vector<std::pair<double, double>> history_;  // (work, log10 of the best ratio)
};

}  // namespace Tarvo
