// The reduced model of a presolver-C state, and the postsolve record that carries a solution
// of the reduced model back to the original one.
#include <algorithm>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "presolve/PresolverC.h"

namespace Tarvo {
namespace Tarvo018 {

std::unique_ptr<ProblemData> buildReducedProblem018(const LpPresolver& state, const ProblemData& original) {
    const int32_t n = state.numCols, m = state.numRows;
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j) total += state.colLength[size_t(j)];
    if (total > INT32_MAX) throw NoMemoryException();
    std::vector<int32_t> starts(size_t(n) + 1, 0), rows(static_cast<size_t>(total));
    std::vector<double> values(static_cast<size_t>(total));
    int32_t put = 0;
    for (int32_t j = 0; j < n; ++j) {
        starts[size_t(j)] = put;
        const int32_t begin = state.colStart[size_t(j)], length = state.colLength[size_t(j)];
        std::copy_n(state.colRowIndex.begin() + begin, length, rows.begin() + put);
        std::copy_n(state.colValue.begin() + begin, length, values.begin() + put);
        put += length;
    }
    starts[size_t(n)] = put;
    // Objectives here are c x (+ the quadratic term) less the constant: the reduced model
    // reports the original objective when its constant also takes off what the fixed columns
    // contribute.
    const double constant = original.objectiveConstant - state.objectiveOffset;
    std::unique_ptr<ProblemData> reduced;
    if (original.modelType() == ModelType::Quadratic) {
        const auto* qp = dynamic_cast<const QpProblemData*>(&original);
        if (!qp) throw ErrorException();
        // Q of the original model restricted to the kept columns, in its stored order.
        std::vector<int32_t> newIndex(size_t(original.numColumns()), -1);
        for (int32_t j = 0; j < n; ++j) newIndex[size_t(state.colOrigIndex[size_t(j)])] = j;
        std::vector<int32_t> qStarts(size_t(n) + 1, 0), qRows;
        std::vector<double> qValues;
        for (int32_t j = 0; j < n; ++j) {
            qStarts[size_t(j)] = int32_t(qRows.size());
            const int32_t o = state.colOrigIndex[size_t(j)];
            for (int32_t e = qp->quadColumnStarts()[o]; e < qp->quadColumnStarts()[o + 1]; ++e) {
                const int32_t r = newIndex[size_t(qp->quadRowIndices()[e])];
                if (r < 0) continue;
                qRows.push_back(r);
                qValues.push_back(qp->quadValues()[e]);
            }
        }
        qStarts[size_t(n)] = int32_t(qRows.size());
        auto q = std::make_unique<QpProblemData>(n, m, state.cost.data(), state.colUpper.data(), state.colLower.data(),
                                                 state.rowUpper.data(), state.rowLower.data(), put, values.data(),
                                                 starts.data(), rows.data(), constant, int32_t(qRows.size()),
                                                 qValues.data(), qStarts.data(), qRows.data());
        q->definiteness = qp->definiteness;
        reduced = std::move(q);
    } else {
        reduced = std::make_unique<ProblemData>(n, m, state.cost.data(), state.colUpper.data(), state.colLower.data(),
                                                state.rowUpper.data(), state.rowLower.data(), put, values.data(),
                                                starts.data(), rows.data(), constant);
    }
    reduced->maximise = original.maximise;
    return reduced;
}

namespace {

// Loads compressed columns (n of them, z entries over `minorCount` indices) into adopted
// column storage: starts and lengths of the n columns, zeros for the other positions up to
// `columns`, start[n] = `closingStart`. The storage grows when the entries do not fit.
void loadColumns(int32_t n, int32_t z, int32_t minorCount, const int32_t* starts, const int32_t* index,
                 const double* values, int32_t columns, int32_t closingStart, std::vector<int32_t>& outStart,
                 std::vector<int32_t>& outLength, std::vector<int32_t>& outIndex, std::vector<double>& outValue) {
    outStart.assign(size_t(columns) + 1, 0);
    outLength.assign(size_t(columns) + 1, 0);
    if (outIndex.size() < size_t(z)) {
        outIndex.resize(size_t(z) + size_t(columns));
        outValue.resize(size_t(z) + size_t(columns));
    }
    for (int32_t j = 0; j < n; ++j) {
        const int32_t begin = starts[j], end = starts[j + 1];
        if (begin < 0 || end < begin || end > z) throw ErrorException();
        outStart[size_t(j)] = begin;
        outLength[size_t(j)] = end - begin;
        for (int32_t e = begin; e < end; ++e) {
            if (index[e] < 0 || index[e] >= minorCount) throw ErrorException();
            outIndex[size_t(e)] = index[e];
            outValue[size_t(e)] = values[e];
        }
    }
    outStart[size_t(n)] = closingStart;
}

}  // namespace

LpPostsolver::LpPostsolver(const ProblemData& reduced, const ProblemData& original, std::unique_ptr<LpPresolver> state,
                           ModelResult& reducedResult, const ParameterTable& params, double growth) {
    if (!state) throw ErrorException();
    const int32_t stateColumns = state->numColsOrig, stateRows = state->numRowsOrig;
    adoptPresolverBuffers(std::move(state));
    growthFactor = growth;
    primalTolerance = params.spxReal(SpxReal::PrimalTolerance).value;
    dualTolerance = params.spxReal(SpxReal::DualTolerance).value;
    const int32_t n = reduced.numColumns(), m = reduced.numRows(), z = reduced.numNonzeros();
    const int32_t N = original.numColumns(), M = original.numRows();
    if (stateColumns != N || stateRows != M || n > N || m > M) throw ErrorException();
    const size_t variables = size_t(n) + size_t(m);
    if (reducedResult.numColumns() != n || reducedResult.numRows() != m || reducedResult.primal.size() != variables ||
        reducedResult.dual.size() != variables)
        throw InvalidOperationException();
    numColsOrig = N;
    numRowsOrig = M;
    numCols = n;
    numRows = m;
    numEntries = z;

    // Statuses of the reduced model.
    colStatus.assign(size_t(N) + size_t(M), 1);
    const bool quadratic = reduced.modelType() == ModelType::Quadratic;
    if (quadratic) {
        reducedResult.computeRowActivities(reduced);
        reducedResult.computeReducedCosts(reduced);
        for (int32_t v = 0; v < n + m; ++v) {
            const bool row = v >= n;
            colStatus[row ? size_t(N) + size_t(v - n) : size_t(v)] =
                basisStatusFromValue(storedBound(reduced.lower()[v]), storedBound(reduced.upper()[v]),
                                     reducedResult.primal[size_t(v)], reducedResult.dual[size_t(v)],
                                     row ? primalTolerance : dualTolerance);
        }
    } else {
        if (reducedResult.basis.size() != variables) throw InvalidOperationException();
        for (int32_t v = 0; v < n + m; ++v) {
            uint8_t& code = reducedResult.basis[size_t(v)];
            if (code == 5) code = reducedResult.dual[size_t(v)] > 0.0 ? 3 : 2;
            colStatus[v >= n ? size_t(N) + size_t(v - n) : size_t(v)] = code;
        }
    }

    // The model part at the original size, the reduced model first. The adopted storage keeps
    // its own capacity; it only grows.
    loadColumns(n, z, m, reduced.columnStarts(), reduced.rowIndices(), reduced.values(), N, original.numNonzeros(),
                colStart, colLength, colRowIndex, colValue);
    entryCapacity = int32_t(std::min<size_t>(colRowIndex.size() - std::min(colRowIndex.size(), size_t(N)), INT32_MAX));
    numQpEntries = 0;
    if (quadratic) {
        const auto* qp = dynamic_cast<const QpProblemData*>(&reduced);
        const auto* qpOriginal = dynamic_cast<const QpProblemData*>(&original);
        if (!qp) throw ErrorException();
        numQpEntries = qp->quadNumNonzeros();
        loadColumns(n, numQpEntries, n, qp->quadColumnStarts(), qp->quadRowIndices(), qp->quadValues(), N,
                    qpOriginal ? qpOriginal->quadNumNonzeros() : numQpEntries, qpColStart, qpColLength, qpRowIndex,
                    qpValue);
        qpEntryCapacity = int32_t(std::min<size_t>(qpRowIndex.size() - std::min(qpRowIndex.size(), size_t(N)), INT32_MAX));
        qpProduct.assign(size_t(N), 0.0);
    }
    cost.assign(size_t(N), 0.0);
    colLower.assign(size_t(N), 0.0);
    colUpper.assign(size_t(N), 0.0);
    rowLower.assign(size_t(M), 0.0);
    rowUpper.assign(size_t(M), 0.0);
    colPrimal.assign(size_t(N), 0.0);
    reducedCost.assign(size_t(N), 0.0);
    rowActivity.assign(size_t(M), 0.0);
    rowDual.assign(size_t(M), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        cost[size_t(j)] = reduced.objective()[j];
        colLower[size_t(j)] = storedBound(reduced.lower()[j]);
        colUpper[size_t(j)] = storedBound(reduced.upper()[j]);
        colPrimal[size_t(j)] = reducedResult.primal[size_t(j)];
        reducedCost[size_t(j)] = reducedResult.dual[size_t(j)];
    }
    for (int32_t i = 0; i < m; ++i) {
        rowLower[size_t(i)] = storedBound(reduced.lower()[n + i]);
        rowUpper[size_t(i)] = storedBound(reduced.upper()[n + i]);
        rowActivity[size_t(i)] = reducedResult.primal[size_t(n) + size_t(i)];
        rowDual[size_t(i)] = reducedResult.dual[size_t(n) + size_t(i)];
    }
    colOrigIndex.resize(size_t(N));
    rowOrigIndex.resize(size_t(M));
}

LpPostsolver::LpPostsolver(int32_t columns, int32_t rows) {
    if (columns < 0 || rows < 0) throw ErrorException();
    numColsOrig = numCols = columns;
    numRowsOrig = numRows = rows;
    const size_t n = size_t(columns), m = size_t(rows);
    colStart.assign(n + 1, 0);
    colLength.assign(n + 1, 0);
    cost.assign(n, 0.0);
    colLower.assign(n, 0.0);
    colUpper.assign(n, 0.0);
    rowLower.assign(m, 0.0);
    rowUpper.assign(m, 0.0);
    colPrimal.assign(n, 0.0);
    reducedCost.assign(n, 0.0);
    rowActivity.assign(m, 0.0);
    rowDual.assign(m, 0.0);
    colStatus.assign(n + m, 1);
    colOrigIndex.resize(n);
    rowOrigIndex.resize(m);
    for (size_t j = 0; j < n; ++j) colOrigIndex[j] = int32_t(j);
    for (size_t i = 0; i < m; ++i) rowOrigIndex[i] = int32_t(i);
}

LpPostsolver::~LpPostsolver() = default;

void LpPostsolver::adoptPresolverBuffers(std::unique_ptr<LpPresolver> state) {
    growthFactor = 2.0;
    colOrigIndex = std::move(state->colOrigIndex);
    rowOrigIndex = std::move(state->rowOrigIndex);
    colStart = std::move(state->colStart);
    colLength = std::move(state->colLength);
    colRowIndex = std::move(state->colRowIndex);
    colValue = std::move(state->colValue);
    qpColStart = std::move(state->qpColStart);
    qpColLength = std::move(state->qpColLength);
    qpRowIndex = std::move(state->qpRowIndex);
    qpValue = std::move(state->qpValue);
    entryCapacity = state->entryCapacity;
    qpEntryCapacity = state->qpEntryCapacity;
    state.reset();
}

std::unique_ptr<ModelResult> LpPostsolver::originalResult(const ProblemData& original, const ModelResult& reducedResult,
                                                          const ParameterTable& params) const {
    const int32_t n = original.numColumns(), m = original.numRows();
    // Every reduction must have been undone.
    if (numCols != n || numRows != m || numColsOrig != n || numRowsOrig != m) throw ErrorException();
    auto result = makeSlackBasisResult(original, params);
    result->simplexIterations = reducedResult.simplexIterations;
    result->interiorIterations = reducedResult.interiorIterations;
    for (int32_t j = 0; j < n; ++j) {
        result->primal[size_t(j)] = colPrimal[size_t(j)];
        result->dual[size_t(j)] = reducedCost[size_t(j)];
        result->basis[size_t(j)] = colStatus[size_t(j)] & 7;
    }
    for (int32_t i = 0; i < m; ++i) {
        result->primal[size_t(n) + size_t(i)] = rowActivity[size_t(i)];
        result->dual[size_t(n) + size_t(i)] = rowDual[size_t(i)];
        result->basis[size_t(n) + size_t(i)] = colStatus[size_t(n) + size_t(i)] & 7;
    }
    result->status = reducedResult.status;
    return result;
}

}  // namespace Tarvo018
}  // namespace Tarvo
