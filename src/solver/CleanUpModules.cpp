#include "solver/CleanUpModules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "solver/SimplexModules.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

ProblemData& requireProblem(RunContext& ctx) { return ctx.currentProblem(); }

ModelResult& requireResult(RunContext& ctx) {
    ModelResult* result = ctx.currentResult();
    if (!result) throw ArgumentNullException();
    return *result;
}

}  // namespace

int classifyRowSides(double lower, double upper) {
    if (std::fabs(lower - upper) < 1e-10 * (1.0 + std::fabs(upper))) return 0;
    const bool lowerInfinite = lower < -kProblemInfinity, upperInfinite = upper > kProblemInfinity;
    if (lowerInfinite && upperInfinite) return 4;
    if (lowerInfinite) return 2;
    if (upperInfinite) return 1;
    return 3;
}

// ---------------------------------------------------------------------------------------------
// PushingFree

void PushingFree::forward(RunContext& ctx) {
    ProblemData& problem = requireProblem(ctx);
    ModelResult& result = requireResult(ctx);
    ParameterTable& params = *ctx.params;
    pushed = false;
    savedPrimalTolerance = params.spxReal(SpxReal::PrimalTolerance).value;
    savedDropTolerance = params.spxReal(SpxReal::LuDropTolerance).value;
    if ((result.status != ModelStatus::Unknown && result.status != ModelStatus::Optimal) ||
        params.intValue(kGeneralGroup, GenInt::SolutionTarget) == 1)
        return;

    savedLower.clear();
    savedUpper.clear();
    const double t = savedPrimalTolerance;
    const int32_t total = problem.numColumns() + problem.numRows();
    double *lower = problem.lower(), *upper = problem.upper();
    int64_t fixed = 0, moved = 0, between = 0;
    for (int32_t j = 0; j < total; ++j) {
        uint8_t& code = result.basis[size_t(j)];
        const double x = result.primal[size_t(j)];
        if (code == BasisStatus::Free) {
            if (std::fabs(x) < t) {
                savedLower.emplace_back(j, lower[j]);
                savedUpper.emplace_back(j, upper[j]);
                lower[j] = std::min(x, 0.0);
                upper[j] = std::max(x, 0.0);
                code = BasisStatus::Fixed;
                ++fixed;
            } else if (x >= t) {
                savedLower.emplace_back(j, lower[j]);
                lower[j] = 0.0;
                code = BasisStatus::Superbasic;
                ++moved;
            } else {
                savedUpper.emplace_back(j, upper[j]);
                upper[j] = 0.0;
                code = BasisStatus::Superbasic;
                ++moved;
            }
        } else if (code == BasisStatus::Superbasic) {
            ++between;
        }
    }
    if (moved > 0 || between > 0) {
        pushed = true;
        params.setSpxInt(SpxInt::PushedFree, 1);
        params.setSpxReal(SpxReal::PrimalTolerance, std::min(savedPrimalTolerance, 1e-7));
        params.setSpxReal(SpxReal::LuDropTolerance, std::min(savedDropTolerance, 1e-25));
        result.status = ModelStatus::Unknown;  // the crossover that follows runs
        return;
    }
    if (fixed > 0) {
        // Nothing to push: the entries fixed at their values get their bounds back at once.
        for (const auto& [j, bound] : savedLower) lower[j] = bound;
        for (const auto& [j, bound] : savedUpper) upper[j] = bound;
        for (const auto& [j, bound] : savedLower) result.basis[size_t(j)] = BasisStatus::Free;
        savedLower.clear();
        savedUpper.clear();
    }
}

void PushingFree::backward(RunContext& ctx) {
    ProblemData& problem = requireProblem(ctx);
    ModelResult& result = requireResult(ctx);
    ParameterTable& params = *ctx.params;
    params.setSpxReal(SpxReal::PrimalTolerance, savedPrimalTolerance);
    params.setSpxReal(SpxReal::LuDropTolerance, savedDropTolerance);
    if (!pushed) return;
    pushed = false;
    params.setSpxInt(SpxInt::PushedFree, 0);
    double *lower = problem.lower(), *upper = problem.upper();
    for (const auto& [j, bound] : savedLower) lower[j] = bound;
    for (const auto& [j, bound] : savedUpper) upper[j] = bound;
    auto release = [&](const std::vector<SavedBound>& saved) {
        for (const auto& [j, bound] : saved)
            if (problem.isFree(j) && result.basis[size_t(j)] != BasisStatus::Basic)
                result.basis[size_t(j)] = BasisStatus::Free;
    };
    release(savedLower);
    release(savedUpper);
}

// ---------------------------------------------------------------------------------------------
// FinalCleanUp

namespace {

// Simplex tolerances of the clean-up, scaled by 1 + 1e-13.
double cleanUpPrimalTolerance(const ParameterTable& params) {
    return params.spxReal(SpxReal::PrimalTolerance).value * (1.0 + 1e-13);
}
double cleanUpDualTolerance(const ParameterTable& params) {
    return params.spxReal(SpxReal::DualTolerance).value * (1.0 + 1e-13);
}

// The violations within the tolerances, widened by the relative accuracy for large values.
bool withinCleanUpTolerances(const ParameterTable& params, const SolutionQuality& v) {
    const double r = params.spxReal(SpxReal::RelativeAccuracy).value;
    const double eP = std::max(cleanUpPrimalTolerance(params), 2.0 * v.maxAbsPrimal * r * (1.0 + 1e-13));
    const double eD = std::max(cleanUpDualTolerance(params), 2.0 * v.maxAbsRowDual * r * (1.0 + 1e-13));
    return v.maxBoundViolation < eP && v.maxRowResidual < eP && v.maxDualSignViolation < eD &&
           v.maxReducedCostResidual < eD;
}

}  // namespace

bool FinalCleanUp::meetsTolerances(RunContext& ctx) {
    const SolutionQuality v = requireResult(ctx).computeViolationStats(requireProblem(ctx));
    return v.countBetweenBounds == 0 && withinCleanUpTolerances(*ctx.params, v);
}

void FinalCleanUp::backward(RunContext& ctx) {
    ProblemData& problem = requireProblem(ctx);
    const ParameterTable& params = *ctx.params;
    const double tP = cleanUpPrimalTolerance(params);
    const double tD = cleanUpDualTolerance(params);
    const int32_t total = problem.numColumns() + problem.numRows();
    const double *l = problem.lower(), *u = problem.upper();
    for (int attempt = 0;; ++attempt) {
        ModelResult& result = requireResult(ctx);
        if (result.status != ModelStatus::Unknown && result.status != ModelStatus::Optimal) return;
        for (int32_t j = 0; j < total; ++j) {
            uint8_t& code = result.basis[size_t(j)];
            const double d = result.dual[size_t(j)];
            if (code != BasisStatus::Basic &&
                (l[j] > u[j] - 1e-10 || std::fabs(l[j] - u[j]) < 1e-13 * std::fabs(u[j]) + 1e-13))
                code = BasisStatus::Fixed;
            else if (code == BasisStatus::AtLower && u[j] < l[j] + tP && d < -tD)
                code = BasisStatus::AtUpper;
            else if (code == BasisStatus::AtUpper && u[j] < l[j] + tP && d > tD)
                code = BasisStatus::AtLower;
        }
        const SolutionQuality v = result.computeViolationStats(problem);
        const bool withinTolerances = withinCleanUpTolerances(params, v);
        if ((withinTolerances || result.status == ModelStatus::Optimal) && v.countBetweenBounds == 0) {
            result.computePrimalObjective(problem);
            result.status = ModelStatus::Optimal;
            return;
        }
        repair(ctx, attempt, v);
    }
}

void FinalCleanUp::repair(RunContext& ctx, int attempt, const SolutionQuality& violations) {
    if (attempt == 0) {
        PrimalSimplex primal;
        PushingFree pushing;
        Crossover crossover;
        crossover.variant = 0;
        primal.backward(ctx);
        pushing.forward(ctx);
        try {
            crossover.backward(ctx);
            primal.backward(ctx);
        } catch (...) {
            pushing.backward(ctx);  // the pushed bounds go back whichever way the run ends
            throw;
        }
        pushing.backward(ctx);
        primal.backward(ctx);
        return;
    }
    if (attempt == 1 && violations.countBetweenBounds > 0) throw SimplexVertexException();
    throw NotImplementedException();
}

// ---------------------------------------------------------------------------------------------
// Equalizer

Equalizer::Equalizer() = default;
Equalizer::~Equalizer() = default;

void Equalizer::recomputeColumnDuals(const ProblemData& problem, ModelResult& result) {
    result.computeReducedCosts(problem);
}

namespace {

// Problem data of the same class as `source` with room for the extra slack columns; the
// quadratic and cone parts of the original columns are carried over.
std::unique_ptr<ProblemData> makeEqualityForm(const ProblemData& source, int32_t slacks) {
    const int32_t n = source.numColumns(), m = source.numRows(), z = source.numNonzeros();
    switch (source.modelType()) {
    case ModelType::Linear:
        return std::make_unique<ProblemData>(n + slacks, m, z + slacks, source.objectiveConstant);
    case ModelType::Quadratic: {
        const auto& qp = static_cast<const QpProblemData&>(source);
        auto target = std::make_unique<QpProblemData>(n + slacks, m, z + slacks, source.objectiveConstant,
                                                      qp.quadNumNonzeros());
        std::copy(qp.quadValues(), qp.quadValues() + qp.quadNumNonzeros(), target->quadValues());
        std::copy(qp.quadRowIndices(), qp.quadRowIndices() + qp.quadNumNonzeros(), target->quadRowIndices());
        std::copy(qp.quadColumnStarts(), qp.quadColumnStarts() + n + 1, target->quadColumnStarts());
        std::fill(target->quadColumnStarts() + n + 1, target->quadColumnStarts() + n + slacks + 1,
                  qp.quadColumnStarts()[n]);
        return target;
    }
    case ModelType::Conic:
    case ModelType::Semidefinite: {
        const auto& conic = static_cast<const ConicProblemData&>(source);
        auto target = std::make_unique<ConicProblemData>(n + slacks, m, z + slacks, source.objectiveConstant);
        std::copy(conic.columnCones.begin(), conic.columnCones.begin() + n, target->columnCones.begin());
        return target;
    }
    default: throw NotImplementedException();
    }
}

}  // namespace

void Equalizer::forward(RunContext& ctx) {
    ProblemData& problem = requireProblem(ctx);
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (n == 0 || m == 0) return;
    const ModelResult* result = ctx.currentResult();
    if (result && result->status != ModelStatus::Unknown) return;

    const double *lower = problem.lower(), *upper = problem.upper();
    std::vector<int32_t> slackRows;
    for (int32_t i = 0; i < m; ++i) {
        const int kind = classifyRowSides(lower[n + i], upper[n + i]);
        if (kind >= 1 && kind <= 3) slackRows.push_back(i);
    }
    slackCount = int32_t(slackRows.size());
    if (slackCount == 0) return;

    const int32_t k = slackCount, z = problem.numNonzeros();
    std::unique_ptr<ProblemData> target = makeEqualityForm(problem, k);
    target->maximise = problem.maximise;
    double *tl = target->lower(), *tu = target->upper(), *tc = target->objective();
    std::copy(problem.objective(), problem.objective() + n, tc);
    std::copy(lower, lower + n, tl);
    std::copy(upper, upper + n, tu);
    std::copy(lower + n, lower + n + m, tl + n + k);
    std::copy(upper + n, upper + n + m, tu + n + k);
    double* values = target->editMatrixValues();
    int32_t* rows = target->editRowIndices();
    int32_t* starts = target->editColumnStarts();
    std::copy(problem.values(), problem.values() + z, values);
    std::copy(problem.rowIndices(), problem.rowIndices() + z, rows);
    std::copy(problem.columnStarts(), problem.columnStarts() + n + 1, starts);
    for (int32_t s = 0; s < k; ++s) {
        const int32_t i = slackRows[size_t(s)], column = n + s;
        double& rowLower = tl[n + k + i];
        double& rowUpper = tu[n + k + i];
        const int kind = classifyRowSides(rowLower, rowUpper);
        double coefficient = 1.0;
        tc[column] = 0.0;
        tl[column] = 0.0;
        tu[column] = DBL_MAX;
        if (kind == 1 || (kind == 3 && std::fabs(rowLower) >= std::fabs(rowUpper))) coefficient = -1.0;
        if (kind == 3) tu[column] = rowUpper - rowLower;
        if (coefficient < 0.0) rowUpper = rowLower;
        else rowLower = rowUpper;
        values[z + s] = coefficient;
        rows[z + s] = i;
        starts[column + 1] = z + s + 1;
    }

    ctx.result->reset();
    ctx.matrix->reset();
    unequalizedProblem_ = &problem;
    equalized_ = std::move(target);
    *ctx.problem = equalized_.get();
}

void Equalizer::backward(RunContext& ctx) {
    if (!unequalizedProblem_) return;
    ProblemData& equalized = requireProblem(ctx);
    ProblemData& original = *unequalizedProblem_;
    auto putBack = [&] {
        *ctx.problem = unequalizedProblem_;
        unequalizedProblem_ = nullptr;
        equalized_.reset();
        ctx.matrix->reset();
    };
    ModelResult* result = ctx.currentResult();
    if (!result) return putBack();

    const int32_t n = original.numColumns(), m = original.numRows(), k = slackCount;
    std::unique_ptr<ModelResult> mapped = makeSlackBasisResult(original, *ctx.params);
    std::copy(result->primal.begin(), result->primal.begin() + n, mapped->primal.begin());
    std::copy(result->dual.begin() + n + k, result->dual.begin() + n + k + m, mapped->dual.begin() + n);
    mapped->computeRowActivities(original);
    recomputeColumnDuals(original, *mapped);
    std::copy(result->basis.begin(), result->basis.begin() + n, mapped->basis.begin());
    std::copy(result->basis.begin() + n + k, result->basis.begin() + n + k + m, mapped->basis.begin() + n);
    const int32_t* starts = equalized.columnStarts();
    for (int32_t s = 0; s < k; ++s) {
        const int32_t position = starts[n + s];
        const int32_t i = equalized.rowIndices()[position];
        const double g = equalized.values()[position];
        const uint8_t slackCode = result->basis[size_t(n + s)];
        uint8_t& rowCode = mapped->basis[size_t(n + i)];
        if (rowCode == BasisStatus::Basic || slackCode == BasisStatus::Basic) rowCode = BasisStatus::Basic;
        else if (g > 0.0 && slackCode == BasisStatus::AtUpper) rowCode = BasisStatus::AtLower;
        else if (g > 0.0 && slackCode == BasisStatus::AtLower) rowCode = BasisStatus::AtUpper;
        else rowCode = slackCode;
    }
    mapped->simplexIterations = result->simplexIterations;
    mapped->interiorIterations = result->interiorIterations;
    mapped->status = result->status;
    if (mapped->status == ModelStatus::Optimal && original.modelType() == ModelType::Linear)
        mapped->status = ModelStatus::Unknown;  // the next step verifies it
    putBack();
    *ctx.result = std::move(mapped);
}

// ---------------------------------------------------------------------------------------------
// BoundCorrection

void BoundCorrection::forward(RunContext& ctx) {
    ProblemData& problem = requireProblem(ctx);
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (n == 0 || m == 0) return;
    const ModelResult* result = ctx.currentResult();
    if (result && result->status != ModelStatus::Unknown) return;
    SolverLogger& log = *ctx.logger;

    const ProblemStatistics s = problem.computeStatistics(*ctx.params);
    const double density = double(problem.numNonzeros()) / (double(m) * double(n));
    if (relaxBounds && s.maxAbsBound > density * double(n) * s.maxAbsMatrix * 10.0 && s.maxAbsBound >= 1e8) {
        double *lower = problem.lower(), *upper = problem.upper();
        bool changed = false;
        auto correct = [&](int32_t j) {
            if (lower[j] > -DBL_MAX && lower[j] <= -1e8 && lower[j] != upper[j]) {
                savedLower.emplace_back(j, lower[j]);
                lower[j] = -DBL_MAX;
                changed = true;
            }
            if (upper[j] >= 1e8 && upper[j] < DBL_MAX && lower[j] != upper[j]) {
                savedUpper.emplace_back(j, upper[j]);
                upper[j] = DBL_MAX;
                changed = true;
            }
        };
        for (int32_t i = 0; i < m; ++i) correct(n + i);
        for (int32_t j = 0; j < n; ++j) correct(j);
        if (changed) log.writeLine("A numerically extreme bound value was detected.");
    }

    bool extremeEntry = false;
    for (int32_t k = 0; k < problem.numNonzeros(); ++k) extremeEntry |= std::fabs(problem.values()[k]) >= 1e15;
    if (extremeEntry) {
        std::vector<char> marked(size_t(m), 0);
        double* values = problem.editMatrixValues();
        for (int32_t k = 0; k < problem.numNonzeros(); ++k) {
            if (!(std::fabs(values[k]) >= 1e15)) continue;
            savedCoefficients.emplace_back(k, values[k]);
            values[k] = 0.0;
            marked[size_t(problem.rowIndices()[k])] = 1;
        }
        double *lower = problem.lower(), *upper = problem.upper();
        for (int32_t i = 0; i < m; ++i) {
            if (!marked[size_t(i)]) continue;
            extremeRows.push_back(i);
            freedRowLower.emplace_back(i, lower[n + i]);
            freedRowUpper.emplace_back(i, upper[n + i]);
            lower[n + i] = -DBL_MAX;
            upper[n + i] = DBL_MAX;
        }
        log.writeLine("A numerically extreme matrix value was detected.");
    }

    double* cost = problem.objective();
    bool clamped = false;
    for (int32_t j = 0; j < n && clampCosts; ++j) {
        if (!(std::fabs(cost[j]) > 1e8)) continue;
        savedCosts.emplace_back(j, cost[j]);
        cost[j] = std::copysign(1e7, cost[j]);
        clamped = true;
    }
    if (clamped) log.writeLine("A numerically extreme objective coefficient was detected.");
}

void BoundCorrection::backward(RunContext& ctx) {
    ProblemData& problem = requireProblem(ctx);
    requireResult(ctx);
    // The user's model comes back whole, so the result is judged against the data it was
    // given: costs, coefficients and freed rows first, then the bounds in reverse order.
    const int32_t n = problem.numColumns();
    double *lower = problem.lower(), *upper = problem.upper();
    for (const auto& [j, cost] : savedCosts) problem.objective()[j] = cost;
    if (!savedCoefficients.empty()) {
        double* values = problem.editMatrixValues();
        for (const auto& [k, value] : savedCoefficients) values[k] = value;
    }
    for (auto it = freedRowLower.rbegin(); it != freedRowLower.rend(); ++it) lower[n + it->first] = it->second;
    for (auto it = freedRowUpper.rbegin(); it != freedRowUpper.rend(); ++it) upper[n + it->first] = it->second;
    for (auto it = savedLower.rbegin(); it != savedLower.rend(); ++it) lower[it->first] = it->second;
    for (auto it = savedUpper.rbegin(); it != savedUpper.rend(); ++it) upper[it->first] = it->second;
    savedCosts.clear();
    savedCoefficients.clear();
    freedRowLower.clear();
    freedRowUpper.clear();
    extremeRows.clear();
    savedLower.clear();
    savedUpper.clear();
}

// ---------------------------------------------------------------------------------------------
// BoundFixing

void BoundFixing::backward(RunContext& ctx) {
    ProblemData& problem = requireProblem(ctx);
    ModelResult& result = requireResult(ctx);
    const double t = ctx.params->spxReal(SpxReal::PrimalTolerance).value;
    const double *l = problem.lower(), *u = problem.upper();
    for (int32_t j = 0; j < problem.numColumns(); ++j) {
        const double x = result.primal[size_t(j)];
        uint8_t& code = result.basis[size_t(j)];
        if (problem.isFree(j)) code = BasisStatus::Free;
        else if (l[j] + t < x && x < u[j] - t) code = BasisStatus::Superbasic;
        else code = std::fabs(x - u[j]) > std::fabs(x - l[j]) ? BasisStatus::AtLower : BasisStatus::AtUpper;
    }
    PrimalSimplex primal;
    primal.backward(ctx);
}

}  // namespace Tarvo
