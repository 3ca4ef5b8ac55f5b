// Implied-free columns of presolver C: columns whose rows keep them within their bounds are
// paired with a row that can carry their substitution. A column of one entry leaves with
// its row at once; longer ones go to the column substitution. With the undo of the
// single-entry case.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

namespace {

constexpr int32_t kRowUnusable = -2;  // at most one entry, or never violated
constexpr int32_t kRowUnknown = -1;   // activity figures not computed yet

// Clears bit 2 of every line listed, on every way out of the pass.
class TouchedMarks {
public:
    TouchedMarks(std::vector<uint8_t>& colFlags, std::vector<uint8_t>& rowFlags) : colFlags_(colFlags), rowFlags_(rowFlags) {}
    ~TouchedMarks() {
        for (const int32_t j : columns) colFlags_[size_t(j)] &= uint8_t(~kTouchedFlag);
        for (const int32_t i : rows) rowFlags_[size_t(i)] &= uint8_t(~kTouchedFlag);
    }
    TouchedMarks(const TouchedMarks&) = delete;
    TouchedMarks& operator=(const TouchedMarks&) = delete;

    std::vector<int32_t> rows, columns;

private:
    std::vector<uint8_t>& colFlags_;
    std::vector<uint8_t>& rowFlags_;
};

}  // namespace

PresolveActionPtr LpPresolver::substituteImpliedFreeColumns(const PresolveOptionsC& options, PresolveActionPtr head,
                                                            int32_t& budget, int32_t& count) {
    if (!options.enableImpliedFree) return head;
    if (roundCount >= 16) {
        budget = 2;
        return head;
    }
    const double tol = feasibilityTolerance;
    const int32_t B = budget < 0 ? -budget : budget;
    const int32_t m = numRows;
    // Row classes (kRowUnusable, kRowUnknown or the maximum's infinite count) and activity
    // figures, kept in the row work arrays.
    int32_t* rowClass = rowScratch.data();
    int32_t* maxCount = rowScratch.data() + m;
    int32_t* minCount = rowScratch.data() + 2 * size_t(m);
    double* maxFinite = rowScratchWide.data();
    double* minFinite = rowScratchWide.data() + m;
    for (int32_t i = 0; i < m; ++i) rowClass[i] = rowLength[size_t(i)] > 1 ? kRowUnknown : kRowUnusable;

    std::vector<int32_t> pairRows, pairCols;
    // Finds the pair of column j; false when a row proves the model infeasible.
    auto examine = [&](int32_t j) -> bool {
        const int32_t length = colLength[size_t(j)];
        RunStop::count(1 + std::max(length, 0));
        if (length <= 0 || length > B || hasQuadratic(j)) return true;
        const int32_t begin = colStart[size_t(j)], end = begin + length;
        double h = 2e-9;
        if (length == 1) {
            if (rowLength[size_t(colRowIndex[size_t(begin)])] == 1 || !(std::fabs(colValue[size_t(begin)]) > 1e-10))
                return true;
        } else {
            for (int32_t e = begin; e < end; ++e) {
                if (rowLength[size_t(colRowIndex[size_t(e)])] == 1) return true;
                h = std::max(h, std::fabs(colValue[size_t(e)]));
            }
            bool equality = false;
            for (int32_t e = begin; e < end && !equality; ++e) {
                const int32_t r = colRowIndex[size_t(e)];
                equality = std::fabs(rowUpper[size_t(r)] - rowLower[size_t(r)]) < tol &&
                           std::fabs(colValue[size_t(e)]) > 0.1 * h;
            }
            if (!equality) return true;
        }
        const double lj = colLower[size_t(j)], uj = colUpper[size_t(j)];
        double N = -DBL_MAX, M = DBL_MAX;
        int32_t chosen = -1, bestLength = numCols;
        // Implied bounds move outward by 1e-12 of a large finite part, except for a single entry.
        auto margin = [&](double finite) { return length > 1 && std::fabs(finite) > 1e8 ? std::fabs(finite) * 1e-12 : 0.0; };
        for (int32_t e = begin; e < end; ++e) {
            const int32_t r = colRowIndex[size_t(e)];
            const double a = colValue[size_t(e)];
            if (rowClass[r] <= kRowUnusable) continue;
            const double rl = rowLower[size_t(r)], ru = rowUpper[size_t(r)];
            if (rowClass[r] == kRowUnknown) {
                int32_t nMax = 0, nMin = 0;
                double fMax = 0.0, fMin = 0.0;
                const int32_t rb = rowStart[size_t(r)], re = rb + rowLength[size_t(r)];
                for (int32_t p = rb; p < re; ++p) {
                    const int32_t k = rowColIndex[size_t(p)];
                    const double v = rowValue[size_t(p)];
                    if (v == 0.0) continue;
                    const double forMax = v > 0.0 ? colUpper[size_t(k)] : colLower[size_t(k)];
                    const double forMin = v > 0.0 ? colLower[size_t(k)] : colUpper[size_t(k)];
                    if (std::fabs(forMax) < 1e20) fMax += v * forMax;
                    else ++nMax;
                    if (std::fabs(forMin) < 1e20) fMin += v * forMin;
                    else ++nMin;
                }
                const double largest = nMax * 1e31 + fMax, smallest = fMin - nMin * 1e31;
                if (ru + tol >= largest && rl - tol <= smallest) {
                    rowClass[r] = kRowUnusable;
                    continue;
                }
                if (largest < rl - tol || smallest > ru + tol) return false;
                maxCount[r] = nMax;
                minCount[r] = nMin;
                maxFinite[r] = fMax;
                minFinite[r] = fMin;
                rowClass[r] = nMax;
            }
            // Bounds that row r implies on x_j from its finite sides.
            const double gL = (rl - maxFinite[r]) / a, gU = (ru - minFinite[r]) / a;
            double impliedLower = -DBL_MAX, impliedUpper = DBL_MAX;
            if (a > 0.0) {
                if (rl > -1e20) {
                    if (maxCount[r] == 0) impliedLower = gL + uj - margin(maxFinite[r]);
                    else if (maxCount[r] == 1 && uj > 1e20) impliedLower = gL - margin(maxFinite[r]);
                }
                if (ru < 1e20) {
                    if (minCount[r] == 0) impliedUpper = gU + lj + margin(minFinite[r]);
                    else if (minCount[r] == 1 && lj < -1e20) impliedUpper = gU + margin(minFinite[r]);
                }
            } else {
                if (rl > -1e20) {
                    if (maxCount[r] == 0) impliedUpper = gL + lj + margin(maxFinite[r]);
                    else if (maxCount[r] == 1 && lj < -1e20) impliedUpper = gL + margin(maxFinite[r]);
                }
                if (ru < 1e20) {
                    if (minCount[r] == 0) impliedLower = gU + uj - margin(minFinite[r]);
                    else if (minCount[r] == 1 && uj > 1e20) impliedLower = gU - margin(minFinite[r]);
                }
            }
            N = std::max(N, impliedLower);
            M = std::min(M, impliedUpper);
            const bool carries = (std::fabs(ru - rl) < tol && std::fabs(a) > 0.1 * h) || length == 1;
            if (carries && rowLength[size_t(r)] < bestLength) {
                chosen = r;
                bestLength = rowLength[size_t(r)];
            }
        }
        if (lj <= N && uj >= M && chosen >= 0) {
            pairRows.push_back(chosen);
            pairCols.push_back(j);
        }
        return true;
    };
    if (budget < 0) {
        for (int32_t j = 0; j < numCols; ++j) {
            if ((colFlags[size_t(j)] & kRemovedFlag) || examine(j)) continue;
            status |= PresolveStatusC::PrimalInfeasible;
            return head;
        }
    } else {
        for (const int32_t j : activeCols) {
            if (examine(j)) continue;
            status |= PresolveStatusC::PrimalInfeasible;
            return head;
        }
    }

    // Single-entry columns leave with their row; longer ones are set aside.
    TouchedMarks marks(colFlags, rowFlags);
    auto markColumn = [&](int32_t j) {
        if (colFlags[size_t(j)] & kTouchedFlag) return;
        colFlags[size_t(j)] |= kTouchedFlag;
        marks.columns.push_back(j);
    };
    using Record = PresolveFreeColSingletonAction0::Record;
    std::vector<Record> singles;
    std::vector<int32_t> asideRows, asideCols;
    const int32_t found = int32_t(pairRows.size());
    for (int32_t e = 0; e < found; ++e) {
        const int32_t r = pairRows[size_t(e)], j = pairCols[size_t(e)];
        if ((colFlags[size_t(j)] & kTouchedFlag) || (rowFlags[size_t(r)] & kTouchedFlag)) continue;
        if (colLength[size_t(j)] > 1) {
            asideRows.push_back(r);
            asideCols.push_back(j);
            continue;
        }
        if (colLength[size_t(j)] != 1 || colRowIndex[size_t(colStart[size_t(j)])] != r || rowLength[size_t(r)] < 2)
            continue;
        const double a = colValue[size_t(colStart[size_t(j)])];
        const double cj = cost[size_t(j)];
        const int32_t rb = rowStart[size_t(r)], re = rb + rowLength[size_t(r)];
        const double rl = rowLower[size_t(r)], ru = rowUpper[size_t(r)];
        const bool equality = std::fabs(ru - rl) < tol;
        if (cj != 0.0) {
            double u = 0.0, v = 0.0;
            for (int32_t p = rb; p < re; ++p) {
                const int32_t k = rowColIndex[size_t(p)];
                if (k == j) continue;
                u = std::max(u, std::fabs(cost[size_t(k)] - cj * rowValue[size_t(p)] / a));
                v = std::max(v, std::fabs(cost[size_t(k)]));
            }
            if (u > 1000.0 * (v + 1.0) && v != 0.0) continue;
            // The cost drives the row to the side where cj x_j is smallest; an infinite side
            // there means the model is unbounded or infeasible, which the solver must find.
            if (!equality && (cj * a > 0.0 ? rl <= -kStoreInfinity : ru >= kStoreInfinity)) continue;
        }
        for (int32_t p = rb; p < re; ++p) markColumn(rowColIndex[size_t(p)]);
        rowFlags[size_t(r)] |= kTouchedFlag;
        marks.rows.push_back(r);

        Record record;
        record.row = r;
        record.column = j;
        record.colLower = colLower[size_t(j)];
        record.colUpper = colUpper[size_t(j)];
        record.rowLower = rl;
        record.rowUpper = ru;
        record.values.assign(rowValue.begin() + rb, rowValue.begin() + re);
        record.columns.assign(rowColIndex.begin() + rb, rowColIndex.begin() + re);
        record.count = re - rb;
        if (cj != 0.0) {
            double vr;
            if (equality) vr = ru;
            else if (rl > -kStoreInfinity && ru < kStoreInfinity) vr = cj * a > 0.0 ? rl : ru;
            else if (!(ru < kStoreInfinity)) vr = rl;
            else vr = ru;
            record.savedCosts.resize(size_t(record.count));
            for (int32_t q = 0; q < record.count; ++q) {
                const int32_t k = record.columns[size_t(q)];
                record.savedCosts[size_t(q)] = cost[size_t(k)];
                cost[size_t(k)] -= cj * record.values[size_t(q)] / a;
            }
            objectiveOffset += vr * cj / a;
            cost[size_t(j)] = 0.0;
        }
        for (const int32_t k : record.columns) {
            if (k == j) continue;
            deleteColumnEntry(k, r);
            if (colLength[size_t(k)] == 0) unlinkColumn(k);
            else queueColumn(k);
        }
        colLength[size_t(j)] = 0;
        unlinkColumn(j);
        rowLength[size_t(r)] = 0;
        unlinkRow(r);
        rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
        singles.push_back(std::move(record));
    }
    if (!singles.empty()) head = std::make_shared<PresolveFreeColSingletonAction0>(std::move(head), std::move(singles));
    count += found - int32_t(asideRows.size());
    if (!asideRows.empty())
        head = applyColumnSubstitutions(options, asideRows.data(), asideCols.data(), int32_t(asideRows.size()),
                                        std::move(head), marks.rows, marks.columns, B);
    budget = found < 30 && B < options.substitutionBudget ? -(B + 1) : B;
    return head;
}

PresolveFreeColSingletonAction0::PresolveFreeColSingletonAction0(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveFreeColSingletonAction0::undo(LpPostsolver& s) {
    const bool statuses = !s.colStatus.empty();
    for (size_t n = records.size(); n-- > 0;) {
        const Record& record = records[n];
        const int32_t j = record.column, r = record.row;
        double sum = 0.0, a = 0.0;
        for (int32_t q = 0; q < record.count; ++q) {
            const int32_t k = record.columns[size_t(q)];
            if (!record.savedCosts.empty()) s.cost[size_t(k)] = record.savedCosts[size_t(q)];
            if (k == j) {
                a = record.values[size_t(q)];
                s.colLower[size_t(j)] = record.colLower;
                s.colUpper[size_t(j)] = record.colUpper;
            } else {
                sum += record.values[size_t(q)] * s.colPrimal[size_t(k)];
            }
        }
        s.rowLower[size_t(r)] = record.rowLower;
        s.rowUpper[size_t(r)] = record.rowUpper;
        const double y = s.cost[size_t(j)] / a;
        s.rowDual[size_t(r)] = y;
        // The row sits on the side the dual's sign allows.
        bool atLower;
        if (y >= 0.0 && record.rowLower > -1e20) atLower = true;
        else if (y <= 0.0 && record.rowUpper < 1e20) atLower = false;
        else atLower = !(record.rowUpper < 1e20);
        const double side = atLower ? record.rowLower : record.rowUpper;
        s.colPrimal[size_t(j)] = (side - sum) / a;
        s.rowActivity[size_t(r)] = side;
        s.reducedCost[size_t(j)] = 0.0;
        if (statuses) {
            s.setRowCode(r, atLower ? 3 : 2);
            s.setColCode(j, 1);
        }
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
