#include "solver/ColumnGeneration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/RestrictedProblem.h"
#include "simplex/SimplexLogger.h"
#include "solver/FeasibleStart.h"
#include "solver/FlowHelpers.h"
#include "solver/SimplexModules.h"

namespace Tarvo {
namespace {

constexpr double kNoScore = -DBL_MAX;

// Objective value of a result's values: sum of c x over all variables less the constant.
double objectiveValue(const ProblemData& p, const ModelResult& r) {
    const double* c = p.objective();
    double sum = 0.0;
    for (size_t k = 0; k < r.primal.size(); ++k) sum += c[k] * r.primal[k];
    return sum - p.objectiveConstant;
}

// The result's reduced costs of the columns: d_j = c_j - sum_i a_ij y_i, the row duals y_i read
// from the result's slack entries (less the rows' own costs).
void priceAllColumns(const ProblemData& p, ModelResult& r) {
    const int32_t n = p.numColumns();
    const double* c = p.objective();
    const int32_t* starts = p.columnStarts();
    const int32_t* rows = p.rowIndices();
    const double* values = p.values();
    for (int32_t j = 0; j < n; ++j) {
        double dj = c[j];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const int32_t slack = n + rows[k];
            dj -= values[k] * (r.dual[size_t(slack)] - c[slack]);
        }
        r.dual[size_t(j)] = dj;
    }
}

// Basic variables within the primal tolerance of a bound.
int64_t degenerateBasics(const ProblemData& p, const ModelResult& r, double tol) {
    int64_t count = 0;
    for (size_t k = 0; k < r.primal.size(); ++k) {
        if (r.basis[k] != BasisStatus::Basic) continue;
        const double x = r.primal[k];
        count += x <= p.lower()[k] + tol || x >= p.upper()[k] - tol;
    }
    return count;
}

}  // namespace

void ColumnGenerationState::reset(int32_t columns, int32_t rows) {
    selection.reset(columns + rows);
    hold.assign(size_t(columns), 0.0);
    uses.assign(size_t(columns), 0);
    bestScore.assign(size_t(columns), kNoScore);
    candidates.clear();
}

void ColumnGenerationState::resetBestScores() { std::fill(bestScore.begin(), bestScore.end(), kNoScore); }

void selectCandidates(ColumnGenerationState& state, int32_t count, int32_t window) {
    const int32_t k = int32_t(state.candidates.size());
    count = std::min(k, count);
    if (count < 1) return;
    const int32_t w = std::min(k, window);
    if (w < 1) return;
    std::partial_sort(state.candidates.begin(), state.candidates.begin() + w, state.candidates.end());
    int32_t added = 0;
    for (int32_t t = 0; t < w && added < count; ++t) {
        const int32_t j = state.candidates[size_t(t)].second;
        if (state.selection.contains(j)) continue;
        state.selection.add(j);
        const int32_t uses = ++state.uses[size_t(j)];
        state.hold[size_t(j)] += uses;
        ++added;
    }
}

bool columnGenerationWanted(const ProblemData& problem, const ParameterTable& params) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (n <= 2 || m <= 2) return false;
    const int mode = params.spxInt(SpxInt::ColumnGeneration).value;
    if (mode == 0) return false;
    if (mode == -1 && double(n) < double(m) * params.spxReal(SpxReal::ColumnGenerationColumnsPerRow).value)
        return false;
    return double(countFreeVariables(problem)) <= double(m) * params.spxReal(SpxReal::ColumnGenerationFreePerRow).value;
}

void ColumnGenerationModule::findFeasibleStart(RunContext& ctx) { findFeasibleStartBasis(ctx); }

void ColumnGenerationModule::priceColumns(ColumnGenerationState& state, int32_t phase) {
    const ProblemData& p = *problem;
    const ModelResult& f = *result;
    const int32_t n = p.numColumns(), m = p.numRows();
    const double* c = p.objective();
    const double* l = p.lower();
    const double* u = p.upper();
    MarkedIndexSet& selection = state.selection;

    for (double& h : state.hold) h = std::max(h - 1.0, 0.0);
    state.candidates.clear();
    selection.clear();
    for (int32_t j = 0; j < n; ++j)
        if ((l[j] < -kProblemInfinity && u[j] > kProblemInfinity) || state.hold[size_t(j)] > 0.5) selection.add(j);

    const double tolD = parameters->spxReal(SpxReal::DualTolerance).value;
    const double offset = std::pow(10.0, parameters->spxReal(SpxReal::ColumnGenerationScoreOffset).value);
    bool violation = false;
    int32_t basicLike = 0;
    for (int32_t j = 0; j < n; ++j) {
        const double d = f.dual[size_t(j)];
        double& best = state.bestScore[size_t(j)];
        switch (f.basis[size_t(j)]) {
        case BasisStatus::AtUpper:
        case BasisStatus::AtLower: {
            const bool upper = f.basis[size_t(j)] == BasisStatus::AtUpper;
            const double score = (upper ? -d : d) / (std::fabs(c[j] - d) + offset);
            best = std::max(best, score);
            if (!selection.contains(j)) state.candidates.emplace_back(score, j);
            violation = violation || (upper ? d > tolD : d < -tolD);
            break;
        }
        case BasisStatus::Free:
        case BasisStatus::Basic:
        case BasisStatus::Superbasic:
            selection.add(j);
            ++state.uses[size_t(j)];
            best = std::max(best, 0.0);
            ++basicLike;
            violation = violation || std::fabs(d) > tolD;
            break;
        default: break;
        }
    }
    if (!violation) {
        for (int32_t k = 0; k < n + m; ++k) selection.add(k);
        return;
    }

    const int32_t size = selection.count;
    const int64_t target = std::max<int64_t>(int64_t(minimumStep) + size, int64_t(basicLike) + surplus);
    const int32_t count = int32_t(std::min<int64_t>(target, n)) - size;
    int32_t remaining = count;
    if (phase > 0) {
        const double share = parameters->spxReal(SpxReal::ColumnGenerationCurrentShare).value;
        int32_t g = int32_t(std::floor(count * share));
        if (share > 0.0 && count > 0) g = std::clamp(g, 1, count);
        selectCandidates(state, g, g);
        double smallest = DBL_MAX;
        for (const auto& candidate : state.candidates)
            smallest = std::min(smallest, state.bestScore[size_t(candidate.second)]);
        if (!state.candidates.empty() && smallest <= 0.0)
            for (auto& candidate : state.candidates) candidate.first = state.bestScore[size_t(candidate.second)];
        remaining = std::max(count - g, 0);
    }
    selectCandidates(state, remaining, count);
    for (int32_t i = 0; i < m; ++i) selection.add(n + i);
}

void ColumnGenerationModule::runColumnGeneration(RunContext& ctx) {
    ProblemData& p = ctx.currentProblem();
    ParameterTable& params = *ctx.params;
    if (const ModelResult* existing = ctx.currentResult(); existing && existing->status != ModelStatus::Unknown) return;
    if (!columnGenerationWanted(p, params)) return;
    findFeasibleStart(ctx);
    ModelResult* f = ctx.currentResult();
    if (!f || f->status != ModelStatus::Unknown || f->numPrimalInfeasibilities >= 1) return;

    const int32_t n = p.numColumns(), m = p.numRows();
    problem = &p;
    result = f;
    parameters = &params;
    boundedColumns = 0;
    for (int32_t j = 0; j < n; ++j) boundedColumns += !p.isFree(j);
    const double s1 = params.spxReal(SpxReal::ColumnGenerationStepFactor).value * std::sqrt(m / 1000.0);
    const double s2 = params.spxReal(SpxReal::ColumnGenerationGrowthFactor).value * std::sqrt(m / 1000.0);
    const double divisor = params.spxReal(SpxReal::ColumnGenerationIterationDivisor).value;
    const int phaseLength = params.spxInt(SpxInt::ColumnGenerationPhase).value;
    const double tolP = params.spxReal(SpxReal::PrimalTolerance).value;

    ColumnGenerationState state;
    state.reset(n, m);
    state.candidates.reserve(size_t(boundedColumns));
    surplus = m / 2 + 1;
    minimumStep = 0;
    int32_t phase = 0, stall = 0;
    double v = objectiveValue(p, *f);

    for (int32_t pass = 1;; ++pass) {
        priceAllColumns(p, *f);
        priceColumns(state, phase);
        if (state.selection.count == n + m) {
            if (pass > 1) ctx.logger->writeLine("End of column generation.");
            PrimalSimplex().backward(ctx);
            return;
        }

        std::unique_ptr<ProblemData> restricted = buildRestrictedProblem(p, state.selection, *f);
        ParameterTable local(params);
        local.setSpxInt(SpxInt::FinalProgressLine, 0);
        LocalRun inner(*restricted, mapResultToRestricted(p, *restricted, params, state.selection, *f), ctx, local);
        PrimalSimplex(formatColumnGenerationPass(pass)).backward(inner.ctx);
        const ModelResult* r = inner.result.get();
        if (!r || r->status != ModelStatus::Optimal || r->simplexIterations == f->simplexIterations) {
            f->status = ModelStatus::Unknown;
            ctx.logger->writeLine("End of column generation.");
            return;
        }

        minimumStep = int32_t(std::floor(m / s1 + 100.0));
        const int64_t degenerate = degenerateBasics(p, *f, tolP);
        const double restrictedValue = objectiveValue(*restricted, *r);
        if (++phase > phaseLength) {
            phase = 0;
            state.resetBestScores();
        }
        const int32_t before = f->simplexIterations;
        mapResultToFull(p, *restricted, state.selection, *f, *r);
        const int32_t passIterations = f->simplexIterations - before;

        const bool stalled = double(degenerate) > 0.6 * m &&
                             std::fabs(restrictedValue - v) < 1e-9 * std::fabs(v) + 1e-9 && uint32_t(stall) < 80u;
        if (stalled) {
            ++stall;
            minimumStep = 0;
            std::fill(state.hold.begin(), state.hold.end(), 0.0);
        } else {
            if (pass > 1) stall = -1;
            const double rows = m / divisor;
            if (passIterations < std::sqrt(rows * rows + 4000000.0)) {
                const double y = m / s2 + 100.0;
                if (pass < 150) {
                    surplus = int32_t(std::floor(surplus + y));
                } else {
                    const double grow = std::floor(std::max(y, std::floor(n / 200.0) + 100.0));
                    surplus += int32_t(std::min<double>(grow, n));
                }
            }
        }
        v = restrictedValue;
    }
}

void runColumnGeneration(RunContext& ctx) { ColumnGenerationModule().runColumnGeneration(ctx); }

}  // namespace Tarvo
