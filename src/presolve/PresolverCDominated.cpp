// Dominated columns and forced rows of presolver C: bounds on the row duals from the row types
// and from column singletons, tightened in sweeps; a column whose reduced cost has a known
// sign is fixed at the matching bound. Then one-sided rows that some optimal solution holds
// tight become equalities, with the relaxed bound kept for the undo.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {
namespace {

constexpr double kInfiniteBound = 1e28;  // column and row bounds at least this large are infinite
constexpr double kInfiniteDual = 1e20;

// Bound classes of the columns.
enum : int32_t {
    kNoBound = 0, kLowerOnly = 1, kUpperOnly = 2, kBoxed = 3, kFixed = 4, kUpperImplied = 9, kLowerImplied = 10
};

bool finite(double v) { return std::fabs(v) < kInfiniteBound; }
bool lowerBounded(int32_t c) { return c == kLowerOnly || c == kUpperImplied; }
bool upperBounded(int32_t c) { return c == kUpperOnly || c == kLowerImplied; }

int32_t boundClass(double lower, double upper) {
    const bool l = finite(lower), u = finite(upper);
    if (l && u) return lower < upper ? kBoxed : kFixed;
    return l ? kLowerOnly : u ? kUpperOnly : kNoBound;
}

// Row kinds by finite sides: +1 only the upper side, -1 only the lower side, 0 otherwise.
int32_t oneSided(double lower, double upper) {
    const bool l = finite(lower), u = finite(upper);
    return l == u ? 0 : u ? 1 : -1;
}

}  // namespace

// Step 2: boxed columns whose one bound a row implies act as one-sided columns.
static void markImpliedBounds(const LpPresolver& s, std::vector<int32_t>& cls) {
    for (int32_t i = 0; i < s.numRows; ++i) {
        const int32_t begin = s.rowStart[size_t(i)], end = begin + s.rowLength[size_t(i)];
        if (begin == end) continue;
        int32_t raising = 0, lowering = 0, lastRaising = -1, lastLowering = -1;
        bool stopped = false;
        for (int32_t e = begin; e < end; ++e) {
            const int32_t c = cls[size_t(s.rowColIndex[size_t(e)])];
            if (c == kNoBound || c >= 8) {
                stopped = true;
                break;
            }
            const double a = s.rowValue[size_t(e)];
            const bool raises = (c == kLowerOnly && a > 0.0) || (c == kUpperOnly && a < 0.0) || (c == kBoxed && a > 0.0);
            const bool lowers = (c == kLowerOnly && a <= 0.0) || (c == kUpperOnly && a >= 0.0) || (c == kBoxed && a <= 0.0);
            raising += raises;
            lowering += lowers;
            if (c == kBoxed && raises) lastRaising = e;
            if (c == kBoxed && lowers) lastLowering = e;
        }
        if (stopped) continue;
        // The activity range of the row without entry `skip`.
        auto rest = [&](int32_t skip, double& maxRest, double& minRest) {
            maxRest = 0.0;
            minRest = 0.0;
            for (int32_t e = begin; e < end; ++e) {
                if (e == skip) continue;
                const int32_t j = s.rowColIndex[size_t(e)];
                const double a = s.rowValue[size_t(e)];
                const double up = a > 0.0 ? s.colUpper[size_t(j)] : s.colLower[size_t(j)];
                const double down = a > 0.0 ? s.colLower[size_t(j)] : s.colUpper[size_t(j)];
                if (maxRest != DBL_MAX) maxRest = std::fabs(up) > 1e30 ? DBL_MAX : maxRest + a * up;
                if (minRest != -DBL_MAX) minRest = std::fabs(down) > 1e30 ? -DBL_MAX : minRest + a * down;
            }
        };
        double maxRest = 0.0, minRest = 0.0;
        if (raising == 1 && lastRaising >= 0 && s.rowValue[size_t(lastRaising)] > 0.0) {
            const int32_t o = s.rowColIndex[size_t(lastRaising)];
            const double a = s.rowValue[size_t(lastRaising)];
            rest(lastRaising, maxRest, minRest);
            if (s.colLower[size_t(o)] + 1e-4 < (s.rowLower[size_t(i)] - maxRest) / a) cls[size_t(o)] = kLowerImplied;
            else if (s.colUpper[size_t(o)] - 1e-4 > (s.rowUpper[size_t(i)] - minRest) / a) cls[size_t(o)] = kUpperImplied;
        } else if (lowering == 1 && lastLowering >= 0 && s.rowValue[size_t(lastLowering)] < 0.0) {
            const int32_t o = s.rowColIndex[size_t(lastLowering)];
            const double a = s.rowValue[size_t(lastLowering)];
            rest(lastLowering, maxRest, minRest);
            if (s.colLower[size_t(o)] + 1e-4 < (s.rowUpper[size_t(i)] - minRest) / a) cls[size_t(o)] = kLowerImplied;
            else if (s.colUpper[size_t(o)] - 1e-4 > (s.rowLower[size_t(i)] - maxRest) / a) cls[size_t(o)] = kUpperImplied;
        }
    }
}

PresolveActionPtr LpPresolver::fixDominatedColumns(const PresolveOptionsC& options, PresolveActionPtr head) {
    if (!options.enableDominated) return head;
    const double dtol = dualTolerance;
    const size_t M = size_t(numRows);
    // Step 1: bound classes.
    std::vector<int32_t>& cls = colScratch;
    std::fill(cls.begin(), cls.begin() + numCols, kNoBound);
    for (const int32_t j : activeCols) cls[size_t(j)] = boundClass(colLower[size_t(j)], colUpper[size_t(j)]);
    markImpliedBounds(*this, cls);

    // Step 3: dual bounds from the row types.
    double* yLow = rowScratchWide.data();
    double* yUp = rowScratchWide.data() + M;
    for (int32_t i = 0; i < numRows; ++i) {
        const int32_t kind = oneSided(rowLower[size_t(i)], rowUpper[size_t(i)]);
        yLow[i] = kind < 0 ? 0.0 : -DBL_MAX;
        yUp[i] = kind > 0 ? 0.0 : DBL_MAX;
    }
    // Step 4: dual bounds from column singletons.
    for (int32_t j = 0; j < numCols; ++j) {
        if (colLength[size_t(j)] != 1 || hasQuadratic(j)) continue;
        const int32_t c = cls[size_t(j)];
        if (!lowerBounded(c) && !upperBounded(c)) continue;
        const int32_t e = colStart[size_t(j)];
        const int32_t i = colRowIndex[size_t(e)];
        const double a = colValue[size_t(e)];
        if (std::fabs(a) < 1e-8) continue;
        const double w = cost[size_t(j)] / a;
        if (lowerBounded(c) == (a > 0.0)) yUp[i] = std::min(yUp[i], w);
        else yLow[i] = std::max(yLow[i], w);
    }

    // Step 5: sweeps.
    std::vector<int32_t> atUpper, atLower;
    for (int32_t sweep = 0; sweep < 20 && status == 0; ++sweep) {
        int32_t tightenings = 0;
        for (int32_t j = 0; j < numCols; ++j) {
            const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
            RunStop::count(1 + end - begin);
            if (begin == end) continue;
            double Dmax = cost[size_t(j)], Dmin = cost[size_t(j)];
            int32_t nMax = 0, nMin = 0, infiniteRow = -1;
            double infiniteCoef = 0.0;
            for (int32_t e = begin; e < end; ++e) {
                const int32_t i = colRowIndex[size_t(e)];
                const double a = colValue[size_t(e)];
                const double forMax = a > 0.0 ? yLow[i] : yUp[i];
                const double forMin = a > 0.0 ? yUp[i] : yLow[i];
                if (std::fabs(forMax) > kInfiniteDual) {
                    ++nMax;
                    infiniteRow = i;
                    infiniteCoef = a;
                } else {
                    Dmax -= a * forMax;
                }
                if (std::fabs(forMin) > kInfiniteDual) ++nMin;
                else Dmin -= a * forMin;
            }
            const bool quadratic = hasQuadratic(j);
            const int32_t c = cls[size_t(j)];
            if (!quadratic && (c == kNoBound || c == kLowerOnly || c == kUpperImplied) && nMax == 1 && Dmax < -dtol) {
                const int32_t i = infiniteRow;
                const double a = infiniteCoef;
                const double w = Dmax / a;
                // The bound of row i that Dmin reads, before and after.
                double* bound = a > 0.0 ? &yUp[i] : &yLow[i];
                const bool tighter = a > 0.0 ? Dmax < yUp[i] * a - dtol : Dmax < yLow[i] * a - dtol;
                if (tighter) {
                    const double old = *bound;
                    *bound = w;
                    if (std::fabs(old) > kInfiniteDual) --nMin;
                    else Dmin += a * old;
                    Dmin -= a * w;
                    ++tightenings;
                }
            }
            if (quadratic) continue;
            if (Dmin > dtol && nMin == 0) {
                if (!finite(colLower[size_t(j)])) {
                    status |= PresolveStatusC::DualInfeasible;
                    break;
                }
                atLower.push_back(j);
            } else if (Dmax < -dtol && nMax == 0) {
                if (!finite(colUpper[size_t(j)])) {
                    status |= PresolveStatusC::DualInfeasible;
                    break;
                }
                atUpper.push_back(j);
            }
        }
        if (tightenings < 100 || !atUpper.empty() || !atLower.empty()) break;
    }
    // Step 6: the fixings.
    if (!atUpper.empty()) head = fixColumnsAtBound(options, atUpper.data(), int32_t(atUpper.size()), false, std::move(head));
    if (!atLower.empty()) head = fixColumnsAtBound(options, atLower.data(), int32_t(atLower.size()), true, std::move(head));

    // Step 7: row marks; magnitude 1 means the row is tight in some optimal solution.
    int32_t* mark = rowScratch.data();
    int32_t* minCount = rowScratch.data() + M;
    int32_t* maxCount = rowScratch.data() + 2 * M;
    for (int32_t i = 0; i < numRows; ++i) {
        const int32_t kind = oneSided(rowLower[size_t(i)], rowUpper[size_t(i)]);
        mark[i] = kind < 0 ? (yLow[i] > 0.0 ? -1 : -2) : kind > 0 ? (yUp[i] < 0.0 ? 1 : 2) : 0;
    }
    // Step 8: a column that can only be held back by one of its rows in the direction its cost
    // favours makes that row tight.
    for (int32_t j = 0; j < numCols; ++j) {
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        if (end - begin < 2 || hasQuadratic(j)) continue;
        const bool upperInfinite = !finite(colUpper[size_t(j)]), lowerInfinite = !finite(colLower[size_t(j)]);
        if (!upperInfinite && !lowerInfinite) continue;
        int32_t towards = 0, away = 0, towardsRow = -1, awayRow = -1;
        bool skip = false;
        for (int32_t e = begin; e < end; ++e) {
            const int32_t i = colRowIndex[size_t(e)];
            if (std::abs(mark[i]) != 2) {
                skip = true;
                break;
            }
            const double a = colValue[size_t(e)];
            if ((a > 0.0 && mark[i] == 2) || (a <= 0.0 && mark[i] == -2)) {
                ++towards;
                towardsRow = i;
            } else {
                ++away;
                awayRow = i;
            }
        }
        if (skip) continue;
        const double c = cost[size_t(j)];
        if (upperInfinite && c <= 0.0 && towards == 1) mark[towardsRow] /= 2;
        else if (lowerInfinite && c >= 0.0 && away == 1) mark[awayRow] /= 2;
    }
    // Step 9: activity ranges (finite part and infinite count up to 2) of rows with two
    // different sides of which one is finite.
    double* minFinite = rowScratchWide.data();
    double* maxFinite = rowScratchWide.data() + M;
    for (int32_t i = 0; i < numRows; ++i) {
        const double lo = rowLower[size_t(i)], up = rowUpper[size_t(i)];
        minFinite[i] = 0.0;
        maxFinite[i] = 0.0;
        if (lo == up || (std::fabs(lo) >= 1e20 && std::fabs(up) >= 1e20)) {
            minCount[i] = maxCount[i] = 10;
            continue;
        }
        minCount[i] = maxCount[i] = 0;
        const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
        for (int32_t e = begin; e < end; ++e) {
            const int32_t j = rowColIndex[size_t(e)];
            const double a = rowValue[size_t(e)];
            const double down = a > 0.0 ? colLower[size_t(j)] : colUpper[size_t(j)];
            const double upv = a > 0.0 ? colUpper[size_t(j)] : colLower[size_t(j)];
            if (std::fabs(down) >= 1e12) minCount[i] = std::min(minCount[i] + 1, 2);
            else minFinite[i] += a * down;
            if (std::fabs(upv) >= 1e12) maxCount[i] = std::min(maxCount[i] + 1, 2);
            else maxFinite[i] += a * upv;
        }
    }
    // Step 10: column singletons that a row cannot hold at its lower end force it to its
    // upper side.
    for (int32_t j = 0; j < numCols; ++j) {
        if (colLength[size_t(j)] != 1 || cost[size_t(j)] <= -1e10) continue;
        const int32_t e = colStart[size_t(j)];
        const int32_t i = colRowIndex[size_t(e)];
        if (minCount[i] >= 2 && maxCount[i] >= 2) continue;
        const double a = colValue[size_t(e)];
        const double lo = colLower[size_t(j)], up = colUpper[size_t(j)];
        double minimum = minFinite[i], maximum = maxFinite[i];
        if (a > 0.0) {
            int32_t nMin = minCount[i], nMax = maxCount[i];
            if (std::fabs(lo) < 1e12) minimum -= a * lo;
            else --nMin;
            if (std::fabs(up) < 1e12) maximum -= a * up;
            else --nMax;
            if (nMin != 0) minimum = -1e60;
            if (nMax != 0) maximum = 1e60;
        } else {
            if (minCount[i] != 0) minimum = -1e60;
            if (maxCount[i] != 0) maximum = 1e60;
        }
        if (cost[size_t(j)] > 0.0) continue;
        const double rowUp = rowUpper[size_t(i)], rowLo = rowLower[size_t(i)];
        if (a > 0.0) {
            if (rowUp < 1e12 && up * a + minimum > rowUp + 1e-4 && lo * a + maximum < rowUp - 1e-4) {
                mark[i] = 1;
                minCount[i] = maxCount[i] = 10;
            }
        } else if (rowLo > -1e12 && rowLo - 1e-4 > up * a + minimum && lo * a + maximum > rowLo + 1e-4) {
            minCount[i] = maxCount[i] = 10;
        }
    }
    // Step 11: the forced rows become equalities.
    std::vector<PresolveForcedRowAction0::Record> records;
    for (int32_t i = 0; i < numRows; ++i) {
        if (std::abs(mark[i]) != 1 || rowLength[size_t(i)] < 2) continue;
        const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
        bool quadratic = false;
        for (int32_t e = begin; e < end && !quadratic; ++e) quadratic = hasQuadratic(rowColIndex[size_t(e)]);
        if (quadratic) continue;
        if (mark[i] == 1) {
            records.push_back({rowLower[size_t(i)], 0, i});
            rowLower[size_t(i)] = rowUpper[size_t(i)];
        } else {
            records.push_back({rowUpper[size_t(i)], 1, i});
            rowUpper[size_t(i)] = rowLower[size_t(i)];
        }
        queueRow(i);
    }
    if (!records.empty()) head = std::make_shared<PresolveForcedRowAction0>(std::move(head), std::move(records));
    return head;
}

PresolveForcedRowAction0::PresolveForcedRowAction0(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveForcedRowAction0::undo(LpPostsolver& s) {
    const bool statuses = !s.colStatus.empty();
    for (const Record& r : records) {
        const int32_t i = r.row;
        // A row reported at the side that was not its own sits at the side it kept.
        if (r.which == 0) {
            s.rowLower[size_t(i)] = r.oldBound;
            if (statuses && s.rowCode(i) == 3) s.setRowCode(i, 2);
        } else {
            s.rowUpper[size_t(i)] = r.oldBound;
            if (statuses && s.rowCode(i) == 2) s.setRowCode(i, 3);
        }
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
