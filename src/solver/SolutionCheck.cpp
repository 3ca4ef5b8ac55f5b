#include "solver/SolutionCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/Prefetch.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {

bool LpSolutionCheck::passes(const ParameterTable& params) const {
    const double p = params.spxReal(SpxReal::PrimalTolerance).value;
    const double d = params.spxReal(SpxReal::DualTolerance).value;
    // A value that is not a number fails every comparison: written so that it fails the check.
    return primalInfeasibility <= p && dualInfeasibility <= d && relativeGap <= std::max(p, d);
}

std::string LpSolutionCheck::describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "primal infeasibility %.1e, dual infeasibility %.1e, relative gap %.1e",
                  primalInfeasibility, dualInfeasibility, relativeGap);
    return text;
}

LpSolutionCheck checkLpSolution(const ProblemData& problem, const ModelResult& result, SolutionQuality* residuals) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (result.numColumns() != n || result.numRows() != m) throw InvalidOperationException();
    if (residuals && !result.hasShapeOf(problem)) throw InvalidOperationException();
    const double* l = problem.lower();
    const double* u = problem.upper();
    const double* c = problem.objective();
    const double* x = result.primal.data();
    const double* dual = result.dual.data();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* a = problem.values();

    // Row activities with the size of their largest term; reduced costs c - Aᵀy with y the
    // row duals less the rows' costs. A row's three figures sit side by side, so an entry of
    // the matrix meets its row in one place in memory.
    struct RowTerms {
        double activity, largestTerm, y;
    };
    std::vector<RowTerms> rowTerms(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) rowTerms[size_t(i)] = {0.0, 0.0, dual[n + i] - c[n + i]};
    std::vector<double> reduced(size_t(n) + size_t(m));
    double costSize = 0.0;
    const int32_t last = n > 0 ? starts[n] : 0;
    for (int32_t j = 0; j < n; ++j) {
        double d = c[j];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            prefetchIndexed(rowTerms.data(), rows, k, last, m);
            RowTerms& row = rowTerms[size_t(rows[k])];
            const double term = a[k] * x[j];
            row.activity += term;
            row.largestTerm = std::max(row.largestTerm, std::fabs(term));
            d -= a[k] * row.y;
        }
        reduced[size_t(j)] = d;
        costSize = std::max(costSize, std::fabs(c[j]));
        if (residuals) ModelResult::addColumnResiduals(*residuals, x[j], dual[j], d);
    }
    for (int32_t i = 0; i < m; ++i) reduced[size_t(n + i)] = dual[n + i];
    if (residuals)
        for (int32_t i = 0; i < m; ++i)
            ModelResult::addRowResiduals(*residuals, rowTerms[size_t(i)].activity, x[n + i], dual[n + i]);

    LpSolutionCheck check;
    double primalObjective = 0.0, dualObjective = 0.0;
    auto raise = [](double& field, double value) {
        // NaN propagates: a measure that is not a number stays so.
        if (std::isnan(value) || value > field) field = value;
    };
    for (int32_t j = 0; j < n + m; ++j) {
        const bool column = j < n;
        const double value = column ? x[j] : rowTerms[size_t(j - n)].activity;
        const double scale = column ? 0.0 : rowTerms[size_t(j - n)].largestTerm;
        const bool finiteLower = problem.hasFiniteLower(j), finiteUpper = problem.hasFiniteUpper(j);
        if (finiteLower) raise(check.primalInfeasibility, (l[j] - value) / (1.0 + std::max(std::fabs(l[j]), scale)));
        if (finiteUpper) raise(check.primalInfeasibility, (value - u[j]) / (1.0 + std::max(std::fabs(u[j]), scale)));
        primalObjective += c[j] * value;

        // A positive reduced cost holds the entry at its lower bound, a negative one at its
        // upper bound; against an infinite bound it is dual infeasible.
        const double d = reduced[size_t(j)];
        double bound = value;
        if (d > 0.0) {
            if (finiteLower) bound = l[j];
            else raise(check.dualInfeasibility, d / (1.0 + costSize));
        } else if (d < 0.0) {
            if (finiteUpper) bound = u[j];
            else raise(check.dualInfeasibility, -d / (1.0 + costSize));
        }
        if (std::isnan(d)) check.dualInfeasibility = d;
        dualObjective += d * bound;
    }
    // The dual objective of min cᵀx over Ax - r = 0 and the bounds is Σ d_j b_j: its difference
    // to the primal objective is the complementarity Σ d_j (x_j - b_j).
    check.relativeGap =
        std::fabs(primalObjective - dualObjective) / (1.0 + std::fabs(primalObjective) + std::fabs(dualObjective));
    if (std::isnan(primalObjective) || std::isnan(dualObjective)) check.relativeGap = primalObjective + dualObjective;
    return check;
}

bool optimalResultPassesCheck(const ProblemData& problem, const ModelResult& result, const ParameterTable& params,
                              SolverLogger& logger, std::optional<SolutionQuality>* residuals) {
    if (result.status != ModelStatus::Optimal || problem.modelType() != ModelType::Linear) return true;
    // A result without the model's shape is not measured here: its completion meets the fault
    // as it would without the check.
    const bool measure = residuals && result.hasShapeOf(problem);
    const LpSolutionCheck check = checkLpSolution(problem, result, measure ? &residuals->emplace() : nullptr);
    if (check.passes(params)) return true;
    logger.writeLine("Solution check failed on the original model: " + check.describe() + ".");
    return false;
}

}  // namespace Tarvo
