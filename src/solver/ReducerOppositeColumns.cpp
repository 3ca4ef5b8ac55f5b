#include "solver/ReducerOppositeColumns.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <utility>

#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kZero = 1e-13;

// Same rows, position by position, with values that cancel.
bool areOpposite(const ProblemData& p, int32_t a, int32_t b) {
    const int32_t* starts = p.columnStarts();
    const int32_t length = starts[a + 1] - starts[a];
    if (length != starts[b + 1] - starts[b]) return false;
    for (int32_t k = 0; k < length; ++k) {
        const int32_t ea = starts[a] + k, eb = starts[b] + k;
        if (p.rowIndices()[ea] != p.rowIndices()[eb]) return false;
        const double va = p.values()[ea];
        if (std::fabs(p.values()[eb] + va) > kZero * std::fabs(va) + kZero) return false;
    }
    return true;
}

}  // namespace

void OppositeColumnMergeReducer::analyze(const ProblemData& problem, const ParameterTable& parameters) {
    if (parameters.intValue(kGeneralGroup, GenInt::SplitMergeReducers) == 0 ||
        parameters.intValue(kGeneralGroup, GenInt::SolutionTarget) == 1)
        return;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* values = problem.values();
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    const double* cost = problem.objective();

    // Random row weights in [1, 2] from a fixed seed: the same model always pairs the same way.
    std::mt19937 generator(666);
    std::vector<double> weight(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) weight[size_t(i)] = double(generator()) / 4294967295.0 + 1.0;

    std::vector<std::pair<double, int32_t>> positive, negative;
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1 + starts[j + 1] - starts[j]);
        if (!(std::fabs(lower[j]) <= kZero && upper[j] >= 1e-4 && cost[j] >= -kZero && starts[j + 1] - starts[j] >= 2))
            continue;
        double hash = 0.0;
        for (int32_t e = starts[j]; e < starts[j + 1]; ++e) hash += values[e] * weight[size_t(rows[e])] * (rows[e] + 1.2345);
        if (std::fabs(hash) < kZero) continue;
        positive.emplace_back(hash, j);
        negative.emplace_back(-hash, j);
    }
    std::sort(positive.begin(), positive.end());
    std::sort(negative.begin(), negative.end());

    pairOfColumn.assign(size_t(n), -1);
    size_t q = 0, r = 0;
    while (q < positive.size() && r < negative.size()) {
        const double v = positive[q].first, w = negative[r].first;
        const double tol = kZero + kZero * std::fabs(w);
        const int32_t jq = positive[q].second, jr = negative[r].second;
        if (v < w - tol || pairOfColumn[size_t(jq)] >= 0) {
            ++q;
        } else if (v > w + tol || pairOfColumn[size_t(jr)] >= 0) {
            ++r;
        } else {
            if (jq != jr && areOpposite(problem, jq, jr)) {
                pairOfColumn[size_t(jq)] = pairOfColumn[size_t(jr)] = int32_t(pairs.size());
                pairs.push_back({jq, jr});
            }
            ++q, ++r;
        }
    }
    if (pairs.empty()) return;

    const int32_t p = int32_t(pairs.size());
    std::vector<double> rowLower(lower + n, lower + n + m), rowUpper(upper + n, upper + n + m);
    rowLower.resize(size_t(m + p), 0.0);
    rowUpper.resize(size_t(m + p), DBL_MAX);
    std::vector<double> newLower(lower, lower + n), newUpper(upper, upper + n), newCost(cost, cost + n);
    std::vector<double> newValues;
    std::vector<int32_t> newStarts{0}, newRows;
    newValues.reserve(size_t(problem.numNonzeros()) + size_t(p));
    newRows.reserve(newValues.capacity());
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1);
        const int32_t pair = pairOfColumn[size_t(j)];
        const bool excess = pair >= 0 && pairs[size_t(pair)].excessColumn == j;
        if (!excess) {
            newRows.insert(newRows.end(), rows + starts[j], rows + starts[j + 1]);
            newValues.insert(newValues.end(), values + starts[j], values + starts[j + 1]);
        }
        if (pair >= 0) {
            const OppositeColumnPair& match = pairs[size_t(pair)];
            newRows.push_back(m + pair);
            newValues.push_back(1.0);
            if (excess) {
                newLower[size_t(j)] = 0.0;
                newUpper[size_t(j)] = DBL_MAX;
                newCost[size_t(j)] = cost[match.mergedColumn] + cost[j];
            } else {
                newLower[size_t(j)] = -upper[match.excessColumn];
            }
        }
        newStarts.push_back(int32_t(newRows.size()));
    }
    setReduced(std::make_unique<ProblemData>(n, m + p, newCost.data(), newUpper.data(), newLower.data(),
                                             rowUpper.data(), rowLower.data(), int32_t(newRows.size()),
                                             newValues.data(), newStarts.data(), newRows.data(),
                                             problem.objectiveConstant));
    reduced()->maximise = problem.maximise;
}

void OppositeColumnMergeReducer::expandResult(RunContext&, const ProblemData& original, const ProblemData&,
                                              const ModelResult& reduced, ModelResult& full) {
    ModelResult* restored = &full;
    const int32_t n = original.numColumns(), m = original.numRows();
    std::copy_n(reduced.primal.begin(), n + m, restored->primal.begin());
    std::copy_n(reduced.dual.begin(), n + m, restored->dual.begin());
    std::copy_n(reduced.basis.begin(), n + m, restored->basis.begin());
    const double* cost = original.objective();
    for (size_t p = 0; p < pairs.size(); ++p) {
        const int32_t j1 = pairs[p].mergedColumn, j2 = pairs[p].excessColumn;
        const size_t link = size_t(n + m) + p;
        const double y = reduced.primal[size_t(j1)];
        const double dy = reduced.dual[size_t(j1)];
        const double piL = reduced.dual[link];
        restored->primal[size_t(j1)] = std::max(0.0, y);
        restored->primal[size_t(j2)] = std::max(0.0, -y);
        restored->dual[size_t(j1)] = piL + dy;
        restored->dual[size_t(j2)] = cost[j1] + cost[j2] - (piL + dy);
        const uint8_t sL = reduced.basis[link], sy = reduced.basis[size_t(j1)], st = reduced.basis[size_t(j2)];
        uint8_t c1 = BasisStatus::AtLower, c2 = BasisStatus::AtLower;
        if (sL == BasisStatus::Basic) {
            // y at its upper side is x1 at U1; y at its lower side -U2 is x2 at U2.
            if (sy == BasisStatus::Basic) c1 = BasisStatus::Basic;
            else if (sy == BasisStatus::AtUpper) c1 = BasisStatus::AtUpper;
            else if (sy == BasisStatus::AtLower) c2 = BasisStatus::AtUpper;
        } else if (sy == BasisStatus::Basic && st == BasisStatus::Basic) {
            c2 = BasisStatus::Basic;
        }
        restored->basis[size_t(j1)] = c1;
        restored->basis[size_t(j2)] = c2;
    }
    if (full.status == ModelStatus::Optimal) full.status = ModelStatus::Unknown;
}

std::unique_ptr<OppositeColumnMergeReducer> createOppositeColumnMergeReducer(const ProblemData& problem,
                                                                             const ParameterTable& parameters) {
    auto reducer = std::make_unique<OppositeColumnMergeReducer>();
    reducer->analyze(problem, parameters);
    if (!reducer->reducedProblem()) return nullptr;
    return reducer;
}

}  // namespace Tarvo
