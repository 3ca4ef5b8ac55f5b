// Singleton passes of presolver C: rows of one entry become column bounds, and zero-cost
// columns of one entry become slack room in their row's bounds; with their undo.
#include <algorithm>
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

PresolveActionPtr LpPresolver::removeRowSingletons(const PresolveOptionsC& options, PresolveActionPtr head) {
    if (!options.enableSingletons) return head;
    using Record = PresolveRowSingletonAction::Record;
    std::vector<Record> records;
    int32_t fixedCount = 0;
    for (const int32_t r : activeRows) {
        RunStop::count(1);
        if (rowLength[size_t(r)] != 1) continue;
        const int32_t at = rowStart[size_t(r)];
        const int32_t j = rowColIndex[size_t(at)];
        const double a = rowValue[size_t(at)];
        if (std::fabs(a) < 1e-8 || std::fabs(colUpper[size_t(j)] - colLower[size_t(j)]) < primalTolerance) continue;
        Record record{colLower[size_t(j)], colUpper[size_t(j)], rowLower[size_t(r)], rowUpper[size_t(r)], a, j, r, 0, 0};

        // Bounds of x_j implied by the row (sides swapped and negated for a negative a).
        const double lowerSide = a < 0.0 ? -rowUpper[size_t(r)] : rowLower[size_t(r)];
        const double upperSide = a < 0.0 ? -rowLower[size_t(r)] : rowUpper[size_t(r)];
        const double scale = std::fabs(a);
        const double lo = lowerSide <= -kStoreInfinity ? -kStoreInfinity : std::max(-kStoreInfinity, lowerSide / scale);
        const double hi = upperSide >= kStoreInfinity ? kStoreInfinity : std::min(kStoreInfinity, upperSide / scale);
        if (lo > colLower[size_t(j)] && lo > -kProblemInfinity) {
            colLower[size_t(j)] = lo;
            record.lowerTightened = 1;
        }
        if (hi < colUpper[size_t(j)] && hi < kProblemInfinity) {
            colUpper[size_t(j)] = hi;
            record.upperTightened = 1;
        }
        if (std::fabs(colUpper[size_t(j)] - colLower[size_t(j)]) < 1e-11) colScratch[size_t(fixedCount++)] = j;
        if (lo > hi) {
            if (lo > hi + feasibilityTolerance) {
                status |= PresolveStatusC::PrimalInfeasible;
                return head;
            }
            // Crossing within the tolerance: one value for both bounds, an integer when one
            // is that close.
            const double nearest = std::floor(lo + 0.5);
            const double value = std::fabs(nearest - lo) < 2.0 * feasibilityTolerance ? nearest : hi;
            colLower[size_t(j)] = colUpper[size_t(j)] = value;
        }
        rowLength[size_t(r)] = 0;
        unlinkRow(r);
        rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
        deleteColumnEntry(j, r);
        if (colLength[size_t(j)] == 0) unlinkColumn(j);
        else queueColumn(j);
        records.push_back(record);
    }
    if (!records.empty()) head = std::make_shared<PresolveRowSingletonAction>(std::move(head), std::move(records));
    if (fixedCount > 0) return removeColumns(options, colScratch.data(), fixedCount, std::move(head));
    return head;
}

PresolveActionPtr LpPresolver::removeColumnSingletons(const PresolveOptionsC& options, PresolveActionPtr head,
                                                      bool& rowFreed) {
    rowFreed = false;
    if (!options.enableSingletons) return head;
    using Record = PresolveColSingletonAction::Record;
    std::vector<Record> records;
    int32_t emptied = 0;
    auto infinite = [](double b) { return std::fabs(b) > 1e20; };
    for (const int32_t j : activeCols) {
        RunStop::count(1);
        if (hasQuadratic(j) || colLength[size_t(j)] != 1) continue;
        const int32_t at = colStart[size_t(j)];
        const double a = colValue[size_t(at)];
        const double l = colLower[size_t(j)], u = colUpper[size_t(j)];
        if (std::fabs(a) < 1e-8 || !(std::fabs(u - l) >= primalTolerance) || cost[size_t(j)] != 0.0) continue;
        const int32_t r = colRowIndex[size_t(at)];
        const double L = rowLower[size_t(r)], U = rowUpper[size_t(r)];
        // What the rest of the row may take once the column's range is moved into it.
        const double forUpper = a < 0.0 ? u : l, forLower = a < 0.0 ? l : u;
        double newUpper = U - a * forUpper, newLower = L - a * forLower;
        if (infinite(U) || infinite(forUpper) || newUpper > 1e20) newUpper = kStoreInfinity;
        if (infinite(L) || infinite(forLower) || newLower < -1e20) newLower = -kStoreInfinity;
        records.push_back({l, u, L, U, a, j, r});

        deleteRowEntry(r, j);
        if (rowLength[size_t(r)] == 0) unlinkRow(r);
        queueRow(r);
        rowLower[size_t(r)] = newLower;
        rowUpper[size_t(r)] = newUpper;
        if (newUpper > kProblemInfinity && newLower < -kProblemInfinity) rowFreed = true;

        colLower[size_t(j)] = colUpper[size_t(j)] = 0.0;
        colLength[size_t(j)] = 0;
        unlinkColumn(j);
        colScratch[size_t(emptied++)] = j;
    }
    if (!records.empty()) head = std::make_shared<PresolveColSingletonAction>(std::move(head), std::move(records));
    if (emptied > 0) return fixColumnsAtBound(options, colScratch.data(), emptied, true, std::move(head));
    return head;
}

PresolveRowSingletonAction::PresolveRowSingletonAction(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveRowSingletonAction::undo(LpPostsolver& s) {
    for (size_t k = records.size(); k-- > 0;) {
        const Record& record = records[k];
        const int32_t j = record.column, r = record.row;
        s.rowLower[size_t(r)] = record.rowLower;
        s.rowUpper[size_t(r)] = record.rowUpper;
        const uint8_t code = s.colCode(j);
        const bool atCreatedBound = (code == 3 && record.lowerTightened) || (code == 2 && record.upperTightened);
        s.colLower[size_t(j)] = record.colLower;
        s.colUpper[size_t(j)] = record.colUpper;
        s.rowActivity[size_t(r)] = record.coef * s.colPrimal[size_t(j)];
        if (code == 1) {
            s.setRowCode(r, 1);
            s.rowDual[size_t(r)] = 0.0;
        } else if (atCreatedBound) {
            // The row holds the column on the bound it created: it takes the column's dual.
            s.rowDual[size_t(r)] = s.reducedCost[size_t(j)] / record.coef;
            s.reducedCost[size_t(j)] = 0.0;
            s.setColCode(j, 1);
            s.setRowStatusFromValues(r);
        } else {
            s.setRowCode(r, 1);
            s.rowDual[size_t(r)] = 0.0;
            s.setColStatusFromValues(j);
        }
    }
}

PresolveColSingletonAction::PresolveColSingletonAction(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveColSingletonAction::undo(LpPostsolver& s) {
    const double tol = s.primalTolerance;
    for (size_t k = records.size(); k-- > 0;) {
        const Record& record = records[k];
        const int32_t j = record.column, r = record.row;
        const double a = record.coef;
        s.rowLower[size_t(r)] = record.rowLower;
        s.rowUpper[size_t(r)] = record.rowUpper;
        s.colLower[size_t(j)] = record.colLower;
        s.colUpper[size_t(j)] = record.colUpper;
        const double rl = record.rowLower, ru = record.rowUpper, cl = record.colLower, cu = record.colUpper;
        double x = s.colPrimal[size_t(j)];
        double activity = s.rowActivity[size_t(r)] + a * x;
        // The column takes up what the row's bounds miss, then is clipped to its own.
        double shift = 0.0;
        if (activity < rl - tol) shift = rl - activity;
        else if (activity > ru + tol) shift = ru - activity;
        x += shift / a;
        activity += shift;
        double clipped = x;
        if (x > cu + tol) clipped = cu;
        else if (x < cl - tol) clipped = cl;
        activity += a * (clipped - x);
        x = clipped;

        if (s.colCode(j) != 1 && s.rowCode(r) != 1) {
            s.colPrimal[size_t(j)] = x;
            s.rowActivity[size_t(r)] = activity;
            s.setRowStatusFromValues(r);
            s.setColStatusFromValues(j);
            s.reducedCost[size_t(j)] = -a * s.rowDual[size_t(r)];
            continue;
        }
        s.rowDual[size_t(r)] = 0.0;
        s.reducedCost[size_t(j)] = 0.0;
        auto room = [](double bound, double amount) { return std::fabs(bound) > kProblemInfinity ? kStoreInfinity : amount; };
        const double rooms[4] = {room(cl, std::fabs(a) * (x - cl)), room(cu, std::fabs(a) * (cu - x)),
                                 room(rl, activity - rl), room(ru, ru - activity)};
        if (std::min({rooms[0], rooms[1], rooms[2], rooms[3]}) > kProblemInfinity) {
            s.setColCode(j, 4);
            s.setRowCode(r, 1);
        } else {
            int32_t smallest = 0;
            for (int32_t q = 1; q < 4; ++q)
                if (rooms[q] < rooms[smallest]) smallest = q;
            switch (smallest) {
            case 0:
                activity += a * (cl - x);
                x = cl;
                s.setColCode(j, 3);
                s.setRowCode(r, 1);
                break;
            case 1:
                activity += a * (cu - x);
                x = cu;
                s.setColCode(j, 2);
                s.setRowCode(r, 1);
                break;
            case 2:
                x += (rl - activity) / a;
                activity = rl;
                s.setColCode(j, 1);
                s.setRowCode(r, 3);
                break;
            default:
                x += (ru - activity) / a;
                activity = ru;
                s.setColCode(j, 1);
                s.setRowCode(r, 2);
                break;
            }
        }
        s.colPrimal[size_t(j)] = x;
        s.rowActivity[size_t(r)] = activity;
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
