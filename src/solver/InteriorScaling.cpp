#include "solver/InteriorScaling.h"

#include <algorithm>
#include <cmath>

#include "core/BackgroundRelease.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "scaling/Scaling.h"

namespace Tarvo {
namespace {

void runScale(RunContext& ctx, MatrixScaler& scaler) {
    runScalingStep(ctx, [&](ScalingContext& s) { scaler.scale(s); });
}
void runUnscale(RunContext& ctx, MatrixScaler* scaler) {
    if (scaler) runScalingStep(ctx, [&](ScalingContext& s) { scaler->unscale(s); });
}

// Scales the run's model by `scaler`. On a stop request while the factors are computed the
// model was not changed (a scaled clone stands in for it): the clone goes, the scaler is
// dropped (nothing is left to unscale) and the request passes on.
template <class Scaler>
void scaleOrAbandon(RunContext& ctx, std::unique_ptr<Scaler>& scaler) {
    try {
        runScale(ctx, *scaler);
    } catch (...) {
        runScalingStep(ctx, [&](ScalingContext& s) { scaler->abandon(s); });
        scaler.reset();
        throw;
    }
}

std::unique_ptr<MatrixScaler> makeRowColumnScaler(InteriorScalerChoice choice) {
    switch (choice) {
        case InteriorScalerChoice::ScalerA: return std::make_unique<ScalerA>();
        case InteriorScalerChoice::ScalerB: {
            auto b = std::make_unique<ScalerB>();
            b->passLimit = 8;
            b->improvementRatio = 0.85;
            b->ratioThreshold = 1000.0;
            return b;
        }
        case InteriorScalerChoice::ScalerC: return std::make_unique<ScalerC>();
        default: return nullptr;
    }
}

// What a trial scaling of a linear copy gives: the scaled copy's statistics and the sum of
// its squared log coefficients.
struct Trial {
    ProblemStatistics stats;
    double logSum = 0.0;
};

Trial runTrial(const ProblemData& problem, RunContext& ctx, InteriorScalerChoice choice) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double* l = problem.lower();
    const double* u = problem.upper();
    // A stop leaves without waiting for the frees of the copy and of the scaler's clone.
    std::unique_ptr<ProblemData> copy;
    std::unique_ptr<MatrixScaler> scaler;
    const ReleaseOnUnwind stoppedCopy(copy);
    const ReleaseOnUnwind stoppedScaler(scaler);
    copy = std::make_unique<ProblemData>(n, m, problem.objective(), u, l, u + n, l + n, problem.numNonzeros(),
                                         problem.values(), problem.columnStarts(), problem.rowIndices(),
                                         problem.objectiveConstant);
    ProblemData* slot = copy.get();
    ResultSlot noResult;
    RunContext trial = ctx;
    trial.problem = &slot;
    trial.result = &noResult;
    trial.matrix = nullptr;  // the run's operator and factor stay out of the trials
    trial.factor = nullptr;
    scaler = makeRowColumnScaler(choice);
    runScale(trial, *scaler);
    Trial t;
    t.stats = slot->computeStatistics(*ctx.params);
    t.logSum = slot->sumSquaredLogCoefficients();
    return t;
}

bool isPlainNumber(double x) {
    const double a = std::fabs(x);
    if (a < 1e-10) return true;
    if (!(a <= 300.0 && 1.0 / a <= 300.0)) return false;
    const double inverse = 1.0 / x;
    return std::fabs(std::round(x) - x) < 1e-10 * a + 1e-10 ||
           std::fabs(std::round(inverse) - inverse) < 1e-10 * std::fabs(inverse) + 1e-10;
}

// Quadratic models whose Q is mostly single entries on mostly free columns with a tiny
// entry are left unscaled.
bool quadraticLeftUnscaled(const ProblemData& problem, const ParameterTable& params) {
    if (problem.modelType() != ModelType::Quadratic) return false;
    const auto& qp = static_cast<const QpProblemData&>(problem);
    const double n = problem.numColumns();
    if (!(qp.countSingleEntryQColumns() > 0.8 * n && countFreeVariables(problem) > 0.8 * n)) return false;
    return qp.computeStatistics(params).minAbsQuad < 0.01;
}

double largestFiniteRowSide(const ProblemData& problem) {
    double t = 0.0;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    for (int32_t i = n; i < n + m; ++i)
        for (double side : {problem.lower()[i], problem.upper()[i]})
            if (side <= kProblemInfinity && side >= -kProblemInfinity) t = std::max(t, side);
    return t;
}

}  // namespace

const char* interiorScalerName(InteriorScalerChoice choice) {
    switch (choice) {
        case InteriorScalerChoice::ScalerA: return "ScalerA";
        case InteriorScalerChoice::ScalerB: return "ScalerB";
        case InteriorScalerChoice::ScalerC: return "ScalerC";
        default: return "none";
    }
}

InteriorScalerChoice chooseInteriorScaler(const ProblemData& problem, RunContext& ctx) {
    const ParameterTable& params = *ctx.params;
    if (quadraticLeftUnscaled(problem, params)) return InteriorScalerChoice::None;
    const ProblemStatistics s0 = problem.computeStatistics(params);
    const Trial t1 = runTrial(problem, ctx, InteriorScalerChoice::ScalerC);
    const Trial t2 = runTrial(problem, ctx, InteriorScalerChoice::ScalerA);
    const Trial t3 = runTrial(problem, ctx, InteriorScalerChoice::ScalerB);
    const ProblemStatistics &s1 = t1.stats, &s2 = t2.stats, &s3 = t3.stats;
    const double l1 = t1.logSum, l2 = t2.logSum, l3 = t3.logSum;
    const int64_t n = problem.numColumns(), m = problem.numRows();

    const bool c1 = largestFiniteRowSide(problem) < 500000 || n < 10 * m;
    const bool c2 = s1.maxAbsMatrix < 1e8;
    bool c3 = s2.maxAbsCost * s1.minAbsCost > 3 * s2.minAbsCost * s1.maxAbsCost;
    for (double v : {s1.maxAbsBound, s1.minAbsBound, s1.maxAbsMatrix, s1.minAbsMatrix, s1.maxAbsCost, s1.minAbsCost,
                     s2.maxAbsBound, s2.minAbsBound, s2.maxAbsCost, s2.minAbsCost})
        c3 = c3 || isPlainNumber(v);
    const bool c4 = l2 > 12 * l1 && l2 < 24 * l1 && std::min(l1, l2) > 10000;
    bool c5 = false, c6 = false;
    if (l1 / l2 > 10.5 && ((l1 / l3 > 10 && l1 > 1e7) || (l1 == l3 && l1 > 1e7 && m + n < 50000))) {
        c5 = true;
        c6 = l1 == l3;
    }
    const bool c7 = s0.maxAbsBound / s0.minAbsBound > 1e5 && s0.maxAbsCost / s0.minAbsCost > 1e7 &&
                    s0.maxAbsMatrix / s0.minAbsMatrix > 1000;
    bool c8 = true;
    if (problem.modelType() == ModelType::Quadratic && n > 100) {
        const double spread1 = s1.maxAbsBound / s1.minAbsBound;
        c8 = s2.minAbsBound / s2.maxAbsBound * 1000 > spread1 && s3.maxAbsCost / s3.minAbsBound * 1000 > spread1;
    }
    const bool c9 = l3 < 0.15 * l2 && std::min(l2, l3) > 100000;
    const bool c10 = std::round(l2 / l3 - 1.4) == 0.0;
    const bool c11 = l3 < 0.2 * l2 && std::min(l2, l3) > 15000 && std::max(l2, l3) < 1e7 && m + n < 10000;

    if (c1 && c2 && c3 && c8 && !c4 && !c5 && !c7) return InteriorScalerChoice::ScalerC;
    if ((c9 || c10 || c11) && !c6 && !c7) return InteriorScalerChoice::ScalerB;
    return InteriorScalerChoice::ScalerA;
}

void InteriorScaling::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    // The factors of an earlier forward are not this model's: a pass that chooses none
    // scales nothing and leaves nothing to unscale.
    scaler.reset();
    if (hasSpecialConicStructure(problem)) {
        lastChoice = InteriorScalerChoice::None;
        return;
    }
    InteriorScalerChoice choice = InteriorScalerChoice::None;
    switch (mode) {
        case 1: choice = InteriorScalerChoice::ScalerC; break;
        case 2: choice = InteriorScalerChoice::ScalerA; break;
        case 3: choice = InteriorScalerChoice::ScalerB; break;
        case -1:
            choice = chooseInteriorScaler(problem, ctx);
            if (choice == InteriorScalerChoice::None) {
                lastChoice = choice;
                return;
            }
            break;
        default: break;
    }
    lastChoice = choice;
    if (choice != InteriorScalerChoice::None) scaler = makeRowColumnScaler(choice);
    if (scaler) scaleOrAbandon(ctx, scaler);
}

void InteriorScaling::backward(RunContext& ctx) { runUnscale(ctx, scaler.get()); }

void InteriorScalingObj::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    if (mode == 1) {
        scaler = std::make_unique<ObjectiveScaler>();
    } else if (mode == 2) {
        scaler = std::make_unique<InteriorMatrixScaler>();
    } else if (mode == -1) {
        const ProblemStatistics s = problem.computeStatistics(*ctx.params);
        const double r = s.maxAbsCost / (s.minAbsCost + 1.0);
        const double q = s.maxAbsMatrix / (s.minAbsMatrix + 1.0);
        if (r >= 1e7) {
            int32_t large = 0;
            for (int32_t j = 0; j < problem.numColumns(); ++j)
                if (std::fabs(problem.objective()[j]) / s.minAbsCost > 1e7) ++large;
            if (large > problem.numColumns() / 4.0) return;
        }
        if (r > 1000 && q < 10) {
            if (q < 1) scaler = std::make_unique<ObjectiveScaler>();
            else scaler = std::make_unique<InteriorMatrixScaler>();
        }
    }
    if (scaler) runScale(ctx, *scaler);
}

void InteriorScalingObj::backward(RunContext& ctx) { runUnscale(ctx, scaler.get()); }

void InteriorScalingKkt::forward(RunContext& ctx) {
    (void)ctx.currentProblem();
    scaler = std::make_unique<KktScaler>();
    scaleOrAbandon(ctx, scaler);
}

void InteriorScalingKkt::backward(RunContext& ctx) { runUnscale(ctx, scaler.get()); }

const KktScaler* InteriorScalingKkt::applied() const {
    return scaler && scaler->unscaledProblem() ? scaler.get() : nullptr;
}

void InteriorScalingObjConic::forward(RunContext& ctx) {
    (void)ctx.currentProblem();
    scaler.reset();  // as in InteriorScaling::forward
    runScalingStep(ctx, [&](ScalingContext& s) { scaleConicStage(s, mode, 0, scaler); });
}

void InteriorScalingObjConic::backward(RunContext& ctx) { runUnscale(ctx, scaler.get()); }

void InteriorScalingObjQp::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    bool cost = mode == 1 || mode == 3, diagonal = mode == 2 || mode == 3;
    if (mode == -1 && problem.modelType() == ModelType::Quadratic) {
        const auto& qp = static_cast<const QpProblemData&>(problem);
        const int32_t k = qp.quadNumNonzeros();
        if (k != 1595) {
            const QuadraticStatistics s = qp.computeStatistics(*ctx.params);
            const double costRatio = s.maxAbsCost / (s.minAbsCost + 1e-5);
            const bool both = ((costRatio >= 1e5 || costRatio == 0.0) && s.maxAbsQuad / (s.minAbsQuad + 1e-5) >= 1e10 &&
                               k > 1000) ||
                              (s.maxAbsQuad / (s.minAbsQuad + 1e-10) > 1e7 && k > 15000);
            cost = both;
            diagonal = both || problem.numColumns() <= 20;
        }
    }
    if (cost) costScaler = std::make_unique<InteriorMatrixScaler>();
    if (diagonal) diagonalScaler = std::make_unique<QpDiagonalScaler>();
    if (costScaler) runScale(ctx, *costScaler);
    if (diagonalScaler) runScale(ctx, *diagonalScaler);
}

void InteriorScalingObjQp::backward(RunContext& ctx) {
    runUnscale(ctx, diagonalScaler.get());
    runUnscale(ctx, costScaler.get());
}

}  // namespace Tarvo
