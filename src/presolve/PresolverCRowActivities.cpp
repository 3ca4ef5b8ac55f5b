// Row activity ranges of presolver C: the check that propagates bounds through the rows on
// work copies, removes rows that can never be violated and proves infeasibility; and the
// activity-bound arrays of the state.
#include <algorithm>
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

namespace {

// Row marks of the activity check.
enum RowMark : int32_t { ToCheck = 0, Checked = 1, Settled = 2 };

constexpr double kFinite = 1e15;  // bounds at or beyond count as infinite here

struct Activity {
    double maxAct = 0.0, minAct = 0.0;
    int32_t maxInf = 0, minInf = 0;
};

Activity activityOf(const LpPresolver& s, int32_t i, const std::vector<double>& lo, const std::vector<double>& up) {
    Activity act;
    const int32_t begin = s.rowStart[size_t(i)], end = begin + s.rowLength[size_t(i)];
    RunStop::count(1 + end - begin);
    for (int32_t e = begin; e < end; ++e) {
        const int32_t j = s.rowColIndex[size_t(e)];
        const double a = s.rowValue[size_t(e)];
        if (a == 0.0) continue;
        const double forMax = a > 0.0 ? up[size_t(j)] : lo[size_t(j)];
        const double forMin = a > 0.0 ? lo[size_t(j)] : up[size_t(j)];
        if (a > 0.0 ? forMax < kFinite : forMax > -kFinite) act.maxAct += a * forMax;
        else ++act.maxInf;
        if (a > 0.0 ? forMin > -kFinite : forMin < kFinite) act.minAct += a * forMin;
        else ++act.minInf;
    }
    return act;
}

}  // namespace

namespace {

// One row's bound derivation for its columns (work bounds lo, up) from the row's bounds and
// its activity range; `tightened(j)` is called for every column whose bound moved. False
// when a derived bound crosses the opposite one by more than `big`.
template <class Tightened>
bool tightenColumnsOfRow(const LpPresolver& s, int32_t i, Activity act, std::vector<double>& lo,
                         std::vector<double>& up, double big, Tightened tightened) {
    const double L = s.rowLower[size_t(i)], U = s.rowUpper[size_t(i)];
    const int32_t begin = s.rowStart[size_t(i)], end = begin + s.rowLength[size_t(i)];
    for (int32_t e = begin; e < end; ++e) {
        const int32_t j = s.rowColIndex[size_t(e)];
        const double a = s.rowValue[size_t(e)];
        if (a == 0.0) continue;
        double& lj = lo[size_t(j)];
        double& uj = up[size_t(j)];
        // For a > 0 the row's lower side bounds x_j from below and its upper side from above;
        // for a < 0 the other way round. `near` is the bound the lower side moves, `far` the
        // one the upper side moves; `sign` turns the comparisons for a < 0.
        const double sign = a > 0.0 ? 1.0 : -1.0;
        double& near = a > 0.0 ? lj : uj;
        double& far = a > 0.0 ? uj : lj;
        auto infinite = [&](double bound, double direction) { return direction * bound >= kFinite; };

        double n = near;
        bool derived = false;
        if (L > -kFinite) {
            if (act.maxInf == 0) n = far + (L - act.maxAct) / a, derived = true;
            else if (act.maxInf == 1 && infinite(far, sign)) n = (L - act.maxAct) / a, derived = true;
            if (derived && std::fabs(act.maxAct) > 1e8) n -= sign * std::fabs(act.maxAct) * 1e-12;
        }
        if (derived && sign * n > sign * near + 1e-12 && !infinite(n, -sign)) {
            if (sign * (far - n) < -big) return false;
            if (!infinite(near, -sign)) act.minAct += a * (n - near);
            else --act.minInf, act.minAct += a * n;
            near = n;
            tightened(j);
        } else {
            n = near;
        }
        double u = far;
        derived = false;
        if (U < kFinite) {
            if (act.minInf == 0) u = n + (U - act.minAct) / a, derived = true;
            else if (act.minInf == 1 && infinite(n, -sign)) u = (U - act.minAct) / a, derived = true;
            if (derived && std::fabs(act.minAct) > 1e8) u += sign * std::fabs(act.minAct) * 1e-12;
        }
        if (derived && sign * u < sign * far - 1e-12 && !infinite(u, sign)) {
            const double old = far;
            far = u;
            if (sign * (u - n) < -big) return false;
            if (!infinite(old, sign)) act.maxAct += a * (u - old);
            else --act.maxInf, act.maxAct += a * u;
            tightened(j);
        }
    }
    return true;
}

}  // namespace

PresolveActionPtr LpPresolver::checkRowActivities(const PresolveOptionsC&, PresolveActionPtr head) {
    const double tol = feasibilityTolerance, big = 100.0 * tol;
    std::vector<double> lo(colLower.begin(), colLower.begin() + numCols);
    std::vector<double> up(colUpper.begin(), colUpper.begin() + numCols);
    int32_t* mark = rowScratch.data();
    int32_t* removal = rowScratch.data() + numRows;
    int32_t removalCount = 0;
    for (int32_t i = 0; i < numRows; ++i) {
        // A side below the interface's infinity is finite, however far (see presolver A).
        const bool hasSide = rowUpper[size_t(i)] < 1e20 || rowLower[size_t(i)] > -1e20;
        if (rowLength[size_t(i)] > 0 && hasSide) {
            mark[i] = ToCheck;
            continue;
        }
        // Empty rows stay; rows without a finite side are free and go.
        mark[i] = Settled;
        if (rowLength[size_t(i)] > 0) {
            removal[removalCount++] = i;
            queueRow(i);
        }
    }

    int32_t limit = -1, round = -1, tightened = 0;
    while (tightened > limit) {
        ++round;
        tightened = 0;
        bool infeasible = false;
        for (int32_t i = 0; i < numRows; ++i) {
            if (mark[i] != ToCheck) continue;
            Activity act = activityOf(*this, i, lo, up);
            mark[i] = Checked;
            const double L = rowLower[size_t(i)], U = rowUpper[size_t(i)];
            act.maxAct += std::fabs(act.maxAct) * 1e-8;
            const double G = act.maxInf * 1e31 + act.maxAct;
            act.minAct -= std::fabs(act.minAct) * 1e-8;
            const double I = act.minAct - act.minInf * 1e31;
            if (L - big > G || I > U + big) {
                infeasible = true;  // ends the round at once
                break;
            }
            if (G <= U + tol && I >= L - tol) continue;  // redundant for now
            if (L > act.maxAct && act.maxAct > L - big) act.maxAct = L;
            if (U < act.minAct && act.minAct < U + big) act.minAct = U;
            const bool consistent = tightenColumnsOfRow(*this, i, act, lo, up, big, [&](int32_t j) {
                // A row that tightened a bound is never removed; the rows of the column that
                // were checked look again.
                mark[i] = Settled;
                const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
                for (int32_t e = begin; e < end; ++e)
                    if (mark[colRowIndex[size_t(e)]] == Checked) mark[colRowIndex[size_t(e)]] = ToCheck;
                ++tightened;
            });
            if (!consistent) infeasible = true;  // the next rows are still looked at
        }
        if (round == 1) limit = std::max(10, tightened / 32);
        if (infeasible) {
            status = PresolveStatusC::PrimalInfeasible;
            return head;
        }
        if (round >= 10) break;
    }

    for (int32_t i = 0; i < numRows; ++i) {
        if (mark[i] == Settled) continue;
        const Activity act = activityOf(*this, i, lo, up);
        const double maxReach = act.maxInf * 1e31 + act.maxAct + std::fabs(act.maxAct) * 1e-8;
        const double minReach = act.minAct - std::fabs(act.minAct) * 1e-8 - act.minInf * 1e31;
        if (rowUpper[size_t(i)] + tol >= maxReach && minReach >= rowLower[size_t(i)] - tol) removal[removalCount++] = i;
    }
    if (removalCount > 0) head = removeRows(removal, removalCount, std::move(head));
    return head;
}

void LpPresolver::computeRowActivityBounds() {
    const double tol = feasibilityTolerance;
    const int32_t redundantMark = numColsOrig + 1;
    for (int32_t i = 0; i < numRows; ++i) {
        rowMaxInfCount[size_t(i)] = rowMinInfCount[size_t(i)] = 0;
        rowMaxFinite[size_t(i)] = rowMinFinite[size_t(i)] = 0.0;
        double& L = rowLower[size_t(i)];
        double& U = rowUpper[size_t(i)];
        const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
        if (end == begin) {
            if (L > 0.0 && L < 10.0 * tol) L = 0.0;
            if (U < 0.0 && U > -10.0 * tol) U = 0.0;
            continue;
        }
        if (!(L > -1e20 || U < 1e20)) {
            rowMaxInfCount[size_t(i)] = rowMinInfCount[size_t(i)] = redundantMark;
            continue;
        }
        int32_t maxInf = 0, minInf = 0;
        double maxFinite = 0.0, minFinite = 0.0;
        for (int32_t e = begin; e < end; ++e) {
            const int32_t j = rowColIndex[size_t(e)];
            const double a = rowValue[size_t(e)];
            if (a == 0.0) continue;
            const double forMax = a > 0.0 ? colUpper[size_t(j)] : colLower[size_t(j)];
            const double forMin = a > 0.0 ? colLower[size_t(j)] : colUpper[size_t(j)];
            if (a > 0.0 ? forMax < 1e20 : forMax > -1e20) maxFinite += a * forMax;
            else ++maxInf;
            if (a > 0.0 ? forMin > -1e20 : forMin < 1e20) minFinite += a * forMin;
            else ++minInf;
        }
        rowMaxInfCount[size_t(i)] = maxInf;
        rowMaxFinite[size_t(i)] = maxFinite;
        rowMinInfCount[size_t(i)] = minInf;
        rowMinFinite[size_t(i)] = minFinite;
        const double maximum = maxInf * 1e20 + maxFinite, minimum = minFinite - minInf * 1e20;
        if (U + tol >= maximum && minimum >= L - tol)
            rowMaxInfCount[size_t(i)] = rowMinInfCount[size_t(i)] = redundantMark;
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
