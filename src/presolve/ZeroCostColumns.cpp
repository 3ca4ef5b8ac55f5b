// Zero-cost columns whose rows are all one-sided and that can move away from every finite
// row bound: fixed at that bound, or, when it is huge, their rows are freed.
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

StepPtr LpPresolver::fixZeroCostColumns(StepPtr chain) {
    const bool cones = !colCones.empty();
    std::vector<int32_t> fixLower, fixUpper, freed;
    std::vector<ZeroCostColumnStep::ZeroCostColumnRecord> records;
    for (int32_t k = 0; k < numActiveCols; ++k) {
        RunStop::count(1 + colLength[size_t(activeCols[size_t(k)])]);
        const int32_t j = activeCols[size_t(k)];
        if (cost[size_t(j)] != 0.0 || isRemovedColumn(j) || hasQuadratic(j) || colLength[size_t(j)] <= 0) continue;
        int direction = 0, oneSided = 0;
        bool usable = true;
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t e = begin; e < end && usable; ++e) {
            const int32_t i = colRow[size_t(e)];
            const double a = colValue[size_t(e)];
            const bool lowerFinite = rowLower[size_t(i)] > -1e28, upperFinite = rowUpper[size_t(i)] < 1e28;
            if (lowerFinite && upperFinite) {
                usable = false;
                break;
            }
            if (lowerFinite != upperFinite) ++oneSided;
            const int d = (a > 0 && rowUpper[size_t(i)] > 1e28) || (a <= 0 && rowLower[size_t(i)] < -1e28) ? 1 : -1;
            if (direction == 0) direction = d;
            else if (d != direction) usable = false;
        }
        if (!usable || oneSided == 0) continue;
        int32_t kind = 0;
        bool leading = false;
        if (cones) {
            const ColumnCone& cone = colCones[size_t(j)];
            kind = cone.kind;
            if (kind < 0 || kind > 3) unknownConeKind(kind);
            leading = (kind == 1 || kind == 2) && cone.position == 0;
        }
        bool freeRows = false;
        if (direction > 0) {
            if (colUpper[size_t(j)] < 1e10) {
                if (!cones || leading || colUpper[size_t(j)] <= 0) fixUpper.push_back(j);
            } else if (!cones || leading) {
                freeRows = true;
            }
        } else {
            if (colLower[size_t(j)] > -1e10) {
                if (!cones || (!leading && colLower[size_t(j)] >= 0)) fixLower.push_back(j);
            } else if (!cones) {
                freeRows = true;
            }
        }
        if (!freeRows) continue;
        ZeroCostColumnStep::ZeroCostColumnRecord record;
        record.column = j;
        record.mode = direction;
        if (cones && leading && kind == 1) {
            // The cone of a leading column is dissolved; the undo keeps the column on it.
            const int32_t index = colCones[size_t(j)].coneIndex;
            for (int32_t c = 0; c < numCols; ++c) {
                ColumnCone& cone = colCones[size_t(c)];
                if (cone.kind != 1 && cone.kind != 2) continue;
                if (cone.coneIndex == index) {
                    if (c != j) record.coneMembers.push_back(c);
                    cone.kind = 0;
                    cone.coneIndex = -1;
                    cone.position = 3;
                } else if (cone.coneIndex > index) {
                    --cone.coneIndex;
                }
            }
        }
        for (int32_t e = begin; e < end; ++e) {
            const int32_t i = colRow[size_t(e)];
            if (rowLower[size_t(i)] == -kStoreInfinity && rowUpper[size_t(i)] == kStoreInfinity) continue;
            queueRow(i);
            record.rows.push_back(i);
            record.savedLowers.push_back(rowLower[size_t(i)]);
            record.savedUppers.push_back(rowUpper[size_t(i)]);
            freed.push_back(i);
            rowLower[size_t(i)] = -kStoreInfinity;
            rowUpper[size_t(i)] = kStoreInfinity;
        }
        queueColumn(j);
        records.push_back(std::move(record));
    }
    if (!freed.empty()) {
        auto step = std::make_unique<ZeroCostColumnStep>();
        step->records = std::move(records);
        step->next = std::move(chain);
        chain = removeRows(freed.data(), int32_t(freed.size()), std::move(step));
    }
    if (!fixLower.empty()) chain = fixColumnsAtBound(fixLower.data(), int32_t(fixLower.size()), true, std::move(chain));
    if (!fixUpper.empty()) chain = fixColumnsAtBound(fixUpper.data(), int32_t(fixUpper.size()), false, std::move(chain));
    return chain;
}

void ZeroCostColumnStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    for (size_t n = records.size(); n-- > 0;) {
        const ZeroCostColumnRecord& r = records[n];
        const int32_t j = r.column;
        for (size_t k = 0; k < r.rows.size(); ++k) {
            s.rowLower[size_t(r.rows[k])] = r.savedLowers[k];
            s.rowUpper[size_t(r.rows[k])] = r.savedUppers[k];
        }
        double w = 0.0;
        int32_t chosen = -1;
        s.forEachSlot(j, [&](int32_t slot) {
            const int32_t i = s.colRow[size_t(slot)];
            const double a = s.colValue[size_t(slot)];
            const double act = s.rowActivity[size_t(i)] + a * w;
            double target;
            if (act < s.rowLower[size_t(i)]) target = s.rowLower[size_t(i)];
            else if (act > s.rowUpper[size_t(i)]) target = s.rowUpper[size_t(i)];
            else return;
            w = (target - s.rowActivity[size_t(i)]) / a;
            chosen = i;
        });
        if (!r.coneMembers.empty()) {
            double norm = 0.0;
            for (const int32_t c : r.coneMembers) norm += s.colSolution[size_t(c)] * s.colSolution[size_t(c)];
            norm = std::sqrt(norm);
            const double x = s.colSolution[size_t(j)] + w;
            if (norm > x) w += norm - x;
        }
        if (w == 0.0) continue;
        s.colSolution[size_t(j)] += w;
        s.forEachSlot(j, [&](int32_t slot) { s.rowActivity[size_t(s.colRow[size_t(slot)])] += s.colValue[size_t(slot)] * w; });
        if (chosen < 0 || !statuses) continue;
        const double x = s.colSolution[size_t(j)];
        if (std::fabs(x - s.colLower[size_t(j)]) > 1e-11 && std::fabs(x - s.colUpper[size_t(j)]) > 1e-11) {
            s.setColumnStatus(j, 1);
            const double act = s.rowActivity[size_t(chosen)];
            s.setRowStatus(chosen, s.rowUpper[size_t(chosen)] - act > act - s.rowLower[size_t(chosen)] ? 3 : 2);
        }
    }
}

}  // namespace Tarvo
