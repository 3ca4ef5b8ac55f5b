// Tripleton equations of presolver C: an equality row c x_p + d x_e + f x_q = b whose middle-
// signed column e is kept within its bounds by p and q; e is written as h + t x_p + u x_q and
// substituted out of its other rows and the objective. With the undo.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/RunStop.h"
#include "core/Exceptions.h"
#include "presolve/LpPresolver.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

PresolveActionPtr LpPresolver::substituteTripletonEquations(const PresolveOptionsC& options, PresolveActionPtr head) {
    if (!options.enableTripletons) return head;
    const double tol = primalTolerance;
    // With a quadratic objective, rows that hold a column of several quadratic entries stay.
    const std::vector<uint8_t> excluded = rowsWithQuadraticColumns();
    auto touchesExcluded = [&](int32_t j) { return !excluded.empty() && meetsMarkedRow(j, excluded); };
    auto fixed = [&](int32_t j) { return std::fabs(colUpper[size_t(j)] - colLower[size_t(j)]) < 1e-11; };
    // Adds v to the entry of column j in row r in both copies, creating it when missing.
    auto addToEntry = [&](int32_t r, int32_t j, double v) {
        const int32_t inRow = findInRow(r, j);
        if (inRow >= 0) {
            rowValue[size_t(inRow)] += v;
            colValue[size_t(findInColumn(j, r))] += v;
            return;
        }
        appendRowEntry(r, j, v);
        appendColumnEntry(j, r, v);
    };
    using Record = PresolveTripletonAction0::Record;
    std::vector<Record> records;
    std::vector<int32_t> keptList;
    std::vector<uint8_t> listed;
    for (const int32_t i : activeRows) {
        RunStop::count(1 + rowLength[size_t(i)]);
        if (rowLength[size_t(i)] != 3 || !(std::fabs(rowUpper[size_t(i)] - rowLower[size_t(i)]) <= 1e-11)) continue;
        if (!excluded.empty() && excluded[size_t(i)]) continue;
        const int32_t rb = rowStart[size_t(i)];
        int32_t p = rowColIndex[size_t(rb)], e = rowColIndex[size_t(rb + 1)], q = rowColIndex[size_t(rb + 2)];
        double c = rowValue[size_t(rb)], d = rowValue[size_t(rb + 1)], f = rowValue[size_t(rb + 2)];
        if (touchesExcluded(p) || touchesExcluded(e) || touchesExcluded(q)) continue;
        if (std::fabs(c) < 1e-10 || std::fabs(d) < 1e-10 || std::fabs(f) < 1e-10) continue;
        if ((c > 0) == (d > 0) && (d > 0) == (f > 0)) continue;
        if ((c > 0) == (d > 0)) {
            std::swap(e, q);
            std::swap(d, f);
        } else if ((d > 0) == (f > 0)) {
            std::swap(p, e);
            std::swap(c, d);
        }
        if (fixed(p) || fixed(e) || fixed(q) || hasQuadratic(e)) continue;
        const double b = rowLower[size_t(i)];
        const double t = -c / d, u = -f / d, h = b / d;
        // e must lie within its bounds whatever p and q do.
        if (colLower[size_t(e)] > -1e30 &&
            (colLower[size_t(p)] < -1e30 || colLower[size_t(q)] < -1e30 ||
             colLower[size_t(e)] - tol > u * colLower[size_t(q)] + t * colLower[size_t(p)] + h))
            continue;
        if (colUpper[size_t(e)] < 1e30 &&
            (colUpper[size_t(p)] > 1e30 || colUpper[size_t(q)] > 1e30 ||
             u * colUpper[size_t(q)] + t * colUpper[size_t(p)] + h > colUpper[size_t(e)] + tol))
            continue;
        // Fill-in: entries of e's other rows that p and q do not share already.
        const int32_t eb = colStart[size_t(e)], eLength = colLength[size_t(e)];
        bool singletonRow = false;
        for (int32_t k = eb; k < eb + eLength; ++k) {
            const int32_t r = colRowIndex[size_t(k)];
            if (r == i) continue;
            rowFlags[size_t(r)] |= kTouchedFlag;
            singletonRow = singletonRow || rowLength[size_t(r)] == 1;
        }
        int32_t shared = 0;
        for (const int32_t j : {p, q})
            for (int32_t k = colStart[size_t(j)]; k < colStart[size_t(j)] + colLength[size_t(j)]; ++k)
                if (rowFlags[size_t(colRowIndex[size_t(k)])] & kTouchedFlag) ++shared;
        for (int32_t k = eb; k < eb + eLength; ++k) rowFlags[size_t(colRowIndex[size_t(k)])] &= uint8_t(~kTouchedFlag);
        if (singletonRow || eLength - shared - 3 > 2 ||
            (eLength == 1 && (colLength[size_t(p)] == 1 || colLength[size_t(q)] == 1)))
            continue;

        Record record;
        record.p = p;
        record.q = q;
        record.row = i;
        record.e = e;
        record.eliminatedLower = colLower[size_t(e)];
        record.eliminatedUpper = colUpper[size_t(e)];
        record.eliminatedCost = cost[size_t(e)];
        record.rowLower = rowLower[size_t(i)];
        record.rowUpper = rowUpper[size_t(i)];
        record.c = c;
        record.d = d;
        record.f = f;
        record.values.assign(colValue.begin() + eb, colValue.begin() + eb + eLength);
        record.rows.assign(colRowIndex.begin() + eb, colRowIndex.begin() + eb + eLength);
        cost[size_t(p)] += t * cost[size_t(e)];
        cost[size_t(q)] += u * cost[size_t(e)];
        objectiveOffset += b * cost[size_t(e)] / d;
        queueColumn(p);
        queueColumn(q);
        for (const int32_t j : {e, p, q})
            for (int32_t k = colStart[size_t(j)]; k < colStart[size_t(j)] + colLength[size_t(j)]; ++k)
                queueRow(colRowIndex[size_t(k)]);
        // x_e = h + t x_p + u x_q in every other row of e.
        for (size_t k = 0; k < record.rows.size(); ++k) {
            const int32_t r = record.rows[k];
            if (r == i) continue;
            const double a = record.values[k];
            shiftFiniteSides(rowLower[size_t(r)], rowUpper[size_t(r)], -h * a);
            deleteRowEntry(r, e);
            addToEntry(r, p, t * a);
            addToEntry(r, q, u * a);
        }
        colLength[size_t(e)] = 0;
        deleteColumnEntry(p, i);
        deleteColumnEntry(q, i);
        rowLength[size_t(i)] = 0;
        unlinkRow(i);
        unlinkColumn(e);
        cost[size_t(e)] = 0.0;
        rowLower[size_t(i)] = rowUpper[size_t(i)] = 0.0;
        if (listed.empty()) listed.assign(size_t(numCols), 0);
        for (const int32_t j : {p, q}) {
            if (listed[size_t(j)]) continue;
            listed[size_t(j)] = 1;
            keptList.push_back(j);
        }
        records.push_back(std::move(record));
    }
    if (records.empty()) return head;
    head = std::make_shared<PresolveTripletonAction0>(std::move(head), std::move(records));
    int32_t count = int32_t(keptList.size());
    keptList.resize(std::max<size_t>(keptList.size(), size_t(numCols)));
    return dropTinyEntries(keptList.data(), count, std::move(head));
}

PresolveTripletonAction0::PresolveTripletonAction0(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveTripletonAction0::undo(LpPostsolver& s) {
    for (size_t n = records.size(); n-- > 0;) {
        const Record& record = records[n];
        const int32_t i = record.row, e = record.e, p = record.p, q = record.q;
        const double b = record.rowLower, c = record.c, d = record.d, f = record.f;
        s.rowLower[size_t(i)] = record.rowLower;
        s.rowUpper[size_t(i)] = record.rowUpper;
        s.colLower[size_t(e)] = record.eliminatedLower;
        s.colUpper[size_t(e)] = record.eliminatedUpper;
        s.colPrimal[size_t(e)] = (b - c * s.colPrimal[size_t(p)] - f * s.colPrimal[size_t(q)]) / d;
        s.rowActivity[size_t(i)] = b;
        s.cost[size_t(e)] = record.eliminatedCost;
        s.cost[size_t(p)] += c * record.eliminatedCost / d;
        s.cost[size_t(q)] += f * record.eliminatedCost / d;
        double reduced = record.eliminatedCost;
        for (size_t k = 0; k < record.rows.size(); ++k) {
            const int32_t r = record.rows[k];
            if (r == i) continue;
            const double a = record.values[k], shift = a * b / d;
            shiftFiniteSides(s.rowLower[size_t(r)], s.rowUpper[size_t(r)], shift);
            s.rowActivity[size_t(r)] += shift;
            reduced -= a * s.rowDual[size_t(r)];
        }
        s.rowDual[size_t(i)] = reduced / d;
        s.reducedCost[size_t(e)] = 0.0;
        if (!s.colStatus.empty()) {
            s.setColCode(e, 1);
            s.setRowCode(i, s.rowDual[size_t(i)] > 0.0 ? 3 : 2);
        }
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
