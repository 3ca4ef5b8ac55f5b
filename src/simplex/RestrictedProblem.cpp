#include "simplex/RestrictedProblem.h"

#include <algorithm>
#include <cmath>

#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/MarkedIndexSet.h"

namespace Tarvo {
namespace {

// New indices of the kept columns and rows (-1 when dropped) and their counts.
struct Numbering {
    std::vector<int32_t> column, row;
    int32_t columns = 0, rows = 0;

    Numbering(const ProblemData& p, const MarkedIndexSet& selection) {
        const int32_t n = p.numColumns(), m = p.numRows();
        column.assign(size_t(n), -1);
        row.assign(size_t(m), -1);
        for (int32_t j = 0; j < n; ++j)
            if (selection.contains(j)) column[size_t(j)] = columns++;
        for (int32_t i = 0; i < m; ++i)
            if (selection.contains(n + i)) row[size_t(i)] = rows++;
    }
};

// Shift of a row's activity between P and R: the change of its first finite bound.
double rowShift(const ProblemData& full, const ProblemData& restricted, int32_t i, int32_t k) {
    const int32_t fi = full.numColumns() + i, ri = restricted.numColumns() + k;
    if (full.hasFiniteLower(fi)) return restricted.lower()[ri] - full.lower()[fi];
    if (full.hasFiniteUpper(fi)) return restricted.upper()[ri] - full.upper()[fi];
    return 0.0;
}

// Copies status, value and dual of every kept variable between the two numberings; row values
// move by `direction` times the row shift.
void copyKept(const ProblemData& full, const ProblemData& restricted, const Numbering& numbers,
              const ModelResult& from, bool fromFull, ModelResult& to, double direction) {
    const int32_t n = full.numColumns(), nr = restricted.numColumns();
    const auto copy = [&](int32_t fullVar, int32_t restrictedVar, double shift) {
        const size_t src = size_t(fromFull ? fullVar : restrictedVar), dst = size_t(fromFull ? restrictedVar : fullVar);
        to.basis[dst] = from.basis[src];
        to.primal[dst] = from.primal[src] + shift;
        to.dual[dst] = from.dual[src];
    };
    for (int32_t j = 0; j < n; ++j)
        if (numbers.column[size_t(j)] >= 0) copy(j, numbers.column[size_t(j)], 0.0);
    for (int32_t i = 0; i < full.numRows(); ++i) {
        const int32_t k = numbers.row[size_t(i)];
        if (k >= 0) copy(n + i, nr + k, direction * rowShift(full, restricted, i, k));
    }
}

}  // namespace

std::unique_ptr<ProblemData> buildRestrictedProblem(const ProblemData& full, const MarkedIndexSet& selection,
                                                    const ModelResult& fullResult) {
    const int32_t n = full.numColumns(), m = full.numRows();
    const Numbering numbers(full, selection);
    const double *l = full.lower(), *u = full.upper(), *c = full.objective();
    const int32_t* starts = full.columnStarts();
    const int32_t* index = full.rowIndices();
    const double* values = full.values();

    int64_t nonzeros = 0;
    for (int32_t j = 0; j < n; ++j)
        if (numbers.column[size_t(j)] >= 0)
            for (int32_t p = starts[j]; p < starts[j + 1]; ++p) nonzeros += numbers.row[size_t(index[p])] >= 0;
    const int32_t nr = numbers.columns, mr = numbers.rows;
    std::vector<double> rowLower(static_cast<size_t>(mr)), rowUpper(static_cast<size_t>(mr)), rowCost(static_cast<size_t>(mr));
    for (int32_t i = 0; i < m; ++i)
        if (const int32_t k = numbers.row[size_t(i)]; k >= 0) {
            rowLower[size_t(k)] = l[n + i];
            rowUpper[size_t(k)] = u[n + i];
            rowCost[size_t(k)] = c[n + i];
        }

    double fixedObjective = 0.0;
    auto restricted = std::make_unique<ProblemData>(nr, mr, int32_t(nonzeros), 0.0);
    double *rl = restricted->lower(), *ru = restricted->upper(), *rc = restricted->objective();
    double* rv = restricted->editMatrixValues();
    int32_t* ri = restricted->editRowIndices();
    int32_t* rs = restricted->editColumnStarts();
    int32_t next = 0;
    rs[0] = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t kj = numbers.column[size_t(j)];
        if (kj >= 0) {
            rl[kj] = l[j];
            ru[kj] = u[j];
            double cost = c[j];
            for (int32_t p = starts[j]; p < starts[j + 1]; ++p) {
                const int32_t k = numbers.row[size_t(index[p])];
                if (k < 0) {
                    cost -= values[p] * fullResult.dual[size_t(n + index[p])];
                    continue;
                }
                rv[next] = values[p];
                ri[next++] = k;
            }
            rc[kj] = cost;
            rs[kj + 1] = next;
            continue;
        }
        const uint8_t status = fullResult.basis[size_t(j)];
        const double v = status == BasisStatus::AtUpper   ? u[j]
                         : status == BasisStatus::AtLower ? l[j]
                                                          : fullResult.primal[size_t(j)];
        fixedObjective += v * c[j];
        for (int32_t p = starts[j]; p < starts[j + 1]; ++p) {
            const int32_t i = index[p], k = numbers.row[size_t(i)];
            if (k < 0) continue;
            const double shift = -v * values[p];
            if (!(rowUpper[size_t(k)] > kProblemInfinity)) rowUpper[size_t(k)] += shift;
            if (!(rowLower[size_t(k)] < -kProblemInfinity)) rowLower[size_t(k)] += shift;
            fixedObjective += v * values[p] * c[n + i];
        }
    }
    std::copy(rowLower.begin(), rowLower.end(), rl + nr);
    std::copy(rowUpper.begin(), rowUpper.end(), ru + nr);
    std::copy(rowCost.begin(), rowCost.end(), rc + nr);
    restricted->objectiveConstant = full.objectiveConstant - fixedObjective;
    restricted->maximise = full.maximise;
    return restricted;
}

std::unique_ptr<ModelResult> mapResultToRestricted(const ProblemData& full, const ProblemData& restricted,
                                                   const ParameterTable& parameters, const MarkedIndexSet& selection,
                                                   const ModelResult& fullResult) {
    std::unique_ptr<ModelResult> result = makeSlackBasisResult(restricted, parameters);
    copyKept(full, restricted, Numbering(full, selection), fullResult, true, *result, 1.0);
    result->simplexIterations = fullResult.simplexIterations;
    return result;
}

void mapResultToFull(const ProblemData& full, const ProblemData& restricted, const MarkedIndexSet& selection,
                     ModelResult& fullResult, const ModelResult& restrictedResult) {
    copyKept(full, restricted, Numbering(full, selection), restrictedResult, false, fullResult, -1.0);
    fullResult.simplexIterations = restrictedResult.simplexIterations;
}

void selectRestrictedRows(RowCandidates& candidates, const ProblemData& full, const ModelResult& fullResult,
                          MarkedIndexSet& selection, int32_t cap) {
    const int32_t n = full.numColumns(), m = full.numRows();
    const double *l = full.lower(), *u = full.upper();
    selection.clear();
    candidates.clear();
    for (int32_t j = 0; j < n; ++j) selection.add(j);
    for (int32_t i = 0; i < m; ++i) {
        const int32_t v = n + i;
        const bool equality = std::fabs(l[v]) * 1e-10 + 1e-10 > std::fabs(l[v] - u[v]);
        if (equality || fullResult.basis[size_t(v)] != BasisStatus::Basic) {
            selection.add(v);
            continue;
        }
        const double x = fullResult.primal[size_t(v)];
        candidates.emplace_back(i, std::min(u[v] - x, x - l[v]));
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    const size_t take = std::min(candidates.size(), size_t(std::max(cap, 0)));
    for (size_t k = 0; k < take; ++k) selection.add(n + candidates[k].first);
    RowCandidates().swap(candidates);
}

}  // namespace Tarvo
