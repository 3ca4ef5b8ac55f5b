// Tripleton equations: in an equality row a_1 x_1 + a_e x_e + a_2 x_2 = b whose column e
// has the odd sign, x_e = b/a_e + L_1 x_1 + L_2 x_2 with L_1, L_2 > 0. When the bounds of
// x_1 and x_2 imply those of x_e and e is short, e is substituted out with the row.
#include <cmath>
#include <vector>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/PresolveLineStorage.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

constexpr uint8_t kUsed = PresolveMark::Removed;  // column used by this call / row in the open batch
constexpr uint8_t kSharedKept = 0x10;             // long kept column that may be kept again
constexpr uint8_t kUntouched = 0x40;
// As for doubletons: a kept column this long may be kept by several rows of one call.
constexpr int32_t kLongKeptColumn = 100;

}  // namespace

void SimplexPresolver::substituteInRow(const SubstitutionList& list, const SubstitutionRecord& record,
                                       int32_t* columns, int32_t& n) {
    double* work = colScratch.data();
    const int32_t e = record.column;
    const double w = work[e];
    const int32_t* rowCols = list.rowColsOf(record);
    const double* rowValues = list.rowValuesOf(record);
    for (int32_t q = 0; q < record.rowOthers; ++q)
        addToRowWork(rowCols[q], -(rowValues[q] / record.pivot) * w, columns, n);
    work[e] = 0.0;
    colStatus[size_t(e)] &= uint8_t(~kUntouched);
}

PresolveActionPtr SimplexPresolver::substituteTripletonEquations(const PresolveSettings& settings,
                                                                 PresolveActionPtr previous) {
    if (!settings.enableTripletonSubstitution) return previous;
    const size_t m = size_t(numRows);
    int32_t* touched = rowIntWork.data();
    int32_t* counts = touched + m;
    int32_t* combineList = rowIntWork.data() + 3 * m;
    if (rowScratch.size() < m) rowScratch.assign(m, 0.0);
    int32_t numTouched = 0, batchFirst = 0;
    int64_t batchLoad = 0;
    SubstitutionList records;
    std::vector<int32_t> used;
    const auto flush = [&]() {
        if (numTouched > 0 &&
            rebuildRowsFromBatch(
                touched, numTouched, counts, batchFirst, int32_t(records.size()),
                [&](int32_t rec) {
                    const SubstitutionRecord& d = records.records[size_t(rec)];
                    return std::pair<const int32_t*, int32_t>(records.colRowsOf(d), d.colOthers);
                },
                [&](int32_t rec, int32_t* columns, int32_t& n) {
                    substituteInRow(records, records.records[size_t(rec)], columns, n);
                },
                kUsed))
            throw NoMemoryException();
        numTouched = 0;
        batchFirst = int32_t(records.size());
        batchLoad = 0;
    };
    forgetLongColumn();
    const auto blocked = [&](int32_t j) {
        const uint8_t st = colStatus[size_t(j)];
        if ((st & 0x80) || ((st & kUsed) && !(st & kSharedKept))) return true;
        if (qLen(j) > 1) return true;
        return coneKindOf(j) == 1 || coneKindOf(j) == 2;
    };
    const auto fixedColumn = [&](int32_t j) {
        return !(std::fabs(colUpper[size_t(j)] - colLower[size_t(j)]) >= 1e-11);
    };

    for (int32_t r : activeRows) {
        RunStop::count(2);
        if (rowLength[size_t(r)] != 3 || !(std::fabs(rowUpper[size_t(r)] - rowLower[size_t(r)]) < 1e-11)) continue;
        const int32_t p0 = rowStart[size_t(r)];
        const int32_t c[3] = {rowColIndex[size_t(p0)], rowColIndex[size_t(p0) + 1], rowColIndex[size_t(p0) + 2]};
        const double a[3] = {rowValue[size_t(p0)], rowValue[size_t(p0) + 1], rowValue[size_t(p0) + 2]};
        if (blocked(c[0]) || blocked(c[1]) || blocked(c[2])) continue;
        if (std::fabs(a[0]) < 1e-10 || std::fabs(a[1]) < 1e-10 || std::fabs(a[2]) < 1e-10) continue;
        if ((a[0] > 0) == (a[1] > 0) && (a[1] > 0) == (a[2] > 0)) continue;
        const int odd = a[0] * a[2] > 0.0 ? 1 : a[0] * a[1] > 0.0 ? 2 : 0;
        const int first = odd == 0 ? 1 : 0, second = odd == 2 ? 1 : 2;
        const int32_t e = c[odd], k1 = c[first], k2 = c[second];
        const double ae = a[odd], a1 = a[first], a2 = a[second];
        if (colStatus[size_t(e)] & kUsed) continue;  // a shared kept column is never eliminated
        const int32_t lengthE = colLength[size_t(e)];
        if ((colLength[size_t(k1)] == 1 || colLength[size_t(k2)] == 1) && lengthE == 1) continue;
        if (fixedColumn(e) || fixedColumn(k1) || fixedColumn(k2) || qLen(e) > 0) continue;
        const double b = rowLower[size_t(r)];
        const double L1 = -a1 / ae, L2 = -a2 / ae, N = b / ae, t = primalTol;
        // e must be implied free by the bounds of the kept columns.
        if (hasFiniteLower[size_t(e)] &&
            !(hasFiniteLower[size_t(k1)] && hasFiniteLower[size_t(k2)] &&
              N + L1 * colLower[size_t(k1)] + L2 * colLower[size_t(k2)] >= colLower[size_t(e)] - t))
            continue;
        if (hasFiniteUpper[size_t(e)] &&
            !(hasFiniteUpper[size_t(k1)] && hasFiniteUpper[size_t(k2)] &&
              N + L1 * colUpper[size_t(k1)] + L2 * colUpper[size_t(k2)] <= colUpper[size_t(e)] + t))
            continue;
        if (lengthE > 6) continue;

        if (batchLoad + lengthE - 1 > workCapacity) flush();
        // Room for the fill-in of both kept columns before anything changes; without it the
        // call ends with the substitutions made so far.
        const int32_t kept[2] = {k1, k2};
        if (!reserveColumnsFor(kept, 2, lengthE)) {
            outOfRoom = true;
            break;
        }
        // A shared kept column's rows were queued when it was first used; the rows it gains
        // since are rows of eliminated columns, queued with them.
        const bool queued1 = colStatus[size_t(k1)] & kUsed, queued2 = colStatus[size_t(k2)] & kUsed;
        for (int32_t j : {k1, e, k2}) {
            if (colStatus[size_t(j)] & kUsed) continue;
            colStatus[size_t(j)] |= kUsed;
            used.push_back(j);
            if (j != e && colLength[size_t(j)] >= kLongKeptColumn && qLen(j) == 0) colStatus[size_t(j)] |= kSharedKept;
        }
        SubstitutionRecord d;
        d.row = r;
        d.column = e;
        d.colLowerSaved = colLower[size_t(e)];
        d.colUpperSaved = colUpper[size_t(e)];
        d.colCostSaved = cost[size_t(e)];
        records.begin(d);
        records.addRowEntry(d, k1, a1);
        records.addRowEntry(d, k2, a2);
        d.rowLowerSaved = rowLower[size_t(r)];
        d.rowUpperSaved = rowUpper[size_t(r)];
        d.rowEntryCount = 3;
        d.colEntryCount = lengthE;
        d.sideFlag = 0;
        d.pivot = ae;
        cost[size_t(k1)] += L1 * cost[size_t(e)];
        cost[size_t(k2)] += L2 * cost[size_t(e)];
        objConstant += b * cost[size_t(e)] / ae;
        queueColumn(k1);
        queueColumn(k2);
        for (int32_t j : {e, k2, k1}) {
            if ((j == k1 && queued1) || (j == k2 && queued2)) continue;
            for (int32_t p = colStart[size_t(j)]; p < colStart[size_t(j)] + colLength[size_t(j)]; ++p)
                queueRow(colRowIndex[size_t(p)]);
        }
        if (lengthE == 1) {
            for (int32_t k : {k1, k2}) removeColumnEntry(k, r);
        } else {
            for (int32_t p = colStart[size_t(e)]; p < colStart[size_t(e)] + lengthE; ++p) {
                const int32_t i = colRowIndex[size_t(p)];
                if (i == r) continue;
                const double v = colValue[size_t(p)];
                records.addColumnEntry(d, i, v);
                if (!(rowStatus[size_t(i)] & kUsed)) {
                    rowStatus[size_t(i)] |= kUsed;
                    counts[i] = 0;
                    touched[numTouched++] = i;
                }
                ++counts[i];
                if (N != 0.0) {
                    if (rowHasFiniteLower(i)) rowLower[size_t(i)] -= N * v;
                    if (rowHasFiniteUpper(i)) rowUpper[size_t(i)] -= N * v;
                }
            }
            if (addColumnMultiple(r, k1, e, L1, combineList, rowScratch.data()) ||
                addColumnMultiple(r, k2, e, L2, combineList, rowScratch.data()))
                throw NoMemoryException();
        }
        batchLoad += lengthE - 1;
        removeSubstitutedPair(r, e);
        records.records.push_back(d);
    }
    for (int32_t j : used) colStatus[size_t(j)] &= uint8_t(~(kUsed | kSharedKept));
    forgetLongColumn();
    if (records.empty()) return previous;
    flush();
    return std::make_shared<PresolveSubstitutionAction>(std::move(previous), std::move(records));
}

void PresolveSubstitutionAction::undo(PresolveProblem& w) {
    uint8_t* colBasis = w.colBasis();
    uint8_t* rowBasis = w.rowBasis();
    for (auto d = records.records.rbegin(); d != records.records.rend(); ++d) {
        const size_t r = size_t(d->row), e = size_t(d->column);
        const int32_t* rowCols = records.rowColsOf(*d);
        const double* rowValues = records.rowValuesOf(*d);
        const int32_t* colRows = records.colRowsOf(*d);
        const double* colValues = records.colValuesOf(*d);
        const double a = d->pivot;
        const double beta = (d->sideFlag & 1) ? d->rowUpperSaved : d->rowLowerSaved;
        w.rowLower[r] = d->rowLowerSaved;
        w.rowUpper[r] = d->rowUpperSaved;
        w.cost[e] = d->colCostSaved;
        w.colLower[e] = d->colLowerSaved;
        w.colUpper[e] = d->colUpperSaved;
        w.rowActivity[r] = beta;
        double x = beta / a, size = std::fabs(x);
        for (int32_t q = 0; q < d->rowOthers; ++q) {
            const size_t k = size_t(rowCols[q]);
            const double ratio = rowValues[q] / a;
            x -= ratio * w.colPrimal[k];
            size += std::fabs(ratio * w.colPrimal[k]);
            w.cost[k] += ratio * d->colCostSaved;
        }
        w.colPrimal[e] =
            withinBoundsOfRounding(x, d->colLowerSaved, d->colUpperSaved, roundingOfSum(d->rowOthers, size));
        double sigma = d->colCostSaved;
        for (int32_t q = 0; q < d->colOthers; ++q) {
            const size_t i = size_t(colRows[q]);
            if (i == r) continue;
            const double v = colValues[q];
            const double t = v * beta / a;
            if (w.rowLower[i] > -DBL_MAX) w.rowLower[i] += t;
            if (w.rowUpper[i] < DBL_MAX) w.rowUpper[i] += t;
            w.rowActivity[i] += t;
            sigma -= v * w.rowDual[i];
        }
        w.rowDual[r] = sigma / a;
        w.reducedCost[e] = 0.0;
        if (colBasis) setBasisBits(colBasis[e], 1);
        if (rowBasis) {
            const uint8_t side = d->sideFlag == 0 ? (w.rowDual[r] > 0.0 ? 3 : 2) : d->sideFlag == 1 ? 2 : 3;
            setBasisBits(rowBasis[r], side);
        }
    }
}

}  // namespace Tarvo
