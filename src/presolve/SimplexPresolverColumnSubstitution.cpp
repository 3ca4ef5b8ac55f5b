// Free and implied-free columns substituted out through one row that holds with equality
// (or is held at one side): x_j = (b - sum of a_rk x_k) / a_rj, and the row and the column
// leave the model. Singleton columns are settled first; the others go through an engine
// that screens, defers and retries its candidates.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/PresolveLineStorage.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

constexpr uint8_t kChanged = PresolveMark::Removed;  // row or column changed in this call
constexpr uint8_t kPending = 0x10;                   // row with pending row-wise updates

double fillScore(int64_t l, int64_t n) { return double((l - 2) * (n - 2) - 2) + double(n) * 1e-4 + double(l) * 0.01; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Singleton columns

PresolveActionPtr SimplexPresolver::substituteSingletonColumns(PresolveActionPtr previous, int32_t* rows,
                                                               int32_t* cols, int32_t& count, uint8_t* sideFlags,
                                                               std::vector<int32_t>& rowList,
                                                               std::vector<int32_t>& colList) {
    using Record = PresolveSingletonSubstitutionAction::Record;
    int32_t* counter = colIntWork.data() + 3 * size_t(numCols);
    std::vector<Record> records;
    int32_t kept = 0;
    for (int32_t c = 0; c < count; ++c) {
        const int32_t r = rows[c], j = cols[c];
        if ((rowStatus[size_t(r)] & kChanged) || (colStatus[size_t(j)] & kChanged)) continue;
        if (colLength[size_t(j)] != 1) {
            rows[kept] = r;
            cols[kept] = j;
            if (sideFlags) sideFlags[kept] = sideFlags[c];
            ++kept;
            continue;
        }
        const double w = colValue[size_t(colStart[size_t(j)])];
        const double F = cost[size_t(j)];
        const int32_t n = rowLength[size_t(r)];
        const int32_t begin = rowStart[size_t(r)];
        if (F != 0.0) {
            double oldMax = 0.0, newMax = 0.0;
            for (int32_t p = begin; p < begin + n; ++p) {
                const int32_t k = rowColIndex[size_t(p)];
                if (k == j) continue;
                oldMax = std::max(oldMax, std::fabs(cost[size_t(k)]));
                newMax = std::max(newMax, std::fabs(cost[size_t(k)] - F * rowValue[size_t(p)] / w));
            }
            if ((newMax > (oldMax + 1.0) * 5000.0 && oldMax != 0.0 && n > 2) || oldMax > 1e7) continue;
        }
        uint8_t side;
        const double lo = rowLower[size_t(r)], up = rowUpper[size_t(r)];
        if (sideFlags) {
            side = sideFlags[c] == 1 ? 1 : 2;
        } else {
            const bool hasLo = rowHasFiniteLower(r), hasUp = rowHasFiniteUpper(r);
            if (!hasLo && !hasUp) continue;
            if (hasLo && !hasUp) {
                if (!(w * F >= 0.0)) continue;
                side = 2;
            } else if (hasUp && !hasLo) {
                if (!(w * F <= 0.0)) continue;
                side = 1;
            } else if (std::fabs(lo - up) < 1e-11) {
                side = 0;
            } else {
                const double P = F / w;
                if (P >= boundTol) side = 2;
                else if (P <= -boundTol) side = 1;
                else if (std::fabs((lo - up) * P) < 0.1 * boundTol) side = std::fabs(up) < std::fabs(lo) ? 1 : 2;
                else side = P < 0.0 ? 1 : 2;
            }
        }
        const double b = side == 1 ? up : lo;
        rowStatus[size_t(r)] |= kChanged;
        rowList.push_back(r);
        Record d;
        d.row = r;
        d.column = j;
        d.colLowerSaved = colLower[size_t(j)];
        d.colUpperSaved = colUpper[size_t(j)];
        d.rowLowerSaved = lo;
        d.rowUpperSaved = up;
        d.side = side;
        d.rowCols.assign(rowColIndex.begin() + begin, rowColIndex.begin() + begin + n);
        d.rowValues.assign(rowValue.begin() + begin, rowValue.begin() + begin + n);
        if (F != 0.0) {
            for (int32_t k : d.rowCols) d.costsSaved.push_back(cost[size_t(k)]);
            for (int32_t q = 0; q < n; ++q) cost[size_t(d.rowCols[size_t(q)])] -= F * d.rowValues[size_t(q)] / w;
            objConstant += b * F / w;
            cost[size_t(j)] = 0.0;
        }
        for (int32_t k : d.rowCols) {
            if (!(colStatus[size_t(k)] & kChanged)) {
                colStatus[size_t(k)] |= kChanged;
                colList.push_back(k);
                counter[k] = 0;
            }
            ++counter[k];
            queueColumn(k);
        }
        unlinkVector(rowLink.data(), r);
        rowLength[size_t(r)] = 0;
        rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
        records.push_back(std::move(d));
    }
    count = kept;
    if (records.empty()) return previous;
    for (int32_t k : colList) {
        if (!counter[k]) continue;
        removeMarkedEntries(k, rowStatus.data(), colStart.data(), colLength.data(), colRowIndex.data(),
                            colValue.data(), counter[k]);
        if (colLength[size_t(k)] == 0) unlinkVector(colLink.data(), k);
        else colStatus[size_t(k)] &= uint8_t(~PresolveMark::HashValid);
    }
    return std::make_shared<PresolveSingletonSubstitutionAction>(std::move(previous), std::move(records));
}

void PresolveSingletonSubstitutionAction::undo(PresolveProblem& w) {
    uint8_t* colBasis = w.colBasis();
    uint8_t* rowBasis = w.rowBasis();
    for (auto d = records.rbegin(); d != records.rend(); ++d) {
        const size_t r = size_t(d->row), j = size_t(d->column);
        w.rowLower[r] = d->rowLowerSaved;
        w.rowUpper[r] = d->rowUpperSaved;
        const double b = (d->side & 1) ? d->rowUpperSaved : d->rowLowerSaved;
        double sum = 0.0, pivot = 0.0;
        for (size_t q = 0; q < d->rowCols.size(); ++q) {
            const size_t k = size_t(d->rowCols[q]);
            if (!d->costsSaved.empty()) w.cost[k] = d->costsSaved[q];
            if (k == j) {
                w.colLower[j] = d->colLowerSaved;
                w.colUpper[j] = d->colUpperSaved;
                pivot = d->rowValues[q];
            } else {
                sum += d->rowValues[q] * w.colPrimal[k];
            }
        }
        w.colPrimal[j] = (b - sum) / pivot;
        w.rowActivity[r] = b;
        w.reducedCost[j] = 0.0;
        w.rowDual[r] = w.cost[j] / pivot;
        if (rowBasis) {
            const uint8_t st = d->side == 1 ? 2 : d->side == 2 ? 3 : (w.rowDual[r] > 0.0 ? 3 : 2);
            setBasisBits(rowBasis[r], st);
        }
        if (colBasis) setBasisBits(colBasis[j], 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Engine

PresolveActionPtr SimplexPresolver::substituteColumns(PresolveActionPtr previous, const int32_t* rows,
                                                      const int32_t* cols, int32_t count, const uint8_t* sideFlags,
                                                      const SubstitutionLimits& lim, std::vector<int32_t>& rowList,
                                                      std::vector<int32_t>& colList) {
    const size_t n = size_t(numCols), m = size_t(numRows);
    uint8_t* upperMark = markWork.data();
    uint8_t* lowerMark = markWork.data() + n;
    std::fill_n(markWork.data(), 2 * n, uint8_t(0));
    int32_t* touched = rowIntWork.data();
    int32_t* counts = touched + m;
    int32_t* combineList = rowIntWork.data() + 3 * m;
    if (rowScratch.size() < m) rowScratch.assign(m, 0.0);
    SubstitutionList records;
    records.records.reserve(size_t(std::max(count, 0)));  // no copies of a long list while it grows
    std::vector<int32_t> roomColumns;
    int32_t numTouched = 0, batchFirst = 0;
    int64_t batchLoad = 0;
    forgetLongColumn();
    const auto flush = [&]() {
        if (numTouched > 0 &&
            rebuildRowsFromBatch(
                touched, numTouched, counts, batchFirst, int32_t(records.size()),
                [&](int32_t rec) {
                    const SubstitutionRecord& d = records.records[size_t(rec)];
                    return std::pair<const int32_t*, int32_t>(records.colRowsOf(d), d.colOthers);
                },
                [&](int32_t rec, int32_t* columns, int32_t& k) {
                    substituteInRow(records, records.records[size_t(rec)], columns, k);
                },
                kPending))
            throw NoMemoryException();
        numTouched = 0;
        batchFirst = int32_t(records.size());
        batchLoad = 0;
    };
    const auto lengths = [&](int32_t c) { return std::pair<int32_t, int32_t>(colLength[size_t(cols[c])], rowLength[size_t(rows[c])]); };
    const auto score = [&](int32_t c) {
        const auto [l, k] = lengths(c);
        return fillScore(l, k);
    };
    const auto marked = [&](int32_t c) {
        return ((rowStatus[size_t(rows[c])] | colStatus[size_t(cols[c])]) & kChanged) != 0;
    };

    const auto tryCandidate = [&](int32_t c, bool lastPass) -> bool {
        if (outOfRoom) return false;
        RunStop::count(2 + colLength[size_t(cols[c])] + rowLength[size_t(rows[c])]);
        const int32_t j = cols[c], r = rows[c];
        const int32_t l = colLength[size_t(j)], nr = rowLength[size_t(r)];
        if (l <= 1 || nr <= 1) return false;
        const uint8_t s = sideFlags ? (sideFlags[c] == 1 ? 1 : 2) : 0;
        const double b = s == 1 ? rowUpper[size_t(r)] : rowLower[size_t(r)];
        double pivot = 0.0;
        int64_t t = 0;
        bool pending = false;
        for (int32_t p = colStart[size_t(j)]; p < colStart[size_t(j)] + l; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            if (rowLength[size_t(i)] <= 1 || !(std::fabs(colValue[size_t(p)]) > 1e-10)) return false;
            if (i == r) {
                pivot = colValue[size_t(p)];
            } else {
                t += rowLength[size_t(i)];
                pending = pending || (rowStatus[size_t(i)] & kPending);
            }
        }
        if (pivot == 0.0 || !(t <= numCols || nr <= 2)) return false;
        // Row r has no pending update (it would carry the changed mark), so the bound tests
        // read it as it is. Rows with pending updates are brought up to date when the marks
        // below read their entries; otherwise the batch stays open, so that a long row
        // shared by many substitutions is rebuilt once per batch, not once per substitution.
        const bool impliesLower = rowImpliesColumnLower(j, r, pivot, s == 1);
        const bool impliesUpper = rowImpliesColumnUpper(j, r, pivot, s == 1);
        if ((pending && !(impliesLower && impliesUpper)) || batchLoad + l - 1 > workCapacity) flush();
        if ((upperMark[j] && !impliesUpper) || (lowerMark[j] && !impliesLower)) return false;
        const double cj = cost[size_t(j)];
        int64_t u = 0;
        const int32_t rBegin = rowStart[size_t(r)];
        for (int32_t p = rBegin; p < rBegin + nr; ++p) {
            const int32_t k = rowColIndex[size_t(p)];
            if (k == j) continue;
            const double q = std::fabs(rowValue[size_t(p)] / pivot);
            if (q > lim.rowRatioLimit || q * std::fabs(cj) > lim.costShiftLimit || q < lim.minRowRatio) return false;
            if (lastPass && !hasFiniteLower[size_t(k)] && !hasFiniteUpper[size_t(k)]) return false;
            u += colLength[size_t(k)];
        }
        if (!(u <= numRows || l <= 2)) return false;
        for (int32_t p = colStart[size_t(j)]; p < colStart[size_t(j)] + l; ++p) {
            const double q = std::fabs(colValue[size_t(p)] / pivot);
            if (q < lim.minColumnRatio || q > lim.columnRatioLimit) return false;
        }
        // Room for the fill-in of every other column of row r before anything changes;
        // without it the call ends with the substitutions made so far.
        roomColumns.clear();
        for (int32_t p = rBegin; p < rBegin + nr; ++p)
            if (rowColIndex[size_t(p)] != j) roomColumns.push_back(rowColIndex[size_t(p)]);
        if (!reserveColumnsFor(roomColumns.data(), int32_t(roomColumns.size()), l)) {
            outOfRoom = true;
            return false;
        }
        batchLoad += l - 1;

        SubstitutionRecord d;
        d.row = r;
        d.column = j;
        d.pivot = pivot;
        d.colEntryCount = l;
        d.rowEntryCount = nr;
        d.colLowerSaved = colLower[size_t(j)];
        d.colUpperSaved = colUpper[size_t(j)];
        d.colCostSaved = cj;
        d.rowLowerSaved = rowLower[size_t(r)];
        d.rowUpperSaved = rowUpper[size_t(r)];
        d.sideFlag = s;
        records.begin(d);
        for (int32_t p = colStart[size_t(j)]; p < colStart[size_t(j)] + l; ++p) {
            if (colRowIndex[size_t(p)] == r) continue;
            records.addColumnEntry(d, colRowIndex[size_t(p)], colValue[size_t(p)]);
        }
        for (int32_t p = rBegin; p < rBegin + nr; ++p) {
            if (rowColIndex[size_t(p)] == j) continue;
            records.addRowEntry(d, rowColIndex[size_t(p)], rowValue[size_t(p)]);
        }
        // Nothing is added to the list until this record is, so these stay valid.
        const int32_t* dRowCols = records.rowColsOf(d);
        const double* dRowValues = records.rowValuesOf(d);
        const int32_t* dColRows = records.colRowsOf(d);
        const double* dColValues = records.colValuesOf(d);
        // The whole cost moves, so that the undo's return of it is exact.
        if (cj != 0.0) {
            for (int32_t q = 0; q < d.rowOthers; ++q) cost[size_t(dRowCols[q])] -= dRowValues[q] * cj / pivot;
            objConstant += cj * b / pivot;
            cost[size_t(j)] = 0.0;
        }
        const double shift = b / pivot;
        for (int32_t q = 0; q < d.colOthers; ++q) {
            const int32_t i = dColRows[q];
            const double a = dColValues[q];
            if (!(rowStatus[size_t(i)] & kChanged)) {
                queueRow(i);
                rowStatus[size_t(i)] |= kChanged;
                rowList.push_back(i);
            }
            if (!(rowStatus[size_t(i)] & kPending)) {
                rowStatus[size_t(i)] |= kPending;
                counts[i] = 0;
                touched[numTouched++] = i;
            }
            ++counts[i];
            const bool R = rowHasFiniteLower(i), W = rowHasFiniteUpper(i);
            if (shift != 0.0) {
                if (R) rowLower[size_t(i)] -= shift * a;
                if (W) rowUpper[size_t(i)] -= shift * a;
            }
            const int32_t iBegin = rowStart[size_t(i)], iEnd = iBegin + rowLength[size_t(i)];
            if (!impliesLower && !impliesUpper && R && W) {
                for (int32_t p = iBegin; p < iEnd; ++p) upperMark[rowColIndex[size_t(p)]] = lowerMark[rowColIndex[size_t(p)]] = 1;
            } else if (!impliesLower && ((R && a < 0.0) || (W && a > 0.0))) {
                for (int32_t p = iBegin; p < iEnd; ++p)
                    (a * rowValue[size_t(p)] > 0.0 ? upperMark : lowerMark)[rowColIndex[size_t(p)]] = 1;
            } else if (!impliesUpper && ((R && a > 0.0) || (W && a < 0.0))) {
                for (int32_t p = iBegin; p < iEnd; ++p)
                    (a * rowValue[size_t(p)] < 0.0 ? upperMark : lowerMark)[rowColIndex[size_t(p)]] = 1;
            }
        }
        for (int32_t q = 0; q < d.rowOthers; ++q) {
            const int32_t k = dRowCols[q];
            queueColumn(k);
            if (!(colStatus[size_t(k)] & kChanged)) {
                colStatus[size_t(k)] |= kChanged;
                colList.push_back(k);
            }
        }
        for (int32_t q = 0; q < d.rowOthers; ++q)
            if (addColumnMultiple(r, dRowCols[q], j, -dRowValues[q] / pivot, combineList, rowScratch.data()))
                throw NoMemoryException();
        unlinkVector(colLink.data(), j);
        unlinkVector(rowLink.data(), r);
        colLength[size_t(j)] = 0;
        rowLength[size_t(r)] = 0;
        rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
        rowStatus[size_t(r)] |= PresolveMark::Removed;
        records.records.push_back(d);
        return true;
    };

    const size_t rowsAtEntry = rowList.size(), colsAtEntry = colList.size();
    // Ends a pass: this call's marks are cleared, the lists cut back, pending rows rebuilt.
    const auto endPass = [&]() {
        for (size_t q = rowsAtEntry; q < rowList.size(); ++q) {
            const int32_t i = rowList[q];
            if (rowLength[size_t(i)] > 0) rowStatus[size_t(i)] &= uint8_t(~kChanged);
        }
        for (size_t q = colsAtEntry; q < colList.size(); ++q) colStatus[size_t(colList[q])] &= uint8_t(~kChanged);
        rowList.resize(rowsAtEntry);
        colList.resize(colsAtEntry);
        flush();
    };

    std::vector<std::pair<int32_t, double>> bounded;
    std::vector<int32_t> deferred, again;
    for (int32_t c = 0; c < count; ++c) {
        const auto [l, k] = lengths(c);
        if (l <= 1 || k <= 1) continue;
        const double sc = score(c);
        const int32_t j = cols[c];
        if (hasFiniteLower[size_t(j)] || hasFiniteUpper[size_t(j)]) {
            if (sc <= double(l + k) * lim.boundedFillFactor) bounded.push_back({c, sc});
        } else if (marked(c)) {
            deferred.push_back(c);
        } else if (sc <= double(l + k) * lim.freeFillFactor) {
            tryCandidate(c, false);
        }
    }
    endPass();
    size_t madeBefore = 0, madeLast = records.size();
    for (int iteration = 0; iteration < 3 && !deferred.empty(); ++iteration) {
        if (iteration == 0 ? madeLast < 1 : !(double(madeLast) > 0.1 * double(madeBefore))) break;
        const size_t start = records.size();
        again.clear();
        for (int32_t c : deferred) {
            const auto [l, k] = lengths(c);
            if (l <= 1 || k <= 1) continue;
            if (marked(c)) again.push_back(c);
            else if (score(c) <= double(l + k) * lim.freeFillFactor) tryCandidate(c, false);
        }
        endPass();
        deferred.swap(again);
        madeBefore = madeLast;
        madeLast = records.size() - start;
    }
    std::stable_sort(bounded.begin(), bounded.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [c, sc] : bounded) {
        const auto [l, k] = lengths(c);
        if (l <= 1 || k <= 1 || marked(c)) continue;
        tryCandidate(c, true);
    }
    flush();
    forgetLongColumn();
    if (records.empty()) return previous;
    return std::make_shared<PresolveSubstitutionAction>(std::move(previous), std::move(records));
}

// ---------------------------------------------------------------------------------------------
// Entry points

bool SimplexPresolver::boundsImpliedWithRowAt(int32_t j, int32_t r, uint8_t side) {
    const bool l = hasFiniteLower[size_t(j)], u = hasFiniteUpper[size_t(j)];
    if (!l && !u) return true;
    // The activity bounds of r do not depend on its sides: its cached ones stay valid, so
    // that the candidates of one long row do not each recompute its activity.
    const double lo = rowLower[size_t(r)], up = rowUpper[size_t(r)];
    const bool hasLo = rowHasFiniteLower(r), hasUp = rowHasFiniteUpper(r);
    if (side == 1) rowLower[size_t(r)] = up, setRowFiniteLower(r, true);
    else if (side == 2) rowUpper[size_t(r)] = lo, setRowFiniteUpper(r, true);
    const bool implied = isColumnBoundImplied(j, l && u ? 3 : l ? 1 : 2);
    rowLower[size_t(r)] = lo;
    rowUpper[size_t(r)] = up;
    setRowFiniteLower(r, hasLo);
    setRowFiniteUpper(r, hasUp);
    return implied;
}

void SimplexPresolver::clearSubstitutionMarks(const std::vector<int32_t>& rowList, const std::vector<int32_t>& colList) {
    for (int32_t i : rowList)
        if (rowLength[size_t(i)] > 0) rowStatus[size_t(i)] &= uint8_t(~kChanged);
    for (int32_t j : colList) colStatus[size_t(j)] &= uint8_t(~kChanged);
}

PresolveActionPtr SimplexPresolver::substituteFreeColumns(const PresolveSettings& settings, PresolveActionPtr previous,
                                                          int32_t& lengthLimit) {
    if (!settings.enableColumnSubstitution) {
        if (!settings.enableSingletonSubstitution) return previous;
        if (settings.enableSingletonSubstitution == 1) lengthLimit = 1;
    }
    if (roundCount >= 16) {
        lengthLimit = 2;
        return previous;
    }
    // Rows holding a column with quadratic entries are not substitution rows.
    std::vector<uint8_t> quadraticRow;
    if (numQNonzeros > 0) {
        quadraticRow.assign(size_t(numRows), 0);
        for (int32_t j = 0; j < numCols; ++j)
            if (qLen(j) > 0)
                for (int32_t p = colStart[size_t(j)]; p < colStart[size_t(j)] + colLength[size_t(j)]; ++p)
                    quadraticRow[size_t(colRowIndex[size_t(p)])] = 1;
    }
    const auto markedRow = [&](int32_t i) { return !quadraticRow.empty() && quadraticRow[size_t(i)]; };
    const auto equality = [&](int32_t i) { return std::fabs(rowLower[size_t(i)] - rowUpper[size_t(i)]) < boundTol; };
    const double ratio = settings.substColumnRatioLimit;
    std::vector<int32_t> rows, cols;
    for (int32_t j : activeCols) {
        RunStop::count(1 + colLength[size_t(j)]);
        if (j < 0 || j >= numCols) throw ErrorException();
        const int32_t l = colLength[size_t(j)];
        if (l < 1 || l > lengthLimit || qLen(j) > 0 || coneKindOf(j) != 0) continue;
        const int32_t begin = colStart[size_t(j)];
        int32_t best = -1;
        if (l == 1) {
            const int32_t r = colRowIndex[size_t(begin)];
            if (rowLength[size_t(r)] != 1 && std::fabs(colValue[size_t(begin)]) > 1e-10 && !markedRow(r)) best = r;
        } else {
            double f = 2e-9;
            bool singletonRow = false, anyEquality = false;
            for (int32_t p = begin; p < begin + l; ++p) {
                f = std::max(f, std::fabs(colValue[size_t(p)]));
                singletonRow = singletonRow || rowLength[size_t(colRowIndex[size_t(p)])] == 1;
            }
            if (singletonRow) continue;
            for (int32_t p = begin; p < begin + l; ++p)
                anyEquality = anyEquality || (equality(colRowIndex[size_t(p)]) && std::fabs(colValue[size_t(p)]) * ratio > f);
            if (!anyEquality) continue;
            for (int32_t p = begin; p < begin + l; ++p) {
                const int32_t r = colRowIndex[size_t(p)];
                if (markedRow(r) || !equality(r) || !(std::fabs(colValue[size_t(p)]) * ratio > f)) continue;
                if (best < 0 || rowLength[size_t(r)] < rowLength[size_t(best)] ||
                    (rowLength[size_t(r)] == rowLength[size_t(best)] && r < best))
                    best = r;
            }
        }
        if (best < 0) continue;
        const bool lo = hasFiniteLower[size_t(j)], up = hasFiniteUpper[size_t(j)];
        if ((lo || up) && !isColumnBoundImplied(j, lo && up ? 3 : lo ? 1 : 2)) continue;
        rows.push_back(best);
        cols.push_back(j);
    }
    if (rows.empty()) return previous;
    std::vector<int32_t> rowList, colList;
    int32_t count = int32_t(rows.size());
    PresolveActionPtr head = substituteSingletonColumns(std::move(previous), rows.data(), cols.data(), count, nullptr,
                                                        rowList, colList);
    if (count > 0) {
        const SubstitutionLimits lim{settings.substFillFactorBounded, settings.substFillFactorFree,
                                     settings.substCostShiftLimit,    settings.substRowRatioLimit,
                                     settings.substColumnRatioLimit,  1e-7,
                                     1e-5};
        head = substituteColumns(std::move(head), rows.data(), cols.data(), count, nullptr, lim, rowList, colList);
    }
    clearSubstitutionMarks(rowList, colList);
    return head;
}

PresolveActionPtr SimplexPresolver::substituteColumnsThroughRows(const PresolveSettings& settings,
                                                                 PresolveActionPtr previous, int32_t* cols,
                                                                 int32_t* rows, uint8_t* sides, int32_t count) {
    int32_t kept = 0;
    for (int32_t c = 0; c < count; ++c) {
        const int32_t j = cols[c], r = rows[c];
        const bool upperSide = sides[c] == 1;
        if (colLength[size_t(j)] == 0) continue;
        if (upperSide ? !rowHasFiniteUpper(r) : !rowHasFiniteLower(r)) continue;
        if (!boundsImpliedWithRowAt(j, r, upperSide ? 1 : 2)) continue;
        cols[kept] = j;
        rows[kept] = r;
        sides[kept] = sides[c];
        ++kept;
    }
    if (kept == 0) return previous;
    std::vector<int32_t> rowList, colList;
    PresolveActionPtr head =
        substituteSingletonColumns(std::move(previous), rows, cols, kept, sides, rowList, colList);
    if (kept > 0) {
        const SubstitutionLimits lim{settings.impliedFreeFillFactor,      settings.impliedFreeFillFactorFree,
                                     settings.impliedFreeCostShiftLimit,  settings.impliedFreeRowRatioLimit,
                                     settings.impliedFreeColumnRatioLimit, 1e-4,
                                     1e-4};
        head = substituteColumns(std::move(head), rows, cols, kept, sides, lim, rowList, colList);
    }
    clearSubstitutionMarks(rowList, colList);
    return head;
}

}  // namespace Tarvo
