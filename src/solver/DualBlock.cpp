#include "solver/DualBlock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "model/CompressedSparseMatrix.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kOpen = DBL_MAX;

bool finiteLower(double value) { return !(value < -kProblemInfinity); }
bool finiteUpper(double value) { return !(value > kProblemInfinity); }

// Both bounds finite and apart by more than the tolerance (relative to the upper one).
bool spans(double lower, double upper, double tolerance) {
    return finiteLower(lower) && finiteUpper(upper) && upper >= lower + tolerance + tolerance * std::abs(upper);
}

}  // namespace

std::unique_ptr<ProblemData> buildBlockDualProblem(ProblemData& problem, double tolerance) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double *lower = problem.lower(), *upper = problem.upper(), *cost = problem.objective();
    std::vector<int32_t> boxed, ranged;
    std::vector<int32_t> rangedIndex(static_cast<size_t>(m), -1);
    for (int32_t j = 0; j < n; ++j)
        if (spans(lower[j], upper[j], tolerance)) boxed.push_back(j);
    for (int32_t i = 0; i < m; ++i)
        if (spans(lower[n + i], upper[n + i], tolerance)) {
            rangedIndex[size_t(i)] = int32_t(ranged.size());
            ranged.push_back(i);
        }
    const int32_t boxedCount = int32_t(boxed.size()), rangedCount = int32_t(ranged.size());
    const int32_t dualColumns = m + boxedCount + rangedCount, dualRows = n + rangedCount;
    const int32_t firstRanged = m + boxedCount;  // the first ranged row's extra column

    std::vector<double> f(static_cast<size_t>(dualColumns), 0.0);
    double sigma = 0.0;
    std::vector<double> columnLower(static_cast<size_t>(dualColumns), -kOpen);
    std::vector<double> columnUpper(static_cast<size_t>(dualColumns), kOpen);
    // The extras of boxed columns and ranged rows are non-negative.
    std::fill(columnLower.begin() + m, columnLower.end(), 0.0);
    std::vector<double> rowLower(static_cast<size_t>(dualRows), -kOpen);
    std::vector<double> rowUpper(static_cast<size_t>(dualRows), kOpen);
    std::vector<double> values;
    std::vector<int32_t> rows, starts;
    values.reserve(size_t(problem.numNonzeros()) + size_t(boxedCount) + 2 * size_t(rangedCount));
    rows.reserve(values.capacity());
    starts.reserve(size_t(dualColumns) + 1);

    // Dual columns of the primal rows: the row's entries straight from the row-wise copy.
    const std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    for (int32_t i = 0; i < m; ++i) {
        starts.push_back(int32_t(values.size()));
        for (int32_t p = rowwise->columnStarts[size_t(i)]; p < rowwise->columnStarts[size_t(i) + 1]; ++p) {
            rows.push_back(rowwise->rowIndices[size_t(p)]);
            values.push_back(rowwise->values[size_t(p)]);
        }
        const double rl = lower[n + i], ru = upper[n + i], rowCost = cost[n + i];
        double& fy = f[size_t(i)];
        if (const int32_t k = rangedIndex[size_t(i)]; k >= 0) {
            rows.push_back(n + k);
            values.push_back(-1.0);
            fy += ru;
            f[size_t(firstRanged + k)] = rl - ru;
            sigma += rowCost * ru;
        } else if (finiteLower(rl)) {
            if (!finiteUpper(ru)) columnLower[size_t(i)] = -rowCost;
            fy += rl;
            sigma += rowCost * rl;
        } else if (finiteUpper(ru)) {
            columnUpper[size_t(i)] = -rowCost;
            fy += ru;
            sigma += rowCost * ru;
        } else {
            columnLower[size_t(i)] = columnUpper[size_t(i)] = -rowCost;
        }
    }

    // Dual rows of the primal columns, each measured from its shift bound.
    const int32_t* columnStarts = problem.columnStarts();
    int32_t boxedSeen = 0;
    for (int32_t j = 0; j < n; ++j) {
        const double l = lower[j], u = upper[j], c = cost[j];
        double shift = 0.0;
        bool shifted = true;
        if (boxedSeen < boxedCount && boxed[size_t(boxedSeen)] == j) {
            rowLower[size_t(j)] = c;
            f[size_t(m + boxedSeen)] = l - u;
            ++boxedSeen;
            shift = u;
        } else if (finiteLower(l) && finiteUpper(u)) {
            shift = l;  // fixed: the dual row stays free
        } else if (finiteLower(l)) {
            rowUpper[size_t(j)] = c;
            shift = l;
        } else if (finiteUpper(u)) {
            rowLower[size_t(j)] = c;
            shift = u;
        } else {
            rowLower[size_t(j)] = rowUpper[size_t(j)] = c;
            shifted = false;
        }
        if (!shifted) continue;
        sigma += shift * c;
        for (int32_t p = columnStarts[j]; p < columnStarts[j + 1]; ++p)
            f[size_t(problem.rowIndices()[p])] -= problem.values()[p] * shift;
    }
    for (int32_t k = 0; k < boxedCount; ++k) {
        starts.push_back(int32_t(values.size()));
        rows.push_back(boxed[size_t(k)]);
        values.push_back(1.0);
    }
    for (int32_t k = 0; k < rangedCount; ++k) {
        starts.push_back(int32_t(values.size()));
        rows.push_back(n + k);
        values.push_back(1.0);
        rowLower[size_t(n + k)] = cost[n + ranged[size_t(k)]];
    }
    starts.push_back(int32_t(values.size()));

    std::vector<double> objective(f.size());
    for (size_t k = 0; k < f.size(); ++k) objective[k] = -f[k];
    auto dual = std::make_unique<ProblemData>(dualColumns, dualRows, objective.data(), columnUpper.data(),
                                              columnLower.data(), rowUpper.data(), rowLower.data(), std::move(values),
                                              std::move(starts), std::move(rows), -sigma - problem.objectiveConstant);
    dual->maximise = problem.maximise ? 0 : 1;
    return dual;
}

}  // namespace Tarvo
