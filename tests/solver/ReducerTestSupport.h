#pragma once
// Small LPs written row by row for the model-reducer tests, and solves of them with the
// library's own simplex.
#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/ModelReducer.h"
#include "solver/SimplexFlow.h"
#include "solver/SimplexModules.h"

namespace reducertest {

using Tarvo::ProblemData;
constexpr double kInf = fixtures::kInf;

// Columns with bounds and costs, rows with sides, entries as (row, column, value).
struct RowModel {
    std::vector<double> columnLower, columnUpper, cost;
    std::vector<double> rowLower, rowUpper;
    std::vector<std::tuple<int32_t, int32_t, double>> entries;

    int32_t addColumn(double lower, double upper, double c) {
        columnLower.push_back(lower), columnUpper.push_back(upper), cost.push_back(c);
        return int32_t(cost.size()) - 1;
    }
    // Adds the row lower <= Σ value·x_column <= upper.
    int32_t addRow(double lower, double upper, const std::vector<std::pair<int32_t, double>>& terms) {
        const int32_t row = int32_t(rowLower.size());
        rowLower.push_back(lower), rowUpper.push_back(upper);
        for (const auto& [column, value] : terms) entries.emplace_back(row, column, value);
        return row;
    }
    fixtures::LinearParts parts() const {
        fixtures::LinearParts p;
        p.n = int32_t(cost.size());
        p.m = int32_t(rowLower.size());
        p.objective = cost, p.columnLower = columnLower, p.columnUpper = columnUpper;
        p.rowLower = rowLower, p.rowUpper = rowUpper;
        auto sorted = entries;
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
        });
        p.starts.assign(size_t(p.n) + 1, 0);
        for (const auto& [row, column, value] : sorted) {
            p.rows.push_back(row);
            p.values.push_back(value);
            ++p.starts[size_t(column) + 1];
        }
        for (int32_t j = 0; j < p.n; ++j) p.starts[size_t(j) + 1] += p.starts[size_t(j)];
        return p;
    }
    std::unique_ptr<ProblemData> linear() const { return parts().linear(); }
};

// c'x + constant of the result's column values.
inline double objectiveOf(const ProblemData& p, const std::vector<double>& primal) {
    double value = p.objectiveConstant;
    for (int32_t j = 0; j < p.numColumns(); ++j) value += p.objective()[j] * primal[size_t(j)];
    return value;
}

// Largest violation of the column bounds and row sides by the result's values, with the row
// activities recomputed from the model.
inline double primalViolation(const ProblemData& p, const std::vector<double>& primal) {
    const int32_t n = p.numColumns(), m = p.numRows();
    std::vector<double> activity(size_t(m), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t e = p.columnStarts()[j]; e < p.columnStarts()[j + 1]; ++e)
            activity[size_t(p.rowIndices()[e])] += p.values()[e] * primal[size_t(j)];
    double worst = 0.0;
    for (int32_t j = 0; j < n; ++j)
        worst = std::max({worst, p.lower()[j] - primal[size_t(j)], primal[size_t(j)] - p.upper()[j]});
    for (int32_t i = 0; i < m; ++i) {
        const double a = activity[size_t(i)];
        worst = std::max({worst, p.lower()[n + i] - a, a - p.upper()[n + i], std::fabs(a - primal[size_t(n + i)])});
    }
    return worst;
}

// The whole simplex flow on a copy of the model with the given reducer switches.
// The equitable-partition reducer goes with the others unless `partitionOn` says otherwise.
inline std::unique_ptr<Tarvo::ModelResult> solveWithFlow(const ProblemData& model, int reducersOn,
                                                         int partitionOn = -1) {
    simplextest::SimplexRun run(model.clone());
    using namespace Tarvo;
    for (int key : {int(GenInt::UniformRowReducer), int(GenInt::SplitMergeReducers), int(GenInt::SingleLockReducer),
                    int(GenInt::EquitablePartition)})
        run.params.setGeneralInt(key, reducersOn);
    if (partitionOn >= 0) run.params.setGeneralInt(GenInt::EquitablePartition, partitionOn);
    AutoSimplexFlow flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    return std::move(run.result);
}

// Forward of the reducer, the primal simplex on the reduced model, backward.
inline void roundTrip(simplextest::SimplexRun& run, Tarvo::ModelReducer& reducer) {
    reducer.forward(run.ctx());
    Tarvo::PrimalSimplex().backward(run.ctx());
    reducer.backward(run.ctx());
}

}  // namespace reducertest
