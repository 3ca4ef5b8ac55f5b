// Columns that no row stops from moving in the direction that does not raise the
// objective: fixed at their bound there, or, with an infinite bound and zero cost, taken
// out together with their rows, which the column can then satisfy by itself.
#include <cfloat>

#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

PresolveActionPtr SimplexPresolver::fixOneSidedColumns(const PresolveSettings& settings, PresolveActionPtr previous) {
    using Record = OneSidedColumnAction::OneSidedColumnRecord;
    std::vector<Record> records;
    int32_t* dropCount = colIntWork.data();
    int32_t* touched = colIntWork.data() + numCols;
    // Columns to fix at lower fill their part from the end (reverse order of discovery).
    int32_t* fixLowerEnd = colIntWork.data() + 3 * size_t(numCols);
    int32_t* fixUpper = colIntWork.data() + 3 * size_t(numCols);
    int32_t numTouched = 0, numFixLower = 0, numFixUpper = 0;

    auto removeRowsOf = [&](int32_t j, int32_t direction) {
        Record record;
        record.column = j;
        record.direction = direction;
        record.oppositeBoundFinite = direction < 0 ? colUpper[size_t(j)] <= kProblemInfinity
                                                   : colLower[size_t(j)] >= -kProblemInfinity;
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t p = begin; p < end; ++p) {
            const int32_t r = colRowIndex[size_t(p)];
            if (rowStatus[size_t(r)] & PresolveMark::Removed) continue;
            const double a = colValue[size_t(p)];
            record.rows.push_back(r);
            record.columnCoefficient.push_back(a);
            record.rowSide.push_back(direction * a > 0.0 ? rowLower[size_t(r)] : rowUpper[size_t(r)]);
            record.otherStart.push_back(int32_t(record.otherValue.size()));
            const int32_t rowBegin = rowStart[size_t(r)], rowEnd = rowBegin + rowLength[size_t(r)];
            for (int32_t q = rowBegin; q < rowEnd; ++q) {
                const int32_t k = rowColIndex[size_t(q)];
                if (k != j) {
                    record.otherColumn.push_back(k);
                    record.otherValue.push_back(rowValue[size_t(q)]);
                }
                countForDrop(colStatus.data(), k, touched, numTouched, dropCount);
            }
            rowLength[size_t(r)] = 0;
            unlinkVector(rowLink.data(), r);
            rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
            rowStatus[size_t(r)] |= PresolveMark::Removed;
        }
        record.rowCount = int32_t(record.rows.size());
        record.otherStart.push_back(int32_t(record.otherValue.size()));
        records.push_back(std::move(record));
    };

    for (int32_t j : activeCols) {
        RunStop::count(1 + colLength[size_t(j)]);
        if (qLen(j) > 0 || coneKindOf(j) != ConeKind::None || colLength[size_t(j)] == 0) continue;
        int32_t downLocks = 0, upLocks = 0;
        bool skip = false;
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t p = begin; p < end && !skip; ++p) {
            const int32_t r = colRowIndex[size_t(p)];
            const bool lowerFinite = rowHasFiniteLower(r), upperFinite = rowHasFiniteUpper(r);
            if (rowLength[size_t(r)] == 1 || (!lowerFinite && !upperFinite)) {
                skip = true;
                break;
            }
            const double a = colValue[size_t(p)];
            if ((a > 0.0 && lowerFinite) || (a < 0.0 && upperFinite)) ++downLocks;
            if ((a > 0.0 && upperFinite) || (a < 0.0 && lowerFinite)) ++upLocks;
            skip = downLocks > 1 && upLocks > 1;
        }
        if (skip) continue;
        const double c = cost[size_t(j)];
        if (downLocks == 0 && c >= 0.0) {
            if (colLower[size_t(j)] >= -kProblemInfinity) *--fixLowerEnd = j, ++numFixLower;
            else if (c == 0.0) removeRowsOf(j, -1);
        } else if (upLocks == 0 && c <= 0.0) {
            if (colUpper[size_t(j)] <= kProblemInfinity) fixUpper[numFixUpper++] = j;
            else if (c == 0.0) removeRowsOf(j, +1);
        }
    }

    PresolveActionPtr head = std::move(previous);
    if (!records.empty()) {
        dropMarkedRowsFromColumns(touched, numTouched, dropCount, false);
        head = std::make_shared<OneSidedColumnAction>(std::move(head), std::move(records));
    }
    if (numFixLower > 0) head = fixColumnsAtBound(settings, fixLowerEnd, numFixLower, 1, std::move(head), rowIntWork.data());
    if (numFixUpper > 0) head = fixColumnsAtBound(settings, fixUpper, numFixUpper, 0, std::move(head), rowIntWork.data());
    return head;
}

void OneSidedColumnAction::undo(PresolveProblem& w) {
    uint8_t* colBasis = w.colBasis();
    uint8_t* rowBasis = w.rowBasis();
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const size_t j = size_t(record->column);
        const int32_t d = record->direction;
        double bound = d < 0 ? DBL_MAX : -DBL_MAX;
        int32_t binding = -1;
        for (int32_t i = 0; i < record->rowCount; ++i) {
            const size_t r = size_t(record->rows[size_t(i)]);
            double activity = 0.0;
            for (int32_t e = record->otherStart[size_t(i)]; e < record->otherStart[size_t(i) + 1]; ++e)
                activity += record->otherValue[size_t(e)] * w.colPrimal[size_t(record->otherColumn[size_t(e)])];
            w.rowActivity[r] = activity;
            const double t = (record->rowSide[size_t(i)] - activity) / record->columnCoefficient[size_t(i)];
            if (d < 0 ? t < bound : t > bound) bound = t, binding = i;
            if (rowBasis) setBasisBits(rowBasis[r], 1);
        }
        double v;
        const bool rowBinds = binding >= 0 && (d < 0 ? bound < w.colUpper[j] : bound > w.colLower[j]);
        if (rowBinds) {
            v = bound;
            if (colBasis) setBasisBits(colBasis[j], 1);
            // The binding row sits at its one finite side.
            const bool positive = record->columnCoefficient[size_t(binding)] > 0.0;
            if (rowBasis) setBasisBits(rowBasis[size_t(record->rows[size_t(binding)])], (d < 0) == positive ? 2 : 3);
        } else if (record->oppositeBoundFinite) {
            v = d < 0 ? w.colUpper[j] : w.colLower[j];
            if (colBasis) setBasisBits(colBasis[j], d < 0 ? 2 : 3);
        } else {
            v = 0.0;
            if (colBasis) setBasisBits(colBasis[j], 0);
        }
        w.colPrimal[j] = v;
        for (int32_t i = 0; i < record->rowCount; ++i) {
            const size_t r = size_t(record->rows[size_t(i)]);
            const double a = record->columnCoefficient[size_t(i)], s = record->rowSide[size_t(i)];
            if (d * a > 0.0) w.rowLower[r] = s, w.rowUpper[r] = DBL_MAX;
            else w.rowLower[r] = -DBL_MAX, w.rowUpper[r] = s;
            w.rowActivity[r] += a * v;
        }
    }
}

}  // namespace Tarvo
