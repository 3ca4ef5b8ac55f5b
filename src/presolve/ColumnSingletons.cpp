// Zero-cost columns with a single entry: the column is dropped and its row relaxed to the
// range the rest of the row may take.
#include <algorithm>
#include <cmath>

#include "core/RunStop.h"
#include "model/ProblemData.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

StepPtr LpPresolver::removeColumnSingletons(StepPtr chain, bool& rowFreed) {
    rowFreed = false;
    const bool statuses = hasStatus() && !colSolution.empty();
    const double t = primalTolerance;
    std::vector<ColumnSingletonStep::ColumnSingletonRecord> records;
    std::vector<int32_t> removed;
    for (int32_t k = 0; k < numActiveCols; ++k) {
        RunStop::count(2);
        const int32_t j = activeCols[size_t(k)];
        if (hasQuadratic(j) || colLength[size_t(j)] != 1) continue;
        const int32_t i = colRow[size_t(colStart[size_t(j)])];
        const double a = colValue[size_t(colStart[size_t(j)])];
        const double l = colLower[size_t(j)], u = colUpper[size_t(j)];
        if (std::fabs(a) < 1e-8 || t > std::fabs(u - l)) continue;
        if ((colFlags[size_t(j)] & LineFlag::Removed) || cost[size_t(j)] != 0.0 || isConeMember(j)) continue;
        const double R = rowLower[size_t(i)], S = rowUpper[size_t(i)];
        double newLower, newUpper;
        if (a < 0) {
            newUpper = (S > 1e20 || u > 1e20 || S - u * a > 1e20) ? kStoreInfinity : S - u * a;
            newLower = (R < -1e20 || l < -1e20) ? -kStoreInfinity : R - l * a;
        } else {
            newUpper = (S > 1e20 || l < -1e20 || S - l * a > 1e20) ? kStoreInfinity : S - l * a;
            newLower = (R < -1e20 || u > 1e20) ? -kStoreInfinity : R - u * a;
        }
        if (newLower < -1e20) newLower = -kStoreInfinity;
        records.push_back({l, u, R, S, a, j, i});
        removeRowEntry(i, j);
        if (rowLength[size_t(i)] == 0) unlinkRow(i);
        queueRow(i);
        rowLower[size_t(i)] = newLower;
        rowUpper[size_t(i)] = newUpper;
        if (newUpper > kProblemInfinity && newLower < -kProblemInfinity) rowFreed = true;
        if (statuses) {
            const double x = colSolution[size_t(j)];
            if ((l + t < x && x < u - t) || statusOfColumn(j) == 1) setRowStatus(i, 1);
            setColumnStatusFromValue(j);
        }
        colLower[size_t(j)] = colUpper[size_t(j)] = 0.0;
        if (!colSolution.empty()) {
            const double old = colSolution[size_t(j)];
            colSolution[size_t(j)] = 0.0;
            if (!rowActivity.empty()) rowActivity[size_t(i)] -= a * old;
        }
        colLength[size_t(j)] = 0;
        unlinkColumn(j);
        removed.push_back(j);
    }
    if (records.empty()) return chain;
    auto step = std::make_unique<ColumnSingletonStep>();
    step->records = std::move(records);
    step->next = std::move(chain);
    return fixColumnsAtBound(removed.data(), int32_t(removed.size()), true, std::move(step));
}

void ColumnSingletonStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    const double t = s.primalTolerance;
    for (size_t n = records.size(); n-- > 0;) {
        const ColumnSingletonRecord& r = records[n];
        const int32_t j = r.column, i = r.row;
        const double a = r.value;
        s.rowLower[size_t(i)] = r.rowLower;
        s.rowUpper[size_t(i)] = r.rowUpper;
        s.colLower[size_t(j)] = r.colLower;
        s.colUpper[size_t(j)] = r.colUpper;
        double& x = s.colSolution[size_t(j)];
        double& act = s.rowActivity[size_t(i)];
        act += a * x;
        // The column absorbs a violation of its row.
        double v = 0.0;
        if (act < r.rowLower - t) v = r.rowLower - act;
        else if (act > r.rowUpper + t) v = r.rowUpper - act;
        x += v / a;
        act += v;
        s.pushColumnEntry(j, i, a);
        if (x > r.colUpper + t) {
            act += (r.colUpper - x) * a;
            x = r.colUpper;
        } else if (x < r.colLower - t) {
            act += (r.colLower - x) * a;
            x = r.colLower;
        }
        if (!statuses) continue;
        double& y = s.rowDual[size_t(i)];
        double& d = s.reducedCost[size_t(j)];
        if (s.statusOfColumn(j) != 1 && s.statusOfRow(i) != 1) {
            s.setRowStatusFromActivity(i);
            s.setColumnStatusFromValue(j);
            d = -a * y;
            continue;
        }
        y = 0.0;
        d = 0.0;
        const double M = kStoreInfinity;
        const double F = r.colLower < -kProblemInfinity ? M : std::fabs(a) * (x - r.colLower);
        const double H = r.colUpper > kProblemInfinity ? M : std::fabs(a) * (r.colUpper - x);
        const double J = r.rowLower < -kProblemInfinity ? M : act - r.rowLower;
        const double K = r.rowUpper > kProblemInfinity ? M : r.rowUpper - act;
        if (F > kProblemInfinity && H > kProblemInfinity && J > kProblemInfinity && K > kProblemInfinity) {
            s.setColumnStatus(j, 4);
            s.setRowStatus(i, 1);
            continue;
        }
        const double m = std::min(F, H);
        if (K < std::min(J, m)) {
            x += (r.rowUpper - act) / a;
            act = r.rowUpper;
            s.setColumnStatus(j, 1);
            s.setRowStatus(i, 2);
        } else if (J < m) {
            x += (r.rowLower - act) / a;
            act = r.rowLower;
            s.setColumnStatus(j, 1);
            s.setRowStatus(i, 3);
        } else if (F <= H) {
            act += a * (r.colLower - x);
            x = r.colLower;
            s.setColumnStatus(j, 3);
            s.setRowStatus(i, 1);
        } else {
            act += a * (r.colUpper - x);
            x = r.colUpper;
            s.setColumnStatus(j, 2);
            s.setRowStatus(i, 1);
        }
    }
}

}  // namespace Tarvo
