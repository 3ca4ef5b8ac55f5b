#include "solver/SolutionPolishing.h"

#include <cfloat>
#include <cmath>
#include <random>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/Simplex.h"
#include "solver/SimplexModules.h"

namespace Tarvo {
namespace {

constexpr int32_t kMaxSize = 3000;
constexpr double kMaxCoefficient = 5.0;
constexpr double kCentralThreshold = 18.0;
constexpr int kEngineBudget = 50;
constexpr uint32_t kSeed = 666;

// Restores a logger's muted flag on every way out.
class MutedFlagGuard {
public:
    MutedFlagGuard(SolverLogger& logger, bool restoreTo) : logger_(logger), value_(restoreTo) {}
    ~MutedFlagGuard() { logger_.setMuted(value_); }
    MutedFlagGuard(const MutedFlagGuard&) = delete;
    MutedFlagGuard& operator=(const MutedFlagGuard&) = delete;

private:
    SolverLogger& logger_;
    bool value_;
};

// The warm-start engines on the central rows (to enter) and columns (to leave); a missing
// candidate is the normal end of an engine's attempt.
void polishPass(RunContext& ctx, const BlockPartition& partition, const SolverLogger& logger) {
    ProblemData& problem = ctx.currentProblem();
    if (!*ctx.result) throw SimplexConvergenceException();
    if (!*ctx.matrix) ctx.matrix->reset(createSimplexMatrix(problem).release());
    if (!*ctx.factor) ctx.factor->reset(new SimplexBasisFactor());
    const int32_t n = problem.numColumns(), m = problem.numRows();
    MarkedIndexSet rowMarks, columnMarks;
    rowMarks.reset(n + m);
    columnMarks.reset(n + m);
    for (int32_t i : partition.linkingRows) rowMarks.add(n + i);
    for (int32_t j : partition.linkingColumns) columnMarks.add(j);
    try {
        DualWarmStartSimplexEngine engine(m, n);
        engine.solve(problem, **ctx.result, **ctx.factor, **ctx.matrix, *ctx.statistics, *ctx.params, ctx.control,
                     logger, kEngineBudget, rowMarks, columnMarks);
    } catch (const CannotFindLeavingVarException&) {
    }
    if (!*ctx.result) throw SimplexConvergenceException();
    try {
        PrimalWarmStartSimplexEngine engine(m, n);
        engine.solve(problem, **ctx.result, **ctx.factor, **ctx.matrix, *ctx.statistics, *ctx.params, ctx.control,
                     logger, kEngineBudget, rowMarks, columnMarks);
    } catch (const CannotFindEnteringVarException&) {
    }
    if (!*ctx.result) throw SimplexConvergenceException();
}

bool finite(double bound) { return std::fabs(bound) <= kProblemInfinity; }

}  // namespace

bool polishingApplies(const ProblemData& problem, const ModelResult* result, const ParameterTable& params) {
    if (!result || result->status != ModelStatus::Optimal) return false;
    if (params.intValue(kGeneralGroup, GenInt::SolutionTarget) == 1) return false;
    if (int64_t(problem.numColumns()) + problem.numRows() > kMaxSize) return false;
    for (int32_t k = 0; k < problem.numNonzeros(); ++k)
        if (!(std::fabs(problem.values()[k]) <= kMaxCoefficient)) return false;
    return true;
}

SolutionPolishStep::SolutionPolishStep() = default;
SolutionPolishStep::~SolutionPolishStep() = default;

void SolutionPolishStep::forward(RunContext& ctx) {
    savedLowers.clear();
    savedUppers.clear();
    partition.reset();
    savedResult.reset();
    ProblemData& problem = ctx.currentProblem();
    if (!polishingApplies(problem, ctx.currentResult(), *ctx.params)) return;
    partition = findCentralRowsAndColumns(problem, kCentralThreshold);
    if (!partition) return;
    if (partition->linkingRows.empty()) {
        partition.reset();
        return;
    }
    SolverLogger muted = ctx.logger ? *ctx.logger : SolverLogger();
    muted.setMuted(true);
    polishPass(ctx, *partition, muted);

    const int32_t n = problem.numColumns();
    ModelResult& result = **ctx.result;
    int32_t centralAtBound = 0;
    for (int32_t i : partition->linkingRows) {
        const uint8_t s = result.basis[size_t(n + i)];
        if (s == BasisStatus::AtUpper || s == BasisStatus::AtLower) ++centralAtBound;
    }
    if (centralAtBound == 0) return;

    // The loosening works on a copy that the run holds until backward, so the problem the run
    // held is never changed, whichever way the solve in between ends.
    std::unique_ptr<ProblemData> copy = problem.clone();
    double *lower = copy->lower(), *upper = copy->upper();
    const double tol = ctx.params->realValue(kSimplexGroup, SpxReal::PrimalTolerance);
    const double d = 0.001 * tol;
    auto dropLower = [&](int32_t k) {
        savedLowers.push_back({k, lower[k]});
        lower[k] = -DBL_MAX;
    };
    auto dropUpper = [&](int32_t k) {
        savedUppers.push_back({k, upper[k]});
        upper[k] = DBL_MAX;
    };
    const int32_t total = n + copy->numRows();
    for (int32_t k = 0; k < total; ++k) {
        const double x = result.primal[size_t(k)];
        switch (result.basis[size_t(k)]) {
            case BasisStatus::Basic:
                if (finite(lower[k]) && x > lower[k] + 1e-10 * std::fabs(lower[k]) + 1e-10 + d) dropLower(k);
                if (finite(upper[k]) && x < upper[k] - 1e-10 - d - 1e-10 * std::fabs(upper[k])) dropUpper(k);
                break;
            case BasisStatus::AtUpper:
                if (finite(lower[k])) dropLower(k);
                break;
            case BasisStatus::AtLower:
                if (finite(upper[k])) dropUpper(k);
                break;
            default: break;
        }
    }
    std::mt19937 generator(kSeed);
    auto push = [&] { return std::exp(20.0 * double(generator()) / 4294967295.0); };
    for (int32_t i : partition->linkingRows) {
        const int32_t k = n + i;
        const double l = lower[k], u = upper[k];
        if (result.basis[size_t(k)] == BasisStatus::Basic) {
            if (finite(l)) dropLower(k);
            if (finite(u)) dropUpper(k);
        } else if (u >= l + 5 * tol * std::fabs(l) + 5 * tol) {
            if (finite(l)) {
                savedLowers.push_back({k, l});
                lower[k] = l - push();
            }
            if (finite(upper[k])) {
                savedUppers.push_back({k, upper[k]});
                upper[k] = upper[k] + push();
            }
        }
    }
    if (savedLowers.empty() && savedUppers.empty()) return;

    savedResult = std::make_unique<ModelResult>(result);
    savedLoggerMuted = ctx.logger && ctx.logger->muted() ? 1 : 0;
    if (ctx.logger) ctx.logger->setMuted(true);
    result.status = ModelStatus::Unknown;
    savedParameters = std::make_unique<ParameterTable>(*ctx.params);
    loosened_.put(ctx, std::move(copy));
}

void SolutionPolishStep::backward(RunContext& ctx) {
    ctx.currentProblem();
    if (!partition || !savedResult || (savedLowers.empty() && savedUppers.empty())) return;
    SolverLogger fallback;
    SolverLogger& logger = ctx.logger ? *ctx.logger : fallback;
    MutedFlagGuard restoreMuted(logger, savedLoggerMuted != 0);
    logger.setMuted(savedLoggerMuted != 0);
    *ctx.params = *savedParameters;
    loosened_.giveBack();

    ModelResult* loosenedResult = ctx.currentResult();
    if (!loosenedResult || loosenedResult->status != ModelStatus::Optimal) {
        // The loosened model's solution is no answer for the real one: the optimum from
        // before the loosening comes back.
        *ctx.result = std::move(savedResult);
        return;
    }
    logger.setMuted(true);
    savedResult->dual = loosenedResult->dual;
    *ctx.result = std::move(savedResult);
    (*ctx.result)->status = ModelStatus::Unknown;
    Crossover crossover;
    crossover.variant = 0;
    crossover.backward(ctx);
    PrimalSimplex primal;
    primal.backward(ctx);
    if (*ctx.result && (*ctx.result)->status == ModelStatus::Optimal) {
        polishPass(ctx, *partition, logger);
    }
}

}  // namespace Tarvo
