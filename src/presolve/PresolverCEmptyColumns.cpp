// Clean-up passes of presolver C: tiny matrix entries out of both copies, and empty columns
// fixed at the value their cost prefers and squeezed out of the column numbering.
#include <cmath>

#include "core/Exceptions.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

PresolveActionPtr LpPresolver::dropTinyEntries(int32_t* columns, int32_t& count, PresolveActionPtr head) {
    const bool everyColumn = count == numCols;
    const int32_t examined = count;
    int32_t found = 0;
    for (int32_t k = 0; k < examined; ++k) {
        const int32_t j = everyColumn ? k : columns[k];
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        bool tiny = false;
        for (int32_t e = begin; e < end && !tiny; ++e) tiny = std::fabs(colValue[size_t(e)]) < 1e-11;
        if (tiny) columns[found++] = j;
    }
    count = found;
    if (found == 0) return head;

    std::vector<PresolveTinyEntriesAction::Record> records;
    for (int32_t k = 0; k < found; ++k) {
        const int32_t j = columns[k];
        const int32_t start = colStart[size_t(j)];
        int32_t& length = colLength[size_t(j)];
        for (int32_t e = start; e < start + length;) {
            if (!(std::fabs(colValue[size_t(e)]) < 1e-11)) {
                ++e;
                continue;
            }
            records.push_back({colRowIndex[size_t(e)], j});
            const int32_t last = start + length - 1;
            colRowIndex[size_t(e)] = colRowIndex[size_t(last)];
            colValue[size_t(e)] = colValue[size_t(last)];
            --length;
        }
        if (length == 0) unlinkColumn(j);
    }
    for (const auto& record : records) {
        if (deleteRowEntry(record.row, record.column) && rowLength[size_t(record.row)] == 0) unlinkRow(record.row);
    }
    return std::make_shared<PresolveTinyEntriesAction>(std::move(head), std::move(records));
}

PresolveActionPtr LpPresolver::removeEmptyColumns(PresolveActionPtr head) {
    int64_t entries = 0;
    std::vector<int32_t> empty;
    for (int32_t j = 0; j < numCols; ++j) {
        entries += colLength[size_t(j)];
        if (colLength[size_t(j)] == 0 && !hasQuadratic(j)) empty.push_back(j);
    }
    numEntries = int32_t(entries);
    if (empty.empty()) return head;
    return compactColumns(empty.data(), int32_t(empty.size()), std::move(head));
}

PresolveActionPtr LpPresolver::compactColumns(const int32_t* columns, int32_t count, PresolveActionPtr head) {
    if (count <= 0) return head;
    std::vector<PresolveEmptyColumnsAction::Record> records(static_cast<size_t>(count));
    std::vector<int32_t> map(size_t(numCols) + 1, 0);
    int32_t firstRecorded = count;
    for (int32_t k = count - 1; k >= 0; --k) {
        const int32_t j = columns[k];
        double& c = cost[size_t(j)];
        const bool lowerFinite = colLower[size_t(j)] > -kStoreInfinity;
        const bool upperFinite = colUpper[size_t(j)] < kStoreInfinity;
        auto& record = records[size_t(k)];
        record = {colLower[size_t(j)], colUpper[size_t(j)], c, 0.0, j};
        map[size_t(j)] = -1;
        firstRecorded = k;
        const double original = c;
        // A cost drives the column to its finite bound however small it is: a cost within the
        // dual tolerance times a bound as far out as 1e20 is no small part of the objective.
        bool zeroRule = c == 0.0;
        if (!zeroRule && !(c > 0.0 ? lowerFinite : upperFinite)) {
            // The improving side is unbounded: so is the model, unless the cost is negligible
            // (below the dual tolerance, or at most 1e-6).
            if (std::fabs(c) >= dualTolerance && std::fabs(c) > 1e-6) {
                status |= PresolveStatusC::DualInfeasible;
                break;
            }
            c = 0.0;
            zeroRule = true;
        }
        if (zeroRule) record.value = lowerFinite ? colLower[size_t(j)] : upperFinite ? colUpper[size_t(j)] : 0.0;
        else record.value = c > 0.0 ? colLower[size_t(j)] : colUpper[size_t(j)];
        // The column's objective at its value (a column taken out by removeColumns has its
        // cost counted already).
        if (!(colFlags[size_t(j)] & kRemovedFlag)) objectiveOffset += record.value * original;
    }
    records.erase(records.begin(), records.begin() + firstRecorded);
    if (status == 0) {
        int32_t h = 0;
        for (int32_t j = 0; j < numCols; ++j) {
            if (map[size_t(j)] != 0) continue;
            if (h != j) {
                colStart[size_t(h)] = colStart[size_t(j)];
                colLength[size_t(h)] = colLength[size_t(j)];
                colLower[size_t(h)] = colLower[size_t(j)];
                colUpper[size_t(h)] = colUpper[size_t(j)];
                cost[size_t(h)] = cost[size_t(j)];
                isInteger[size_t(h)] = isInteger[size_t(j)];
                colOrigIndex[size_t(h)] = colOrigIndex[size_t(j)];
            }
            map[size_t(j)] = h++;
        }
        colStart[size_t(h)] = colStart[size_t(numCols)];
        map[size_t(numCols)] = h;
        // The list in its old order over the new numbers; squeezed columns leave it.
        std::vector<int32_t> order;
        for (int32_t node = colList[size_t(numCols)].prev; node >= 0; node = colList[size_t(node)].prev)
            if (map[size_t(node)] >= 0) order.push_back(map[size_t(node)]);
        std::vector<LinkPair> list(size_t(h) + 1);
        int32_t after = h;
        for (const int32_t node : order) {
            list[size_t(node)].next = after;
            list[size_t(after)].prev = node;
            after = node;
        }
        colList = std::move(list);
        numCols = h;
    }
    return std::make_shared<PresolveEmptyColumnsAction>(std::move(head), std::move(records));
}

PresolveTinyEntriesAction::PresolveTinyEntriesAction(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

PresolveEmptyColumnsAction::PresolveEmptyColumnsAction(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveEmptyColumnsAction::undo(LpPostsolver& s) {
    const int32_t total = s.numCols + int32_t(records.size());
    if (total > s.numColsOrig) throw ErrorException();
    std::vector<uint8_t> marked(size_t(total), 0);
    for (const Record& record : records) marked[size_t(record.column)] = 1;
    const bool statuses = !s.colStatus.empty();
    int32_t from = s.numCols;
    for (int32_t j = total - 1; j >= 0; --j) {
        if (marked[size_t(j)]) continue;
        --from;
        if (from == j) continue;
        s.colStart[size_t(j)] = s.colStart[size_t(from)];
        s.colLength[size_t(j)] = s.colLength[size_t(from)];
        s.colLower[size_t(j)] = s.colLower[size_t(from)];
        s.colUpper[size_t(j)] = s.colUpper[size_t(from)];
        s.cost[size_t(j)] = s.cost[size_t(from)];
        s.colPrimal[size_t(j)] = s.colPrimal[size_t(from)];
        s.reducedCost[size_t(j)] = s.reducedCost[size_t(from)];
        if (statuses) s.setColCode(j, s.colCode(from));
    }
    for (const Record& record : records) {
        const int32_t j = record.column;
        s.colLength[size_t(j)] = 0;
        s.colStart[size_t(j)] = NO_LINK;
        s.colLower[size_t(j)] = record.lower;
        s.colUpper[size_t(j)] = record.upper;
        s.cost[size_t(j)] = record.cost;
        s.colPrimal[size_t(j)] = record.value;
        s.reducedCost[size_t(j)] = record.cost;
        if (statuses) s.setColStatusFromValues(j);
    }
    s.numCols = total;
}

}  // namespace Tarvo018
}  // namespace Tarvo
