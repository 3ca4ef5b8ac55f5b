// Dual-bound reductions: bounds on the row duals from the row types and singleton columns,
// propagated through the reduced costs, fix columns and settle the active side of rows.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

// Column classes: bit 0 lower bound finite, bit 1 upper bound finite, bit 2 one of them
// made redundant by a row (5: only the lower counts, 6: only the upper), 8 examined without
// effect, 16 examined with effect, 32 empty or fixed.
constexpr uint8_t kLowerOnly = 1, kUpperOnly = 2, kRedundantBit = 4, kNoEffect = 8, kEffect = 16, kDone = 32;
constexpr int kMaxRounds = 20;
constexpr int kMinChangesForAnotherRound = 100;
constexpr double kImpliedSlack = 1e-4;

bool absent(double dualBound) { return std::fabs(dualBound) == DBL_MAX; }

}  // namespace

PresolveActionPtr SimplexPresolver::reduceByDualBounds(const PresolveSettings& settings, PresolveActionPtr previous) {
    if (!settings.enableDualBoundReduction) return previous;
    const size_t n = size_t(numCols), m = size_t(numRows);
    const auto excluded = [&](int32_t j) { return qLen(j) > 0 || coneKindOf(j) != 0; };

    std::vector<uint8_t>& boundClass = dualBoundWork.boundClass;
    boundClass.resize(n);
    for (size_t j = 0; j < n; ++j)
        boundClass[j] = colLength[j] == 0 ? kDone : uint8_t((hasFiniteLower[j] ? 1 : 0) | (hasFiniteUpper[j] ? 2 : 0));

    // Column bounds that one row makes redundant.
    for (int32_t r : activeRows) {
        RunStop::count(1 + rowLength[size_t(r)]);
        int32_t countJ = 0, countL = 0, positive = -1, nonPositive = -1;
        bool usable = true;
        const int32_t begin = rowStart[size_t(r)], end = begin + rowLength[size_t(r)];
        for (int32_t p = begin; p < end && usable; ++p) {
            const int32_t c = rowColIndex[size_t(p)];
            const double a = rowValue[size_t(p)];
            const uint8_t cls = boundClass[size_t(c)];
            if (cls == 0 || (cls & kRedundantBit) || (countJ >= 2 && countL >= 2)) {
                usable = false;
            } else if (cls == 1) {
                (a > 0 ? countJ : countL)++;
            } else if (cls == 2) {
                (a < 0 ? countJ : countL)++;
            } else if (cls == 3) {
                if (a > 0) {
                    ++countJ;
                    positive = p;
                } else {
                    ++countL;
                    nonPositive = p;
                }
            }
        }
        if (!usable) continue;
        bool set = false;
        if (positive >= 0 && countJ == 1) {
            const int32_t c = rowColIndex[size_t(positive)];
            const double a = rowValue[size_t(positive)], lo = colLower[size_t(c)], up = colUpper[size_t(c)];
            computeRowActivity(r, 3);
            if (maxActInf[size_t(r)] == 0 && (rowLower[size_t(r)] - maxActFinite[size_t(r)]) / a + up > lo + kImpliedSlack) {
                boundClass[size_t(c)] = 6;
                set = true;
            } else if (minActInf[size_t(r)] == 0 &&
                       up - kImpliedSlack > (rowUpper[size_t(r)] - minActFinite[size_t(r)]) / a + lo) {
                boundClass[size_t(c)] = 5;
                set = true;
            }
        }
        if (!set && nonPositive >= 0 && countL == 1) {
            const int32_t c = rowColIndex[size_t(nonPositive)];
            const double a = rowValue[size_t(nonPositive)], lo = colLower[size_t(c)], up = colUpper[size_t(c)];
            computeRowActivity(r, 3);
            if (minActInf[size_t(r)] == 0 && (rowUpper[size_t(r)] - minActFinite[size_t(r)]) / a + up > lo + kImpliedSlack)
                boundClass[size_t(c)] = 6;
            else if (maxActInf[size_t(r)] == 0 &&
                     up - kImpliedSlack > (rowLower[size_t(r)] - maxActFinite[size_t(r)]) / a + lo)
                boundClass[size_t(c)] = 5;
        }
    }

    // Dual bounds from the row types: a ranged row bounds nothing, a free row has dual 0.
    std::vector<double>& dualLower = dualBoundWork.dualLower;
    std::vector<double>& dualUpper = dualBoundWork.dualUpper;
    dualLower.assign(m, -DBL_MAX);
    dualUpper.assign(m, DBL_MAX);
    for (int32_t i = 0; i < numRows; ++i) {
        const bool lowerSide = rowHasFiniteLower(i), upperSide = rowHasFiniteUpper(i);
        if (lowerSide && upperSide) continue;
        if (!lowerSide && !upperSide) dualLower[size_t(i)] = dualUpper[size_t(i)] = 0.0;
        else if (lowerSide) dualLower[size_t(i)] = 0.0;
        else dualUpper[size_t(i)] = 0.0;
    }
    // Singleton columns with one finite bound bound the dual of their row.
    for (int32_t j = 0; j < numCols; ++j) {
        if (colLength[size_t(j)] != 1 || excluded(j)) continue;
        const uint8_t bounds = boundClass[size_t(j)] & 3;
        if (bounds != kLowerOnly && bounds != kUpperOnly) continue;
        const int32_t p = colStart[size_t(j)];
        const int32_t i = colRowIndex[size_t(p)];
        const double a = colValue[size_t(p)];
        if (std::fabs(a) < 1e-7 || !(std::fabs(cost[size_t(j)] / a) < 1e20)) continue;
        const double t = cost[size_t(j)] / a;
        if ((a > 0) == (bounds == kLowerOnly)) dualUpper[size_t(i)] = std::min(dualUpper[size_t(i)], t);
        else dualLower[size_t(i)] = std::max(dualLower[size_t(i)], t);
    }

    // Propagation through the reduced costs. A changed dual bound of row s clears the
    // "examined without effect" bit of every column of s; rather than walking the row at
    // each change (a long row would be walked once per change), rows and examinations carry
    // stamps of one clock, and a column's bit counts as cleared when one of its rows changed
    // after the column was examined.
    auto& fixList = colIntWork;  // at upper from the front, at lower from the back
    int32_t atUpper = 0, atLower = 0;
    int64_t clock = 0;
    std::vector<int64_t>& rowChanged = dualBoundWork.rowChanged;
    std::vector<int64_t>& examined = dualBoundWork.examined;
    rowChanged.assign(m, -1);
    examined.assign(n, 0);
    const auto clearNoEffect = [&](int32_t row) { rowChanged[size_t(row)] = ++clock; };
    const auto changedSinceExamined = [&](int32_t j) {
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t p = begin; p < end; ++p)
            if (rowChanged[size_t(colRowIndex[size_t(p)])] > examined[size_t(j)]) return true;
        return false;
    };
    for (int round = 0; round < kMaxRounds; ++round) {
        int32_t changes = 0;
        const int32_t fixedBefore = atUpper + atLower;
        for (int32_t j = 0; j < numCols; ++j) {
            RunStop::count(1 + colLength[size_t(j)]);
            uint8_t& cls = boundClass[size_t(j)];
            if (colLength[size_t(j)] == 0 || (cls & (kEffect | kDone))) continue;
            if (cls & kNoEffect) {
                if (!changedSinceExamined(j)) continue;
                cls &= uint8_t(~kNoEffect);
            }
            const int32_t changesBefore = changes;
            double maxRc = cost[size_t(j)], minRc = cost[size_t(j)];
            int32_t maxInf = 0, minInf = 0, maxEntry = -1, minEntry = -1;
            const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
            for (int32_t p = begin; p < end; ++p) {
                const size_t i = size_t(colRowIndex[size_t(p)]);
                const double a = colValue[size_t(p)];
                const double forMax = a > 0 ? dualLower[i] : dualUpper[i];
                const double forMin = a > 0 ? dualUpper[i] : dualLower[i];
                if (absent(forMax)) {
                    ++maxInf;
                    maxEntry = p;
                } else {
                    maxRc -= a * forMax;
                }
                if (absent(forMin)) {
                    ++minInf;
                    minEntry = p;
                } else {
                    minRc -= a * forMin;
                }
            }
            if (!excluded(j)) {
                const uint8_t bounds = cls & 3;
                if (bounds == kLowerOnly && maxInf == 1 && maxRc < -dualTol) {
                    // d_j >= 0 must be reachable: the one unbounded dual is bounded.
                    const size_t s = size_t(colRowIndex[size_t(maxEntry)]);
                    const double a = colValue[size_t(maxEntry)], k = maxRc / a;
                    double& bound = a > 0 ? dualUpper[s] : dualLower[s];
                    if (!absent(bound)) {
                        if (a * bound - dualTol > maxRc) {
                            minRc -= (k - bound) * a;
                            bound = k;
                            ++changes;
                            clearNoEffect(int32_t(s));
                        }
                    } else if (a > 0 ? k <= 1e20 : k >= -1e20) {
                        bound = k;
                        --minInf;
                        minRc -= k * a;
                        ++changes;
                        clearNoEffect(int32_t(s));
                    }
                } else if (bounds == kUpperOnly && minInf == 1 && minRc > dualTol) {
                    const size_t s = size_t(colRowIndex[size_t(minEntry)]);
                    const double a = colValue[size_t(minEntry)], k = minRc / a;
                    double& bound = a > 0 ? dualLower[s] : dualUpper[s];
                    if (!absent(bound)) {
                        if (minRc > a * bound + dualTol) {
                            maxRc -= (k - bound) * a;
                            bound = k;
                            ++changes;
                            clearNoEffect(int32_t(s));
                        }
                    } else if (a > 0 ? k >= -1e20 : k <= 1e20) {
                        bound = k;
                        --maxInf;
                        maxRc -= k * a;
                        ++changes;
                        clearNoEffect(int32_t(s));
                    }
                }
                if (minRc > dualTol && minInf == 0) {
                    if (!hasFiniteLower[size_t(j)]) throw PresolveDualInfeasibleException();
                    cls = kDone;
                    fixList[size_t(numCols - 1 - atLower++)] = j;
                } else if (maxRc < -dualTol && maxInf == 0) {
                    if (!hasFiniteUpper[size_t(j)]) throw PresolveDualInfeasibleException();
                    cls = kDone;
                    fixList[size_t(atUpper++)] = j;
                }
            }
            cls |= changes > changesBefore ? kEffect : kNoEffect;
            examined[size_t(j)] = ++clock;
        }
        if (changes < kMinChangesForAnotherRound || atUpper + atLower > fixedBefore) break;
    }

    if (atUpper + atLower > 0) usedDualArguments = true;
    PresolveActionPtr head = std::move(previous);
    if (atUpper > 0) head = fixColumnsAtBound(settings, fixList.data(), atUpper, 0, std::move(head), rowIntWork.data());
    if (atLower > 0)
        head = fixColumnsAtBound(settings, fixList.data() + (numCols - atLower), atLower, 1, std::move(head),
                                 rowIntWork.data());

    // Rows whose dual sign is settled: 1 (upper side only, dual < 0) and -1 (lower side only,
    // dual > 0); 2 and -2 one-sided without a settled sign; 0 otherwise.
    std::vector<int8_t>& dualSign = dualBoundWork.dualSign;
    dualSign.assign(m, 0);
    std::vector<int32_t> tight;
    for (int32_t i = 0; i < numRows; ++i) {
        const bool lowerSide = rowHasFiniteLower(i), upperSide = rowHasFiniteUpper(i);
        if (lowerSide == upperSide) continue;
        int8_t sign = upperSide ? (dualUpper[size_t(i)] < 0 ? 1 : 2) : (dualLower[size_t(i)] > 0 ? -1 : -2);
        dualSign[size_t(i)] = sign;
        if ((sign == 1 || sign == -1) && rowLength[size_t(i)] >= 2) tight.push_back(i);
    }
    // A column unbounded in one direction whose only row limiting that direction is
    // one-sided pushes that row to its side.
    constexpr int32_t kOpen = -1, kClosed = -2;
    for (int32_t j : activeCols) {
        RunStop::count(1 + colLength[size_t(j)]);
        if (colLength[size_t(j)] <= 1 || excluded(j)) continue;
        int32_t up = hasFiniteUpper[size_t(j)] ? kClosed : kOpen;
        int32_t down = hasFiniteLower[size_t(j)] ? kClosed : kOpen;
        if (up == kClosed && down == kClosed) continue;
        bool usable = true;
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t p = begin; p < end && usable; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            const int8_t sign = dualSign[size_t(i)];
            if (sign != 2 && sign != -2) {
                usable = false;
                break;
            }
            const double a = colValue[size_t(p)];
            int32_t& slot = (a > 0 && sign == 2) || (a <= 0 && sign == -2) ? up : down;
            if (slot == kOpen) slot = i;
            else if (slot != kClosed) slot = kClosed;
        }
        if (!usable) continue;
        int32_t row = kOpen;
        if (up != kClosed && cost[size_t(j)] <= 0) row = up;
        else if (down != kClosed && cost[size_t(j)] >= 0) row = down;
        if (row >= 0 && (dualSign[size_t(row)] == 2 || dualSign[size_t(row)] == -2)) {
            dualSign[size_t(row)] = int8_t(dualSign[size_t(row)] / 2);
            tight.push_back(row);
        }
    }
    if (!tight.empty()) head = tightenRows(tight, dualSign, std::move(head));
    if (!settings.enableDualImpliedFree) return head;

    // Columns that one row bounds from the side their cost pushes to: the row is held at
    // that side and the column substituted out through it.
    std::vector<int32_t> cols, rows;
    std::vector<uint8_t> sides;
    for (int32_t j : activeCols) {
        RunStop::count(1 + colLength[size_t(j)]);
        const int32_t length = colLength[size_t(j)];
        if (length == 0 || (colStatus[size_t(j)] & PresolveMark::Removed) || excluded(j)) continue;
        int32_t below = 0, above = 0, belowRow = -1, aboveRow = -1;
        double belowA = 0.0, aboveA = 0.0;
        bool usable = true;
        for (int32_t p = colStart[size_t(j)]; p < colStart[size_t(j)] + length && usable; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            const double a = colValue[size_t(p)];
            const bool lo = rowHasFiniteLower(i), up = rowHasFiniteUpper(i);
            if (rowLength[size_t(i)] == 1 || (!lo && !up)) {
                usable = false;
                break;
            }
            if ((lo && a > 0.0) || (up && a < 0.0)) below = std::min(below + 1, 2), belowRow = i, belowA = a;
            if ((lo && a < 0.0) || (up && a > 0.0)) above = std::min(above + 1, 2), aboveRow = i, aboveA = a;
            if (below > 1 && above > 1) usable = false;
        }
        if (!usable) continue;
        if (int64_t(cols.size()) + 2 > numCols) break;
        const auto fits = [&](int32_t r, double a) {
            const double rl = double(rowLength[size_t(r)]), cl = double(length);
            return std::fabs(a) > 1e-11 && rowUpper[size_t(r)] - rowLower[size_t(r)] > boundTol &&
                   std::fabs(a) < settings.impliedFreeMaxPivot && length <= settings.impliedFreeColumnLengthLimit &&
                   (cl + rl) * settings.impliedFreeFillFactor >= (rl - 2.0) * (cl - 2.0);
        };
        const double c = cost[size_t(j)];
        if (below == 1 && c >= 0.0 && fits(belowRow, belowA)) {
            cols.push_back(j);
            rows.push_back(belowRow);
            sides.push_back(belowA > 0.0 ? 0 : 1);
        }
        if (above == 1 && c <= 0.0 && fits(aboveRow, aboveA)) {
            cols.push_back(j);
            rows.push_back(aboveRow);
            sides.push_back(aboveA > 0.0 ? 1 : 0);
        }
    }
    if (cols.empty()) return head;
    const PresolveActionPtr before = head;
    head = substituteColumnsThroughRows(settings, std::move(head), cols.data(), rows.data(), sides.data(),
                                        int32_t(cols.size()));
    if (head != before) usedDualArguments = true;
    return head;
}

PresolveActionPtr SimplexPresolver::tightenRows(const std::vector<int32_t>& tight, const std::vector<int8_t>& dualSign,
                                                PresolveActionPtr head) {
    usedDualArguments = true;
    std::vector<TightenedRowsAction::TightenedRow> records(tight.size());
    for (size_t k = 0; k < tight.size(); ++k) {
        const int32_t i = tight[k];
        TightenedRowsAction::TightenedRow& record = records[k];
        record.row = i;
        if (dualSign[size_t(i)] == 1) {
            record.oldSide = rowLower[size_t(i)];
            record.side = 0;
            rowLower[size_t(i)] = rowUpper[size_t(i)];
            setRowFiniteLower(i, true);
        } else {
            record.oldSide = rowUpper[size_t(i)];
            record.side = 1;
            rowUpper[size_t(i)] = rowLower[size_t(i)];
            setRowFiniteUpper(i, true);
        }
        queueRow(i);
    }
    return std::make_shared<TightenedRowsAction>(std::move(head), std::move(records));
}

void TightenedRowsAction::undo(PresolveProblem& w) {
    uint8_t* rowBasis = w.rowBasis();
    for (const TightenedRow& record : records) {
        const size_t i = size_t(record.row);
        if (record.side == 0) {
            w.rowLower[i] = record.oldSide;
            if (rowBasis && basisBits(rowBasis[i]) == 3) setBasisBits(rowBasis[i], 2);
        } else {
            w.rowUpper[i] = record.oldSide;
            if (rowBasis && basisBits(rowBasis[i]) == 2) setBasisBits(rowBasis[i], 3);
        }
    }
}

}  // namespace Tarvo
