// Taking rows out of the presolver-C state (they stay as empty rows with bounds 0), squeezing
// the empty rows out of the row numbering at the end, and their undo.
#include <algorithm>

#include "core/Exceptions.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

PresolveActionPtr LpPresolver::removeRows(const int32_t* rows, int32_t count, PresolveActionPtr head) {
    using Record = PresolveRemoveRowsAction0::Record;
    std::vector<Record> records(size_t(std::max(count, 0)));
    std::vector<uint8_t> marked(size_t(numRows) + 1, 0);
    // Per-column count of entries in the listed rows, in the second block of colScratch (the
    // first may hold the caller's list).
    int32_t* inListed = colScratch.data() + numCols;
    std::fill(inListed, inListed + numCols, 0);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = rows[k];
        if (marked[size_t(i)]) continue;
        marked[size_t(i)] = 1;
        const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
        for (int32_t e = begin; e < end; ++e) ++inListed[rowColIndex[size_t(e)]];
    }
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = rows[k];
        Record& record = records[size_t(k)];
        const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
        record.lower = rowLower[size_t(i)];
        record.upper = rowUpper[size_t(i)];
        record.columns.assign(rowColIndex.begin() + begin, rowColIndex.begin() + end);
        record.values.assign(rowValue.begin() + begin, rowValue.begin() + end);
        record.row = i;
        record.count = end - begin;
        for (int32_t e = begin; e < end; ++e) {
            const int32_t j = rowColIndex[size_t(e)];
            int32_t& remaining = inListed[j];
            if (remaining <= 0) continue;
            const int32_t start = colStart[size_t(j)];
            int32_t& length = colLength[size_t(j)];
            for (int32_t p = start; p < start + length && remaining > 0;) {
                if (!marked[size_t(colRowIndex[size_t(p)])]) {
                    ++p;
                    continue;
                }
                const int32_t last = start + length - 1;
                colRowIndex[size_t(p)] = colRowIndex[size_t(last)];
                colValue[size_t(p)] = colValue[size_t(last)];
                --length;
                --remaining;
            }
            remaining = 0;
            if (length == 0) unlinkColumn(j);
        }
        rowLength[size_t(i)] = 0;
        unlinkRow(i);
        rowLower[size_t(i)] = rowUpper[size_t(i)] = 0.0;
    }
    return std::make_shared<PresolveRemoveRowsAction0>(std::move(head), std::move(records));
}

PresolveActionPtr LpPresolver::removeEmptyRows(PresolveActionPtr head) {
    const double tol = feasibilityTolerance;
    std::vector<PresolveEmptyRowsAction0::Record> records;
    std::vector<int32_t> map(size_t(numRows), -1);
    int32_t next = 0;
    for (int32_t k = 0; k < numRows; ++k) {
        if (rowLength[size_t(k)] != 0) {
            rowLower[size_t(next)] = rowLower[size_t(k)];
            rowUpper[size_t(next)] = rowUpper[size_t(k)];
            rowOrigIndex[size_t(next)] = rowOrigIndex[size_t(k)];
            map[size_t(k)] = next++;
            continue;
        }
        double& lower = rowLower[size_t(k)];
        double& upper = rowUpper[size_t(k)];
        if (lower > 0.0 || upper < 0.0) {
            // An empty row admits activity 0 only; a bound within 10 x tol of it is rounding.
            if (!(lower <= 10.0 * tol && upper >= -10.0 * tol)) {
                status |= PresolveStatusC::PrimalInfeasible;
                return head;
            }
            lower = upper = 0.0;
        }
        records.push_back({lower, upper, k});
    }
    if (records.empty()) return head;
    for (int32_t j = 0; j < numCols; ++j) {
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        for (int32_t e = begin; e < end; ++e) colRowIndex[size_t(e)] = map[size_t(colRowIndex[size_t(e)])];
    }
    numRows = next;
    return std::make_shared<PresolveEmptyRowsAction0>(std::move(head), std::move(records));
}

PresolveRemoveRowsAction0::PresolveRemoveRowsAction0(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveRemoveRowsAction0::undo(LpPostsolver& s) {
    for (size_t k = records.size(); k-- > 0;) {
        const Record& record = records[k];
        const int32_t i = record.row;
        s.rowLower[size_t(i)] = record.lower;
        s.rowUpper[size_t(i)] = record.upper;
        double activity = 0.0;
        for (int32_t e = 0; e < record.count; ++e)
            activity += s.colPrimal[size_t(record.columns[size_t(e)])] * record.values[size_t(e)];
        s.rowActivity[size_t(i)] = activity;
    }
}

PresolveEmptyRowsAction0::PresolveEmptyRowsAction0(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveEmptyRowsAction0::undo(LpPostsolver& s) {
    const int32_t total = s.numRows + int32_t(records.size());
    if (total > s.numRowsOrig) throw ErrorException();
    std::vector<uint8_t> marked(size_t(total), 0);
    for (const Record& record : records) marked[size_t(record.row)] = 1;
    uint8_t* status = s.rowStatus();
    int32_t from = s.numRows;
    for (int32_t j = total - 1; j >= 0; --j) {
        if (marked[size_t(j)]) continue;
        --from;
        s.rowLower[size_t(j)] = s.rowLower[size_t(from)];
        s.rowUpper[size_t(j)] = s.rowUpper[size_t(from)];
        s.rowDual[size_t(j)] = s.rowDual[size_t(from)];
        s.rowActivity[size_t(j)] = s.rowActivity[size_t(from)];
        if (status) s.setRowCode(j, status[from] & 7);
    }
    for (const Record& record : records) {
        const int32_t k = record.row;
        s.rowLower[size_t(k)] = record.lower;
        s.rowUpper[size_t(k)] = record.upper;
        s.rowActivity[size_t(k)] = 0.0;
        s.rowDual[size_t(k)] = 0.0;
        if (status) s.setRowCode(k, 1);
    }
    s.numRows = total;
}

}  // namespace Tarvo018
}  // namespace Tarvo
