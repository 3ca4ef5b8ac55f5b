// Column substitution of presolver C: an implied-free column is solved for from an equality
// (pivot) row and substituted into its other rows and the objective; the column and the
// pivot row leave. Fill-in is limited by a score, ratio tests and entry counts. With the undo.
#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/SortHelpers.h"
#include "presolve/LpPresolver.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

namespace {

struct Candidate {
    int32_t pair = 0;
    double score = 0.0;
};

}  // namespace

PresolveActionPtr LpPresolver::applyColumnSubstitutions(const PresolveOptionsC& options, const int32_t* rows,
                                                        const int32_t* columns, int32_t count, PresolveActionPtr head,
                                                        std::vector<int32_t>& touchedRows,
                                                        std::vector<int32_t>& touchedCols, int32_t budget) {
    const int32_t B = budget < 0 ? -budget : budget;
    double ratio = options.fillRatio, ratioFree = options.fillRatioFree;
    if (numRows < 11000 && numCols < 7500 && numEntries < 32000) ratio = ratioFree = 0.2;
    const double tol = feasibilityTolerance;

    std::vector<int32_t> eliminated;  // columns of the pivot rows taken out (repeats allowed)
    eliminated.reserve(size_t(numCols));
    std::vector<int32_t> positions;
    using Record = PresolveColSubstitutionAction0::Record;
    std::vector<Record> records;

    auto markRow = [&](int32_t i) {
        if (rowFlags[size_t(i)] & kTouchedFlag) return;
        rowFlags[size_t(i)] |= kTouchedFlag;
        touchedRows.push_back(i);
    };
    auto markColumn = [&](int32_t j) {
        if (colFlags[size_t(j)] & kTouchedFlag) return;
        colFlags[size_t(j)] |= kTouchedFlag;
        touchedCols.push_back(j);
    };
    auto blocked = [&](int32_t j, int32_t p) {
        const int32_t J = colLength[size_t(j)];
        return J < 2 || J > B || (colFlags[size_t(j)] & kTouchedFlag) || (rowFlags[size_t(p)] & kTouchedFlag);
    };
    // The tests of one pair; apj receives the column's entry in the pivot row.
    auto passes = [&](int32_t j, int32_t p, bool firstPass, double& apj) {
        const int32_t cb = colStart[size_t(j)], ce = cb + colLength[size_t(j)];
        const int32_t L = rowLength[size_t(p)];
        apj = 0.0;
        for (int32_t e = cb; e < ce; ++e) {
            const int32_t i = colRowIndex[size_t(e)];
            if (rowLength[size_t(i)] < 2 || !(std::fabs(colValue[size_t(e)]) > 1e-10)) return false;
            if (i == p) apj = colValue[size_t(e)];
        }
        if (apj == 0.0 || int64_t(eliminated.size()) + L >= numCols) return false;
        if (!firstPass && std::fabs(rowLower[size_t(p)] / apj) > 300000) return false;
        int64_t otherLengths = 0;
        for (int32_t e = cb; e < ce; ++e) {
            const int32_t i = colRowIndex[size_t(e)];
            const double q = std::fabs(colValue[size_t(e)] / apj);
            if (q < 1e-4 || q > 10) return false;
            if (L > 2 && rowLength[size_t(i)] > 20000) return false;
            if (i != p) otherLengths += rowLength[size_t(i)];
        }
        if (firstPass && ce - cb >= 5 && otherLengths > 2500) return false;
        const double cj = std::fabs(cost[size_t(j)]);
        const int32_t rb = rowStart[size_t(p)], re = rb + L;
        for (int32_t e = rb; e < re; ++e) {
            const int32_t k = rowColIndex[size_t(e)];
            const double q = std::fabs(rowValue[size_t(e)] / apj);
            if (q > 500 || cj * q > 5000 || q < 1e-5) return false;
            if (!firstPass && k != j && (isFreeColumn[size_t(k)] || colLength[size_t(k)] > 10000)) return false;
        }
        return true;
    };
    // Writes value v of row i into column k's copy, appending it when new.
    auto mirror = [&](int32_t k, int32_t i, double v) {
        const int32_t at = findInColumn(k, i);
        if (at >= 0) colValue[size_t(at)] = v;
        else appendColumnEntry(k, i, v);
    };

    auto substitute = [&](int32_t j, int32_t p, double apj, bool firstPass) {
        const int32_t cb = colStart[size_t(j)], J = colLength[size_t(j)];
        Record record;
        record.column = j;
        record.pivotRow = p;
        record.colRows.assign(colRowIndex.begin() + cb, colRowIndex.begin() + cb + J);
        record.colValues.assign(colValue.begin() + cb, colValue.begin() + cb + J);
        for (const int32_t i : record.colRows) {
            record.savedLower.push_back(rowLower[size_t(i)]);
            record.savedUpper.push_back(rowUpper[size_t(i)]);
            queueRow(i);
        }
        const int32_t rb = rowStart[size_t(p)], L = rowLength[size_t(p)];
        record.pivotValues.assign(rowValue.begin() + rb, rowValue.begin() + rb + L);
        record.pivotColumns.assign(rowColIndex.begin() + rb, rowColIndex.begin() + rb + L);
        if (firstPass) {
            markColumn(j);
            markRow(p);
        } else {
            for (const int32_t i : record.colRows) markRow(i);
            for (const int32_t k : record.pivotColumns) markColumn(k);
        }
        const double cj = cost[size_t(j)];
        if (std::fabs(cj) > tol) {
            record.savedCosts.resize(size_t(L));
            for (int32_t q = 0; q < L; ++q) {
                const int32_t k = record.pivotColumns[size_t(q)];
                queueColumn(k);
                record.savedCosts[size_t(q)] = cost[size_t(k)];
                cost[size_t(k)] -= record.pivotValues[size_t(q)] * cj / apj;
            }
            objectiveOffset += cj * rowLower[size_t(p)] / apj;
            cost[size_t(j)] = 0.0;
        }
        sortIndicesWithValuesBy(rowColIndex.data() + rb, rowColIndex.data() + rb + L, rowValue.data() + rb,
                                std::less<int32_t>());
        const std::vector<int32_t> pivotColumns(rowColIndex.begin() + rb, rowColIndex.begin() + rb + L);

        // Row i + f x row p for every other row i of the column, f cancelling column j.
        for (int32_t q = 0; q < J; ++q) {
            const int32_t i = record.colRows[size_t(q)];
            if (i == p) continue;
            const double f = -record.colValues[size_t(q)] / apj;
            const double drop = std::fabs(f) * 1e-12;
            if (L == 2) {
                const int32_t g = pivotColumns[0] == j ? pivotColumns[1] : pivotColumns[0];
                int32_t position = 0;
                const bool lost = addDoubletonRowMultiple(rowStart.data(), rowLower.data(), nullptr, rowUpper.data(),
                                                          rowValue.data(), rowColIndex.data(), rowLength.data(), f,
                                                          1e-12, j, i, p, position);
                const int32_t ib = rowStart[size_t(i)];
                double v = rowValue[size_t(ib + position)];
                const int32_t at = findInColumn(g, i);
                if (!lost && at >= 0) {
                    // Column j's slot took g while g came later in the row: one entry of the two.
                    v += colValue[size_t(at)];
                    for (int32_t t = ib + position + 1; t < ib + rowLength[size_t(i)]; ++t) {
                        if (rowColIndex[size_t(t)] != g) continue;
                        const int32_t last = ib + rowLength[size_t(i)] - 1;
                        rowColIndex[size_t(t)] = rowColIndex[size_t(last)];
                        rowValue[size_t(t)] = rowValue[size_t(last)];
                        --rowLength[size_t(i)];
                        break;
                    }
                }
                if (std::fabs(v) < drop) v = 0.0;
                rowValue[size_t(ib + position)] = v;
                if (at >= 0) colValue[size_t(at)] = v;
                else appendColumnEntry(g, i, v);
                continue;
            }
            const int32_t ib = rowStart[size_t(i)];
            sortIndicesWithValuesBy(rowColIndex.data() + ib, rowColIndex.data() + ib + rowLength[size_t(i)],
                                    rowValue.data() + ib, std::less<int32_t>());
            positions.resize(size_t(L));
            if (addRowMultiple(rowStorage(), rowLower.data(), nullptr, rowUpper.data(), f, 1e-12, i, p, positions.data()))
                throw NoMemoryException();
            for (int32_t t = 0; t < L; ++t) {
                const int32_t k = pivotColumns[size_t(t)];
                if (k == j) continue;
                const int32_t at = rowStart[size_t(i)] + positions[size_t(t)];
                if (std::fabs(rowValue[size_t(at)]) < drop) rowValue[size_t(at)] = 0.0;
                mirror(k, i, rowValue[size_t(at)]);
            }
            deleteRowEntry(i, j);
        }

        // The pivot row and the column leave.
        for (const int32_t k : pivotColumns) {
            eliminated.push_back(k);
            if (k == j) continue;
            deleteColumnEntry(k, p);
            if (colLength[size_t(k)] == 0) unlinkColumn(k);
        }
        colLength[size_t(j)] = 0;
        unlinkColumn(j);
        rowLength[size_t(p)] = 0;
        unlinkRow(p);
        rowLower[size_t(p)] = rowUpper[size_t(p)] = 0.0;
        records.push_back(std::move(record));
    };

    // Originally free columns go at once; the others are ranked by their score.
    std::vector<Candidate> candidates;
    for (int32_t e = 0; e < count; ++e) {
        const int32_t j = columns[e], p = rows[e];
        if (blocked(j, p)) continue;
        const int32_t J = colLength[size_t(j)], L = rowLength[size_t(p)];
        const double score = double(J - 2) * double(L - 2) - 2.0 + L * 1e-4 + J * 0.01;
        if (!isFreeColumn[size_t(j)]) {
            if (score <= (J + L) * ratio) candidates.push_back({e, score});
            continue;
        }
        if (score > (J + L) * ratioFree) continue;
        double apj = 0.0;
        if (passes(j, p, true, apj)) substitute(j, p, apj, true);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    for (const Candidate& c : candidates) {
        const int32_t j = columns[c.pair], p = rows[c.pair];
        if (blocked(j, p)) continue;
        double apj = 0.0;
        if (passes(j, p, false, apj)) substitute(j, p, apj, false);
    }
    if (records.empty()) return head;
    head = std::make_shared<PresolveColSubstitutionAction0>(std::move(head), std::move(records));
    int32_t listed = int32_t(eliminated.size());
    eliminated.resize(std::max<size_t>(eliminated.size(), size_t(numCols)));
    return dropTinyEntries(eliminated.data(), listed, std::move(head));
}

PresolveColSubstitutionAction0::PresolveColSubstitutionAction0(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveColSubstitutionAction0::undo(LpPostsolver& s) {
    const bool statuses = !s.colStatus.empty();
    for (size_t n = records.size(); n-- > 0;) {
        const Record& record = records[n];
        const int32_t j = record.column, p = record.pivotRow;
        const size_t J = record.colRows.size();
        double apj = 0.0, t = 0.0;
        for (size_t q = 0; q < J; ++q) {
            const int32_t i = record.colRows[q];
            s.rowLower[size_t(i)] = record.savedLower[q];
            s.rowUpper[size_t(i)] = record.savedUpper[q];
            if (i == p) {
                apj = record.colValues[q];
                t = record.savedLower[q];
            }
        }
        s.colPrimal[size_t(j)] = 0.0;
        double sum = 0.0;
        for (size_t q = 0; q < record.pivotColumns.size(); ++q)
            sum += record.pivotValues[q] * s.colPrimal[size_t(record.pivotColumns[q])];
        s.colPrimal[size_t(j)] = (t - sum) / apj;
        if (!record.savedCosts.empty())
            for (size_t q = 0; q < record.pivotColumns.size(); ++q)
                s.cost[size_t(record.pivotColumns[q])] = record.savedCosts[q];
        double d = s.cost[size_t(j)];
        for (size_t q = 0; q < J; ++q) {
            const int32_t i = record.colRows[q];
            if (i == p) continue;
            const double aij = record.colValues[q];
            s.rowActivity[size_t(i)] += aij * t / apj;
            d -= aij * s.rowDual[size_t(i)];
        }
        const double y = d / apj;
        s.rowActivity[size_t(p)] = t;
        s.rowDual[size_t(p)] = y;
        s.reducedCost[size_t(j)] = 0.0;
        if (statuses) {
            s.setRowCode(p, y > 0.0 ? 3 : 2);
            s.setColCode(j, 1);
        }
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
