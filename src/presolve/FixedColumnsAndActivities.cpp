// The opening passes: columns with equal bounds, and rows that their columns' bounds make
// redundant or infeasible (with bounds propagated along the rows).
#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/PolledFill.h"
#include "core/RunStop.h"
#include "model/TinyRange.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

namespace {
// Bounds closer than this fix a column, unless it moves its rows across them by more than a
// negligible share of the primal tolerance (movesRows).
constexpr double kFixedRange = 1e-11;
}  // namespace

bool LpPresolver::movesRows(int32_t j, double range) const {
    // The presolve state holds a column's entries side by side (the linked slots are the
    // postsolve state's).
    const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
    double largest = 0.0;
    for (int32_t e = begin; e < end; ++e) largest = std::max(largest, std::fabs(colValue[size_t(e)]));
    return rangeMovesRows(range, largest, primalTolerance);
}

StepPtr LpPresolver::removeFixedColumns(StepPtr chain) {
    int32_t* list = colWorkInt.data();
    int32_t count = 0;
    const bool tighten = options & PresolveOption::Tighten;
    for (int32_t j = 0; j < numCols; ++j) {
        RunStop::count(1);
        const double range = std::fabs(colUpper[size_t(j)] - colLower[size_t(j)]);
        if (range >= kFixedRange) continue;
        if (isRemovedColumn(j)) continue;
        // A tiny range under a large coefficient still moves the row: not fixed.
        if (movesRows(j, range)) continue;
        const int32_t quad = quadLength.empty() ? 0 : quadLength[size_t(j)];
        if (tighten ? colLength[size_t(j)] + quad > 0 : colLength[size_t(j)] > 0 && quad == 0) list[count++] = j;
    }
    if (count == 0) return chain;
    return fixColumnsAtBound(list, count, true, std::move(chain));
}

namespace {

constexpr double kBig = 1e15;

// Activity bounds of one row over the derived column bounds, counting infinite terms.
struct RowActivity {
    double maxAct = 0.0, minAct = 0.0;
    int32_t nInfMax = 0, nInfMin = 0;
};

RowActivity rowActivityBounds(const LpPresolver& s, int32_t k, const double* L, const double* U) {
    RowActivity r;
    const int32_t begin = s.rowStart[size_t(k)], end = begin + s.rowLength[size_t(k)];
    for (int32_t e = begin; e < end; ++e) {
        const int32_t c = s.rowCol[size_t(e)];
        const double a = s.rowValue[size_t(e)];
        if (a == 0.0) continue;
        const double up = a > 0 ? U[c] : L[c];
        const double down = a > 0 ? L[c] : U[c];
        if (std::fabs(up) >= kBig) ++r.nInfMax;
        else r.maxAct += a * up;
        if (std::fabs(down) >= kBig) ++r.nInfMin;
        else r.minAct += a * down;
    }
    return r;
}

}  // namespace

StepPtr LpPresolver::checkRowActivities(StepPtr chain) {
    const double e = tinyTolerance, o = 100.0 * e;
    const bool keepGoing = options & PresolveOption::KeepGoing;

    // Leading members of second-order cones are nonnegative.
    if (!keepGoing && !colCones.empty()) {
        for (int32_t j = 0; j < numCols; ++j) {
            RunStop::count(1);
            const ColumnCone& cone = colCones[size_t(j)];
            if (cone.kind == 0 || cone.kind == 3) continue;
            if (cone.kind != 1 && cone.kind != 2) unknownConeKind(cone.kind);
            if (cone.position != 0) continue;
            colLower[size_t(j)] = std::max(colLower[size_t(j)], 0.0);
            if (colLower[size_t(j)] > colUpper[size_t(j)] + e) {
                presolveStatus |= 1;
                return chain;
            }
        }
    }

    std::vector<double> L, U;
    assignCounted(L, colLower.begin(), colLower.size());
    assignCounted(U, colUpper.begin(), colUpper.size());
    std::vector<uint8_t> mark(static_cast<size_t>(numRows), 1);
    std::vector<int32_t> removal;
    for (int32_t i = 0; i < numRows; ++i) {
        // A side below the interface's infinity is the user's finite value, however far: a row
        // x <= 1e16 taken for a free row and removed would leave x unbounded. The activities
        // below take bounds of 1e15 and more as infinite, which only derives less.
        const bool bounded = rowLower[size_t(i)] > -1e20 || rowUpper[size_t(i)] < 1e20;
        if (bounded && rowLength[size_t(i)] > 0) {
            mark[size_t(i)] = 255;
        } else if (rowLength[size_t(i)] > 0) {
            removal.push_back(i);
            queueRow(i);
        }
    }

    // Propagation passes.
    int32_t threshold = 0;
    for (int32_t pass = 0; pass < 10; ++pass) {
        int32_t accepted = 0;
        for (int32_t k = 0; k < numRows; ++k) {
            RunStop::count(1 + rowLength[size_t(k)]);
            if (mark[size_t(k)] != 255) continue;
            RowActivity act = rowActivityBounds(*this, k, L.data(), U.data());
            mark[size_t(k)] = 254;
            const double D = rowLower[size_t(k)], V = rowUpper[size_t(k)];
            double maxAct = act.maxAct + std::fabs(act.maxAct) * 1e-8;
            double minAct = act.minAct - std::fabs(act.minAct) * 1e-8;
            int32_t nInfMax = act.nInfMax, nInfMin = act.nInfMin;
            const double E = maxAct + nInfMax * 1e31, F = minAct - nInfMin * 1e31;
            if (E < D - o || F > V + o) {
                if (!keepGoing) {
                    presolveStatus = 1;
                    return chain;
                }
                continue;
            }
            if (E <= V + e && F >= D - e) continue;
            if (D - o < maxAct && maxAct < D) maxAct = D;
            if (V < minAct && minAct < V + o) minAct = V;

            bool infeasible = false;
            auto accept = [&](int32_t c) {
                mark[size_t(k)] = 1;
                const int32_t cb = colStart[size_t(c)], ce = cb + colLength[size_t(c)];
                for (int32_t p = cb; p < ce; ++p) {
                    uint8_t& m = mark[size_t(colRow[size_t(p)])];
                    if (m == 254) m = 255;
                }
                ++accepted;
            };
            // A derived lower (raise) or upper bound on column c, from the row side D or V.
            // `fromMax`: the bound comes from the maximum activity (side D), else from the
            // minimum (side V). Returns false when it proves the row infeasible.
            auto derive = [&](int32_t c, double a, bool fromMax) {
                const double G = L[size_t(c)], I = U[size_t(c)];
                const double act = fromMax ? maxAct : minAct;
                const int32_t nInf = fromMax ? nInfMax : nInfMin;
                const double side = fromMax ? D : V;
                // The column's own term in that activity is at this bound.
                const bool raisesLower = (a > 0) == fromMax;
                const double own = (a > 0) == fromMax ? I : G;
                double cand;
                if (nInf == 0) cand = (side - act) / a + own;
                else if (nInf == 1 && std::fabs(own) >= kBig) cand = (side - act) / a;
                else return true;
                const double correction = std::fabs(act) > 1e8 ? std::fabs(act) * 1e-12 : 0.0;
                if (raisesLower) {
                    cand -= correction;
                    if (!(cand > G + 1e-12 && cand > -kBig)) return true;
                    if (cand > I + o) return false;
                    L[size_t(c)] = cand;
                } else {
                    cand += correction;
                    if (!(cand < I - 1e-12 && cand < kBig)) return true;
                    if (cand < G - o) return false;
                    U[size_t(c)] = cand;
                }
                // The other activity holds the column at the bound that moved.
                const double old = raisesLower ? G : I;
                double& other = fromMax ? minAct : maxAct;
                int32_t& otherInf = fromMax ? nInfMin : nInfMax;
                if (std::fabs(old) >= kBig) {
                    other += a * cand;
                    --otherInf;
                } else {
                    other += a * (cand - old);
                }
                accept(c);
                return true;
            };
            const int32_t begin = rowStart[size_t(k)], end = begin + rowLength[size_t(k)];
            for (int32_t p = begin; p < end && !infeasible; ++p) {
                const int32_t c = rowCol[size_t(p)];
                const double a = rowValue[size_t(p)];
                if (a == 0.0) continue;
                if (D > -kBig && !derive(c, a, true)) infeasible = true;
                if (!infeasible && V < kBig && !derive(c, a, false)) infeasible = true;
            }
            if (infeasible) {
                if (!keepGoing) {
                    presolveStatus = 1;
                    return chain;
                }
            }
        }
        if (pass == 0) threshold = std::max(accepted / 32, 10);
        if (accepted <= threshold) break;
    }

    // Rows that the derived bounds make redundant.
    for (int32_t k = 0; k < numRows; ++k) {
        RunStop::count(1 + rowLength[size_t(k)]);
        if (mark[size_t(k)] == 1) continue;
        const RowActivity act = rowActivityBounds(*this, k, L.data(), U.data());
        const double D = rowLower[size_t(k)], V = rowUpper[size_t(k)];
        if (V + e >= act.maxAct + std::fabs(act.maxAct) * 1e-8 + act.nInfMax * 1e31 &&
            D - e <= act.minAct - std::fabs(act.minAct) * 1e-8 - act.nInfMin * 1e31)
            removal.push_back(k);
    }
    if (removal.empty()) return chain;
    return removeRows(removal.data(), int32_t(removal.size()), std::move(chain));
}

}  // namespace Tarvo
