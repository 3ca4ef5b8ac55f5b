#include "solver/ReducerAbsoluteValues.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kZero = 1e-13;
constexpr int32_t kLeastPatterns = 100;

bool isBoundColumn(const ProblemData& p, int32_t j, int32_t length) {
    return length == 2 && std::fabs(p.lower()[j]) < kZero && p.upper()[j] > kProblemInfinity && p.objective()[j] >= 0.0;
}

bool isFreeColumn(const ProblemData& p, int32_t j, int32_t length) {
    return length == 3 && p.isFree(j) && std::fabs(p.objective()[j]) <= kZero;
}

// 1 for a minus row (d - w >= 0), 2 for a plus row (d + w >= 0), 0 when the row is neither.
int rowKind(const ProblemData& p, int32_t row, double a, double f) {
    const int32_t i = p.numColumns() + row;
    if (!(std::fabs(p.lower()[i]) < kZero && p.upper()[i] > kProblemInfinity && std::fabs(a - 1.0) < kZero)) return 0;
    if (std::fabs(a + f) < kZero) return 1;
    if (std::fabs(a - f) < kZero) return 2;
    return 0;
}

}  // namespace

void AbsoluteValueSplitReducer::analyze(const ProblemData& problem, const ParameterTable& parameters) {
    if (parameters.intValue(kGeneralGroup, GenInt::SplitMergeReducers) == 0) return;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* values = problem.values();
    auto length = [&](int32_t j) { return starts[j + 1] - starts[j]; };

    // Cheap counts from column lengths, bounds and costs before anything is built.
    int32_t boundCandidates = 0, freeCandidates = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (isBoundColumn(problem, j, length(j))) ++boundCandidates;
        if (isFreeColumn(problem, j, length(j))) ++freeCandidates;
    }
    if (boundCandidates != freeCandidates || boundCandidates < kLeastPatterns) return;
    const std::shared_ptr<const CompressedSparseMatrix> byRow = problem.rowwiseMatrix();
    int32_t twoEntryRows = 0;
    for (int32_t i = 0; i < m; ++i)
        if (byRow->columnLengths[size_t(i)] == 2) ++twoEntryRows;
    if (twoEntryRows / 2 < freeCandidates) return;

    patterns.reserve(size_t(freeCandidates));
    removedColumns.reset(n);
    std::vector<uint8_t> removedRow(size_t(m), 0);
    const double* cost = problem.objective();
    // The entry of a two-entry row that is not column `skip`: its column and value.
    auto otherEntry = [&](int32_t row, int32_t skip, double& value) {
        const int32_t s = byRow->columnStarts[size_t(row)];
        const int32_t k = byRow->rowIndices[size_t(s)] == skip ? s + 1 : s;
        value = byRow->values[size_t(k)];
        return byRow->rowIndices[size_t(k)];
    };
    for (int32_t l = 0; l < n; ++l) {
        RunStop::count(1);
        if (!isBoundColumn(problem, l, length(l))) continue;
        const int32_t r1 = rows[starts[l]], r2 = rows[starts[l] + 1];
        const double a1 = values[starts[l]], a2 = values[starts[l] + 1];
        if (std::fabs(cost[n + r1]) > kZero || std::fabs(cost[n + r2]) > kZero) continue;
        if (byRow->columnLengths[size_t(r1)] != 2 || byRow->columnLengths[size_t(r2)] != 2) continue;
        double f1 = 0.0, f2 = 0.0;
        const int32_t w = otherEntry(r1, l, f1);
        if (!isFreeColumn(problem, w, length(w))) continue;
        if (otherEntry(r2, l, f2) != w) continue;
        const int kind1 = rowKind(problem, r1, a1, f1), kind2 = rowKind(problem, r2, a2, f2);
        if (!((kind1 == 1 && kind2 == 2) || (kind1 == 2 && kind2 == 1))) continue;
        int32_t link = -1;
        double linkValue = 0.0;
        for (int32_t e = starts[w]; e < starts[w + 1]; ++e)
            if (rows[e] != r1 && rows[e] != r2) link = rows[e], linkValue = values[e];
        if (link < 0 || std::fabs(linkValue - 1.0) >= kZero || removedRow[size_t(link)]) continue;
        patterns.push_back({l, w, link, kind1 == 1 ? r1 : r2, kind1 == 1 ? r2 : r1, cost[l]});
        removedColumns.add(l);
        removedColumns.add(w);
        removedRow[size_t(r1)] = removedRow[size_t(r2)] = 1;
    }
    if (patterns.empty()) return;

    const int32_t p = int32_t(patterns.size());
    rowMap.assign(size_t(m), -1);
    std::vector<double> rowLower, rowUpper;
    for (int32_t i = 0; i < m; ++i) {
        if (removedRow[size_t(i)]) continue;
        rowMap[size_t(i)] = int32_t(rowLower.size());
        rowLower.push_back(problem.lower()[n + i]);
        rowUpper.push_back(problem.upper()[n + i]);
    }
    std::vector<double> lower, upper, objective, newValues;
    std::vector<int32_t> newStarts{0}, newRows;
    lower.reserve(size_t(n)), upper.reserve(size_t(n)), objective.reserve(size_t(n));
    for (const AbsoluteValuePattern& pattern : patterns) {
        for (double sign : {1.0, -1.0}) {
            newRows.push_back(rowMap[size_t(pattern.linkRow)]);
            newValues.push_back(sign);
            newStarts.push_back(int32_t(newRows.size()));
            lower.push_back(0.0);
            upper.push_back(DBL_MAX);
            objective.push_back(pattern.cost);
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        if (removedColumns.contains(j)) continue;
        for (int32_t e = starts[j]; e < starts[j + 1]; ++e) {
            if (removedRow[size_t(rows[e])]) continue;
            newRows.push_back(rowMap[size_t(rows[e])]);
            newValues.push_back(values[e]);
        }
        newStarts.push_back(int32_t(newRows.size()));
        lower.push_back(problem.lower()[j]);
        upper.push_back(problem.upper()[j]);
        objective.push_back(cost[j]);
    }
    setReduced(std::make_unique<ProblemData>(n, m - 2 * p, objective.data(), upper.data(), lower.data(),
                                             rowUpper.data(), rowLower.data(), int32_t(newRows.size()),
                                             newValues.data(), newStarts.data(), newRows.data(),
                                             problem.objectiveConstant));
    reduced()->maximise = problem.maximise;
}

void AbsoluteValueSplitReducer::expandResult(RunContext& ctx, const ProblemData& original, const ProblemData&,
                                             const ModelResult& reduced, ModelResult& full) {
    const int32_t n = original.numColumns(), m = original.numRows();
    const int32_t p = int32_t(patterns.size());
    const bool withBasis = ctx.params->intValue(kGeneralGroup, GenInt::SolutionTarget) == 0;
    double* x = full.primal.data();
    double* y = full.dual.data();
    uint8_t* s = full.basis.data();
    auto take = [&](int32_t to, int32_t from) {
        x[to] = reduced.primal[size_t(from)];
        y[to] = reduced.dual[size_t(from)];
        if (withBasis) s[to] = reduced.basis[size_t(from)];
    };
    int32_t next = 2 * p;
    for (int32_t j = 0; j < n; ++j)
        if (!removedColumns.contains(j)) take(j, next++);
    for (int32_t i = 0; i < m; ++i)
        if (rowMap[size_t(i)] >= 0) take(n + i, n + rowMap[size_t(i)]);

    // Sets a row's activity, dual and (with a basis) code.
    auto setRow = [&](int32_t row, double value, double dual, uint8_t code) {
        x[n + row] = value;
        y[n + row] = dual;
        if (withBasis) s[n + row] = code;
    };
    for (int32_t i = 0; i < p; ++i) {
        const AbsoluteValuePattern& pattern = patterns[size_t(i)];
        const int32_t u = 2 * i, v = 2 * i + 1, d = pattern.boundColumn, w = pattern.freeColumn;
        const double xu = reduced.primal[size_t(u)], xv = reduced.primal[size_t(v)];
        const double yu = reduced.dual[size_t(u)], yv = reduced.dual[size_t(v)];
        const double yL = reduced.dual[size_t(n + rowMap[size_t(pattern.linkRow)])];
        x[w] = xu - xv;
        y[w] = 0.0;
        if (withBasis) s[w] = BasisStatus::Basic;
        if (!withBasis) {
            y[d] = std::min(yu, yv);
            if (yL < 0.0) {
                x[d] = xv;
                setRow(pattern.plusRow, 0.0, -yL, 0);
                setRow(pattern.minusRow, 2.0 * xv, 0.0, 0);
            } else {
                x[d] = xu;
                setRow(pattern.minusRow, 0.0, yL, 0);
                setRow(pattern.plusRow, 2.0 * xu, 0.0, 0);
            }
            continue;
        }
        const uint8_t su = reduced.basis[size_t(u)], sv = reduced.basis[size_t(v)];
        if (su == BasisStatus::Basic || sv == BasisStatus::Basic) {
            x[d] = std::max(xu, xv);
            y[d] = 0.0;
            s[d] = BasisStatus::Basic;
            if (su == BasisStatus::Basic) {
                setRow(pattern.minusRow, 0.0, yL, BasisStatus::AtLower);
                setRow(pattern.plusRow, 2.0 * xu, 0.0, BasisStatus::Basic);
            } else {
                setRow(pattern.plusRow, 0.0, -yL, BasisStatus::AtLower);
                setRow(pattern.minusRow, 2.0 * xv, 0.0, BasisStatus::Basic);
            }
        } else {
            if (yL < 0.0) {
                setRow(pattern.plusRow, 0.0, -yL, BasisStatus::AtLower);
                setRow(pattern.minusRow, 0.0, 0.0, BasisStatus::Basic);
            } else {
                setRow(pattern.minusRow, 0.0, yL, BasisStatus::AtLower);
                setRow(pattern.plusRow, 0.0, 0.0, BasisStatus::Basic);
            }
            x[d] = 0.0;
            y[d] = std::min(yu, yv);
            s[d] = BasisStatus::AtLower;
        }
    }
}

std::unique_ptr<AbsoluteValueSplitReducer> createModelReducerD(const ProblemData& problem,
                                                               const ParameterTable& parameters) {
    auto reducer = std::make_unique<AbsoluteValueSplitReducer>();
    reducer->analyze(problem, parameters);
    if (!reducer->reducedProblem()) return nullptr;
    return reducer;
}

}  // namespace Tarvo
