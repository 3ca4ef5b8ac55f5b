// Columns with identical entries: equal costs merge into one column whose value is their
// sum; different costs fix the dearer one when the cheaper one has no upper bound.
#include <cmath>

#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

StepPtr LpPresolver::mergeDuplicateColumns(StepPtr chain) {
    std::vector<int32_t> list;
    for (int32_t j = 0; j < numCols; ++j) {
        RunStop::count(1 + colLength[size_t(j)]);
        if (colLength[size_t(j)] <= 0 || isRemovedColumn(j) || hasQuadratic(j)) continue;
        if (!colCones.empty() && (colCones[size_t(j)].kind == 1 || colCones[size_t(j)].kind == 2)) continue;
        const int32_t begin = colStart[size_t(j)];
        sortIndicesWithValuesBy(colRow.data() + begin, colRow.data() + begin + colLength[size_t(j)],
                                colValue.data() + begin, std::less<int32_t>());
        list.push_back(j);
    }
    if (list.empty()) return chain;
    std::vector<double> local;
    const double* weights = randomWeights.data();
    if (randomWeights.size() < size_t(numRows)) {
        local.resize(size_t(numRows));
        fillRandomWeights(local.data(), numRows);
        weights = local.data();
    }
    const int32_t count = int32_t(list.size());
    std::vector<double> hash(static_cast<size_t>(count));
    computeRowDotProducts(colLength.data(), colStart.data(), colRow.data(), colValue.data(), weights, list.data(),
                          hash.data(), count);
    sortValuesWithIndices(hash.data(), hash.data() + count, list.data());

    const bool solution = !colSolution.empty();
    const bool statuses = hasStatus();
    std::vector<uint8_t> gone(static_cast<size_t>(numCols), 0), touched(static_cast<size_t>(numRows), 0);
    std::vector<DuplicateColumnStep::DuplicateColumnRecord> records;
    std::vector<int32_t> fixList;
    auto same = [&](int32_t p, int32_t v) {
        if (colLength[size_t(p)] != colLength[size_t(v)]) return false;
        const int32_t bp = colStart[size_t(p)], bv = colStart[size_t(v)];
        for (int32_t k = 0; k < colLength[size_t(p)]; ++k)
            if (colRow[size_t(bp + k)] != colRow[size_t(bv + k)] || colValue[size_t(bp + k)] != colValue[size_t(bv + k)])
                return false;
        return true;
    };
    int32_t o = 0;
    for (int32_t u = 1; u < count; ++u) {
        if (hash[size_t(u)] != hash[size_t(u) - 1] || std::isnan(hash[size_t(u)]) || gone[size_t(list[size_t(o)])]) {
            o = u;
            continue;
        }
        const int32_t v = list[size_t(u)], p = list[size_t(o)];
        if (gone[size_t(v)]) continue;
        if (!same(p, v)) {
            o = u;
            continue;
        }
        if (!(colLower[size_t(p)] == 0.0 && colLower[size_t(v)] == 0.0)) continue;
        const double cp = objectiveSense * cost[size_t(p)], cv = objectiveSense * cost[size_t(v)];
        if (cp == cv) {
            int32_t kept = p, removed = v;
            if (!(colUpper[size_t(v)] + colLower[size_t(p)] >= colLower[size_t(v)] + colUpper[size_t(p)])) {
                kept = v;
                removed = p;
                o = u;
            }
            DuplicateColumnStep::DuplicateColumnRecord rec;
            rec.removedLower = colLower[size_t(removed)];
            rec.removedUpper = colUpper[size_t(removed)];
            rec.keptLower = colLower[size_t(kept)];
            rec.keptUpper = colUpper[size_t(kept)];
            rec.removedColumn = removed;
            rec.keptColumn = kept;
            const int32_t rb = colStart[size_t(removed)];
            rec.entries.values.assign(colValue.begin() + rb, colValue.begin() + rb + colLength[size_t(removed)]);
            rec.entries.rows.assign(colRow.begin() + rb, colRow.begin() + rb + colLength[size_t(removed)]);
            double lower = rec.removedLower + rec.keptLower, upper = rec.removedUpper + rec.keptUpper;
            if (lower < -1e20) lower = -kStoreInfinity;
            if (upper > 1e20) upper = kStoreInfinity;
            colLower[size_t(kept)] = lower;
            colUpper[size_t(kept)] = upper;
            if (solution) {
                colSolution[size_t(kept)] += colSolution[size_t(removed)];
                colSolution[size_t(removed)] = rec.removedLower;
            }
            if (statuses && (statusOfColumn(kept) == 1 || statusOfColumn(removed) == 1)) setColumnStatus(kept, 1);
            cost[size_t(removed)] = 0.0;
            for (const int32_t r : rec.entries.rows) touched[size_t(r)] = 1;
            colLength[size_t(removed)] = 0;
            unlinkColumn(removed);
            gone[size_t(removed)] = 1;
            records.push_back(std::move(rec));
        } else {
            const int32_t cheaper = cp < cv ? p : v, dearer = cp < cv ? v : p;
            if (colUpper[size_t(cheaper)] >= kStoreInfinity) {
                fixList.push_back(dearer);
                if (statuses) {
                    if (statusOfColumn(cheaper) == 1 || statusOfColumn(dearer) == 1) setColumnStatus(cheaper, 1);
                    setColumnStatus(dearer, 3);
                }
                if (solution) {
                    const double d = colLower[size_t(dearer)] - colSolution[size_t(dearer)];
                    colSolution[size_t(dearer)] = colLower[size_t(dearer)];
                    colSolution[size_t(cheaper)] -= d;
                }
                if (dearer == p) o = u;
            } else {
                o = u;
            }
        }
    }
    for (int32_t r = 0; r < numRows; ++r) {
        if (!touched[size_t(r)]) continue;
        const int32_t begin = rowStart[size_t(r)];
        int32_t put = begin;
        for (int32_t e = begin; e < begin + rowLength[size_t(r)]; ++e) {
            if (gone[size_t(rowCol[size_t(e)])]) continue;
            rowCol[size_t(put)] = rowCol[size_t(e)];
            rowValue[size_t(put)] = rowValue[size_t(e)];
            ++put;
        }
        for (int32_t e = put; e < begin + rowLength[size_t(r)]; ++e) {
            rowCol[size_t(e)] = -1;
            rowValue[size_t(e)] = 0.0;
        }
        rowLength[size_t(r)] = put - begin;
        if (rowLength[size_t(r)] == 0) unlinkRow(r);
    }
    if (!records.empty()) {
        auto step = std::make_unique<DuplicateColumnStep>();
        step->records = std::move(records);
        step->next = std::move(chain);
        chain = std::move(step);
    }
    if (!fixList.empty()) chain = fixColumnsAtBound(fixList.data(), int32_t(fixList.size()), true, std::move(chain));
    return chain;
}

void DuplicateColumnStep::undo(LpPresolver& s) {
    const double c = s.primalTolerance, M = kStoreInfinity;
    const bool statuses = s.hasStatus();
    for (size_t n = records.size(); n-- > 0;) {
        const DuplicateColumnRecord& r = records[n];
        const int32_t kept = r.keptColumn, removed = r.removedColumn;
        const double t = r.removedLower, o = r.removedUpper, u = r.keptLower, w = r.keptUpper;
        const double A = s.colSolution[size_t(kept)];
        s.cost[size_t(removed)] = s.cost[size_t(kept)];
        s.colLower[size_t(removed)] = t;
        s.colUpper[size_t(removed)] = o;
        s.colLower[size_t(kept)] = u;
        s.colUpper[size_t(kept)] = w;
        s.colLength[size_t(removed)] = 0;
        for (int32_t e = 0; e < r.entries.size(); ++e)
            s.pushColumnEntry(removed, r.entries.rows[size_t(e)], r.entries.values[size_t(e)]);
        double& xr = s.colSolution[size_t(removed)];
        double& xk = s.colSolution[size_t(kept)];
        const uint8_t keptStatus = statuses ? s.statusOfColumn(kept) : 0;
        auto set = [&](int32_t j, uint8_t code) {
            if (statuses) s.setColumnStatus(j, code);
        };
        if (t > -M && u - c <= A - t && A - t <= w + c) {
            set(removed, 3), xr = t, xk = A - t;
        } else if (o < M && u - c <= A - o && A - o <= w + c) {
            set(removed, 2), xr = o, xk = A - o;
        } else if (u > -M && t - c <= A - u && A - u <= o + c) {
            set(removed, keptStatus), xk = u, xr = A - u, set(kept, 3);
        } else if (w < M && t - c <= A - w && A - w <= o + c) {
            set(removed, keptStatus), xk = w, xr = A - w, set(kept, 2);
        } else if (t == -M && o == M) {
            xr = 0.0;
            set(removed, 0);
        } else {
            const double dL = t > -M ? std::min(std::fabs(w - (A - t)), std::fabs((A - t) - u)) : M;
            const double dU = o < M ? std::min(std::fabs(w - (A - o)), std::fabs((A - o) - u)) : M;
            if (dU > dL) set(removed, 3), xr = t, xk = A - t;
            else set(removed, 2), xr = o, xk = A - o;
        }
        s.reducedCost[size_t(removed)] = s.reducedCost[size_t(kept)];
    }
}

}  // namespace Tarvo
