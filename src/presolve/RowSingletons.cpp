// Rows with a single entry become bounds on their column.
#include <cmath>

#include "core/RunStop.h"
#include "model/ProblemData.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

namespace {
// Both bounds at the nearest integer when within 2 tolerances of it, else at `fallback`.
void fixAtCrossing(double& lower, double& upper, double crossing, double fallback, double tolerance) {
    const double F = std::floor(crossing + 0.5);
    const double v = std::fabs(F - crossing) < 2 * tolerance ? F : fallback;
    lower = upper = v;
}
}  // namespace

StepPtr LpPresolver::removeRowSingletons(StepPtr chain, bool& repeat) {
    repeat = false;
    const bool statuses = hasStatus();
    const bool keepGoing = options & PresolveOption::KeepGoing;
    std::vector<RowSingletonStep::RowSingletonRecord> records;
    int32_t* fixedList = colWorkInt.data();
    int32_t fixedCount = 0;
    for (int32_t k = 0; k < numActiveRows; ++k) {
        RunStop::count(2);
        const int32_t i = activeRows[size_t(k)];
        if (rowLength[size_t(i)] != 1) continue;
        const int32_t j = rowCol[size_t(rowStart[size_t(i)])];
        const double a = rowValue[size_t(rowStart[size_t(i)])];
        if ((colFlags[size_t(j)] & LineFlag::Removed) || std::fabs(a) < 1e-8) continue;
        double& lower = colLower[size_t(j)];
        double& upper = colUpper[size_t(j)];
        if (primalTolerance > std::fabs(upper - lower)) continue;
        RowSingletonStep::RowSingletonRecord record{lower, upper, rowLower[size_t(i)], rowUpper[size_t(i)], a, j, i, 0, 0};

        const double lo = a > 0 ? rowLower[size_t(i)] : -rowUpper[size_t(i)];
        const double up = a > 0 ? rowUpper[size_t(i)] : -rowLower[size_t(i)];
        double B = lo <= -kStoreInfinity ? -kStoreInfinity : lo / std::fabs(a);
        double C = up >= kStoreInfinity ? kStoreInfinity : up / std::fabs(a);
        if (B < -kStoreInfinity) B = -kStoreInfinity;
        if (C > kStoreInfinity) C = kStoreInfinity;
        if (B > lower && B > -kProblemInfinity) {
            lower = B;
            record.lowerChanged = 1;
        }
        if (C < upper && C < kProblemInfinity) {
            upper = C;
            record.upperChanged = 1;
        }
        if (B > C) {
            if (B <= C + tinyTolerance || keepGoing) {
                fixAtCrossing(lower, upper, B, C, tinyTolerance);
            } else {
                presolveStatus |= 1;
                return chain;
            }
        }
        // The new bounds may also cross the column's own.
        if (lower > upper) {
            if (lower <= upper + tinyTolerance || keepGoing) {
                fixAtCrossing(lower, upper, lower, upper, tinyTolerance);
            } else {
                presolveStatus |= 1;
                return chain;
            }
        }
        if (std::fabs(upper - lower) < 1e-11) fixedList[fixedCount++] = j;

        rowLength[size_t(i)] = 0;
        unlinkRow(i);
        rowLower[size_t(i)] = rowUpper[size_t(i)] = 0.0;
        removeColumnEntry(j, i);
        if (colLength[size_t(j)] == 0) unlinkColumn(j);
        else queueColumn(j);

        if (statuses && !colSolution.empty()) {
            const double x = colSolution[size_t(j)];
            const double s = primalTolerance;
            const bool colBasic = statusOfColumn(j) == 1;
            const bool bothBasic = colBasic && statusOfRow(i) == 1;
            double delta = 0.0;
            bool inside = false;
            if (x <= lower + s) {
                delta = lower - x;
                setColumnStatus(j, 3);
            } else if (x >= upper - s) {
                delta = upper - x;
                setColumnStatus(j, 2);
            } else {
                inside = true;
            }
            if (bothBasic || inside) setColumnStatus(j, 1);
            else if (colBasic) setRowStatus(i, 1);
            if (delta != 0.0) {
                colSolution[size_t(j)] = x + delta;
                const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
                for (int32_t e = begin; e < end; ++e) rowActivity[size_t(colRow[size_t(e)])] += delta * colValue[size_t(e)];
            }
        }
        records.push_back(record);
    }
    if (records.empty()) return chain;
    auto step = std::make_unique<RowSingletonStep>();
    step->records = std::move(records);
    step->next = std::move(chain);
    chain = std::move(step);
    if (fixedCount > 0)
        if (auto fixed = eliminateFixedColumns(fixedList, fixedCount, chain)) chain = std::move(fixed);
    return chain;
}

void RowSingletonStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    for (size_t k = records.size(); k-- > 0;) {
        const RowSingletonRecord& r = records[k];
        const int32_t i = r.row, j = r.column;
        s.rowLower[size_t(i)] = r.rowLower;
        s.rowUpper[size_t(i)] = r.rowUpper;
        const uint8_t st = statuses ? s.statusOfColumn(j) : 0;
        const bool atTightened = (st == 3 && r.lowerChanged) || (st == 2 && r.upperChanged);
        s.colLower[size_t(j)] = r.colLower;
        s.colUpper[size_t(j)] = r.colUpper;
        s.rowActivity[size_t(i)] = r.value * s.colSolution[size_t(j)];
        s.pushColumnEntry(j, i, r.value);
        if (!statuses) {
            s.rowDual[size_t(i)] = 0.0;
        } else if (st == 1) {
            s.setRowStatus(i, 1);
            s.rowDual[size_t(i)] = 0.0;
        } else if (atTightened) {
            s.rowDual[size_t(i)] = s.reducedCost[size_t(j)] / r.value;
            s.reducedCost[size_t(j)] = 0.0;
            s.setColumnStatus(j, 1);
            s.setRowStatusFromActivity(i);
        } else if (s.statusesFromValues && st != 1 &&
                   s.rowDualShortfall(i, s.reducedCost[size_t(j)] / r.value) <
                       s.dualShortfall(j, s.reducedCost[size_t(j)])) {
            // An interior solution places the column near the row's bound, not on it: its
            // reduced cost belongs to the row when the row's side carries it better than the
            // column's own bounds do.
            s.rowDual[size_t(i)] = s.reducedCost[size_t(j)] / r.value;
            s.reducedCost[size_t(j)] = 0.0;
            s.setColumnStatusFromValue(j);
            s.setRowStatusFromActivity(i);
        } else {
            s.setRowStatus(i, 1);
            s.setColumnStatusFromValue(j);
            s.rowDual[size_t(i)] = 0.0;
        }
    }
}

}  // namespace Tarvo
