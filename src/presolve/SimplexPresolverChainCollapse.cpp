// Collapse of a staircase of homogeneous equality rows over free columns into its anchor
// column, and its undo.
#include <cfloat>
#include <cmath>
#include <vector>

#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

using ChainRecord = PresolveChainAction::ChainRecord;

// Whether column u may be merged with anchor v as far as cones go: both in no cone, or both
// non-leading members of one cone.
bool sameConeAsAnchor(const std::vector<ColumnCone>& cones, int32_t v, int32_t u) {
    const ColumnCone& cv = cones[size_t(v)];
    const ColumnCone& cu = cones[size_t(u)];
    if (cv.kind == ConeKind::None) return cu.kind == ConeKind::None;
    return !cv.isLeading() && !cu.isLeading() && cu.kind == cv.kind && cu.coneIndex == cv.coneIndex;
}

}  // namespace

PresolveActionPtr SimplexPresolver::collapseHomogeneousChain(const PresolveSettings& settings,
                                                             PresolveActionPtr previous) {
    if (!hasCones() || !settings.enableDoubletonSubstitution) return previous;
    const auto isFree = [&](int32_t j) {
        return colLower[size_t(j)] <= -DBL_MAX && colUpper[size_t(j)] >= DBL_MAX;
    };
    const auto homogeneous = [&](int32_t i) {
        return std::fabs(rowLower[size_t(i)] - rowUpper[size_t(i)]) < 1e-11 && std::fabs(rowLower[size_t(i)]) < 1e-11;
    };
    int32_t emptyRows = 0;
    for (int32_t i = 0; i < numRows; ++i) emptyRows += rowLength[size_t(i)] == 0 ? 1 : 0;
    std::vector<int32_t> rowLen(rowLength.begin(), rowLength.begin() + numRows);
    std::vector<int32_t> colLen(colLength.begin(), colLength.begin() + numCols);

    int32_t r0 = 0;
    while (r0 < numRows && !(rowLen[size_t(r0)] == 2 && homogeneous(r0))) ++r0;
    if (r0 == numRows) return previous;
    const int32_t p0 = rowStart[size_t(r0)];
    int32_t v = rowColIndex[size_t(p0)], u = rowColIndex[size_t(p0) + 1];
    double av = rowValue[size_t(p0)], au = rowValue[size_t(p0) + 1];
    if (std::fabs(av) > std::fabs(au)) {
        std::swap(v, u);
        std::swap(av, au);
    }
    if (colLen[size_t(v)] != colLen[size_t(u)] || !isFree(v) || !isFree(u)) return previous;
    if (colCone[size_t(v)].isLeading() || !sameConeAsAnchor(colCone, v, u)) return previous;

    std::vector<ChainRecord> records;
    std::vector<uint8_t> eliminated(size_t(numCols), 0);
    const auto record = [&](int32_t row, int32_t column, double keptCoef, double elimCoef) {
        ChainRecord rec;
        rec.keptLower = colLower[size_t(v)];
        rec.keptUpper = colUpper[size_t(v)];
        rec.keptCost = cost[size_t(v)];
        rec.elimCost = cost[size_t(column)];
        rec.rowSide = rowLower[size_t(row)];
        rec.keptCoef = keptCoef;
        rec.elimCoef = elimCoef;
        rec.elimEntries = copyLineWithout(colValue.data(), colRowIndex.data(), colLength[size_t(column)],
                                          colStart[size_t(column)], row);
        rec.keptColumn = v;
        rec.elimColumn = column;
        rec.row = row;
        rec.elimLength = colLength[size_t(column)];
        records.push_back(std::move(rec));
        eliminated[size_t(column)] = 1;
        rowLen[size_t(row)] = 0;
        colLen[size_t(v)] -= 1;
        colLen[size_t(column)] = 0;
    };
    record(r0, u, av, au);
    double w = au;

    // Extend the chain: the next row is the first of the last eliminated column's rows that
    // is left with the anchor and one new column.
    std::vector<uint8_t> anchorRow(size_t(numRows), 0);
    const int32_t vBegin = colStart[size_t(v)], vEnd = vBegin + colLength[size_t(v)];
    for (int32_t p = vBegin; p < vEnd; ++p) anchorRow[size_t(colRowIndex[size_t(p)])] = 1;
    for (;;) {
        int32_t candidate = -1;
        const int32_t uBegin = colStart[size_t(u)], uEnd = uBegin + colLength[size_t(u)];
        for (int32_t p = uBegin; p < uEnd; ++p) {
            const int32_t r = colRowIndex[size_t(p)];
            if (!anchorRow[size_t(r)]) continue;
            rowLen[size_t(r)] -= 1;
            if (candidate < 0 && rowLen[size_t(r)] == 2 && homogeneous(r)) candidate = r;
        }
        if (candidate < 0) break;
        double K = 0.0, wW = 0.0;
        int32_t W = -1;
        const int32_t rBegin = rowStart[size_t(candidate)], rEnd = rBegin + rowLength[size_t(candidate)];
        for (int32_t q = rBegin; q < rEnd; ++q) {
            const int32_t c = rowColIndex[size_t(q)];
            if (c == v) {
                K = rowValue[size_t(q)];
            } else if (!eliminated[size_t(c)]) {
                W = c;
                wW = rowValue[size_t(q)];
            }
        }
        if (W < 0 || std::fabs(K) > std::fabs(w)) return previous;
        if (colLen[size_t(W)] != colLen[size_t(v)] || !isFree(W) || !sameConeAsAnchor(colCone, v, W))
            return previous;
        record(candidate, W, K, wW);
        w = wW;
        u = W;
    }
    if (emptyRows + int32_t(records.size()) != numRows) return previous;

    // Collapse: each eliminated column is -lambda times the anchor.
    std::vector<double> lambda(size_t(numCols), 1.0);
    double o = records.front().keptCost;
    double sumSquares = 0.0;
    for (ChainRecord& rec : records) {
        const int32_t r = rec.row, uj = rec.elimColumn;
        double t = rec.keptCoef;
        const int32_t rBegin = rowStart[size_t(r)], rEnd = rBegin + rowLength[size_t(r)];
        for (int32_t q = rBegin; q < rEnd; ++q) {
            const int32_t c = rowColIndex[size_t(q)];
            if (c != v && c != uj) t -= rowValue[size_t(q)] * lambda[size_t(c)];
        }
        rec.keptCoef = t;
        lambda[size_t(uj)] = t / rec.elimCoef;
        sumSquares += lambda[size_t(uj)] * lambda[size_t(uj)];
        rec.keptCost = o;
        rowLength[size_t(r)] = 0;
        rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
        unlinkVector(rowLink.data(), r);
        cost[size_t(uj)] = 0.0;
        colLength[size_t(uj)] = 0;
        unlinkVector(colLink.data(), uj);
        o -= lambda[size_t(uj)] * rec.elimCost;
    }
    cost[size_t(v)] = o;
    colLength[size_t(v)] = 0;
    unlinkVector(colLink.data(), v);

    double anchorScale = 1.0;
    if (colCone[size_t(v)].kind != ConeKind::None) {
        // The eliminated members leave the cone; the anchor stands for all of them.
        for (const ChainRecord& rec : records) {
            ColumnCone& cone = colCone[size_t(rec.elimColumn)];
            cone.kind = ConeKind::None;
            cone.coneIndex = -1;
            cone.position = 3;
        }
        anchorScale = std::sqrt(1.0 + sumSquares);
        cost[size_t(v)] /= anchorScale;
        for (int32_t c = 0; c < numCones; ++c) {
            const int32_t base = coneStart[size_t(c)];
            int32_t& size = coneSize[size_t(c)];
            bool holdsAnchor = false;
            for (int32_t k = 0; k < size && !holdsAnchor; ++k) holdsAnchor = coneMember[size_t(base + k)] == v;
            if (!holdsAnchor) continue;
            const int32_t keep = size - int32_t(records.size());
            int32_t last = size - 1;
            for (int32_t k = 0; k < keep; ++k) {
                if (!eliminated[size_t(coneMember[size_t(base + k)])]) continue;
                while (eliminated[size_t(coneMember[size_t(base + last)])]) --last;
                coneMember[size_t(base + k)] = coneMember[size_t(base + last)];
                --last;
            }
            size = keep;
            break;
        }
    }
    return std::make_shared<PresolveChainAction>(std::move(previous), std::move(records), anchorScale);
}

void PresolveChainAction::undo(PresolveProblem& w) {
    if (records.empty()) return;
    const size_t v = size_t(records.front().keptColumn);
    // The reduced anchor stood for anchorScale times the anchor.
    w.colPrimal[v] /= anchorScale;
    w.reducedCost[v] *= anchorScale;
    uint8_t* colBasis = w.colBasis();
    uint8_t* rowBasis = w.rowBasis();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const ChainRecord& rec = *it;
        const size_t r = size_t(rec.row), u = size_t(rec.elimColumn);
        const double s = rec.rowSide;
        w.rowLower[r] = w.rowUpper[r] = w.rowActivity[r] = s;
        w.colLower[v] = rec.keptLower;
        w.colUpper[v] = rec.keptUpper;
        w.cost[v] = rec.keptCost;
        w.cost[u] = rec.elimCost;
        const double h = s - rec.keptCoef * w.colPrimal[v];
        w.colPrimal[u] = std::fabs(h) < 1e-12 ? 0.0 : h / rec.elimCoef;
        const double* values = rec.elimEntries.values();
        const int32_t* rows = rec.elimEntries.indices();
        double sum = 0.0;
        for (int32_t k = 0; k < rec.elimEntries.count; ++k) {
            const size_t i = size_t(rows[k]);
            const double shift = values[k] * s / rec.elimCoef;
            if (w.rowLower[i] > -DBL_MAX) w.rowLower[i] += shift;
            if (w.rowUpper[i] < DBL_MAX) w.rowUpper[i] += shift;
            w.rowActivity[i] += shift;
            sum += values[k] * w.rowDual[i];
        }
        w.rowDual[r] = (w.cost[u] - sum) / rec.elimCoef;
        w.reducedCost[u] = 0.0;
        if (colBasis) setBasisBits(colBasis[u], 1);
        if (rowBasis) setBasisBits(rowBasis[r], w.rowDual[r] > 0.0 ? 3 : 2);
    }
}

}  // namespace Tarvo
