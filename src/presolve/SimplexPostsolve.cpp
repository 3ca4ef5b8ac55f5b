#include "presolve/SimplexPostsolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/Checks.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

namespace {

void fillStatuses(PresolveProblem& w, const ProblemData& reduced, ModelResult& result, double p, double d) {
    const int32_t n = reduced.numColumns(), m = reduced.numRows();
    w.basisStatus.assign(size_t(w.origNumCols) + size_t(w.origNumRows), 0);
    uint8_t* colBasis = w.basisStatus.data();
    uint8_t* rowBasis = colBasis + w.origNumCols;
    if (reduced.modelType() == ModelType::Quadratic) {
        result.computeRowActivities(reduced);
        result.computeReducedCosts(reduced);
        for (int32_t i = 0; i < m; ++i)
            rowBasis[i] = basisStatusFromValue(reduced.lower()[n + i], reduced.upper()[n + i],
                                               result.primal[size_t(n + i)], result.dual[size_t(n + i)], p);
        for (int32_t j = 0; j < n; ++j)
            colBasis[j] = basisStatusFromValue(reduced.lower()[j], reduced.upper()[j], result.primal[size_t(j)],
                                               result.dual[size_t(j)], d);
        return;
    }
    for (int32_t k = 0; k < n + m; ++k) {
        uint8_t status = result.basis[size_t(k)];
        if (status == BasisStatus::Fixed) status = result.dual[size_t(k)] > 0.0 ? BasisStatus::AtLower : BasisStatus::AtUpper;
        (k < n ? colBasis[k] : rowBasis[k - n]) = status;
    }
}

// The first of a solution's KKT measures on a model that misses 1e-5 (relative to the largest
// value for the primal ones, to the largest dual for the dual ones), named with its size and
// limit; empty when all are met. The checking build requires the restored solution to meet the
// presolved model's conditions as far as the reduced solution met the reduced model's.
std::string kktShortfall(const ModelResult& result, const ProblemData& problem) {
    SolutionQuality q = result.computeViolationStats(problem);
    if (!std::isfinite(q.maxBoundViolation)) {
        // Huge finite entries may give a row an activity beyond the largest double: held as
        // infinite, it measures an infinite violation of an infinite side, which such a value
        // does not violate. Measured again with those values at their side.
        ModelResult settled = result;
        const double* lower = problem.lower();
        const double* upper = problem.upper();
        for (size_t k = 0; k < settled.primal.size(); ++k) {
            double& x = settled.primal[k];
            if (settled.basis[k] != BasisStatus::Basic || std::isfinite(x)) continue;
            if (x > 0 && upper[k] > kProblemInfinity) x = upper[k];
            if (x < 0 && lower[k] < -kProblemInfinity) x = lower[k];
        }
        SolutionQuality bounds;
        settled.addStatusViolations(problem, bounds);
        q.maxBoundViolation = bounds.maxBoundViolation;
    }
    double largestDual = 0.0;
    for (int32_t j = 0; j < problem.numColumns(); ++j)
        largestDual = std::max(largestDual, std::fabs(result.dual[size_t(j)]));
    const double primalScale = 1e-5 * (1.0 + q.maxAbsPrimal);
    const double dualScale = 1e-5 * (1.0 + std::max(q.maxAbsRowDual, largestDual));
    const struct {
        const char* name;
        double value, limit;
    } measures[] = {{"row activity residual", q.maxRowResidual, primalScale},
                    {"bound violation", q.maxBoundViolation, primalScale},
                    {"reduced-cost residual", q.maxReducedCostResidual, dualScale},
                    {"dual sign violation", q.maxDualSignViolation, dualScale}};
    for (const auto& m : measures) {
        if (!(m.value > m.limit)) continue;
        char text[128];
        std::snprintf(text, sizeof text, "%s %.4e exceeds %.4e", m.name, m.value, m.limit);
        return text;
    }
    return {};
}

}  // namespace

std::unique_ptr<PresolveProblem> buildPostsolveProblem(const ProblemData& reduced, const ProblemData& presolved,
                                                       std::unique_ptr<SimplexPresolver> presolver,
                                                       ModelResult& reducedResult, const ParameterTable& params,
                                                       double growthFactor) {
    const int32_t n = reduced.numColumns(), m = reduced.numRows();
    const int32_t N = presolved.numColumns(), M = presolved.numRows();
    const int32_t nnz = reduced.numNonzeros(), NNZ = presolved.numNonzeros();
    if (!presolver || presolver->origNumCols != N || presolver->origNumRows != M || n > N || m > M ||
        reducedResult.numColumns() != n || reducedResult.numRows() != m)
        throw ErrorException();
    auto w = std::make_unique<PresolveProblem>(std::move(presolver));
    const double p = params.spxReal(SpxReal::PrimalTolerance).value;
    const double d = params.spxReal(SpxReal::DualTolerance).value;
    w->origNumCols = N;
    w->origNumRows = M;
    if (params.intValue(kGeneralGroup, GenInt::SolutionTarget) == 0) fillStatuses(*w, reduced, reducedResult, p, d);

    w->colPrimal.assign(size_t(N), 0.0);
    w->rowActivity.assign(size_t(M), 0.0);
    w->growthFactor = growthFactor;
    w->numCols = n;
    w->numRows = m;
    w->numNonzeros = nnz;
    w->numQNonzeros = 0;
    w->cost.assign(size_t(N), 0.0);
    w->colLower.assign(size_t(N), 0.0);
    w->colUpper.assign(size_t(N), 0.0);
    w->rowLower.assign(size_t(M), 0.0);
    w->rowUpper.assign(size_t(M), 0.0);
    std::copy_n(reduced.objective(), n, w->cost.begin());
    std::copy_n(reduced.lower(), n, w->colLower.begin());
    std::copy_n(reduced.upper(), n, w->colUpper.begin());
    std::copy_n(reduced.lower() + n, m, w->rowLower.begin());
    std::copy_n(reduced.upper() + n, m, w->rowUpper.begin());
    w->primalTol = p;
    w->dualTol = d;
    w->nnzCapacity = entryCapacity(double(std::max(NNZ, nnz)), growthFactor, N, 0);

    // The reduced matrix in the column-wise arrays.
    w->colStart.assign(size_t(N) + 1, 0);
    w->colLength.assign(size_t(N) + 1, 0);
    for (int32_t j = 0; j < n; ++j) {
        w->colStart[size_t(j)] = reduced.columnStarts()[j];
        w->colLength[size_t(j)] = reduced.columnStarts()[j + 1] - reduced.columnStarts()[j];
    }
    w->colStart[size_t(n)] = NNZ;
    if (w->colRowIndex.size() < size_t(nnz)) w->colRowIndex.resize(size_t(nnz));
    if (w->colValue.size() < size_t(nnz)) w->colValue.resize(size_t(nnz));
    std::copy_n(reduced.rowIndices(), nnz, w->colRowIndex.begin());
    std::copy_n(reduced.values(), nnz, w->colValue.begin());

    const bool quadratic = reduced.modelType() == ModelType::Quadratic;
    if (quadratic) {
        const auto& q = dynamic_cast<const QpProblemData&>(reduced);
        const int32_t count = q.quadNumNonzeros();
        w->numQNonzeros = count;
        w->qStart.assign(size_t(N) + 1, 0);
        w->qLength.assign(size_t(N) + 1, 0);
        for (int32_t j = 0; j < n; ++j) {
            w->qStart[size_t(j)] = q.quadColumnStarts()[j];
            w->qLength[size_t(j)] = q.quadColumnStarts()[j + 1] - q.quadColumnStarts()[j];
        }
        if (presolved.modelType() == ModelType::Quadratic)
            w->qStart[size_t(n)] = dynamic_cast<const QpProblemData&>(presolved).quadNumNonzeros();
        w->qRowIndex.assign(q.quadRowIndices(), q.quadRowIndices() + count);
        w->qValue.assign(q.quadValues(), q.quadValues() + count);
    }

    w->rowDual.assign(size_t(M), 0.0);
    w->reducedCost.assign(size_t(N), 0.0);
    std::copy_n(reducedResult.dual.begin() + n, m, w->rowDual.begin());
    std::copy_n(reducedResult.dual.begin(), n, w->reducedCost.begin());
    std::copy_n(reducedResult.primal.begin(), n, w->colPrimal.begin());
    std::copy_n(reducedResult.primal.begin() + n, m, w->rowActivity.begin());
    if (quadratic) w->colQpWork.assign(size_t(N), 0.0);
    return w;
}

std::unique_ptr<ModelResult> postsolveResult(PresolveActionPtr& head, std::unique_ptr<SimplexPresolver> presolver,
                                             const ProblemData& reduced, const ProblemData& presolved,
                                             ModelResult& reducedResult, const ParameterTable& params,
                                             const PresolveSettings& settings) {
    // Conditions the presolve itself relaxed (a cost left within the tolerances) are not
    // the postsolve's to restore.
    bool reducedSatisfied = false;
    if constexpr (kChecksEnabled)
        reducedSatisfied = !(presolver && presolver->acceptedCostSlack) && reducedResult.hasSolution() &&
                           reducedResult.primal.size() == size_t(reduced.numColumns() + reduced.numRows()) &&
                           kktShortfall(reducedResult, reduced).empty();
    std::unique_ptr<PresolveProblem> w =
        buildPostsolveProblem(reduced, presolved, std::move(presolver), reducedResult, params, 2.5);
    replayActions(head, *w);
    if (w->numCols != w->origNumCols || w->numRows != w->origNumRows) throw ErrorException();

    const int32_t N = presolved.numColumns(), M = presolved.numRows();
    std::unique_ptr<ModelResult> result = makeSlackBasisResult(presolved, params);
    result->simplexIterations = reducedResult.simplexIterations;
    result->interiorIterations = reducedResult.interiorIterations;
    std::copy_n(w->colPrimal.begin(), N, result->primal.begin());
    std::copy_n(w->rowActivity.begin(), M, result->primal.begin() + N);
    std::copy_n(w->reducedCost.begin(), N, result->dual.begin());
    std::copy_n(w->rowDual.begin(), M, result->dual.begin() + N);
    const bool withStatuses = params.intValue(kGeneralGroup, GenInt::SolutionTarget) == 0;
    if (withStatuses)
        for (int32_t k = 0; k < N + M; ++k) result->basis[size_t(k)] = basisBits(w->basisStatus[size_t(k)]);
    result->status = reducedResult.status;
    if constexpr (kChecksEnabled) {
        if (withStatuses && reducedSatisfied && result->hasSolution()) {
            const std::string shortfall = kktShortfall(*result, presolved);
            TARVEX_CHECK(shortfall.empty(),
                         "the restored solution misses the presolved model's KKT conditions: " + shortfall);
        }
    }
    if (withStatuses && settings.postsolveStatusCheck) checkRestoredStatus(*result, presolved, reducedResult);
    return result;
}

void checkRestoredStatus(ModelResult& result, const ProblemData& model, const ModelResult& reducedResult) {
    if (result.status != ModelStatus::Optimal && result.status != ModelStatus::SubOptimal) return;
    if (model.modelType() != ModelType::Linear || reducedResult.auxCode == -9999) {
        result.computeRowActivities(model);
        result.computeReducedCosts(model);
    } else {
        result.status = ModelStatus::Unknown;
    }
}

}  // namespace Tarvo
