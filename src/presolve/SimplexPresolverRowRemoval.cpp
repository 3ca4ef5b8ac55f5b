// Removing listed rows with an action that restores them.
#include <cfloat>

#include "core/Prefetch.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

PresolveActionPtr SimplexPresolver::removeRows(const int32_t* rows, int32_t count, PresolveActionPtr previous,
                                               int32_t* work) {
    using Record = PresolveRemovedRowsAction::RemovedRowRecord;
    std::vector<Record> records(static_cast<size_t>(count));
    int64_t entries = 0;
    for (int32_t k = 0; k < count; ++k)
        if (!(rowStatus[size_t(rows[k])] & PresolveMark::Removed)) entries += rowLength[size_t(rows[k])];
    std::vector<int32_t> colIndex;
    std::vector<double> value;
    colIndex.reserve(size_t(entries));
    value.reserve(size_t(entries));
    int32_t* touched = work + numCols;
    int32_t numTouched = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t r = rows[k];
        if (rowStatus[size_t(r)] & PresolveMark::Removed) continue;
        rowStatus[size_t(r)] |= PresolveMark::Removed;
        const int32_t begin = rowStart[size_t(r)], length = rowLength[size_t(r)];
        Record& record = records[size_t(k)];
        record.row = r;
        record.length = length;
        record.lower = rowLower[size_t(r)];
        record.upper = rowUpper[size_t(r)];
        record.first = int64_t(colIndex.size());
        colIndex.insert(colIndex.end(), rowColIndex.begin() + begin, rowColIndex.begin() + begin + length);
        value.insert(value.end(), rowValue.begin() + begin, rowValue.begin() + begin + length);
        rowLength[size_t(r)] = 0;
        unlinkVector(rowLink.data(), r);
        rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
    }
    // The removed rows' entries, now side by side in the record, reach their columns in the
    // order the rows were listed; reading ahead in that copy asks for the columns' status and
    // count while earlier entries are counted.
    const int64_t copied = int64_t(colIndex.size());
    for (int64_t q = 0; q < copied; ++q) {
        prefetchIndexed(colStatus.data(), colIndex.data(), q, copied, numCols);
        prefetchIndexed(work, colIndex.data(), q, copied, numCols);
        countForDrop(colStatus.data(), colIndex[size_t(q)], touched, numTouched, work);
    }
    dropMarkedRowsFromColumns(touched, numTouched, work, false);
    return std::make_shared<PresolveRemovedRowsAction>(std::move(previous), std::move(records), std::move(colIndex),
                                                       std::move(value));
}

PresolveRemovedRowsAction::PresolveRemovedRowsAction(PresolveActionPtr previous, std::vector<RemovedRowRecord> removed,
                                                     std::vector<int32_t> indices, std::vector<double> values)
    : PresolveAction(std::move(previous)),
      records(std::move(removed)),
      colIndex(std::move(indices)),
      value(std::move(values)) {}

void PresolveRemovedRowsAction::undo(PresolveProblem& w) {
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->row < 0) continue;
        const size_t r = size_t(record->row);
        w.rowLower[r] = record->lower;
        w.rowUpper[r] = record->upper;
        double activity = 0.0;
        for (int64_t k = record->first; k < record->first + record->length; ++k)
            activity += w.colPrimal[size_t(colIndex[size_t(k)])] * value[size_t(k)];
        w.rowActivity[r] = activity;
    }
}

}  // namespace Tarvo
