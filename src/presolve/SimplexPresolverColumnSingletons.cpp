// Zero-cost columns with a single entry: the column leaves its row, whose sides widen by the
// column's range; postsolve gives the column a value that makes the row hold as before.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

PresolveActionPtr SimplexPresolver::removeColumnSingletons(const PresolveSettings& settings,
                                                           PresolveActionPtr previous) {
    if (!settings.enableSingletons) return previous;
    using Record = PresolveColumnSingletonAction::ColumnSingletonRecord;
    std::vector<Record> records;
    std::vector<int32_t> freeRows;
    for (int32_t j : activeCols) {
        RunStop::count(1 + colLength[size_t(j)]);
        if (colLength[size_t(j)] != 1 || qLen(j) != 0 || coneKindOf(j) != ConeKind::None || cost[size_t(j)] != 0.0)
            continue;
        const int32_t p = colStart[size_t(j)];
        const int32_t i = colRowIndex[size_t(p)];
        const double a = colValue[size_t(p)];
        const double l = colLower[size_t(j)], u = colUpper[size_t(j)];
        if (std::fabs(a) < 1e-8 || std::fabs(u - l) < 1e-11) continue;
        if ((!rowHasFiniteLower(i) && !rowHasFiniteUpper(i)) || rowLength[size_t(i)] == 1) continue;

        const double lo = rowLower[size_t(i)], up = rowUpper[size_t(i)];
        // The row without the column holds exactly the values in [lo - max a x, up - min a x].
        // A side is infinite only where a bound in it is, or where it lies beyond what problem
        // data holds finite: one of 2e20 taken as infinite would drop a side that binds.
        const double minAx = a < 0.0 ? a * u : a * l, maxAx = a < 0.0 ? a * l : a * u;
        const bool minInfinite = a < 0.0 ? u > kProblemInfinity : l < -kProblemInfinity;
        const bool maxInfinite = a < 0.0 ? l < -kProblemInfinity : u > kProblemInfinity;
        double newUpper = DBL_MAX, newLower = -DBL_MAX;
        bool upperFinite = false, lowerFinite = false;
        if (!(up > kProblemInfinity || minInfinite || up - minAx > kProblemInfinity))
            newUpper = up - minAx, upperFinite = true;
        if (!(lo < -kProblemInfinity || maxInfinite || lo - maxAx < -kProblemInfinity))
            newLower = lo - maxAx, lowerFinite = true;

        records.push_back({l, u, hasFiniteLower[size_t(j)], hasFiniteUpper[size_t(j)], lo, up,
                           uint8_t(rowHasFiniteLower(i)), uint8_t(rowHasFiniteUpper(i)), a, j, i});
        removeEntryBySwap(i, j, rowStart.data(), rowLength.data(), rowColIndex.data(), rowValue.data());
        if (rowLength[size_t(i)] == 0) unlinkVector(rowLink.data(), i);
        queueRow(i);
        rowLower[size_t(i)] = newLower;
        rowUpper[size_t(i)] = newUpper;
        setRowFiniteLower(i, lowerFinite);
        setRowFiniteUpper(i, upperFinite);
        if (newUpper > kProblemInfinity && newLower < -kProblemInfinity) freeRows.push_back(i);

        colLength[size_t(j)] = 0;
        colLower[size_t(j)] = colUpper[size_t(j)] = 0.0;
        unlinkVector(colLink.data(), j);
    }
    if (records.empty()) return previous;
    PresolveActionPtr head = std::make_shared<PresolveColumnSingletonAction>(std::move(previous), std::move(records));
    if (!freeRows.empty())
        head = removeRows(freeRows.data(), int32_t(freeRows.size()), std::move(head), colIntWork.data());
    return head;
}

void PresolveColumnSingletonAction::undo(PresolveProblem& w) {
    uint8_t* colBasis = w.colBasis();
    uint8_t* rowBasis = w.rowBasis();
    const double tp = w.primalTol, td = w.dualTol;
    enum Choice { AtLower, AtUpper, AtZero, Basic };
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const size_t i = size_t(record->row), j = size_t(record->column);
        const double a = record->coefficient, act = w.rowActivity[i];
        const double l = record->savedColLower, u = record->savedColUpper;
        const double lo = record->savedRowLower, up = record->savedRowUpper;
        auto within = [&](double v) { return v >= lo - tp && v <= up + tp; };
        w.rowLower[i] = lo;
        w.rowUpper[i] = up;
        w.colLower[j] = l;
        w.colUpper[j] = u;
        w.reducedCost[j] = -a * w.rowDual[i];

        auto ruleD = [&]() { return record->colLowerFinite ? AtLower : record->colUpperFinite ? AtUpper : AtZero; };
        double basicSide = 0.0;
        auto ruleR = [&]() {
            if (!record->rowLowerFinite && !record->rowUpperFinite) return ruleD();
            if (!record->colLowerFinite && !record->colUpperFinite && within(act)) return AtZero;
            if (record->colLowerFinite && within(act + a * l)) return AtLower;
            if (record->colUpperFinite && within(act + a * u)) return AtUpper;
            // The side whose value of x fits the bounds; when neither does (a reduced solution
            // that meets its row only to its tolerance, 1 in 1e15), the one nearer to fitting.
            auto excess = [&](double side) { return std::max({0.0, l - (side - act) / a, (side - act) / a - u}); };
            const bool lowerSide = record->rowLowerFinite && (excess(lo) <= tp || !record->rowUpperFinite ||
                                                              excess(lo) <= excess(up));
            basicSide = lowerSide ? lo : up;
            if (rowBasis) setBasisBits(rowBasis[i], lowerSide ? 3 : 2);
            return Basic;
        };
        Choice choice;
        if (rowBasis) {
            const uint8_t rs = basisBits(rowBasis[i]);
            if ((rs == 2 && a < 0.0) || (rs == 3 && a > 0.0)) choice = AtUpper;
            else if ((rs == 3 && a < 0.0) || (rs == 2 && a > 0.0)) choice = AtLower;
            else if (rs == 1) choice = ruleR();
            else choice = ruleD();
        } else {
            const double d = w.reducedCost[j];
            choice = d > td ? AtLower : d < -td ? AtUpper : ruleR();
        }
        double x = 0.0;
        uint8_t status = 0;
        switch (choice) {
        case AtLower: x = l, status = 3; break;
        case AtUpper: x = u, status = 2; break;
        case AtZero: x = 0.0, status = 0; break;
        // Within the column's bounds, whatever the side's value.
        case Basic: x = std::clamp((basicSide - act) / a, l, u), status = 1; break;
        }
        w.colPrimal[j] = x;
        if (colBasis) setBasisBits(colBasis[j], status);
        w.rowActivity[i] += a * x;
    }
}

}  // namespace Tarvo
