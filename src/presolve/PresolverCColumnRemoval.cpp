// Taking columns out of the presolver-C state at a decided value, fixing columns at one of
// their bounds first, the pass over columns whose bounds coincide, and their undo.
#include <cmath>

#include "core/Exceptions.h"
#include "model/TinyRange.h"
#include "presolve/LpPresolver.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

namespace {

// Deletes the entry of row j from quadratic column k, keeping the order of the others.
void deleteQuadraticEntry(LpModelCopy& s, int32_t k, int32_t j) {
    const int32_t begin = s.qpColStart[size_t(k)];
    int32_t& length = s.qpColLength[size_t(k)];
    for (int32_t e = begin; e < begin + length; ++e) {
        if (s.qpRowIndex[size_t(e)] != j) continue;
        for (int32_t f = e; f + 1 < begin + length; ++f) {
            s.qpRowIndex[size_t(f)] = s.qpRowIndex[size_t(f) + 1];
            s.qpValue[size_t(f)] = s.qpValue[size_t(f) + 1];
        }
        --length;
        return;
    }
}

}  // namespace

PresolveActionPtr LpPresolver::removeColumns(const PresolveOptionsC&, const int32_t* columns, int32_t count,
                                             PresolveActionPtr head) {
    if (count <= 0) return head;
    using Record = PresolveRemoveColumnsAction0::Record;
    std::vector<Record> records;
    records.reserve(size_t(count) + 1);
    std::vector<int32_t> entryRows, entryColumns;
    std::vector<double> entryValues;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t j = columns[k];
        const double v = colLower[size_t(j)];
        Record record;
        record.column = j;
        record.firstEntry = int32_t(entryRows.size());
        record.value = v;
        objectiveOffset += cost[size_t(j)] * v;
        colFlags[size_t(j)] |= kRemovedFlag;
        if (hasQuadratic(j)) {
            const int32_t begin = qpColStart[size_t(j)], end = begin + qpColLength[size_t(j)];
            record.qpCount = end - begin;
            record.qpIndex.assign(qpRowIndex.begin() + begin, qpRowIndex.begin() + end);
            record.qpValue.assign(qpValue.begin() + begin, qpValue.begin() + end);
            for (int32_t e = 0; e < record.qpCount; ++e) {
                const int32_t other = record.qpIndex[size_t(e)];
                const double q = record.qpValue[size_t(e)];
                if (v != 0.0) {
                    if (other == j) objectiveOffset += 0.5 * q * v * v;
                    else cost[size_t(other)] += q * v;
                }
                if (other != j) deleteQuadraticEntry(*this, other, j);
            }
            qpColLength[size_t(j)] = 0;
        }
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t e = begin; e < end; ++e) {
            const int32_t i = colRowIndex[size_t(e)];
            const double a = colValue[size_t(e)];
            entryRows.push_back(i);
            entryColumns.push_back(j);
            entryValues.push_back(a);
            shiftFiniteSides(rowLower[size_t(i)], rowUpper[size_t(i)], -a * v);
        }
        unlinkColumn(j);
        colLength[size_t(j)] = 0;
        records.push_back(std::move(record));
    }
    Record end;
    end.firstEntry = int32_t(entryRows.size());
    records.push_back(std::move(end));

    if (!entryRows.empty()) {
        // The removed entries grouped by row, then each row compacted with its order kept.
        std::vector<int32_t> byRowStart(size_t(numRows) + 1, 0), byRowColumn(entryRows.size());
        for (const int32_t i : entryRows) ++byRowStart[size_t(i) + 1];
        for (int32_t i = 0; i < numRows; ++i) byRowStart[size_t(i) + 1] += byRowStart[size_t(i)];
        std::vector<int32_t> fill(byRowStart.begin(), byRowStart.end() - 1);
        for (size_t e = 0; e < entryRows.size(); ++e) byRowColumn[size_t(fill[size_t(entryRows[e])]++)] = entryColumns[e];
        std::vector<uint8_t> marks(size_t(numColsOrig), 0);
        for (int32_t i = 0; i < numRows; ++i) {
            const int32_t from = byRowStart[size_t(i)], to = byRowStart[size_t(i) + 1];
            if (to > from) {
                for (int32_t e = from; e < to; ++e) marks[size_t(byRowColumn[size_t(e)])] = 1;
                compactMarkedEntries(i, marks.data(), rowStart.data(), rowLength.data(), rowColIndex.data(),
                                     rowValue.data());
                for (int32_t e = from; e < to; ++e) marks[size_t(byRowColumn[size_t(e)])] = 0;
                if (rowLength[size_t(i)] == 0) unlinkRow(i);
            }
            if (!(rowFlags[size_t(i)] & kQueuedFlag)) {
                queueRow(i);
                const int32_t rb = rowStart[size_t(i)], re = rb + rowLength[size_t(i)];
                for (int32_t e = rb; e < re; ++e) queueColumn(rowColIndex[size_t(e)]);
            }
        }
    }
    return std::make_shared<PresolveRemoveColumnsAction0>(std::move(head), std::move(entryRows),
                                                          std::move(entryValues), std::move(records));
}

PresolveActionPtr LpPresolver::fixColumnsAtBound(const PresolveOptionsC& options, const int32_t* columns,
                                                 int32_t count, bool atLower, PresolveActionPtr head) {
    if (count <= 0) return head;
    std::vector<PresolveFixColumnsAction0::Record> records(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const int32_t j = columns[k];
        double& overwritten = atLower ? colUpper[size_t(j)] : colLower[size_t(j)];
        records[size_t(k)] = {overwritten, j};
        overwritten = atLower ? colLower[size_t(j)] : colUpper[size_t(j)];
    }
    PresolveActionPtr inner = removeColumns(options, columns, count, nullptr);
    return std::make_shared<PresolveFixColumnsAction0>(std::move(head), std::move(records), atLower,
                                                       std::move(inner));
}

PresolveActionPtr LpPresolver::removeFixedColumns(const PresolveOptionsC& options, PresolveActionPtr head) {
    constexpr double kFixedRange = 1e-11;
    // A tiny range under a large coefficient still moves its rows (rangeMovesRows): such a
    // column is not fixed.
    auto movesRows = [&](int32_t j, double range) {
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        double largest = 0.0;
        for (int32_t e = begin; e < end; ++e) largest = std::max(largest, std::fabs(colValue[size_t(e)]));
        return rangeMovesRows(range, largest, primalTolerance);
    };
    int32_t count = 0;
    for (int32_t j = 0; j < numCols; ++j) {
        const double range = std::fabs(colUpper[size_t(j)] - colLower[size_t(j)]);
        if (!(range < kFixedRange) || movesRows(j, range)) continue;
        if (colLength[size_t(j)] + (isQuadratic() ? qpColLength[size_t(j)] : 0) > 0) colScratch[size_t(count++)] = j;
    }
    if (count == 0) return head;
    return fixColumnsAtBound(options, colScratch.data(), count, true, std::move(head));
}

PresolveRemoveColumnsAction0::PresolveRemoveColumnsAction0(PresolveActionPtr previous, std::vector<int32_t> rows,
                                                           std::vector<double> values, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), entryRows(std::move(rows)), entryValues(std::move(values)),
      records(std::move(recs)) {}

void PresolveRemoveColumnsAction0::undo(LpPostsolver& s) {
    const bool statuses = !s.colStatus.empty();
    for (size_t k = records.size() - 1; k-- > 0;) {
        const Record& record = records[k];
        const int32_t j = record.column;
        const double v = record.value;
        s.colPrimal[size_t(j)] = s.colLower[size_t(j)] = s.colUpper[size_t(j)] = v;
        double d = s.cost[size_t(j)];
        for (int32_t e = record.firstEntry; e < records[k + 1].firstEntry; ++e) {
            const int32_t i = entryRows[size_t(e)];
            const double a = entryValues[size_t(e)];
            shiftFiniteSides(s.rowLower[size_t(i)], s.rowUpper[size_t(i)], a * v);
            s.rowActivity[size_t(i)] += a * v;
            d -= a * s.rowDual[size_t(i)];
        }
        // The column's quadratic gradient, whatever its value: the other columns of its
        // quadratic column have their values by now.
        for (int32_t e = 0; e < record.qpCount; ++e)
            d += s.colPrimal[size_t(record.qpIndex[size_t(e)])] * record.qpValue[size_t(e)];
        if (!s.qpProduct.empty()) d += s.qpProduct[size_t(j)];
        s.reducedCost[size_t(j)] = d;
        if (v != 0.0 && !s.qpProduct.empty())
            for (int32_t e = 0; e < record.qpCount; ++e)
                if (record.qpIndex[size_t(e)] != j) s.qpProduct[size_t(record.qpIndex[size_t(e)])] += v * record.qpValue[size_t(e)];
        if (statuses) s.setColCode(j, d >= 0.0 ? 3 : 2);
    }
}

PresolveFixColumnsAction0::PresolveFixColumnsAction0(PresolveActionPtr previous, std::vector<Record> recs,
                                                     bool lower, PresolveActionPtr innerAction)
    : PresolveActionC(std::move(previous)), records(std::move(recs)), atLower(lower), inner(std::move(innerAction)) {}

void PresolveFixColumnsAction0::undo(LpPostsolver& s) {
    if (inner) static_cast<PresolveActionC&>(*inner).undo(s);
    const bool statuses = !s.colStatus.empty();
    for (size_t k = records.size(); k-- > 0;) {
        const int32_t j = records[k].column;
        const double old = records[k].overwritten;
        if (atLower) {
            s.colUpper[size_t(j)] = old;
            if (statuses && (old >= kStoreInfinity || old != s.colPrimal[size_t(j)])) s.setColCode(j, 3);
        } else {
            s.colLower[size_t(j)] = old;
            if (statuses && (old <= -kStoreInfinity || old != s.colPrimal[size_t(j)])) s.setColCode(j, 2);
        }
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
