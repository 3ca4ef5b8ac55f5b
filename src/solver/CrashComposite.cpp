#include "solver/CrashComposite.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/BlockPartition.h"
#include "simplex/LuColumnSelector.h"
#include "simplex/MarkedIndexSet.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/crash/PenaltyCrash.h"
#include "simplex/lu/BasisFactor.h"
#include "solver/CleanUpModules.h"
#include "solver/FlowHelpers.h"
#include "solver/SimplexModules.h"

namespace Tarvo {
namespace {

constexpr double kCentralThreshold = 18.0;

bool isFree(double l, double u) { return l < -kProblemInfinity && u > kProblemInfinity; }

double primalInfeasibility(const ProblemData& p, const std::vector<double>& x, double eps) {
    const double *l = p.lower(), *u = p.upper();
    double sum = 0.0;
    for (size_t k = 0; k < x.size(); ++k) sum += std::max(x[k] - u[k] - eps, 0.0) + std::max(l[k] - x[k] - eps, 0.0);
    return sum;
}

CrashPointMeasures measurePoint(const ProblemData& p, const ModelResult& r, double eps, double phi, bool withDual) {
    CrashPointMeasures out;
    const double *l = p.lower(), *u = p.upper();
    out.primalInfeasibility = primalInfeasibility(p, r.primal, eps);
    for (size_t k = 0; k < r.primal.size(); ++k) {
        const double x = r.primal[k], d = r.dual[k];
        if (withDual) {
            if (x < u[k] - eps) out.dualInfeasibility += std::max(-d - phi, 0.0);
            if (x > l[k] + eps) out.dualInfeasibility += std::max(d - phi, 0.0);
        }
        if (l[k] + eps < x && x < u[k] - eps) ++out.inside;
        if (x > u[k] + eps || x < l[k] - eps) ++out.outside;
        if (isFree(l[k], u[k])) ++out.free;
    }
    return out;
}

}  // namespace

bool crashPointIsPoor(const CrashPointMeasures& s, double slackInfeasibility, int32_t n, int32_t m, CrashBranch branch,
                      const ParameterTable& params) {
    const double o = s.primalInfeasibility, b = double(s.inside), i0 = slackInfeasibility;
    const bool primal = branch == CrashBranch::Primal;
    if (s.free > 0.1 * n && params.intValue(kGeneralGroup, GenInt::Method) != 0) return true;
    if (o > 10000.0) return true;
    if (primal && b > 8.0 * m && b > 150000.0) return true;
    const double boxedLimit = primal ? std::pow(10.0, params.spxReal(SpxReal::CrashJudgeBoxedLimit).value) : 100.0;
    if (b > 5.0 * m && o > boxedLimit) return true;
    if (b > 30.0 * m) return true;
    if (s.outside > 0.9 * m && o > 0.05 * i0 + 1.0) return true;
    const double limit = primal ? params.spxReal(SpxReal::CrashJudgeFactor).value * i0 +
                                      std::pow(10.0, params.spxReal(SpxReal::CrashJudgeOffset).value)
                                : 2.0 * i0 + 2.5;
    return o > limit;
}

namespace {

// Infeasibility of the slack basis point: slacks take the row activities of the column values.
double slackPointInfeasibility(const ProblemData& p, const ParameterTable& params, double eps) {
    std::unique_ptr<ModelResult> s = makeSlackBasisResult(p, params);
    const int32_t n = p.numColumns();
    const int32_t* starts = p.columnStarts();
    for (int32_t j = 0; j < n; ++j)
        for (int32_t q = starts[j]; q < starts[j + 1]; ++q)
            s->primal[size_t(n + p.rowIndices()[q])] += p.values()[q] * s->primal[size_t(j)];
    return primalInfeasibility(p, s->primal, eps);
}

// The final status of a nonbasic variable at x.
uint8_t nonbasicStatus(double l, double u, double x, double eps) {
    if (isFree(l, u)) return BasisStatus::Free;
    if (std::fabs(u) * 1e-13 + 1e-13 > std::fabs(l - u)) return BasisStatus::Fixed;
    if (std::fabs(x - l) < eps) return BasisStatus::AtLower;
    if (std::fabs(x - u) < eps) return BasisStatus::AtUpper;
    return BasisStatus::Superbasic;
}

// A basis around the crash point: infeasible variables, central rows and the variables farthest
// inside their bounds, trimmed to independent columns. Returns the count left between bounds.
int64_t buildTentativeBasis(const ProblemData& p, ModelResult& r, double eps, const SolverLogger& logger) {
    const int32_t n = p.numColumns(), m = p.numRows(), total = n + m;
    const double *l = p.lower(), *u = p.upper();
    std::vector<uint8_t>& status = r.basis;
    int64_t basic = 0;
    for (int32_t v = 0; v < total; ++v) {
        const double x = r.primal[size_t(v)];
        const bool infeasible = x > u[v] + eps || x < l[v] - eps;
        status[size_t(v)] = infeasible ? BasisStatus::Basic : BasisStatus::Superbasic;
        basic += infeasible;
    }
    std::vector<uint8_t> central(static_cast<size_t>(total), 0);
    const std::unique_ptr<BlockPartition> sets = findCentralRowsAndColumns(p, kCentralThreshold);
    for (int32_t j : sets->linkingColumns) {
        if (status[size_t(j)] == BasisStatus::Basic) {
            status[size_t(j)] = BasisStatus::Superbasic;
            --basic;
        }
        central[size_t(j)] = 1;
    }
    for (int32_t i : sets->linkingRows) {
        if (status[size_t(n + i)] == BasisStatus::Superbasic) {
            status[size_t(n + i)] = BasisStatus::Basic;
            ++basic;
        }
        central[size_t(n + i)] = 1;
    }
    if (basic < m) {
        std::vector<std::pair<int32_t, double>> candidates;
        candidates.reserve(size_t(m));
        for (int32_t v = 0; v < total; ++v) {
            if (status[size_t(v)] != BasisStatus::Superbasic || isFree(l[v], u[v])) continue;
            const double x = r.primal[size_t(v)], distance = std::min(x - l[v], u[v] - x);
            if (distance > eps) candidates.emplace_back(v, distance);
        }
        std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [v, distance] : candidates) {
            if (basic > 1.2 * m) break;
            if (central[size_t(v)]) continue;
            status[size_t(v)] = BasisStatus::Basic;
            ++basic;
        }
    }
    std::vector<uint8_t> marks(static_cast<size_t>(total));
    for (int32_t v = 0; v < total; ++v) marks[size_t(v)] = status[size_t(v)] == BasisStatus::Basic;
    const std::unique_ptr<CompressedSparseMatrix> a =
        CompressedSparseMatrix::fromArrays(m, n, p.numNonzeros(), p.values(), p.rowIndices(), p.columnStarts());
    LuColumnSelector selector(0.003, 1e9, 0.01, true, &logger);
    const bool selected = selectIndependentColumns(selector, *a, marks.data() + n, marks.data(), nullptr, nullptr) == 0;
    for (int32_t v = 0; v < total; ++v) {
        const bool isBasic = selected ? marks[size_t(v)] != 0 : v >= n;
        status[size_t(v)] = isBasic ? BasisStatus::Basic : BasisStatus::Superbasic;
    }
    int64_t between = 0;
    for (int32_t v = 0; v < total; ++v) {
        if (status[size_t(v)] == BasisStatus::Basic) continue;
        status[size_t(v)] = nonbasicStatus(l[v], u[v], r.primal[size_t(v)], eps);
        between += status[size_t(v)] == BasisStatus::Superbasic;
    }
    return between;
}

void solveWith(CrashBranch branch, RunContext& ctx) {
    if (branch == CrashBranch::Primal) PrimalSimplex().backward(ctx);
    else DualSimplex().backward(ctx);
}

bool decidedByPresolve(int32_t status) {
    return status == ModelStatus::Infeasible || status == ModelStatus::Unbounded ||
           status == ModelStatus::InfeasibleOrUnbounded;
}

// The restricted problem says only something about the full problem when it is unbounded
// from a feasible point; infeasibility of the restriction proves nothing.
void takeInnerStatus(ModelResult& r, int32_t inner) {
    if (inner == ModelStatus::Unbounded) r.status = inner;
}

enum class InnerEnd { Finished, OwnCap, NoConvergence };

// Runs an inner solve. An iteration limit below the run's own limit is the stage's cap; the
// run's own limit passes on, and so does every other exception; convergence trouble with an
// inner result ends the solve. The inner iteration count goes to R in both cases.
template <typename Solve>
InnerEnd innerSolve(Solve&& solve, const ResultSlot& inner, ModelResult& r, int64_t runLimit) {
    try {
        solve();
        return InnerEnd::Finished;
    } catch (const IterationLimitException&) {
        if (!inner) throw SimplexConvergenceException();
        r.simplexIterations = inner->simplexIterations;
        if (inner->simplexIterations >= runLimit - 1) throw;
        return InnerEnd::OwnCap;
    } catch (const SimplexConvergenceException&) {
        if (!inner) throw;
        r.simplexIterations = inner->simplexIterations;
        return InnerEnd::NoConvergence;
    }
}

void copyFactorTolerances(const ParameterTable& from, ParameterTable& to) {
    to.setSpxReal(SpxReal::LuPivotThreshold, from.spxReal(SpxReal::LuPivotThreshold).value);
    to.setSpxReal(SpxReal::LuDropTolerance, from.spxReal(SpxReal::LuDropTolerance).value);
}

void finishOptimalCrash(RunContext& ctx, ModelResult& r, double eps) {
    ParameterTable& params = *ctx.params;
    params.setSpxReal(SpxReal::CrashWeightOnOptimum, params.spxReal(SpxReal::CrashWeightOptimumSource).value);
    params.setSpxInt(SpxInt::PrimalSnapMode, 2);
    params.setSpxInt(SpxInt::DualSnapMode, 2);
    params.setSpxInt(SpxInt::CrashPolishing, 1);
    const ProblemData& p = ctx.currentProblem();
    const int32_t n = p.numColumns();
    const double *l = p.lower(), *u = p.upper();
    for (int32_t j = 0; j < n; ++j) {
        const double x = r.primal[size_t(j)];
        r.basis[size_t(j)] = isFree(l[j], u[j]) ? BasisStatus::Free
                             : x < l[j] + eps   ? BasisStatus::AtLower
                             : x > u[j] - eps   ? BasisStatus::AtUpper
                                                : BasisStatus::Superbasic;
    }
    for (int32_t i = 0; i < p.numRows(); ++i) r.basis[size_t(n + i)] = BasisStatus::Basic;
    Crossover crossover;
    crossover.variant = 1;
    crossover.backward(ctx);
    params.setSpxInt(SpxInt::CrashPolishing, 0);
    PrimalSimplex().backward(ctx);
}

void runCrashSolve(RunContext& ctx, CrashBranch branch, const RestrictedPresolveFactory& makePresolve) {
    ProblemData& problem = ctx.currentProblem();
    ParameterTable& params = *ctx.params;
    const bool primal = branch == CrashBranch::Primal;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const int switchKey = primal ? SpxInt::CrashStart : SpxInt::CrashStartDual;
    if (ctx.currentResult() || params.spxInt(switchKey).value == 0 || n < 100 || m < 100) return;
    const double eps = params.spxReal(SpxReal::PrimalTolerance).value;
    const double phi = params.spxReal(SpxReal::DualTolerance).value;

    const double slackInfeasibility = slackPointInfeasibility(problem, params, eps);
    *ctx.result = std::make_unique<ModelResult>(m, n);
    ModelResult& r = **ctx.result;
    {
        std::unique_ptr<PenaltyCrash> crash;
        if (params.spxInt(SpxInt::CrashForm).value == 1) crash = std::make_unique<RowPenaltyCrash>(problem);
        else crash = std::make_unique<ColumnPenaltyCrash>(problem);
        crash->referenceInfeasibility = slackInfeasibility;
        crash->setParameters(params, ctx.logger);
        double primalOut = 0.0, dualOut = 0.0;
        crash->run(r, primalOut, dualOut);
    }
    r.status = ModelStatus::Unknown;
    const CrashPointMeasures measures = measurePoint(problem, r, eps, phi, primal);
    if (crashPointIsPoor(measures, slackInfeasibility, n, m, branch, params)) {
        ctx.result->reset();
        return;
    }
    const double o = measures.primalInfeasibility;
    if (primal && o < 1e-100 && measures.dualInfeasibility < 1e-100) return finishOptimalCrash(ctx, r, eps);

    const int64_t between = buildTentativeBasis(problem, r, eps, *ctx.logger);

    MarkedIndexSet kept;
    kept.reset(n + m);
    for (int32_t j = 0; j < n; ++j)
        if (r.basis[size_t(j)] != BasisStatus::AtUpper && r.basis[size_t(j)] != BasisStatus::AtLower) kept.add(j);
    for (int32_t i = 0; i < m; ++i) kept.add(n + i);
    std::unique_ptr<ProblemData> restricted = buildRestrictedProblem(problem, kept, r);
    ParameterTable local(params);
    local.setSpxInt(SpxInt::FinalProgressLine, 0);
    local.setGeneralInt(GenInt::SolutionTarget, 0);
    if (primal) local.setSpxReal(SpxReal::DualTolerance, 1e-6);
    LocalRun first(*restricted, mapResultToRestricted(problem, *restricted, params, kept, r), ctx, local);
    const std::unique_ptr<ProblemData> restrictedCopy = restricted->clone();
    auto resultCopy = std::make_unique<ModelResult>(*first.result);

    ModulePtr presolve = makePresolve ? makePresolve(local) : nullptr;
    if (presolve) presolve->forward(first.ctx);
    if (first.result && decidedByPresolve(first.result->status)) return;

    const ProblemData& presolved = first.ctx.currentProblem();
    const int64_t nHat = presolved.numColumns(), mHat = presolved.numRows(), zHat = presolved.numNonzeros();
    const int64_t fHat = countFreeVariables(presolved);
    const int64_t runLimit = local.spxInt(SpxInt::MaxIterations).value;
    const int64_t copyRows = restrictedCopy->numRows(), copyColumns = restrictedCopy->numColumns();
    bool small = 0.7 * double(copyRows) > double(mHat) && 0.1 * double(nHat) > double(fHat);
    if (primal) small = small && mHat < 5300 && 100 * mHat > zHat;

    if (small) {
        local.setSpxInt(SpxInt::MaxIterations, int(std::min<int64_t>(runLimit, int64_t(1.5 * double(nHat + mHat) + 10))));
        const InnerEnd end = innerSolve(
            [&] {
                solveWith(branch, first.ctx);
                if (presolve) presolve->backward(first.ctx);
                solveWith(branch, first.ctx);
            },
            first.result, r, runLimit);
        if (end != InnerEnd::Finished || !first.result) return;
        r.simplexIterations = first.result->simplexIterations;
        if (first.result->status == ModelStatus::Optimal) {
            r.status = ModelStatus::Unknown;
            mapResultToFull(problem, first.ctx.currentProblem(), kept, r, *first.result);
            if (primal) copyFactorTolerances(local, params);
        } else if (o < 1e-10) {
            takeInnerStatus(r, first.result->status);
        }
        return;
    }

    local.setSpxInt(SpxInt::MaxIterations, int(std::min<int64_t>(runLimit, 2 * between + 2 * mHat)));
    if (measures.inside > 0.9 * double(copyColumns) && copyColumns > 50000 && 4 * copyRows < copyColumns)
        local.setSpxInt(SpxInt::PricingRuleInUse, 1);
    if (20 * copyRows > restrictedCopy->numNonzeros() && copyRows > 10000) local.setSpxInt(SpxInt::SuperbasicGuard, 1);
    LocalRun second(*restrictedCopy, std::move(resultCopy), ctx, local);
    const InnerEnd end = innerSolve([&] { solveWith(branch, second.ctx); }, second.result, r, runLimit);
    if (end == InnerEnd::NoConvergence) return;
    if (end == InnerEnd::Finished && second.result && second.result->status == ModelStatus::Optimal) {
        PushingFree pushing;
        pushing.forward(second.ctx);
        Crossover crossover;
        crossover.variant = 0;
        try {
            crossover.backward(second.ctx);
        } catch (...) {
            pushing.backward(second.ctx);
            throw;
        }
        pushing.backward(second.ctx);
    }
    if (!second.result) return;
    r.simplexIterations = second.result->simplexIterations;
    if (o < 1e-10 && decidedByPresolve(second.result->status)) {
        takeInnerStatus(r, second.result->status);
        return;
    }
    r.status = ModelStatus::Unknown;
    mapResultToFull(problem, *restrictedCopy, kept, r, *second.result);
    if (primal) copyFactorTolerances(local, params);
}

}  // namespace

void CrashSolveStage::backward(RunContext& ctx) { runCrashSolve(ctx, branch, presolve); }

void runCrashPrimalSolve(RunContext& ctx, const RestrictedPresolveFactory& presolve) {
    runCrashSolve(ctx, CrashBranch::Primal, presolve);
}

void runCrashDualSolve(RunContext& ctx, const RestrictedPresolveFactory& presolve) {
    runCrashSolve(ctx, CrashBranch::Dual, presolve);
}

}  // namespace Tarvo
