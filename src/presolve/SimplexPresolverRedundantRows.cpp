// Rows that can never be violated: column bounds are tightened in work copies by
// propagating the rows' sides, then rows whose sides hold over the whole tightened box are
// removed. A row that tightened a bound is kept, so the kept rows still imply every bound
// that was used.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Prefetch.h"
#include "core/RunStop.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

namespace {

constexpr uint8_t kProcessed = 0x01;  // visited, nothing changed in its columns since
constexpr uint8_t kTightened = 0x02;  // tightened a bound: never removed
constexpr uint8_t kListed = 0x04;     // on the removal list

// Activity bounds of a row over the work copies of the column bounds, and the sum of the
// magnitudes of their finite terms (the scale of their rounding).
struct RowActivity {
    double maxAct = 0.0, minAct = 0.0;
    int32_t maxInf = 0, minInf = 0;
    double size = 0.0;
};

// What rounding may have taken from a side less an activity of `length` terms: a few units in
// the last place of the largest magnitude in it. Sides and bounds up to 1e100 are finite, and
// 2e20 + 1 - 2e20 comes out as 0: a bound or a contradiction drawn from that difference holds
// only beyond this much.
double roundingOf(double side, const RowActivity& act, int32_t length) {
    return roundingOfSum(length, std::fabs(side) + act.size);
}

// The work copy of one column's bounds, side by side: a row's entries reach their columns in
// no particular order, and each visit then touches one place in memory instead of four. A
// bound that is not finite is held as an infinity of its side (its value is never read), so
// a column takes 16 bytes and four share a cache line.
struct WorkBounds {
    double lower, upper;
    bool finiteLower() const { return lower != -INFINITY; }
    bool finiteUpper() const { return upper != INFINITY; }
};

}  // namespace

PresolveActionPtr SimplexPresolver::removeRedundantRows(const PresolveSettings&, PresolveActionPtr previous) {
    const double t = boundTol, bigT = 100.0 * boundTol;
    // Every column's place is written here before any is read.
    const std::unique_ptr<WorkBounds[]> bounds(new WorkBounds[size_t(numCols)]);
    for (int32_t j = 0; j < numCols; ++j)
        bounds[size_t(j)] = {hasFiniteLower[size_t(j)] ? colLower[size_t(j)] : -INFINITY,
                             hasFiniteUpper[size_t(j)] ? colUpper[size_t(j)] : INFINITY};
    std::vector<uint8_t> state(static_cast<size_t>(numRows), 0);
    std::vector<int32_t> removal;

    for (int32_t i = 0; i < numRows; ++i) {
        RunStop::count(1);
        if (!rowHasFiniteLower(i) && !rowHasFiniteUpper(i) && rowLength[size_t(i)] > 0) {
            removal.push_back(i);
            state[size_t(i)] = kListed;
        }
    }

    // The rows are visited in storage order: reading ahead past a row's end asks for the
    // columns of the rows that follow (a slot left unused holds an index out of range or a
    // column, either harmless). The look-ahead stops at the end of the last row: the rows
    // fill the storage from its start up to there (the copy packs them, a moved row goes to
    // the end of the last one, compaction packs them again), and nothing behind it was ever
    // written.
    int64_t filled = 0;
    for (int32_t i = 0; i < numRows; ++i)
        if (rowLength[size_t(i)] > 0) filled = std::max(filled, int64_t(rowStart[size_t(i)]) + rowLength[size_t(i)]);
    auto activityOf = [&](int32_t i) {
        RowActivity act;
        const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
        for (int32_t p = begin; p < end; ++p) {
            prefetchIndexed(bounds.get(), rowColIndex.data(), p, filled, numCols);
            const double a = rowValue[size_t(p)];
            if (a == 0.0) continue;
            const WorkBounds& b = bounds[size_t(rowColIndex[size_t(p)])];
            if (a > 0.0) {
                if (b.finiteUpper()) act.maxAct += a * b.upper; else ++act.maxInf;
                if (b.finiteLower()) act.minAct += a * b.lower; else ++act.minInf;
            } else {
                if (b.finiteLower()) act.maxAct += a * b.lower; else ++act.maxInf;
                if (b.finiteUpper()) act.minAct += a * b.upper; else ++act.minInf;
            }
            if (b.finiteLower()) act.size += std::fabs(a * b.lower);
            if (b.finiteUpper()) act.size += std::fabs(a * b.upper);
        }
        return act;
    };
    auto infeasible = [&](int32_t i, const RowActivity& act) {
        const double lo = rowLower[size_t(i)], up = rowUpper[size_t(i)];
        const int32_t length = rowLength[size_t(i)];
        return (act.maxInf == 0 && rowHasFiniteLower(i) && lo - bigT - roundingOf(lo, act, length) > act.maxAct) ||
               (act.minInf == 0 && rowHasFiniteUpper(i) && act.minAct > up + bigT + roundingOf(up, act, length));
    };
    auto redundant = [&](int32_t i, const RowActivity& act) {
        const bool upperHolds = !rowHasFiniteUpper(i) || (act.maxInf == 0 && rowUpper[size_t(i)] + t >= act.maxAct);
        const bool lowerHolds = !rowHasFiniteLower(i) || (act.minInf == 0 && act.minAct >= rowLower[size_t(i)] - t);
        return upperHolds && lowerHolds;
    };
    // Marks every row of column j as changed since its last visit.
    auto columnChanged = [&](size_t j) {
        const int32_t begin = colStart[j], end = begin + colLength[j];
        for (int32_t p = begin; p < end; ++p) state[size_t(colRowIndex[size_t(p)])] &= uint8_t(~kProcessed);
    };

    int32_t threshold = 0;
    for (int sweep = 0; sweep < 10; ++sweep) {
        int32_t changes = 0;
        for (int32_t i = 0; i < numRows; ++i) {
            RunStop::count(1 + rowLength[size_t(i)]);
            if ((state[size_t(i)] & (kProcessed | kListed)) || rowLength[size_t(i)] == 0) continue;
            RowActivity act = activityOf(i);
            if (infeasible(i, act)) throw PresolvePrimalInfeasibleException();
            if (!(state[size_t(i)] & kTightened) && redundant(i, act)) {
                removal.push_back(i);
                state[size_t(i)] |= kListed;
                continue;
            }
            const bool lowerSide = rowHasFiniteLower(i), upperSide = rowHasFiniteUpper(i);
            const double lo = rowLower[size_t(i)], up = rowUpper[size_t(i)];
            bool took = false;
            const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
            for (int32_t p = begin; p < end; ++p) {
                const double a = rowValue[size_t(p)];
                if (a == 0.0) continue;
                const size_t j = size_t(rowColIndex[size_t(p)]);
                WorkBounds& w = bounds[j];
                // Lower candidate: a > 0 from the lower side and the maximum activity, a < 0
                // from the upper side and the minimum; the upper candidate the other way
                // round. The column's own term in that activity uses its other bound.
                for (const bool lowerBound : {true, false}) {
                    const bool fromMax = lowerBound == (a > 0.0);
                    if (!(fromMax ? lowerSide : upperSide)) continue;
                    const double side = fromMax ? lo : up;
                    const double sum = fromMax ? act.maxAct : act.minAct;
                    const int32_t inf = fromMax ? act.maxInf : act.minInf;
                    const double other = lowerBound ? w.upper : w.lower;
                    const bool otherFinite = lowerBound ? w.finiteUpper() : w.finiteLower();
                    double c;
                    if (inf == 0) c = (side - sum) / a + other;
                    else if (inf == 1 && !otherFinite) c = (side - sum) / a;
                    else continue;
                    // Widened by what rounding may have taken from side - sum.
                    const double rounding = roundingOf(side, act, end - begin) / std::fabs(a);
                    c = lowerBound ? c - rounding : c + rounding;
                    double& bound = lowerBound ? w.lower : w.upper;
                    const bool finite = lowerBound ? w.finiteLower() : w.finiteUpper();
                    const double margin = 1e-6 + 1e-6 * std::fabs(bound);
                    const bool better = lowerBound ? (finite ? c > bound + margin : c > -1e18)
                                                   : (finite ? c < bound - margin : c < 1e18);
                    if (!better) continue;
                    if (otherFinite && (lowerBound ? c > other + bigT : c < other - bigT))
                        throw PresolvePrimalInfeasibleException();
                    ++changes;
                    columnChanged(j);
                    // The bound enters the other activity: L the minimum for a > 0 and the
                    // maximum for a < 0, U the other way round.
                    double& changedSum = fromMax ? act.minAct : act.maxAct;
                    int32_t& changedInf = fromMax ? act.minInf : act.maxInf;
                    if (finite) changedSum += a * (c - bound);
                    else changedSum += a * c, --changedInf;
                    act.size += std::fabs(a * c);
                    bound = c;  // never the infinity of its side: it passed the test above
                    took = true;
                }
            }
            state[size_t(i)] |= kProcessed;
            if (took) state[size_t(i)] |= kTightened;
        }
        if (sweep == 0) threshold = std::max(10, changes / 32);
        if (changes <= threshold) break;
    }

    for (int32_t i = 0; i < numRows; ++i) {
        RunStop::count(1 + rowLength[size_t(i)]);
        if (state[size_t(i)] != 0 || rowLength[size_t(i)] == 0) continue;
        if (redundant(i, activityOf(i))) removal.push_back(i);
    }
    if (removal.empty()) return previous;
    return removeRows(removal.data(), int32_t(removal.size()), std::move(previous), colIntWork.data());
}

}  // namespace Tarvo
