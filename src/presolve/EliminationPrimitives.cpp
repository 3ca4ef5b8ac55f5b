// Removing columns at a known value and deleting rows, in both storages, with their undo
// steps. Most passes end through these.
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

std::unique_ptr<FixedColumnsStep> LpPresolver::eliminateFixedColumns(int32_t* columns, int32_t& count,
                                                                     StepPtr& chain) {
    int32_t kept = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t j = columns[k];
        if (isRemovedColumn(j)) continue;
        if (!(options & PresolveOption::Tighten) && hasQuadratic(j)) continue;
        columns[kept++] = j;
    }
    count = kept;
    if (kept == 0) return nullptr;

    auto step = std::make_unique<FixedColumnsStep>();
    step->records.reserve(size_t(kept) + 1);
    std::vector<uint8_t> eliminated(static_cast<size_t>(numCols), 0);
    bool entriesRemoved = false;
    for (int32_t k = 0; k < kept; ++k) {
        const int32_t j = columns[k];
        const double v = colLower[size_t(j)];
        FixedColumnsStep::FixedColumnRecord record;
        record.column = j;
        record.entryStart = int32_t(step->entryRows.size());
        record.value = v;
        if (hasQuadratic(j)) {
            const int32_t qBegin = quadStart[size_t(j)], qEnd = qBegin + quadLength[size_t(j)];
            record.quadRows.assign(quadRow.begin() + qBegin, quadRow.begin() + qEnd);
            record.quadValues.assign(quadValue.begin() + qBegin, quadValue.begin() + qEnd);
            if (v != 0.0) {
                for (size_t e = 0; e < record.quadRows.size(); ++e) {
                    const int32_t i = record.quadRows[e];
                    const double q = record.quadValues[e];
                    if (i == j) objectiveShift += 0.5 * q * v * v;
                    else cost[size_t(i)] += q * v;
                }
            }
            for (const int32_t i : record.quadRows) {
                if (i == j) continue;
                const int32_t begin = quadStart[size_t(i)];
                int32_t& length = quadLength[size_t(i)];
                for (int32_t e = begin; e < begin + length; ++e) {
                    if (quadRow[size_t(e)] != j) continue;
                    for (int32_t f = e; f + 1 < begin + length; ++f) {
                        quadRow[size_t(f)] = quadRow[size_t(f) + 1];
                        quadValue[size_t(f)] = quadValue[size_t(f) + 1];
                    }
                    --length;
                    break;
                }
            }
            quadLength[size_t(j)] = 0;
        }
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t e = begin; e < end; ++e) {
            const int32_t r = colRow[size_t(e)];
            const double a = colValue[size_t(e)];
            step->entryRows.push_back(r);
            step->entryValues.push_back(a);
            shiftFiniteSides(rowLower[size_t(r)], rowUpper[size_t(r)], -a * v);
            if (!rowActivity.empty()) rowActivity[size_t(r)] -= a * v;
        }
        if (end > begin) entriesRemoved = true;
        eliminated[size_t(j)] = 1;
        unlinkColumn(j);
        colLength[size_t(j)] = 0;
        step->records.push_back(std::move(record));
    }
    FixedColumnsStep::FixedColumnRecord closing;
    closing.entryStart = int32_t(step->entryRows.size());
    step->records.push_back(std::move(closing));

    if (entriesRemoved) {
        std::vector<uint8_t> marks(static_cast<size_t>(numCols), 0);
        for (int32_t i = 0; i < numRows; ++i) {
            RunStop::count(1 + rowLength[size_t(i)]);
            const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
            bool any = false;
            for (int32_t e = begin; e < end; ++e) {
                const int32_t c = rowCol[size_t(e)];
                if (eliminated[size_t(c)]) {
                    marks[size_t(c)] = 1;
                    any = true;
                }
            }
            if (any) {
                compactMarkedEntries(i, marks.data(), rowStart.data(), rowLength.data(), rowCol.data(),
                                     rowValue.data());
                if (rowLength[size_t(i)] == 0) unlinkRow(i);
            }
            if (!(rowFlags[size_t(i)] & LineFlag::Queued)) {
                queueRow(i);
                const int32_t rb = rowStart[size_t(i)], re = rb + rowLength[size_t(i)];
                for (int32_t e = rb; e < re; ++e) queueColumn(rowCol[size_t(e)]);
            }
        }
    }
    step->next = std::move(chain);
    return step;
}

void FixedColumnsStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    for (size_t k = records.size() - 1; k-- > 0;) {
        const FixedColumnRecord& record = records[k];
        const int32_t j = record.column;
        const double v = record.value;
        s.colSolution[size_t(j)] = s.colLower[size_t(j)] = s.colUpper[size_t(j)] = v;
        double t = s.objectiveSense * s.cost[size_t(j)];
        int32_t previous = NO_LINK, count = 0;
        for (int32_t e = record.entryStart; e < records[k + 1].entryStart; ++e) {
            const int32_t r = entryRows[size_t(e)];
            const double a = entryValues[size_t(e)];
            const int32_t slot = s.takeSlot();
            s.colRow[size_t(slot)] = r;
            s.colValue[size_t(slot)] = a;
            s.colNext[size_t(slot)] = previous;
            previous = slot;
            ++count;
            shiftFiniteSides(s.rowLower[size_t(r)], s.rowUpper[size_t(r)], a * v);
            s.rowActivity[size_t(r)] += a * v;
            t -= a * s.rowDual[size_t(r)];
        }
        if (!record.quadRows.empty()) {
            // The quadratic part of the reduced cost, whatever the fixed value.
            for (size_t e = 0; e < record.quadRows.size(); ++e)
                t += s.colSolution[size_t(record.quadRows[e])] * record.quadValues[e];
            if (!s.quadProduct.empty()) {
                t += s.quadProduct[size_t(j)];
                if (v != 0.0)
                    for (size_t e = 0; e < record.quadRows.size(); ++e)
                        if (record.quadRows[e] != j) s.quadProduct[size_t(record.quadRows[e])] += v * record.quadValues[e];
            }
        }
        s.colStart[size_t(j)] = previous;
        s.colLength[size_t(j)] = count;
        s.reducedCost[size_t(j)] = t;
        if (statuses) s.setColumnStatus(j, t < 0 ? 2 : 3);
    }
}

StepPtr LpPresolver::fixColumnsAtBound(int32_t* columns, int32_t count, bool atLower, StepPtr chain) {
    if (count <= 0) return chain;
    std::vector<BoundFixStep::BoundFixRecord> records(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const int32_t j = columns[k];
        double& overwritten = atLower ? colUpper[size_t(j)] : colLower[size_t(j)];
        records[size_t(k)] = {overwritten, j};
        overwritten = atLower ? colLower[size_t(j)] : colUpper[size_t(j)];
        if (!colSolution.empty()) {
            const double v = overwritten;
            const double delta = v - colSolution[size_t(j)];
            if (delta != 0.0) {
                const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
                for (int32_t e = begin; e < end; ++e) rowActivity[size_t(colRow[size_t(e)])] += delta * colValue[size_t(e)];
                colSolution[size_t(j)] = v;
            }
        }
    }
    int32_t kept = count;
    std::unique_ptr<FixedColumnsStep> nested = eliminateFixedColumns(columns, kept, chain);
    if (!nested) return chain;
    auto step = std::make_unique<BoundFixStep>();
    step->records = std::move(records);
    step->atLower = atLower;
    step->next = std::move(nested->next);
    step->nested = std::move(nested);
    return step;
}

void BoundFixStep::undo(LpPresolver& s) {
    nested->undo(s);
    const bool statuses = s.hasStatus();
    for (size_t k = records.size(); k-- > 0;) {
        const int32_t j = records[k].column;
        const double saved = records[k].savedBound;
        if (atLower) {
            s.colUpper[size_t(j)] = saved;
            if (statuses && (saved >= kStoreInfinity || s.colSolution[size_t(j)] != saved)) s.setColumnStatus(j, 3);
        } else {
            s.colLower[size_t(j)] = saved;
            if (statuses && (saved <= -kStoreInfinity || s.colSolution[size_t(j)] != saved)) s.setColumnStatus(j, 2);
        }
    }
}

StepPtr LpPresolver::removeRows(const int32_t* rows, int32_t count, StepPtr chain) {
    auto step = std::make_unique<RemovedRowsStep>();
    std::vector<uint8_t> marked(static_cast<size_t>(numRows), 0);
    std::vector<int32_t> inMarked(static_cast<size_t>(numCols), 0);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t r = rows[k];
        if (marked[size_t(r)]) continue;
        marked[size_t(r)] = 1;
        const int32_t begin = rowStart[size_t(r)], end = begin + rowLength[size_t(r)];
        for (int32_t e = begin; e < end; ++e) ++inMarked[size_t(rowCol[size_t(e)])];
    }
    step->records.reserve(size_t(std::max(count, 0)));
    for (int32_t k = 0; k < count; ++k) {
        const int32_t r = rows[k];
        RemovedRowsStep::RemovedRowRecord record;
        record.rowLower = rowLower[size_t(r)];
        record.rowUpper = rowUpper[size_t(r)];
        record.row = r;
        const int32_t begin = rowStart[size_t(r)], end = begin + rowLength[size_t(r)];
        record.columns.assign(rowCol.begin() + begin, rowCol.begin() + end);
        record.values.assign(rowValue.begin() + begin, rowValue.begin() + end);
        for (const int32_t c : record.columns) {
            if (inMarked[size_t(c)] == 0) continue;
            inMarked[size_t(c)] = 0;
            const int32_t cb = colStart[size_t(c)];
            int32_t& length = colLength[size_t(c)];
            for (int32_t e = cb; e < cb + length;) {
                if (!marked[size_t(colRow[size_t(e)])]) {
                    ++e;
                    continue;
                }
                const int32_t last = cb + length - 1;
                colRow[size_t(e)] = colRow[size_t(last)];
                colValue[size_t(e)] = colValue[size_t(last)];
                --length;
            }
            if (length == 0) unlinkColumn(c);
        }
        rowLength[size_t(r)] = 0;
        unlinkRow(r);
        rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
        step->records.push_back(std::move(record));
    }
    step->next = std::move(chain);
    return step;
}

void RemovedRowsStep::undo(LpPresolver& s) {
    for (size_t k = records.size(); k-- > 0;) {
        const RemovedRowRecord& record = records[k];
        const int32_t r = record.row;
        s.rowLower[size_t(r)] = record.rowLower;
        s.rowUpper[size_t(r)] = record.rowUpper;
        double activity = 0.0;
        for (size_t e = 0; e < record.columns.size(); ++e) {
            const int32_t c = record.columns[e];
            s.pushColumnEntry(c, r, record.values[e]);
            activity += record.values[e] * s.colSolution[size_t(c)];
        }
        s.rowActivity[size_t(r)] = activity;
    }
}

}  // namespace Tarvo
