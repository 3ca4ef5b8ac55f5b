// Closing passes: tiny entries, cone restrictions of fixed cones, empty columns and empty
// rows (the last two renumber what remains).
#include <cmath>
#include <cstdio>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

StepPtr LpPresolver::dropTinyEntries(int32_t* columns, int32_t& count, StepPtr chain) {
    std::vector<TinyEntriesStep::Entry> pairs;
    auto scan = [&](int32_t j) {
        const int32_t begin = colStart[size_t(j)];
        int32_t& length = colLength[size_t(j)];
        bool had = false;
        for (int32_t e = begin; e < begin + length;) {
            if (!(std::fabs(colValue[size_t(e)]) < 1e-11)) {
                ++e;
                continue;
            }
            pairs.push_back({colRow[size_t(e)], j});
            const int32_t last = begin + length - 1;
            colRow[size_t(e)] = colRow[size_t(last)];
            colValue[size_t(e)] = colValue[size_t(last)];
            --length;
            had = true;
        }
        if (had && length == 0) unlinkColumn(j);
        return had;
    };
    int32_t kept = 0;
    if (count == numCols) {
        for (int32_t j = 0; j < numCols; ++j)
            if (scan(j)) columns[kept++] = j;
    } else {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t j = columns[k];
            if (scan(j)) columns[kept++] = j;
        }
    }
    count = kept;
    if (pairs.empty()) return chain;
    for (const auto& pair : pairs) {
        if (removeRowEntry(pair.row, pair.column) && rowLength[size_t(pair.row)] == 0) unlinkRow(pair.row);
    }
    auto step = std::make_unique<TinyEntriesStep>();
    step->entries = std::move(pairs);
    step->next = std::move(chain);
    return step;
}

void TinyEntriesStep::undo(LpPresolver& s) {
    for (size_t k = entries.size(); k-- > 0;) s.pushColumnEntry(entries[k].column, entries[k].row, 0.0);
}

StepPtr LpPresolver::removeEmptyRows(StepPtr chain) {
    int32_t empty = 0;
    for (int32_t i = 0; i < numRows; ++i)
        if (rowLength[size_t(i)] == 0) ++empty;
    if (empty == 0) return chain;
    const double e = tinyTolerance;
    const bool solution = !rowActivity.empty();
    const bool statuses = hasStatus();
    auto step = std::make_unique<EmptyRowsStep>();
    std::vector<int32_t> newIndex(static_cast<size_t>(numRows), -1);
    int32_t n = 0;
    for (int32_t i = 0; i < numRows; ++i) {
        RunStop::count(1);
        if (rowLength[size_t(i)] > 0) {
            rowLower[size_t(n)] = rowLower[size_t(i)];
            rowUpper[size_t(n)] = rowUpper[size_t(i)];
            if (solution) {
                rowActivity[size_t(n)] = rowActivity[size_t(i)];
                rowDual[size_t(n)] = rowDual[size_t(i)];
            }
            if (statuses) rowStatus(n) = rowStatus(i);
            rowOrigIndex[size_t(n)] = rowOrigIndex[size_t(i)];
            newIndex[size_t(i)] = n++;
            continue;
        }
        double& lower = rowLower[size_t(i)];
        double& upper = rowUpper[size_t(i)];
        if (lower > 0 || upper < 0) {
            if ((lower <= 10 * e && upper >= -10 * e) || (options & PresolveOption::KeepGoing)) {
                lower = upper = 0.0;
            } else {
                presolveStatus |= 1;
                return chain;
            }
        }
        step->records.push_back({lower, upper, i});
    }
    for (int32_t j = 0; j < numCols; ++j) {
        RunStop::count(1 + colLength[size_t(j)]);
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t p = begin; p < end; ++p) colRow[size_t(p)] = newIndex[size_t(colRow[size_t(p)])];
    }
    numRows = n;
    step->next = std::move(chain);
    return step;
}

void EmptyRowsStep::undo(LpPresolver& s) {
    const int32_t count = int32_t(records.size());
    const int32_t total = s.numRows + count;
    std::vector<uint8_t> removed(static_cast<size_t>(total), 0);
    for (const auto& r : records) removed[size_t(r.row)] = 1;
    std::vector<int32_t> map(static_cast<size_t>(s.numRows), 0);
    const bool statuses = s.hasStatus();
    int32_t q = s.numRows - 1;
    for (int32_t pos = total - 1; pos >= 0 && q >= 0; --pos) {
        if (removed[size_t(pos)]) continue;
        s.rowLower[size_t(pos)] = s.rowLower[size_t(q)];
        s.rowUpper[size_t(pos)] = s.rowUpper[size_t(q)];
        s.rowActivity[size_t(pos)] = s.rowActivity[size_t(q)];
        s.rowDual[size_t(pos)] = s.rowDual[size_t(q)];
        if (statuses) s.rowStatus(pos) = s.rowStatus(q);
        map[size_t(q)] = pos;
        --q;
    }
    for (int32_t j = 0; j < s.numCols; ++j)
        s.forEachSlot(j, [&](int32_t slot) { s.colRow[size_t(slot)] = map[size_t(s.colRow[size_t(slot)])]; });
    for (const auto& r : records) {
        s.rowLower[size_t(r.row)] = r.rowLower;
        s.rowUpper[size_t(r.row)] = r.rowUpper;
        s.rowActivity[size_t(r.row)] = 0.0;
        s.rowDual[size_t(r.row)] = 0.0;
        if (statuses) s.setRowStatus(r.row, 1);
    }
    s.numRows = total;
}

StepPtr LpPresolver::removeConicRestrictions(StepPtr chain) {
    numNonzeros = 0;
    for (int32_t j = 0; j < numCols; ++j) numNonzeros += colLength[size_t(j)];
    if (!colCones.empty()) {
        // Members and fixed members of every second-order cone.
        int32_t coneCount = 0;
        for (int32_t j = 0; j < numCols; ++j) {
            const ColumnCone& cone = colCones[size_t(j)];
            if (cone.kind < 0 || cone.kind > 3) unknownConeKind(cone.kind);
            if ((cone.kind == 1 || cone.kind == 2) && cone.coneIndex >= 0)
                coneCount = std::max(coneCount, cone.coneIndex + 1);
        }
        std::vector<int32_t> members(static_cast<size_t>(coneCount), 0), fixed(static_cast<size_t>(coneCount), 0);
        for (int32_t j = 0; j < numCols; ++j) {
            const ColumnCone& cone = colCones[size_t(j)];
            if ((cone.kind != 1 && cone.kind != 2) || cone.coneIndex < 0) continue;
            ++members[size_t(cone.coneIndex)];
            if (std::fabs(colUpper[size_t(j)] - colLower[size_t(j)]) < 1e-11 && !isRemovedColumn(j))
                ++fixed[size_t(cone.coneIndex)];
        }
        std::vector<int32_t> coneColumnsStart(static_cast<size_t>(coneCount) + 1, 0), coneColumns;
        for (int32_t j = 0; j < numCols; ++j) {
            const ColumnCone& cone = colCones[size_t(j)];
            if ((cone.kind == 1 || cone.kind == 2) && cone.coneIndex >= 0) ++coneColumnsStart[size_t(cone.coneIndex) + 1];
        }
        for (int32_t c = 0; c < coneCount; ++c) coneColumnsStart[size_t(c) + 1] += coneColumnsStart[size_t(c)];
        coneColumns.resize(size_t(coneColumnsStart[size_t(coneCount)]));
        {
            std::vector<int32_t> fill(coneColumnsStart.begin(), coneColumnsStart.end() - 1);
            for (int32_t j = 0; j < numCols; ++j) {
                const ColumnCone& cone = colCones[size_t(j)];
                if ((cone.kind == 1 || cone.kind == 2) && cone.coneIndex >= 0)
                    coneColumns[size_t(fill[size_t(cone.coneIndex)]++)] = j;
            }
        }
        const double tol = tinyTolerance;
        std::vector<uint8_t> dropped(static_cast<size_t>(coneCount), 0);
        bool infeasible = false, anyDropped = false;
        for (int32_t c = 0; c < coneCount && !infeasible; ++c) {
            if (fixed[size_t(c)] == 0 || fixed[size_t(c)] != members[size_t(c)]) continue;
            constexpr double kUnset = 1.123456789e99;
            double S = 0.0, D = kUnset;
            for (int32_t p = coneColumnsStart[size_t(c)]; p < coneColumnsStart[size_t(c) + 1]; ++p) {
                const int32_t j = coneColumns[size_t(p)];
                const ColumnCone& cone = colCones[size_t(j)];
                const double v = colLower[size_t(j)];
                if (cone.position != 0) {
                    S += v * v;
                } else if (cone.kind == 1) {
                    if (v < -tol) infeasible = true;
                    D = v * v;
                } else {
                    if (v < 0) infeasible = true;
                    D = D == kUnset ? 2.0 * v : D * v;
                }
            }
            if (!infeasible && D < S - tol * std::max(1.0, S)) infeasible = true;
            if (infeasible) {
                presolveStatus |= 1;
                break;
            }
            dropped[size_t(c)] = 1;
            anyDropped = true;
        }
        if (!infeasible && anyDropped) {
            std::vector<int32_t> newIndex(static_cast<size_t>(coneCount), 0);
            int32_t below = 0;
            for (int32_t c = 0; c < coneCount; ++c) {
                newIndex[size_t(c)] = c - below;
                if (dropped[size_t(c)]) ++below;
            }
            for (int32_t j = 0; j < numCols; ++j) {
                ColumnCone& cone = colCones[size_t(j)];
                if ((cone.kind != 1 && cone.kind != 2) || cone.coneIndex < 0) continue;
                const int32_t c = cone.coneIndex;
                if (dropped[size_t(c)]) {
                    std::printf("Variable [%d]: Removing conic restriction (cone %d).\n", int(j), int(c));
                    cone.kind = 0;
                    cone.coneIndex = -1;
                    cone.position = 3;
                } else {
                    cone.coneIndex = newIndex[size_t(c)];
                }
            }
            std::fflush(stdout);
        }
    }
    std::vector<int32_t> list;
    for (int32_t j = 0; j < numCols; ++j) {
        RunStop::count(1);
        if (colLength[size_t(j)] != 0 || isRemovedColumn(j) || hasQuadratic(j)) continue;
        if (!colCones.empty() && colCones[size_t(j)].kind != 0) continue;
        list.push_back(j);
    }
    if (list.empty()) return chain;
    return removeEmptyColumns(list.data(), int32_t(list.size()), std::move(chain));
}

StepPtr LpPresolver::removeEmptyColumns(const int32_t* columns, int32_t count, StepPtr chain) {
    std::vector<uint8_t> mark(static_cast<size_t>(numCols), 0);
    auto step = std::make_unique<EmptyColumnsStep>();
    bool failed = false;
    for (int32_t k = count - 1; k >= 0; --k) {
        const int32_t j = columns[k];
        if (isRemovedColumn(j)) continue;
        if (hasQuadratic(j) && !(options & PresolveOption::Tighten)) continue;
        if (!colCones.empty() && colCones[size_t(j)].kind != 0) continue;
        mark[size_t(j)] = 1;
        EmptyColumnsStep::EmptyColumnRecord record{0.0, colLower[size_t(j)], colUpper[size_t(j)], cost[size_t(j)], j};
        const double c = cost[size_t(j)];
        const double lower = colLower[size_t(j)], upper = colUpper[size_t(j)];
        // The zero-cost value: a finite bound, lower first, else 0.
        const double neutral = lower > -kStoreInfinity ? lower : upper < kStoreInfinity ? upper : 0.0;
        if (c == 0.0) {
            record.value = neutral;
        } else {
            const double preferred = c * objectiveSense > 0 ? lower : upper;
            // A cost drives the column to its finite bound however small it is: a cost within
            // the dual tolerance times a bound as far out as 1e20 is no small part of the
            // objective. Only towards an infinite bound does such a cost count as 0.
            if (std::fabs(preferred) < kStoreInfinity) {
                record.value = preferred;
                objectiveShift += preferred * c;
            } else if (std::fabs(c) < dualTolerance) {
                cost[size_t(j)] = 0.0;
                record.value = neutral;
                objectiveShift += neutral * c;
            } else if (std::fabs(c) > 1e-6) {
                presolveStatus |= 2;
                failed = true;
                step->records.push_back(record);
                break;
            } else {
                // A cost too small to call the model unbounded: the column keeps a value
                // of the zero-cost rule and its cost counts there.
                record.value = neutral;
                objectiveShift += neutral * c;
            }
        }
        step->records.push_back(record);
    }
    if (!failed && presolveStatus == 0) {
        const bool statuses = hasStatus();
        const bool solution = !colSolution.empty();
        std::vector<int32_t> newIndex(static_cast<size_t>(numCols), -1);
        int32_t n = 0;
        for (int32_t j = 0; j < numCols; ++j) {
            if (mark[size_t(j)]) continue;
            colStart[size_t(n)] = colStart[size_t(j)];
            colLength[size_t(n)] = colLength[size_t(j)];
            colLower[size_t(n)] = colLower[size_t(j)];
            colUpper[size_t(n)] = colUpper[size_t(j)];
            cost[size_t(n)] = cost[size_t(j)];
            colOrigIndex[size_t(n)] = colOrigIndex[size_t(j)];
            colFlags[size_t(n)] = colFlags[size_t(j)];
            if (!colCones.empty()) colCones[size_t(n)] = colCones[size_t(j)];
            if (!quadLength.empty()) {
                quadStart[size_t(n)] = quadStart[size_t(j)];
                quadLength[size_t(n)] = quadLength[size_t(j)];
            }
            if (solution) {
                colSolution[size_t(n)] = colSolution[size_t(j)];
                if (!reducedCost.empty()) reducedCost[size_t(n)] = reducedCost[size_t(j)];
            }
            if (statuses) colStatus(n) = colStatus(j);
            newIndex[size_t(j)] = n++;
        }
        colStart[size_t(n)] = colStart[size_t(numCols)];
        // The column list over the new indices, in the same storage order.
        std::vector<LinkPair> links(static_cast<size_t>(n) + 1, LinkPair{});
        int32_t first = colLink[size_t(numCols)].prev;
        while (first >= 0 && colLink[size_t(first)].prev >= 0) first = colLink[size_t(first)].prev;
        int32_t last = NO_LINK;
        for (int32_t j = first; j >= 0 && j != numCols; j = colLink[size_t(j)].next) {
            const int32_t nj = newIndex[size_t(j)];
            if (nj < 0) continue;
            links[size_t(nj)].prev = last;
            if (last >= 0) links[size_t(last)].next = nj;
            last = nj;
        }
        if (last >= 0) links[size_t(last)].next = n;
        links[size_t(n)] = LinkPair{last, NO_LINK};
        colLink = std::move(links);
        numCols = n;
    }
    if (step->records.empty()) return chain;
    step->next = std::move(chain);
    return step;
}

void EmptyColumnsStep::undo(LpPresolver& s) {
    const int32_t count = int32_t(records.size());
    const int32_t total = s.numCols + count;
    std::vector<uint8_t> removed(static_cast<size_t>(total), 0);
    for (const auto& r : records) removed[size_t(r.column)] = 1;
    const bool statuses = s.hasStatus();
    int32_t q = s.numCols - 1;
    for (int32_t pos = total - 1; pos >= 0 && q >= 0; --pos) {
        if (removed[size_t(pos)]) continue;
        s.colStart[size_t(pos)] = s.colStart[size_t(q)];
        s.colLength[size_t(pos)] = s.colLength[size_t(q)];
        s.colLower[size_t(pos)] = s.colLower[size_t(q)];
        s.colUpper[size_t(pos)] = s.colUpper[size_t(q)];
        s.cost[size_t(pos)] = s.cost[size_t(q)];
        s.colSolution[size_t(pos)] = s.colSolution[size_t(q)];
        s.reducedCost[size_t(pos)] = s.reducedCost[size_t(q)];
        if (statuses) s.colStatus(pos) = s.colStatus(q);
        --q;
    }
    for (const auto& r : records) {
        const int32_t j = r.column;
        s.colLength[size_t(j)] = 0;
        s.colStart[size_t(j)] = NO_LINK;
        s.colLower[size_t(j)] = r.colLower;
        s.colUpper[size_t(j)] = r.colUpper;
        s.cost[size_t(j)] = r.cost;
        s.colSolution[size_t(j)] = r.value;
        s.reducedCost[size_t(j)] = s.objectiveSense * r.cost;
        if (statuses) s.setColumnStatusFromValue(j);
    }
    s.numCols = total;
}

}  // namespace Tarvo
