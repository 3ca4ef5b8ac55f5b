// Removing columns at a known value, fixing columns at a bound, and the fixed-column pass.
#include <cfloat>
#include <cmath>

#include "core/RunStop.h"
#include "model/TinyRange.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

void SimplexPresolver::removeQEntry(int32_t k, int32_t j) {
    const int32_t begin = qStart[size_t(k)], end = begin + qLength[size_t(k)];
    for (int32_t p = begin; p < end; ++p) {
        if (qRowIndex[size_t(p)] != j) continue;
        for (int32_t q = p + 1; q < end; ++q) {
            qRowIndex[size_t(q) - 1] = qRowIndex[size_t(q)];
            qValue[size_t(q) - 1] = qValue[size_t(q)];
        }
        --qLength[size_t(k)];
        return;
    }
}

PresolveActionPtr SimplexPresolver::removeColumnsAtLower(const PresolveSettings&, const int32_t* columns,
                                                         int32_t count, PresolveActionPtr previous, int32_t* work) {
    using Record = PresolveRemovedColumnsAction::RemovedColumnRecord;
    if (count == 0) return nullptr;
    int64_t total = 0;
    for (int32_t k = 0; k < count; ++k) total += colLength[size_t(columns[k])];
    std::vector<int32_t> entryRow(static_cast<size_t>(total));
    std::vector<double> entryValue(static_cast<size_t>(total));
    std::vector<Record> records(static_cast<size_t>(count) + 1);
    int32_t* touched = work + numRows;
    int32_t numTouched = 0, saved = 0;

    for (int32_t k = 0; k < count; ++k) {
        RunStop::count(1 + colLength[size_t(columns[k])]);
        const int32_t j = columns[k];
        const double v = colLower[size_t(j)];
        Record& record = records[size_t(k)];
        record.column = j;
        record.value = v;
        record.start = saved;
        if (qLen(j) > 0) {
            const int32_t qBegin = qStart[size_t(j)], qCount = qLength[size_t(j)];
            record.qCount = qCount;
            record.qRow.assign(qRowIndex.begin() + qBegin, qRowIndex.begin() + qBegin + qCount);
            record.qValue.assign(qValue.begin() + qBegin, qValue.begin() + qBegin + qCount);
            for (int32_t p = 0; p < qCount; ++p) {
                const int32_t row = record.qRow[size_t(p)];
                const double q = record.qValue[size_t(p)];
                if (v != 0.0) {
                    if (row == j) objConstant += q * 0.5 * v * v;
                    else cost[size_t(row)] += q * v;
                }
                if (row != j) removeQEntry(row, j);
            }
            qLength[size_t(j)] = 0;
        }
        const int32_t begin = colStart[size_t(j)], length = colLength[size_t(j)];
        for (int32_t p = begin; p < begin + length; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            const double a = colValue[size_t(p)];
            entryRow[size_t(saved)] = i;
            entryValue[size_t(saved)] = a;
            ++saved;
            countForDrop(rowStatus.data(), i, touched, numTouched, work);
            if (rowLower[size_t(i)] > -DBL_MAX) rowLower[size_t(i)] -= a * v;
            if (rowUpper[size_t(i)] < DBL_MAX) rowUpper[size_t(i)] -= a * v;
        }
        unlinkVector(colLink.data(), j);
        colLength[size_t(j)] = 0;
    }
    records[size_t(count)].start = saved;
    if (saved > 0) {
        for (int32_t k = 0; k < count; ++k) colStatus[size_t(columns[k])] |= PresolveMark::Removed;
        dropMarkedColumnsFromRows(touched, numTouched, work);
    }
    return std::make_shared<PresolveRemovedColumnsAction>(std::move(previous), std::move(entryRow),
                                                          std::move(entryValue), std::move(records));
}

PresolveActionPtr SimplexPresolver::fixColumnsAtBound(const PresolveSettings& settings, const int32_t* columns,
                                                      int32_t count, int side, PresolveActionPtr previous,
                                                      int32_t* work) {
    std::vector<PresolveFixedColumnsAction::FixedColumnRecord> records(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const size_t j = size_t(columns[k]);
        if (colLower[j] > colUpper[j] + boundTol) throw PresolvePrimalInfeasibleException();
        records[size_t(k)].column = columns[k];
        if (side == 1) {
            records[size_t(k)].savedBound = colUpper[j];
            colUpper[j] = colLower[j];
        } else {
            records[size_t(k)].savedBound = colLower[j];
            colLower[j] = colUpper[j];
        }
    }
    PresolveActionPtr inner = removeColumnsAtLower(settings, columns, count, nullptr, work);
    if (!inner) return previous;
    return std::make_shared<PresolveFixedColumnsAction>(std::move(previous), std::move(records), uint8_t(side),
                                                        std::move(inner));
}

PresolveActionPtr SimplexPresolver::removeFixedColumns(const PresolveSettings& settings, PresolveActionPtr previous) {
    const double tolerance = settings.relativeFixingTolerance ? 0.1 * boundTol : 1e-11;
    int32_t* list = colIntWork.data();
    int32_t count = 0;
    // A column whose range is below the tolerance but which moves its rows (range times a
    // large coefficient, rangeMovesRows) is not fixed: fixing it would take that movement
    // from its rows.
    auto movesRows = [&](int32_t j, double range) {
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        double largest = 0.0;
        for (int32_t p = begin; p < end; ++p) largest = std::max(largest, std::fabs(colValue[size_t(p)]));
        return rangeMovesRows(range, largest, boundTol);
    };
    for (int32_t j = 0; j < numCols; ++j) {
        const double range = std::fabs(colUpper[size_t(j)] - colLower[size_t(j)]);
        if (range < tolerance && qLen(j) + colLength[size_t(j)] > 0 && !movesRows(j, range)) list[count++] = j;
    }
    if (count == 0) return previous;
    return fixColumnsAtBound(settings, list, count, 1, std::move(previous), rowIntWork.data());
}

// ---------------------------------------------------------------------------------------------
// Undo

PresolveRemovedColumnsAction::PresolveRemovedColumnsAction(PresolveActionPtr previous, std::vector<int32_t> rows,
                                                           std::vector<double> values,
                                                           std::vector<RemovedColumnRecord> removed)
    : PresolveAction(std::move(previous)),
      entryRow(std::move(rows)),
      entryValue(std::move(values)),
      records(std::move(removed)) {}

void PresolveRemovedColumnsAction::undo(PresolveProblem& w) {
    uint8_t* colBasis = w.colBasis();
    for (int32_t k = int32_t(records.size()) - 2; k >= 0; --k) {
        const RemovedColumnRecord& record = records[size_t(k)];
        const size_t j = size_t(record.column);
        const double v = record.value;
        w.colPrimal[j] = w.colLower[j] = w.colUpper[j] = v;
        double d = w.cost[j];
        for (int32_t e = record.start; e < records[size_t(k) + 1].start; ++e) {
            const size_t i = size_t(entryRow[size_t(e)]);
            const double a = entryValue[size_t(e)];
            if (w.rowLower[i] > -DBL_MAX) w.rowLower[i] += a * v;
            if (w.rowUpper[i] < DBL_MAX) w.rowUpper[i] += a * v;
            w.rowActivity[i] += a * v;
            d -= a * w.rowDual[i];
        }
        for (int32_t p = 0; p < record.qCount; ++p)
            d += w.colPrimal[size_t(record.qRow[size_t(p)])] * record.qValue[size_t(p)];
        w.reducedCost[j] = d;
        if (colBasis) setBasisBits(colBasis[j], d >= 0.0 ? 3 : 2);
    }
}

PresolveFixedColumnsAction::PresolveFixedColumnsAction(PresolveActionPtr previous,
                                                       std::vector<FixedColumnRecord> fixed, uint8_t fixedSide,
                                                       PresolveActionPtr innerAction)
    : PresolveAction(std::move(previous)), records(std::move(fixed)), side(fixedSide), inner(std::move(innerAction)) {}

void PresolveFixedColumnsAction::undo(PresolveProblem& w) {
    inner->undo(w);
    uint8_t* colBasis = w.colBasis();
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const size_t j = size_t(record->column);
        const double x = w.colPrimal[j], d = std::fabs(w.reducedCost[j]), saved = record->savedBound;
        if (side == 1) {
            w.colUpper[j] = saved;
            if (colBasis && (saved >= DBL_MAX || (x != saved && d < saved - x))) setBasisBits(colBasis[j], 3);
        } else {
            w.colLower[j] = saved;
            if (colBasis && (saved <= -DBL_MAX || (x != saved && x - saved > d))) setBasisBits(colBasis[j], 2);
        }
    }
}

}  // namespace Tarvo
