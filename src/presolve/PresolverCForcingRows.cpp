// Forcing rows of presolver C: a row whose bound equals the extreme activity its columns
// allow fixes every column at the bound that attains it; a row that can never be violated
// goes; a row that can never be met proves infeasibility. With the undo.
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

PresolveActionPtr LpPresolver::removeForcingRows(const PresolveOptionsC& options, PresolveActionPtr head) {
    if (!options.enableForcingRows) return head;
    const double t = feasibilityTolerance;
    auto action = std::make_shared<PresolveForcingRowAction>(head);
    std::vector<int32_t> redundant;
    int32_t fixedCount = 0;
    for (const int32_t r : activeRows) {
        const int32_t begin = rowStart[size_t(r)], end = begin + rowLength[size_t(r)];
        RunStop::count(1 + end - begin);
        if (end == begin) continue;
        // Largest (g) and smallest (f) activity; an infinite bound makes its side infinite.
        double g = 0.0, f = 0.0;
        bool gInfinite = false, fInfinite = false;
        for (int32_t e = begin; e < end && !(gInfinite && fInfinite); ++e) {
            const int32_t j = rowColIndex[size_t(e)];
            const double a = rowValue[size_t(e)];
            const double l = colLower[size_t(j)], u = colUpper[size_t(j)];
            const double forMax = a > 0.0 ? u : l, forMin = a > 0.0 ? l : u;
            if (std::fabs(forMax) > kProblemInfinity) gInfinite = true;
            else g += a * forMax;
            if (std::fabs(forMin) > kProblemInfinity) fInfinite = true;
            else f += a * forMin;
        }
        const double L = rowLower[size_t(r)], U = rowUpper[size_t(r)];
        if ((!gInfinite && L > g + t) || (!fInfinite && f - t > U)) {
            status |= PresolveStatusC::PrimalInfeasible;
            return head;
        }
        const bool lowerHarmless = L < -kProblemInfinity || (!fInfinite && L <= f + 0.01 * t);
        const bool upperHarmless = U > kProblemInfinity || (!gInfinite && U >= g - 0.01 * t);
        if (lowerHarmless && upperHarmless) {
            redundant.push_back(r);
            continue;
        }
        const bool atMax = !gInfinite && std::fabs(L - g) < 1e-11;
        const bool atMin = !fInfinite && std::fabs(U - f) < 1e-11;
        if (!atMax && !atMin) continue;

        PresolveForcingRowAction::Record record;
        const int32_t length = end - begin;
        record.columns.resize(size_t(length));
        record.savedBounds.resize(size_t(length));
        record.coefs.resize(size_t(length));
        int32_t front = 0, back = length - 1;
        for (int32_t e = begin; e < end; ++e) {
            const int32_t j = rowColIndex[size_t(e)];
            const double a = rowValue[size_t(e)];
            const bool toUpper = atMax ? a > 0.0 : a <= 0.0;
            const bool differed = colLower[size_t(j)] != colUpper[size_t(j)];
            const int32_t at = toUpper ? back-- : front++;
            record.columns[size_t(at)] = j;
            record.coefs[size_t(at)] = a;
            if (toUpper) {
                record.savedBounds[size_t(at)] = colLower[size_t(j)];
                colLower[size_t(j)] = colUpper[size_t(j)];
            } else {
                record.savedBounds[size_t(at)] = colUpper[size_t(j)];
                colUpper[size_t(j)] = colLower[size_t(j)];
            }
            if (differed) {
                colScratch[size_t(fixedCount++)] = j;
                queueColumn(j);
            }
        }
        record.row = r;
        record.atMax = atMax;
        record.numAtLower = front;
        record.numAtUpper = length - front;
        action->records.push_back(std::move(record));
    }
    if (!action->records.empty()) head = std::move(action);
    if (!redundant.empty()) head = removeRows(redundant.data(), int32_t(redundant.size()), std::move(head));
    if (fixedCount > 0) head = removeColumns(options, colScratch.data(), fixedCount, std::move(head));
    return head;
}

PresolveForcingRowAction::PresolveForcingRowAction(PresolveActionPtr previous)
    : PresolveActionC(std::move(previous)) {}

void PresolveForcingRowAction::undo(LpPostsolver& s) {
    const double tol = s.primalTolerance;
    for (size_t k = records.size(); k-- > 0;) {
        const Record& record = records[k];
        const int32_t length = int32_t(record.columns.size());
        // Restore the overwritten bounds; nonbasic columns sit on the bound they were fixed
        // at, and those that can move away from it are candidates to carry the row's dual.
        int32_t chosen = -1, basic = 0;
        double best = 0.0;
        for (int32_t p = 0; p < length; ++p) {
            const int32_t j = record.columns[size_t(p)];
            const double a = record.coefs[size_t(p)];
            const bool atLowerGroup = p < record.numAtLower;
            if (atLowerGroup) s.colUpper[size_t(j)] = record.savedBounds[size_t(p)];
            else s.colLower[size_t(j)] = record.savedBounds[size_t(p)];
            const uint8_t code = s.colCode(j);
            if (code == 1) ++basic;
            if (code != 2 && code != 3 && code != 5) continue;
            s.setColCode(j, atLowerGroup ? 3 : 2);
            const double smallest = atLowerGroup ? 1e-10 : 1e-5;
            if (!(std::fabs(a) > smallest) || !(s.colUpper[size_t(j)] - s.colLower[size_t(j)] > tol)) continue;
            const double ratio = s.reducedCost[size_t(j)] / a;
            if (record.atMax ? ratio > best : ratio < best) {
                best = ratio;
                chosen = p;
            }
        }
        const int32_t r = record.row;
        s.rowActivity[size_t(r)] = record.atMax ? s.rowLower[size_t(r)] : s.rowUpper[size_t(r)];
        if (basic > 0 || chosen < 0) {
            s.setRowCode(r, 1);
            s.rowDual[size_t(r)] = 0.0;
            continue;
        }
        s.setRowCode(r, record.atMax ? 3 : 2);
        s.rowDual[size_t(r)] = best;
        for (int32_t p = 0; p < length; ++p) {
            const int32_t j = record.columns[size_t(p)];
            s.reducedCost[size_t(j)] -= best * record.coefs[size_t(p)];
            if (p == chosen) {
                s.reducedCost[size_t(j)] = 0.0;
                s.setColCode(j, 1);
            } else {
                s.setColStatusFromValues(j);
            }
        }
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
