// Reasoning on the row duals of an optimal solution: boxes for the duals, columns whose
// reduced cost has a strict sign (fixed at the bound it points to), and inequality rows that
// every optimum holds at a bound (made equalities).
#include <algorithm>
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

namespace {
constexpr double kOpen = kStoreInfinity;

enum ColumnClass : uint8_t {
    Free = 0,
    LowerOnly = 1,
    UpperOnly = 2,
    Boxed = 3,
    Fixed = 4,
    UpperImplied = 9,
    LowerImplied = 10
};

bool infiniteDual(double v) { return v < -1e20 || v > 1e20; }
}  // namespace

StepPtr LpPresolver::fixDominatedColumns(StepPtr chain) {
    const double tol = dualTolerance;
    // A plain column takes part in the dual reasoning: no quadratic entries and no cone.
    auto plain = [&](int32_t j) { return !hasQuadratic(j) && !isConeMember(j); };

    // 1. Classes of the active columns.
    std::vector<uint8_t> cls(static_cast<size_t>(numCols), Free);
    for (int32_t k = 0; k < numActiveCols; ++k) {
        RunStop::count(2);
        const int32_t j = activeCols[size_t(k)];
        const bool upInf = colUpper[size_t(j)] >= 1e28, lowInf = colLower[size_t(j)] <= -1e28;
        uint8_t c;
        if (isConeMember(j)) c = Fixed;
        else if (upInf && lowInf) c = Free;
        else if (upInf) c = LowerOnly;
        else if (lowInf) c = UpperOnly;
        else if (colUpper[size_t(j)] > colLower[size_t(j)]) c = Boxed;
        else c = Fixed;
        cls[size_t(j)] = c;
    }

    // 2. Bounds implied by a row for the only column that moves its activity one way.
    auto othersActivity = [&](int32_t i, int32_t skip, double& maxO, double& minO) {
        maxO = minO = 0.0;
        bool maxInf = false, minInf = false;
        for (int32_t e = rowStart[size_t(i)]; e < rowStart[size_t(i)] + rowLength[size_t(i)]; ++e) {
            if (e == skip) continue;
            const int32_t c = rowCol[size_t(e)];
            const double a = rowValue[size_t(e)];
            const double up = a > 0 ? colUpper[size_t(c)] : colLower[size_t(c)];
            const double down = a > 0 ? colLower[size_t(c)] : colUpper[size_t(c)];
            if (std::fabs(up) > 1e30) maxInf = true;
            else maxO += a * up;
            if (std::fabs(down) > 1e30) minInf = true;
            else minO += a * down;
        }
        if (maxInf) maxO = kOpen;
        if (minInf) minO = -kOpen;
    };
    for (int32_t i = 0; i < numRows; ++i) {
        RunStop::count(1 + rowLength[size_t(i)]);
        const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
        int32_t ups = 0, downs = 0, lastUp = -1, lastDown = -1;
        bool skip = false;
        for (int32_t e = begin; e < end; ++e) {
            const uint8_t c = cls[size_t(rowCol[size_t(e)])];
            const double a = rowValue[size_t(e)];
            if (c == Free || c == UpperImplied || c == LowerImplied) {
                skip = true;
                break;
            }
            if (c == Fixed) continue;
            const bool up = c == UpperOnly ? a < 0 : a > 0;
            if (up) {
                ++ups;
                if (c == Boxed) lastUp = e;
            } else {
                ++downs;
                if (c == Boxed) lastDown = e;
            }
        }
        if (skip) continue;
        bool marked = false;
        if (ups == 1 && lastUp >= 0) {
            const int32_t q = rowCol[size_t(lastUp)];
            const double a = rowValue[size_t(lastUp)];
            double maxO, minO;
            othersActivity(i, lastUp, maxO, minO);
            if (colLower[size_t(q)] + 1e-4 < (rowLower[size_t(i)] - maxO) / a) cls[size_t(q)] = LowerImplied, marked = true;
            else if (colUpper[size_t(q)] - 1e-4 > (rowUpper[size_t(i)] - minO) / a) cls[size_t(q)] = UpperImplied, marked = true;
        }
        if (!marked && downs == 1 && lastDown >= 0) {
            const int32_t q = rowCol[size_t(lastDown)];
            const double a = rowValue[size_t(lastDown)];
            if (a != 0.0) {
                double maxO, minO;
                othersActivity(i, lastDown, maxO, minO);
                if (colLower[size_t(q)] + 1e-4 < (rowUpper[size_t(i)] - minO) / a) cls[size_t(q)] = LowerImplied;
                else if (colUpper[size_t(q)] - 1e-4 > (rowLower[size_t(i)] - maxO) / a) cls[size_t(q)] = UpperImplied;
            }
        }
    }

    // 3. Dual boxes from the row senses.
    std::vector<double> dualLower(static_cast<size_t>(numRows)), dualUpper(static_cast<size_t>(numRows));
    for (int32_t i = 0; i < numRows; ++i) {
        const double lo = rowLower[size_t(i)], up = rowUpper[size_t(i)];
        if (up >= 1e28 && lo > -1e28) dualLower[size_t(i)] = 0.0, dualUpper[size_t(i)] = kOpen;
        else if (up < 1e28 && lo <= -1e28) dualLower[size_t(i)] = -kOpen, dualUpper[size_t(i)] = 0.0;
        else dualLower[size_t(i)] = -kOpen, dualUpper[size_t(i)] = kOpen;
    }

    // 4. Singleton columns cap the dual of their row.
    for (int32_t j = 0; j < numCols; ++j) {
        RunStop::count(1);
        if (colLength[size_t(j)] != 1 || !plain(j)) continue;
        const uint8_t c = cls[size_t(j)];
        if (c != LowerOnly && c != UpperOnly && c != UpperImplied && c != LowerImplied) continue;
        const int32_t i = colRow[size_t(colStart[size_t(j)])];
        const double a = colValue[size_t(colStart[size_t(j)])];
        if (std::fabs(a) < 1e-8) continue;
        const double r = cost[size_t(j)] / a;
        const bool nonNegative = c == LowerOnly || c == UpperImplied;
        if ((a > 0) == nonNegative) dualUpper[size_t(i)] = std::min(dualUpper[size_t(i)], r);
        else dualLower[size_t(i)] = std::max(dualLower[size_t(i)], r);
    }

    // 5. Sweeps: propagate the boxes and fix columns whose reduced cost has a strict sign.
    std::vector<int32_t> fixLower, fixUpper;
    bool dualInfeasible = false;
    for (int32_t sweep = 0; sweep < 20 && !dualInfeasible; ++sweep) {
        int32_t tightened = 0;
        bool fixedAny = false;
        for (int32_t j = 0; j < numCols && !dualInfeasible; ++j) {
            if (colLength[size_t(j)] <= 0) continue;
            const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
            double dMax = cost[size_t(j)], dMin = cost[size_t(j)];
            int32_t nMax = 0, nMin = 0, infiniteEntry = -1;
            for (int32_t e = begin; e < end; ++e) {
                const int32_t i = colRow[size_t(e)];
                const double a = colValue[size_t(e)];
                const double forMax = a > 0 ? dualLower[size_t(i)] : dualUpper[size_t(i)];
                const double forMin = a > 0 ? dualUpper[size_t(i)] : dualLower[size_t(i)];
                if (infiniteDual(forMax)) ++nMax, infiniteEntry = e;
                else dMax -= a * forMax;
                if (infiniteDual(forMin)) ++nMin;
                else dMin -= a * forMin;
            }
            const uint8_t c = cls[size_t(j)];
            if (plain(j) && (c == Free || c == LowerOnly || c == UpperImplied) && nMax == 1 && dMax < -tol) {
                const int32_t i = colRow[size_t(infiniteEntry)];
                const double a = colValue[size_t(infiniteEntry)];
                double& bound = a > 0 ? dualUpper[size_t(i)] : dualLower[size_t(i)];
                if (a * bound - tol > dMax) {
                    const double old = bound;
                    bound = dMax / a;
                    if (infiniteDual(old)) {
                        --nMin;
                        dMin -= a * bound;
                    } else {
                        dMin -= a * (bound - old);
                    }
                    ++tightened;
                }
            }
            if (!plain(j) || isRemovedColumn(j)) continue;
            if (dMin > tol && nMin == 0) {
                if (colLower[size_t(j)] <= -1e28) {
                    presolveStatus |= 2;
                    dualInfeasible = true;
                    break;
                }
                fixLower.push_back(j);
                fixedAny = true;
                if (!colSolution.empty()) colSolution[size_t(j)] = colLower[size_t(j)];
                if (hasStatus()) colStatus(j) = 3;
            } else if (dMax < -tol && nMax == 0) {
                if (colUpper[size_t(j)] >= 1e28) {
                    presolveStatus |= 2;
                    dualInfeasible = true;
                    break;
                }
                fixUpper.push_back(j);
                fixedAny = true;
                if (!colSolution.empty()) colSolution[size_t(j)] = colUpper[size_t(j)];
                if (hasStatus()) colStatus(j) = 2;
            }
        }
        if (tightened < 100 || fixedAny) break;
    }

    // 6. The fixes.
    if (!fixUpper.empty()) chain = fixColumnsAtBound(fixUpper.data(), int32_t(fixUpper.size()), false, std::move(chain));
    if (!fixLower.empty()) chain = fixColumnsAtBound(fixLower.data(), int32_t(fixLower.size()), true, std::move(chain));

    // 7. Row codes: -2/-1 a row with only a lower side (held there), 2/1 only an upper side.
    std::vector<int32_t> code(static_cast<size_t>(numRows), 0);
    for (int32_t i = 0; i < numRows; ++i) {
        const double lo = rowLower[size_t(i)], up = rowUpper[size_t(i)];
        if (up >= 1e28 && lo > -1e28) code[size_t(i)] = dualLower[size_t(i)] > 0 ? -1 : -2;
        else if (up < 1e28 && lo <= -1e28) code[size_t(i)] = dualUpper[size_t(i)] < 0 ? 1 : 2;
    }

    // 8. A column that could move without limit in a direction its cost does not oppose, held
    //    back by a single one-sided row: that row is held at its bound.
    for (int32_t j = 0; j < numCols; ++j) {
        if (colLength[size_t(j)] <= 1 || !plain(j)) continue;
        const bool upOpen = colUpper[size_t(j)] >= 1e28, downOpen = colLower[size_t(j)] <= -1e28;
        if (!upOpen && !downOpen) continue;
        int32_t upBlock = -1, downBlock = -1;
        bool upClosed = !upOpen, downClosed = !downOpen, complete = true;
        for (int32_t e = colStart[size_t(j)]; e < colStart[size_t(j)] + colLength[size_t(j)]; ++e) {
            const int32_t i = colRow[size_t(e)];
            const double a = colValue[size_t(e)];
            if (code[size_t(i)] != 2 && code[size_t(i)] != -2) {
                complete = false;
                break;
            }
            const bool blocksUp = (a > 0 && code[size_t(i)] == 2) || (a <= 0 && code[size_t(i)] == -2);
            int32_t& block = blocksUp ? upBlock : downBlock;
            bool& closed = blocksUp ? upClosed : downClosed;
            if (closed) continue;
            if (block < 0) block = i;
            else closed = true;
        }
        if (!complete) continue;
        if (upOpen && !upClosed && cost[size_t(j)] <= 0) {
            if (upBlock >= 0) code[size_t(upBlock)] /= 2;
        } else if (downOpen && !downClosed && cost[size_t(j)] >= 0 && downBlock >= 0) {
            code[size_t(downBlock)] /= 2;
        }
    }

    // 9. Activity summaries (bounds beyond 1e12 infinite, infinite counts capped at 2).
    std::vector<uint8_t> done(static_cast<size_t>(numRows), 0);
    std::vector<double> maxFinite(static_cast<size_t>(numRows), 0.0), minFinite(static_cast<size_t>(numRows), 0.0);
    std::vector<int32_t> maxCount(static_cast<size_t>(numRows), 0), minCount(static_cast<size_t>(numRows), 0);
    for (int32_t i = 0; i < numRows; ++i) {
        const double lo = rowLower[size_t(i)], up = rowUpper[size_t(i)];
        if (lo == up || (lo <= -1e20 && up >= 1e20)) {
            done[size_t(i)] = 1;
            continue;
        }
        for (int32_t e = rowStart[size_t(i)]; e < rowStart[size_t(i)] + rowLength[size_t(i)]; ++e) {
            const int32_t c = rowCol[size_t(e)];
            const double a = rowValue[size_t(e)];
            const double upB = a > 0 ? colUpper[size_t(c)] : colLower[size_t(c)];
            const double downB = a > 0 ? colLower[size_t(c)] : colUpper[size_t(c)];
            if (std::fabs(upB) >= 1e12) maxCount[size_t(i)] = std::min(maxCount[size_t(i)] + 1, 2);
            else maxFinite[size_t(i)] += a * upB;
            if (std::fabs(downB) >= 1e12) minCount[size_t(i)] = std::min(minCount[size_t(i)] + 1, 2);
            else minFinite[size_t(i)] += a * downB;
        }
    }

    // 10. A singleton column whose cost does not oppose raising it keeps its <= row at the
    //     upper side when the rest of the row cannot hold it below.
    for (int32_t j = 0; j < numCols; ++j) {
        if (colLength[size_t(j)] != 1 || !(cost[size_t(j)] > -1e10) || !plain(j)) continue;
        const int32_t i = colRow[size_t(colStart[size_t(j)])];
        const double a = colValue[size_t(colStart[size_t(j)])];
        if (done[size_t(i)] || (maxCount[size_t(i)] == 2 && minCount[size_t(i)] == 2)) continue;
        if (cost[size_t(j)] > 0 || !(a > 0)) continue;
        const double l = colLower[size_t(j)], u = colUpper[size_t(j)];
        double E = minFinite[size_t(i)], F = maxFinite[size_t(i)];
        if (l > -1e12 && minCount[size_t(i)] == 0) E -= a * l;
        else if ((l > -1e12 && minCount[size_t(i)] != 0) || (l <= -1e12 && minCount[size_t(i)] > 1)) E = -1e60;
        if (u < 1e12 && maxCount[size_t(i)] == 0) F -= a * u;
        else if ((u < 1e12 && maxCount[size_t(i)] != 0) || (u >= 1e12 && maxCount[size_t(i)] > 1)) F = 1e60;
        const double up = rowUpper[size_t(i)];
        if (up < 1e12 && a * u + E > up - 1e-7 && a * l + F < up + 1e-7) {
            code[size_t(i)] = 1;
            done[size_t(i)] = 1;
        }
    }

    // 11-12. Rows held at a bound become equalities.
    auto step = std::make_unique<ForcedRowStep>();
    for (int32_t i = 0; i < numRows; ++i) {
        if ((code[size_t(i)] != 1 && code[size_t(i)] != -1) || rowLength[size_t(i)] <= 1) continue;
        bool accepted = true;
        for (int32_t e = rowStart[size_t(i)]; e < rowStart[size_t(i)] + rowLength[size_t(i)] && accepted; ++e) {
            const int32_t c = rowCol[size_t(e)];
            if (hasQuadratic(c) || isRemovedColumn(c)) accepted = false;
        }
        if (!accepted) continue;
        if (code[size_t(i)] == 1) {
            step->records.push_back({rowLower[size_t(i)], 0, i});
            rowLower[size_t(i)] = rowUpper[size_t(i)];
        } else {
            step->records.push_back({rowUpper[size_t(i)], 1, i});
            rowUpper[size_t(i)] = rowLower[size_t(i)];
        }
        queueRow(i);
    }
    if (!step->records.empty()) {
        step->next = std::move(chain);
        chain = std::move(step);
    }
    return chain;
}

void ForcedRowStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    for (const ForcedRowRecord& r : records) {
        if (r.upperSide) s.rowUpper[size_t(r.row)] = r.savedBound;
        else s.rowLower[size_t(r.row)] = r.savedBound;
        if (!statuses) continue;
        const uint8_t st = s.statusOfRow(r.row);
        if (st == 3 && r.upperSide == 0) s.rowStatus(r.row) = 2;
        else if (st == 2 && r.upperSide == 1) s.rowStatus(r.row) = 3;
    }
}

}  // namespace Tarvo
