// Zero-cost columns of presolver C: a column without cost that every one of its rows lets move
// the same way is fixed at its bound that way, or, when unbounded that way, absorbs its rows,
// which are removed; the undo gives it the value that satisfies all of them.
#include <cfloat>
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

PresolveActionPtr LpPresolver::fixZeroCostColumns(const PresolveOptionsC& options, PresolveActionPtr head) {
    using Record = PresolveZeroCostColumnAction0::Record;
    std::vector<Record> records;
    std::vector<int32_t> atUpper, atLower, rows;
    for (const int32_t j : activeCols) {
        const int32_t length = colLength[size_t(j)];
        RunStop::count(1);
        if (cost[size_t(j)] != 0.0 || hasQuadratic(j) || length <= 0) continue;
        const int32_t begin = colStart[size_t(j)], end = begin + length;
        // +1 when every row lets the column grow, -1 when every row lets it shrink.
        int32_t direction = 0;
        for (int32_t e = begin; e < end; ++e) {
            const int32_t i = colRowIndex[size_t(e)];
            const bool lowerInfinite = rowLower[size_t(i)] <= -kStoreInfinity;
            const bool upperInfinite = rowUpper[size_t(i)] >= kStoreInfinity;
            if (lowerInfinite == upperInfinite) {
                direction = 0;
                break;
            }
            const double a = colValue[size_t(e)];
            const int32_t d = (a > 0.0 && upperInfinite) || (a <= 0.0 && lowerInfinite) ? 1 : -1;
            if (direction != 0 && d != direction) {
                direction = 0;
                break;
            }
            direction = d;
        }
        if (direction == 0) continue;
        const double bound = direction > 0 ? colUpper[size_t(j)] : colLower[size_t(j)];
        if (direction > 0 ? bound < 1e10 : bound > -1e10) {
            (direction > 0 ? atUpper : atLower).push_back(j);
            continue;
        }
        if (std::fabs(bound) < kStoreInfinity) continue;  // far but finite: left alone
        Record record;
        record.column = j;
        record.count = length;
        record.direction = direction;
        queueColumn(j);
        for (int32_t e = begin; e < end; ++e) {
            const int32_t i = colRowIndex[size_t(e)];
            const double a = colValue[size_t(e)];
            queueRow(i);
            const bool lowerKind = (direction > 0) == (a > 0.0);
            record.rows.push_back(i);
            record.coefficients.push_back(a);
            record.kinds.push_back(uint8_t(lowerKind));
            record.bounds.push_back(lowerKind ? rowLower[size_t(i)] : rowUpper[size_t(i)]);
            rows.push_back(i);
            // The row is free now: no later column of this call can use it.
            rowLower[size_t(i)] = -kStoreInfinity;
            rowUpper[size_t(i)] = kStoreInfinity;
        }
        records.push_back(std::move(record));
    }
    if (!records.empty()) {
        head = std::make_shared<PresolveZeroCostColumnAction0>(std::move(head), std::move(records));
        head = removeRows(rows.data(), int32_t(rows.size()), std::move(head));
    }
    // The fix-at-lower list goes in the reverse order of discovery.
    if (!atLower.empty())
        head = fixColumnsAtBound(options, std::vector<int32_t>(atLower.rbegin(), atLower.rend()).data(),
                                 int32_t(atLower.size()), true, std::move(head));
    if (!atUpper.empty()) head = fixColumnsAtBound(options, atUpper.data(), int32_t(atUpper.size()), false, std::move(head));
    return head;
}

PresolveZeroCostColumnAction0::PresolveZeroCostColumnAction0(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveZeroCostColumnAction0::undo(LpPostsolver& s) {
    const bool statuses = !s.colStatus.empty();
    for (size_t n = records.size(); n-- > 0;) {
        const Record& record = records[n];
        const int32_t j = record.column;
        const double x = s.colPrimal[size_t(j)];
        // The value of column j that puts each row exactly on its stored bound; the most
        // restrictive one in the column's direction (the first row wins ties).
        double D = record.direction < 0 ? DBL_MAX : -DBL_MAX;
        int32_t chosen = -1;
        for (int32_t q = 0; q < record.count; ++q) {
            const int32_t i = record.rows[size_t(q)];
            const double a = record.coefficients[size_t(q)];
            s.rowActivity[size_t(i)] -= a * x;
            const double g = (record.bounds[size_t(q)] - s.rowActivity[size_t(i)]) / a;
            if (statuses) s.setRowCode(i, 1);
            if (record.direction < 0 ? g < D : g > D) {
                D = g;
                chosen = q;
            }
        }
        const bool inside = record.direction < 0 ? D < s.colUpper[size_t(j)] : D > s.colLower[size_t(j)];
        if (inside) {
            s.colPrimal[size_t(j)] = D;
            if (statuses) {
                s.setColCode(j, 1);
                s.setRowCode(record.rows[size_t(chosen)], record.kinds[size_t(chosen)] ? 3 : 2);
            }
        } else {
            s.colPrimal[size_t(j)] = record.direction < 0 ? s.colUpper[size_t(j)] : s.colLower[size_t(j)];
            if (statuses) s.setColCode(j, record.direction < 0 ? 2 : 3);
        }
        for (int32_t q = 0; q < record.count; ++q) {
            const int32_t i = record.rows[size_t(q)];
            if (record.kinds[size_t(q)]) s.rowLower[size_t(i)] = record.bounds[size_t(q)];
            else s.rowUpper[size_t(i)] = record.bounds[size_t(q)];
            s.rowActivity[size_t(i)] += record.coefficients[size_t(q)] * s.colPrimal[size_t(j)];
        }
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
