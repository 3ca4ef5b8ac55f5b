#include "presolve/SimplexPresolver.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/Prefetch.h"
#include "core/RowBlockSpread.h"
#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "model/ProblemData.h"

namespace Tarvo {

// ---------------------------------------------------------------------------------------------
// Workspace base

PresolveProblem::PresolveProblem(std::unique_ptr<SimplexPresolver> presolver) {
    colOrigIndex = std::move(presolver->colOrigIndex);
    rowOrigIndex = std::move(presolver->rowOrigIndex);
    colStart = std::move(presolver->colStart);
    colLength = std::move(presolver->colLength);
    colRowIndex = std::move(presolver->colRowIndex);
    colValue = std::move(presolver->colValue);
    qStart = std::move(presolver->qStart);
    qLength = std::move(presolver->qLength);
    qRowIndex = std::move(presolver->qRowIndex);
    qValue = std::move(presolver->qValue);
    colCone = std::move(presolver->colCone);
    coneKind = std::move(presolver->coneKind);
    coneMember = std::move(presolver->coneMember);
    coneStart = std::move(presolver->coneStart);
    coneSize = std::move(presolver->coneSize);
    numCones = presolver->numCones;
}

PresolveProblem::~PresolveProblem() = default;

int32_t PresolveProblem::coneKindOf(int32_t j) const {
    if (colCone.empty()) return ConeKind::None;
    if (j < 0 || size_t(j) >= colCone.size()) throw ErrorException();
    return colCone[size_t(j)].kind;
}

SimplexPresolver::~SimplexPresolver() = default;

// ---------------------------------------------------------------------------------------------
// Building

namespace {

// A bound as the state stores it; NaN is refused.
double checkedBound(double value) {
    if (std::isnan(value)) throw ErrorException();
    return storedBound(value);
}

// Refuses compressed columns whose starts decrease or leave [0, nnz]; the copy checks the
// indices.
void checkColumnStarts(int32_t columns, int32_t nnz, const int32_t* starts) {
    if (columns > 0 && (!starts || starts[0] < 0)) throw ErrorException();
    for (int32_t j = 0; j < columns; ++j)
        if (starts[j + 1] < starts[j] || starts[j + 1] > nnz) throw ErrorException();
}

// Copies compressed columns into the packed storage from position 0, summing repeated
// entries of a column and keeping only magnitudes above 1e-13; NaN or infinite values are
// refused. Returns the kept count.
int32_t copyColumns(int32_t columns, int32_t rows, const int32_t* starts, const int32_t* indices,
                    const double* values, int32_t* outStart, int32_t* outLength, int32_t* outIndex,
                    double* outValue) {
    if (columns > 0)
        for (int32_t k = starts[0]; k < starts[columns]; ++k)
            if (!std::isfinite(values[k])) throw ErrorException();
    std::vector<int32_t> positionOfRow(size_t(rows), -1);
    int32_t out = 0;
    for (int32_t j = 0; j < columns; ++j) {
        RunStop::count(1 + starts[j + 1] - starts[j]);
        outStart[j] = out;
        outLength[j] = copyMergedColumn(indices, values, starts[j], starts[j + 1], starts[columns], rows, out,
                                        outIndex, outValue, positionOfRow);
        out += outLength[j];
    }
    return out;
}

void copyQuadratic(SimplexPresolver& s, const QpProblemData& qp) {
    const int32_t n = s.numCols, nnzQ = qp.quadNumNonzeros();
    if (nnzQ < 0) throw ErrorException();
    checkColumnStarts(n, nnzQ, qp.quadColumnStarts());
    s.qCapacity = entryCapacity(double(nnzQ), 1.0, n, nnzQ);
    const size_t size = size_t(s.qCapacity) + size_t(n);
    s.qStart.assign(size_t(n) + 1, 0);
    s.qLength.assign(size_t(n) + 1, 0);
    s.qRowIndex.assign(size, 0);
    s.qValue.assign(size, 0.0);
    s.numQNonzeros = copyColumns(n, n, qp.quadColumnStarts(), qp.quadRowIndices(), qp.quadValues(),
                                 s.qStart.data(), s.qLength.data(), s.qRowIndex.data(), s.qValue.data());
    s.qStart[size_t(n)] = std::max(s.qCapacity - 1, 0);
}

void copyCones(SimplexPresolver& s, const ConicProblemData& conic) {
    if (conic.columnCones.empty()) return;
    if (conic.columnCones.size() != size_t(s.numCols)) throw ErrorException();
    s.colCone = conic.columnCones;
    std::vector<int32_t> starts, members, kinds;
    conic.collectCones(s.numCones, starts, members, kinds);
    s.coneStart = std::move(starts);
    s.coneMember = std::move(members);
    s.coneKind = std::move(kinds);
    s.coneSize.resize(size_t(s.numCones));
    for (int32_t c = 0; c < s.numCones; ++c) s.coneSize[size_t(c)] = s.coneStart[size_t(c) + 1] - s.coneStart[size_t(c)];
}

// Fills the row-wise copy (column indices ascending per row) from the column-wise one
// packed from position 0: counts the rows' lengths, places their starts one after another
// and spreads the entries.
void spreadColumnsToRows(SimplexPresolver& st) {
    const int32_t n = st.numCols, m = st.numRows;
    // The columns lie packed from position 0, so entry p's row is read ahead up to the last one.
    const int32_t* entryRow = st.colRowIndex.data();
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = st.colStart[size_t(j)]; p < st.colStart[size_t(j)] + st.colLength[size_t(j)]; ++p) {
            prefetchIndexed(st.rowLength.data(), entryRow, p, st.numNonzeros, m);
            ++st.rowLength[size_t(entryRow[p])];
        }
    for (int32_t i = 0, position = 0; i < m; ++i) {
        st.rowStart[size_t(i)] = position;
        position += st.rowLength[size_t(i)];
    }
    spreadToRows(m, st.rowStart.data(), st.numNonzeros, st.rowColIndex.data(), st.rowValue.data(), [&](auto visit) {
        for (int32_t j = 0; j < n; ++j)
            for (int32_t p = st.colStart[size_t(j)]; p < st.colStart[size_t(j)] + st.colLength[size_t(j)]; ++p)
                visit(st.colRowIndex[size_t(p)], j, st.colValue[size_t(p)]);
    });
}

// The row-wise copy from the transpose the model holds in its cache (a reducer's analysis
// built it), when the column-wise copy kept every entry as it came: then the copy's
// entries, and their order in each row, are the transpose's. Streaming it in order costs a
// fraction of the spread, which meets the rows in no order in memory. False, with nothing
// written, when there is no such transpose.
bool copyCachedRows(SimplexPresolver& st, const ProblemData& problem) {
    if (!problem.hasRowwiseCache() || st.numNonzeros != problem.numNonzeros()) return false;
    const std::shared_ptr<const CompressedSparseMatrix> rows = problem.rowwiseMatrix();
    const int32_t m = st.numRows;
    if (rows->numColumns != m || rows->numRows != st.numCols || rows->numNonzeros != st.numNonzeros ||
        rows->columnStarts.size() != size_t(m) + 1 || rows->columnStarts[0] != 0)
        return false;
    for (int32_t i = 0; i < m; ++i) {
        st.rowStart[size_t(i)] = rows->columnStarts[size_t(i)];
        st.rowLength[size_t(i)] = rows->columnStarts[size_t(i) + 1] - rows->columnStarts[size_t(i)];
    }
    std::copy_n(rows->rowIndices.data(), st.numNonzeros, st.rowColIndex.data());
    std::copy_n(rows->values.data(), st.numNonzeros, st.rowValue.data());
    return true;
}

}  // namespace

std::unique_ptr<SimplexPresolver> buildSimplexPresolver(ProblemData& problem, const ParameterTable& params,
                                                        double growthFactor) {
    const int32_t type = problem.modelType();
    if (type != ModelType::Linear && type != ModelType::Quadratic && type != ModelType::Conic &&
        type != ModelType::Semidefinite)
        throw ErrorException();
    const int32_t n = problem.numColumns(), m = problem.numRows(), nnz = problem.numNonzeros();
    if (n < 0 || m < 0 || nnz < 0) throw ErrorException();
    checkColumnStarts(n, nnz, problem.columnStarts());

    auto s = std::make_unique<SimplexPresolver>();
    SimplexPresolver& st = *s;
    st.growthFactor = growthFactor;
    st.numCols = st.origNumCols = n;
    st.numRows = st.origNumRows = m;
    st.primalTol = params.spxReal(SpxReal::PrimalTolerance).value;
    st.dualTol = params.spxReal(SpxReal::DualTolerance).value;
    st.boundTol = params.spxReal(SpxReal::PresolveTolerance).value;

    // Sizes in 64 bits; the last usable position must follow every entry.
    st.nnzCapacity = entryCapacity(double(nnz), growthFactor, n, nnz + 1);
    const double ratio = double(nnz) / (double(m) + 1.0);
    const int64_t k = ratio < 30.0 ? 5 : ratio > 100.0 ? 100 : 30;
    if (int64_t(m) * k > INT32_MAX) throw NoMemoryException();
    st.workCapacity = int32_t(int64_t(m) * k);

    // Bounds, sides, costs and index maps.
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    const double* objective = problem.objective();
    st.cost.resize(size_t(n));
    st.colLower.resize(size_t(n));
    st.colUpper.resize(size_t(n));
    st.rowLower.resize(size_t(m));
    st.rowUpper.resize(size_t(m));
    for (int32_t j = 0; j < n; ++j) {
        if (!std::isfinite(objective[j])) throw ErrorException();
        st.cost[size_t(j)] = objective[j];
        st.colLower[size_t(j)] = checkedBound(lower[j]);
        st.colUpper[size_t(j)] = checkedBound(upper[j]);
    }
    for (int32_t i = 0; i < m; ++i) {
        st.rowLower[size_t(i)] = checkedBound(lower[n + i]);
        st.rowUpper[size_t(i)] = checkedBound(upper[n + i]);
    }
    st.colOrigIndex.resize(size_t(n));
    st.rowOrigIndex.resize(size_t(m));
    for (int32_t j = 0; j < n; ++j) st.colOrigIndex[size_t(j)] = j;
    for (int32_t i = 0; i < m; ++i) st.rowOrigIndex[size_t(i)] = i;

    st.activeCols.reserve(size_t(n));
    st.touchedCols.reserve(size_t(n));
    st.activeRows.reserve(size_t(m));
    st.touchedRows.reserve(size_t(m));
    st.colTouched.assign(size_t(n), 0);
    st.rowTouched.assign(size_t(m), 0);
    st.colStatus.assign(size_t(n), 0);
    st.rowStatus.assign(size_t(m), 0);

    // Column-wise copy, then the row-wise copy from it (column indices ascending per row).
    // Each stage of the build touches the whole model: a stop request is looked at between them.
    RunStop::poll();
    const size_t colSpace = size_t(st.nnzCapacity) + size_t(n);
    st.colStart.assign(size_t(n) + 1, 0);
    st.colLength.assign(size_t(n) + 1, 0);
    st.colRowIndex.resize(colSpace);
    st.colValue.resize(colSpace);
    st.numNonzeros = copyColumns(n, m, problem.columnStarts(), problem.rowIndices(), problem.values(),
                                 st.colStart.data(), st.colLength.data(), st.colRowIndex.data(),
                                 st.colValue.data());
    RunStop::poll();
    st.rowStart.assign(size_t(m) + 1, 0);
    st.rowLength.assign(size_t(m) + 1, 0);
    st.rowColIndex.resize(size_t(st.nnzCapacity));
    st.rowValue.resize(size_t(st.nnzCapacity));
    if (!copyCachedRows(st, problem)) spreadColumnsToRows(st);
    if (type == ModelType::Quadratic) copyQuadratic(st, dynamic_cast<QpProblemData&>(problem));
    if (type == ModelType::Conic || type == ModelType::Semidefinite)
        copyCones(st, dynamic_cast<ConicProblemData&>(problem));

    linkNonEmpty(st.colLink, st.colLength, n);
    linkNonEmpty(st.rowLink, st.rowLength, m);
    st.colStart[size_t(n)] = st.nnzCapacity - 1;
    st.rowStart[size_t(m)] = st.nnzCapacity - 1;

    RunStop::poll();
    st.randomWeight.resize(size_t(std::max(n, m)) + 1);
    fillRandomWeights(st.randomWeight.data(), std::max(n, m) + 1);
    st.rowWorkValue.resize(size_t(m));
    st.rowWorkIndex.resize(size_t(m));
    st.colWorkValue.resize(size_t(n));
    st.colWorkIndex.resize(size_t(n));
    st.colScratch.assign(size_t(n), 0.0);
    st.maxActInf.assign(size_t(m), 0);
    st.minActInf.assign(size_t(m), 0);
    st.maxActFinite.assign(size_t(m), 0.0);
    st.minActFinite.assign(size_t(m), 0.0);
    st.markWork.assign(3 * size_t(n) + 2 * size_t(m), 0);
    st.rowIntWork.resize(6 * size_t(m));
    st.colIntWork.resize(6 * size_t(n));
    st.workBuffer.resize(size_t(st.workCapacity));

    st.hasFiniteLower.resize(size_t(n) + size_t(m));
    st.hasFiniteUpper.resize(size_t(n) + size_t(m));
    for (int32_t j = 0; j < n + m; ++j) {
        st.hasFiniteLower[size_t(j)] = !(lower[j] < -kProblemInfinity);
        st.hasFiniteUpper[size_t(j)] = !(upper[j] > kProblemInfinity);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Activities and implied bounds

void SimplexPresolver::computeRowActivity(int32_t row, int mode) {
    const bool wantMin = mode & 1, wantMax = mode & 2;
    double minFinite = 0.0, maxFinite = 0.0;
    int32_t minInf = 0, maxInf = 0;
    const int32_t begin = rowStart[size_t(row)], end = begin + rowLength[size_t(row)];
    for (int32_t p = begin; p < end; ++p) {
        const double a = rowValue[size_t(p)];
        if (a == 0.0) continue;
        const int32_t j = rowColIndex[size_t(p)];
        const double l = colLower[size_t(j)], u = colUpper[size_t(j)];
        const double forMin = a > 0.0 ? l : u, forMax = a > 0.0 ? u : l;
        if (wantMin) {
            if (std::fabs(forMin) <= kProblemInfinity) minFinite += a * forMin;
            else ++minInf;
        }
        if (wantMax) {
            if (std::fabs(forMax) <= kProblemInfinity) maxFinite += a * forMax;
            else ++maxInf;
        }
    }
    if (wantMin) {
        minActFinite[size_t(row)] = minFinite;
        minActInf[size_t(row)] = std::fabs(minFinite) > 1e10 ? 2 : minInf;
        rowStatus[size_t(row)] |= PresolveMark::MinActValid;
    }
    if (wantMax) {
        maxActFinite[size_t(row)] = maxFinite;
        maxActInf[size_t(row)] = std::fabs(maxFinite) > 1e10 ? 2 : maxInf;
        rowStatus[size_t(row)] |= PresolveMark::MaxActValid;
    }
}

namespace {

bool isInfinite(double bound) { return std::fabs(bound) > kProblemInfinity; }

}  // namespace

bool SimplexPresolver::rowImpliesColumnLower(int32_t column, int32_t row, double a, bool useUpperSide) {
    const size_t j = size_t(column), i = size_t(row);
    if (colLower[j] < -kProblemInfinity) return true;
    const double b = useUpperSide ? rowUpper[i] : rowLower[i];
    double c;
    if (a > 0.0) {
        if (!(rowStatus[i] & PresolveMark::MaxActValid)) computeRowActivity(row, 2);
        if (isInfinite(colUpper[j]) && maxActInf[i] == 1) c = (b - maxActFinite[i]) / a;
        else if (maxActInf[i] != 0) return false;
        else c = (b - maxActFinite[i]) / a + colUpper[j];
    } else {
        if (!(rowStatus[i] & PresolveMark::MinActValid)) computeRowActivity(row, 1);
        if (isInfinite(colUpper[j]) && minActInf[i] == 1) c = (b - minActFinite[i]) / a;
        else if (minActInf[i] != 0) return false;
        else c = (b - minActFinite[i]) / a + colUpper[j];
    }
    return c >= colLower[j] - boundTol;
}

bool SimplexPresolver::rowImpliesColumnUpper(int32_t column, int32_t row, double a, bool useUpperSide) {
    const size_t j = size_t(column), i = size_t(row);
    if (colUpper[j] > kProblemInfinity) return true;
    const double b = useUpperSide ? rowUpper[i] : rowLower[i];
    double c;
    if (a < 0.0) {
        if (!(rowStatus[i] & PresolveMark::MaxActValid)) computeRowActivity(row, 2);
        if (isInfinite(colLower[j]) && maxActInf[i] == 1) c = (b - maxActFinite[i]) / a;
        else if (maxActInf[i] != 0) return false;
        else c = (b - maxActFinite[i]) / a + colLower[j];
    } else {
        if (!(rowStatus[i] & PresolveMark::MinActValid)) computeRowActivity(row, 1);
        if (isInfinite(colLower[j]) && minActInf[i] == 1) c = (b - minActFinite[i]) / a;
        else if (minActInf[i] != 0) return false;
        else c = (b - minActFinite[i]) / a + colLower[j];
    }
    return c <= colUpper[j] + boundTol;
}

bool SimplexPresolver::isColumnBoundImplied(int32_t column, int mode) {
    const size_t j = size_t(column);
    const double l = colLower[j], u = colUpper[j];
    const int32_t begin = colStart[j], end = begin + colLength[j];
    auto ensure = [&](int32_t i, bool needMin, bool needMax) {
        const uint8_t status = rowStatus[size_t(i)];
        const bool minStale = needMin && !(status & PresolveMark::MinActValid);
        const bool maxStale = needMax && !(status & PresolveMark::MaxActValid);
        if (minStale || maxStale) computeRowActivity(i, (minStale ? 1 : 0) | (maxStale ? 2 : 0));
    };
    if (mode == 1 || mode == 2) {
        // One row with exactly one infinite activity term, the column's own, bounds it.
        const bool lowerTest = mode == 1;
        const bool ownBoundInfinite = lowerTest ? isInfinite(u) : isInfinite(l);
        if (!ownBoundInfinite) return false;
        double best = lowerTest ? -DBL_MAX : DBL_MAX;
        for (int32_t p = begin; p < end; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            const double a = colValue[size_t(p)];
            if (a == 0.0) continue;
            // Lower test: a > 0 uses the lower side with the maximum activity, a < 0 the
            // upper side with the minimum; the upper test the other way round. The lower
            // side always goes with the maximum activity.
            const bool useMax = lowerTest == (a > 0.0);
            const bool lowerSide = useMax;
            if (lowerSide ? !rowHasFiniteLower(i) : !rowHasFiniteUpper(i)) continue;
            ensure(i, !useMax, useMax);
            const int32_t inf = useMax ? maxActInf[size_t(i)] : minActInf[size_t(i)];
            if (inf != 1) continue;
            const double finite = useMax ? maxActFinite[size_t(i)] : minActFinite[size_t(i)];
            const double t = ((lowerSide ? rowLower[size_t(i)] : rowUpper[size_t(i)]) - finite) / a;
            if (lowerTest) {
                best = std::max(best, t);
                if (l - boundTol < best) return true;
            } else {
                best = std::min(best, t);
                if (u + boundTol > best) return true;
            }
        }
        return false;
    }
    // Both bounds: rows whose activity is finite, with the column's own term taken out.
    double smallestUpper = DBL_MAX, largestLower = -DBL_MAX;
    bool upperImplied = false, lowerImplied = false;
    for (int32_t p = begin; p < end && !(upperImplied && lowerImplied); ++p) {
        const int32_t i = colRowIndex[size_t(p)];
        const double a = colValue[size_t(p)];
        if (a == 0.0) continue;
        const bool lowerFinite = rowHasFiniteLower(i), upperFinite = rowHasFiniteUpper(i);
        // a > 0: upper side with the minimum activity gives an upper candidate, lower side
        // with the maximum a lower one; a < 0 swaps the sides.
        const bool upperCandidateSide = a > 0.0 ? upperFinite : lowerFinite;
        const bool lowerCandidateSide = a > 0.0 ? lowerFinite : upperFinite;
        const bool needMin = a > 0.0 ? upperCandidateSide : lowerCandidateSide;
        const bool needMax = a > 0.0 ? lowerCandidateSide : upperCandidateSide;
        ensure(i, needMin, needMax);
        if (upperCandidateSide) {
            const bool withMin = a > 0.0;
            const int32_t inf = withMin ? minActInf[size_t(i)] : maxActInf[size_t(i)];
            if (inf == 0) {
                const double side = a > 0.0 ? rowUpper[size_t(i)] : rowLower[size_t(i)];
                const double finite = withMin ? minActFinite[size_t(i)] : maxActFinite[size_t(i)];
                smallestUpper = std::min(smallestUpper, (side - finite) / a + l);
                if (u + boundTol > smallestUpper) upperImplied = true;
            }
        }
        if (lowerCandidateSide) {
            const bool withMax = a > 0.0;
            const int32_t inf = withMax ? maxActInf[size_t(i)] : minActInf[size_t(i)];
            if (inf == 0) {
                const double side = a > 0.0 ? rowLower[size_t(i)] : rowUpper[size_t(i)];
                const double finite = withMax ? maxActFinite[size_t(i)] : minActFinite[size_t(i)];
                largestLower = std::max(largestLower, (side - finite) / a + u);
                if (l - boundTol < largestLower) lowerImplied = true;
            }
        }
    }
    return upperImplied && lowerImplied;
}

// ---------------------------------------------------------------------------------------------
// Candidate and change lists

void SimplexPresolver::resetActiveCols() {
    for (int32_t j : touchedCols) colTouched[size_t(j)] = 0;
    touchedCols.clear();
    activeCols.clear();
    for (int32_t j = 0; j < numCols; ++j) activeCols.push_back(j);
}

void SimplexPresolver::resetActiveRows() {
    for (int32_t i : touchedRows) rowTouched[size_t(i)] = 0;
    touchedRows.clear();
    activeRows.clear();
    for (int32_t i = 0; i < numRows; ++i) activeRows.push_back(i);
}

void SimplexPresolver::queueColumn(int32_t column) {
    if (colTouched[size_t(column)]) return;
    colTouched[size_t(column)] = 1;
    colStatus[size_t(column)] &= uint8_t(~PresolveMark::CacheBits);
    touchedCols.push_back(column);
}

void SimplexPresolver::queueRow(int32_t row) {
    rowStatus[size_t(row)] &= uint8_t(~PresolveMark::CacheBits);
    if (rowTouched[size_t(row)]) return;
    rowTouched[size_t(row)] = 1;
    touchedRows.push_back(row);
}

void SimplexPresolver::queueRowWithColumns(int32_t row) {
    if (rowTouched[size_t(row)]) return;
    rowTouched[size_t(row)] = 1;
    touchedRows.push_back(row);
    const int32_t begin = rowStart[size_t(row)], end = begin + rowLength[size_t(row)];
    for (int32_t p = begin; p < end; ++p) queueColumn(rowColIndex[size_t(p)]);
}

void SimplexPresolver::dropMarkedRowsFromColumns(const int32_t* list, int32_t n, int32_t* counts, bool queueKept) {
    const auto drop = [&](int32_t j) {
        removeMarkedEntries(j, rowStatus.data(), colStart.data(), colLength.data(), colRowIndex.data(),
                            colValue.data(), counts[j]);
        if (colLength[size_t(j)] == 0) unlinkVector(colLink.data(), j);
        else if (queueKept) queueColumn(j);
        else colStatus[size_t(j)] &= uint8_t(~PresolveMark::HashValid);
        colStatus[size_t(j)] &= uint8_t(~PresolveMark::Removed);
    };
    // The queue keeps the list's order. Without it the columns are independent of each other,
    // and a long list (met in the order of the removed rows' entries, in no order in memory)
    // is worked off in index order, the columns' entries then read one after another.
    if (queueKept || int64_t(n) * 64 < numCols) {
        for (int32_t k = 0; k < n; ++k) drop(list[k]);
        return;
    }
    if (listedColumns_.size() < size_t(numCols)) listedColumns_.resize(size_t(numCols), 0);
    for (int32_t k = 0; k < n; ++k) listedColumns_[size_t(list[k])] = 1;
    for (int32_t j = 0; j < numCols; ++j) {
        if (!listedColumns_[size_t(j)]) continue;
        listedColumns_[size_t(j)] = 0;
        drop(j);
    }
}

void SimplexPresolver::dropMarkedColumnsFromRows(const int32_t* list, int32_t n, int32_t* counts) {
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = list[k];
        removeMarkedEntries(i, colStatus.data(), rowStart.data(), rowLength.data(), rowColIndex.data(),
                            rowValue.data(), counts[i]);
        if (rowLength[size_t(i)] == 0) unlinkVector(rowLink.data(), i);
        rowStatus[size_t(i)] &= uint8_t(~PresolveMark::CacheBits);
        queueRowWithColumns(i);
        rowStatus[size_t(i)] &= uint8_t(~PresolveMark::Removed);
    }
}

// ---------------------------------------------------------------------------------------------
// Reduced model

std::unique_ptr<ProblemData> buildReducedProblemB(const SimplexPresolver& s, const ProblemData& presolved) {
    const int32_t n = s.numCols, m = s.numRows;
    std::vector<int32_t> starts(static_cast<size_t>(n) + 1, 0);
    for (int32_t j = 0; j < n; ++j) starts[size_t(j) + 1] = starts[size_t(j)] + s.colLength[size_t(j)];
    const int32_t nnz = starts[size_t(n)];
    std::vector<int32_t> rows(static_cast<size_t>(nnz));
    std::vector<double> values(static_cast<size_t>(nnz));
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1 + s.colLength[size_t(j)]);
        const int32_t from = s.colStart[size_t(j)], to = starts[size_t(j)], length = s.colLength[size_t(j)];
        std::copy_n(s.colRowIndex.begin() + from, length, rows.begin() + to);
        std::copy_n(s.colValue.begin() + from, length, values.begin() + to);
        sortIndicesWithValues(rows.data() + to, rows.data() + to + length, values.data() + to);
    }
    const double constant = presolved.objectiveConstant - s.objConstant;
    std::unique_ptr<ProblemData> reduced;
    const int32_t type = presolved.modelType();
    if (type == ModelType::Quadratic) {
        const auto& qp = dynamic_cast<const QpProblemData&>(presolved);
        std::vector<int32_t> newIndex(static_cast<size_t>(presolved.numColumns()), -1);
        for (int32_t j = 0; j < n; ++j) newIndex[size_t(s.colOrigIndex[size_t(j)])] = j;
        std::vector<int32_t> qStarts(static_cast<size_t>(n) + 1, 0), qRows;
        std::vector<double> qValues;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t original = s.colOrigIndex[size_t(j)];
            for (int32_t k = qp.quadColumnStarts()[original]; k < qp.quadColumnStarts()[original + 1]; ++k) {
                const int32_t row = newIndex[size_t(qp.quadRowIndices()[k])];
                if (row < 0) continue;
                qRows.push_back(row);
                qValues.push_back(qp.quadValues()[k]);
            }
            qStarts[size_t(j) + 1] = int32_t(qRows.size());
        }
        auto q = std::make_unique<QpProblemData>(
            n, m, s.cost.data(), s.colUpper.data(), s.colLower.data(), s.rowUpper.data(), s.rowLower.data(), nnz,
            values.data(), starts.data(), rows.data(), constant, int32_t(qRows.size()), qValues.data(),
            qStarts.data(), qRows.data());
        q->definiteness = qp.definiteness;
        reduced = std::move(q);
    } else if (type == ModelType::Conic || type == ModelType::Semidefinite) {
        reduced = std::make_unique<ConicProblemData>(n, m, s.cost.data(), s.colUpper.data(), s.colLower.data(),
                                                     s.rowUpper.data(), s.rowLower.data(), nnz, values.data(),
                                                     starts.data(), rows.data(), constant,
                                                     s.colCone.empty() ? nullptr : s.colCone.data());
    } else {
        reduced = std::make_unique<ProblemData>(n, m, s.cost.data(), s.colUpper.data(), s.colLower.data(),
                                                s.rowUpper.data(), s.rowLower.data(), nnz, values.data(),
                                                starts.data(), rows.data(), constant);
    }
    reduced->maximise = presolved.maximise;
    return reduced;
}

}  // namespace Tarvo
