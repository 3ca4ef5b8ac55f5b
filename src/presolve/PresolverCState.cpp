// The presolver-C state: building it from a model, its lists, marks and storage services,
// the status bytes of the model part, and the replay of the chain.
#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "presolve/LpPresolver.h"
#include "presolve/PresolveLineStorage.h"
#include "presolve/PresolverC.h"

namespace Tarvo {
namespace Tarvo018 {

void PresolveActionC::undo(PresolveProblem&) { throw ErrorException(); }

void replayActions018(PresolveActionPtr& head, LpPostsolver& record) {
    for (PresolveActionPtr action = head; action; action = action->previous) {
        if (auto* own = dynamic_cast<PresolveActionC*>(action.get())) own->undo(record);
        else if (!dynamic_cast<PresolveEmptyAction*>(action.get())) throw ErrorException();
    }
    head.reset();
}

LpModelCopy::~LpModelCopy() = default;

void LpModelCopy::setColCode(int32_t j, uint8_t code) {
    uint8_t& s = colStatus[size_t(j)];
    s = uint8_t((s & ~7) | code);
}

void LpModelCopy::setRowCode(int32_t i, uint8_t code) {
    uint8_t& s = colStatus[size_t(numColsOrig) + size_t(i)];
    s = uint8_t((s & ~7) | code);
}

void LpModelCopy::setColStatusFromValues(int32_t j) {
    setColCode(j, basisStatusFromValue(colLower[size_t(j)], colUpper[size_t(j)], colPrimal[size_t(j)],
                                       reducedCost[size_t(j)], primalTolerance));
}

void LpModelCopy::setRowStatusFromValues(int32_t i) {
    setRowCode(i, basisStatusFromValue(rowLower[size_t(i)], rowUpper[size_t(i)], rowActivity[size_t(i)],
                                       rowDual[size_t(i)], primalTolerance));
}

namespace {

// Copies the compressed columns of a matrix (n columns over `minorCount` rows, z entries)
// into column storage packed from position 0: tiny entries dropped, repeated ones summed.
// Returns the number of entries kept.
int32_t copyColumns(int32_t n, int32_t minorCount, int32_t z, const int32_t* starts, const int32_t* rowIndex,
                    const double* values, std::vector<int32_t>& colStart, std::vector<int32_t>& colLength,
                    std::vector<int32_t>& outRow, std::vector<double>& outValue) {
    if (n > 0 && (starts == nullptr || (z > 0 && (rowIndex == nullptr || values == nullptr))))
        throw ErrorException();
    std::vector<int32_t> positionOfRow(size_t(minorCount), -1);
    int32_t put = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t begin = starts[j], end = starts[j + 1];
        if (begin < 0 || end < begin || end > z) throw ErrorException();
        colStart[size_t(j)] = put;
        const int32_t kept = copyMergedColumn(rowIndex, values, begin, end, z, minorCount, put, outRow.data(),
                                              outValue.data(), positionOfRow);
        colLength[size_t(j)] = kept;
        put += kept;
    }
    return put;
}

}  // namespace

LpPresolver::LpPresolver(const ProblemData& problem, const ParameterTable& params, double growth) {
    const int32_t n = problem.numColumns(), m = problem.numRows(), z = problem.numNonzeros();
    if (n < 0 || m < 0 || z < 0) throw ErrorException();
    numColsOrig = numCols = n;
    numRowsOrig = numRows = m;
    numEntries = z;
    numQpEntries = 0;
    growthFactor = growth;
    primalTolerance = params.spxReal(SpxReal::PrimalTolerance).value;
    dualTolerance = params.spxReal(SpxReal::DualTolerance).value;
    feasibilityTolerance = params.spxReal(SpxReal::PresolveTolerance).value;
    // Positions are 32-bit: a storage they cannot address is refused before anything is
    // allocated.
    entryCapacity = Tarvo::entryCapacity(double(z), growth, n, z + 1);
    const size_t columnRoom = size_t(entryCapacity) + size_t(n);

    colStart.assign(size_t(n) + 1, 0);
    colLength.assign(size_t(n) + 1, 0);
    colRowIndex.assign(columnRoom, 0);
    colValue.assign(columnRoom, 0.0);
    cost.assign(problem.objective(), problem.objective() + n);
    colLower.resize(size_t(n));
    colUpper.resize(size_t(n));
    rowLower.resize(size_t(m));
    rowUpper.resize(size_t(m));
    // The passes test infinity exactly; problem data calls everything beyond 1e100 infinite.
    for (int32_t j = 0; j < n; ++j) {
        colLower[size_t(j)] = storedBound(problem.lower()[j]);
        colUpper[size_t(j)] = storedBound(problem.upper()[j]);
    }
    for (int32_t i = 0; i < m; ++i) {
        rowLower[size_t(i)] = storedBound(problem.lower()[n + i]);
        rowUpper[size_t(i)] = storedBound(problem.upper()[n + i]);
    }
    colOrigIndex.resize(size_t(n));
    rowOrigIndex.resize(size_t(m));
    for (int32_t j = 0; j < n; ++j) colOrigIndex[size_t(j)] = j;
    for (int32_t i = 0; i < m; ++i) rowOrigIndex[size_t(i)] = i;

    numEntries = copyColumns(n, m, z, problem.columnStarts(), problem.rowIndices(), problem.values(), colStart,
                             colLength, colRowIndex, colValue);

    // Row-wise copy: the transpose of the kept entries, columns ascending in each row.
    rowStart.assign(size_t(m) + 1, 0);
    rowLength.assign(size_t(m) + 1, 0);
    rowColIndex.assign(size_t(entryCapacity), 0);
    rowValue.assign(size_t(entryCapacity), 0.0);
    for (int32_t e = 0; e < numEntries; ++e) ++rowLength[size_t(colRowIndex[size_t(e)])];
    for (int32_t i = 0, running = 0; i < m; ++i) {
        rowStart[size_t(i)] = running;
        running += rowLength[size_t(i)];
    }
    std::vector<int32_t> fill(rowStart.begin(), rowStart.begin() + m);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t e = begin; e < end; ++e) {
            const int32_t at = fill[size_t(colRowIndex[size_t(e)])]++;
            rowColIndex[size_t(at)] = j;
            rowValue[size_t(at)] = colValue[size_t(e)];
        }
    }

    isInteger.assign(size_t(n), 0);
    colFlags.assign(size_t(n), 0);
    rowFlags.assign(size_t(m), 0);
    activeCols.reserve(size_t(n));
    changedCols.reserve(size_t(n));
    activeRows.reserve(size_t(m));
    changedRows.reserve(size_t(m));

    if (problem.modelType() == ModelType::Quadratic) {
        const auto* qp = dynamic_cast<const QpProblemData*>(&problem);
        if (!qp) throw ErrorException();
        const int32_t q = qp->quadNumNonzeros();
        if (q < 0) throw ErrorException();
        qpEntryCapacity = Tarvo::entryCapacity(double(q), 1.0, n, 0);
        qpColStart.assign(size_t(n) + 1, 0);
        qpColLength.assign(size_t(n) + 1, 0);
        qpRowIndex.assign(size_t(qpEntryCapacity) + size_t(n), 0);
        qpValue.assign(size_t(qpEntryCapacity) + size_t(n), 0.0);
        numQpEntries = copyColumns(n, n, q, qp->quadColumnStarts(), qp->quadRowIndices(), qp->quadValues(),
                                   qpColStart, qpColLength, qpRowIndex, qpValue);
        qpColStart[size_t(n)] = numQpEntries;
    }

    linkNonEmpty(colList, colLength, n);
    linkNonEmpty(rowList, rowLength, m);
    colStart[size_t(n)] = entryCapacity - 1;
    rowStart[size_t(m)] = entryCapacity - 1;

    allocateWorkArrays();
    for (int32_t j = 0; j < n; ++j)
        isFreeColumn[size_t(j)] = problem.lower()[j] < -kProblemInfinity && problem.upper()[j] > kProblemInfinity;
}

LpPresolver::~LpPresolver() = default;

void LpPresolver::allocateWorkArrays() {
    const size_t m = size_t(numRows), n = size_t(numCols);
    rowScratch.assign(3 * m, 0);
    rowScratchWide.assign(4 * m, 0.0);
    colScratch.assign(3 * n, 0);
    colScratchWide.assign(2 * n, 0.0);
    randomWeights.assign(std::max(n, m) + 1, 0.0);
    fillRandomWeights(randomWeights.data(), int32_t(randomWeights.size()));
    rowMaxInfCount.assign(m, 0);
    rowMaxFinite.assign(m, 0.0);
    rowMinInfCount.assign(m, 0);
    rowMinFinite.assign(m, 0.0);
    isFreeColumn.assign(n, 0);
}

MajorStorage LpPresolver::columnStorage() {
    return {colStart.data(), colValue.data(), colRowIndex.data(), colLength.data(), colList.data(), numCols};
}

MajorStorage LpPresolver::rowStorage() {
    return {rowStart.data(), rowValue.data(), rowColIndex.data(), rowLength.data(), rowList.data(), numRows};
}

void LpPresolver::queueColumn(int32_t j) {
    if (colFlags[size_t(j)] & kQueuedFlag) return;
    colFlags[size_t(j)] |= kQueuedFlag;
    changedCols.push_back(j);
}

void LpPresolver::queueRow(int32_t i) {
    if (rowFlags[size_t(i)] & kQueuedFlag) return;
    rowFlags[size_t(i)] |= kQueuedFlag;
    changedRows.push_back(i);
}

bool LpPresolver::deleteColumnEntry(int32_t j, int32_t i) {
    return removeEntryBySwap(j, i, colStart.data(), colLength.data(), colRowIndex.data(), colValue.data());
}

bool LpPresolver::deleteRowEntry(int32_t i, int32_t j) {
    return removeEntryBySwap(i, j, rowStart.data(), rowLength.data(), rowColIndex.data(), rowValue.data());
}

int32_t LpPresolver::findInColumn(int32_t j, int32_t i) const {
    const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
    for (int32_t e = begin; e < end; ++e)
        if (colRowIndex[size_t(e)] == i) return e;
    return -1;
}

int32_t LpPresolver::findInRow(int32_t i, int32_t j) const {
    const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
    for (int32_t e = begin; e < end; ++e)
        if (rowColIndex[size_t(e)] == j) return e;
    return -1;
}

void LpPresolver::appendColumnEntry(int32_t j, int32_t i, double value) {
    if (expandMajorVector(columnStorage(), j)) throw NoMemoryException();
    const int32_t at = colStart[size_t(j)] + colLength[size_t(j)]++;
    colRowIndex[size_t(at)] = i;
    colValue[size_t(at)] = value;
}

void LpPresolver::appendRowEntry(int32_t i, int32_t j, double value) {
    if (expandMajorVector(rowStorage(), i)) throw NoMemoryException();
    const int32_t at = rowStart[size_t(i)] + rowLength[size_t(i)]++;
    rowColIndex[size_t(at)] = j;
    rowValue[size_t(at)] = value;
}

void LpPresolver::activateAll(bool nonEmptyOnly) {
    activeRows.clear();
    activeCols.clear();
    changedRows.clear();
    changedCols.clear();
    for (int32_t i = 0; i < numRows; ++i) {
        if (!nonEmptyOnly || rowLength[size_t(i)] != 0) activeRows.push_back(i);
        rowFlags[size_t(i)] &= uint8_t(~kQueuedFlag);
    }
    for (int32_t j = 0; j < numCols; ++j) {
        if (!nonEmptyOnly || colLength[size_t(j)] != 0) activeCols.push_back(j);
        colFlags[size_t(j)] &= uint8_t(~kQueuedFlag);
    }
}

void LpPresolver::activateChanged() {
    activeRows.clear();
    for (const int32_t i : changedRows) {
        if (rowLength[size_t(i)] != 0) activeRows.push_back(i);
        rowFlags[size_t(i)] &= uint8_t(~kQueuedFlag);
    }
    changedRows.clear();
    activeCols.clear();
    for (const int32_t j : changedCols) {
        if (colLength[size_t(j)] != 0) activeCols.push_back(j);
        colFlags[size_t(j)] &= uint8_t(~kQueuedFlag);
    }
    changedCols.clear();
}

int32_t LpPresolver::countEmptyRows() const {
    int32_t count = 0;
    for (int32_t i = 0; i < numRows; ++i) count += rowLength[size_t(i)] == 0;
    return count;
}

}  // namespace Tarvo018
}  // namespace Tarvo
