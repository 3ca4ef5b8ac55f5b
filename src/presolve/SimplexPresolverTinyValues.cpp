// Closing passes that clear tiny costs, bounds, sides and matrix entries.
#include <cmath>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

PresolveActionPtr SimplexPresolver::zeroTinyValues(PresolveActionPtr previous) {
    auto clear = [](double& value) {
        if (std::fabs(value) < 1e-13) value = 0.0;
    };
    for (int32_t j = 0; j < numCols; ++j) {
        clear(cost[size_t(j)]);
        clear(colLower[size_t(j)]);
        clear(colUpper[size_t(j)]);
    }
    for (int32_t i = 0; i < numRows; ++i) {
        clear(rowLower[size_t(i)]);
        clear(rowUpper[size_t(i)]);
    }
    return std::make_shared<PresolveTinyValuesAction>(std::move(previous));
}

PresolveActionPtr SimplexPresolver::dropTinyEntries(int32_t* columns, int32_t count, PresolveActionPtr previous) {
    constexpr double kTiny = 1e-11;
    const bool all = count == numCols;
    int32_t kept = 0;
    int64_t tinyCount = 0;
    for (int32_t k = 0; k < count; ++k) {
        RunStop::count(1);
        const int32_t j = all ? k : columns[k];
        const int32_t begin = colStart[size_t(j)], end = begin + colLength[size_t(j)];
        int32_t tiny = 0;
        for (int32_t p = begin; p < end; ++p) tiny += std::fabs(colValue[size_t(p)]) < kTiny;
        if (tiny == 0) continue;
        columns[kept++] = j;
        tinyCount += tiny;
    }
    if (tinyCount == 0) return previous;

    std::vector<PresolveTinyEntriesAction::DroppedEntry> dropped;
    dropped.reserve(size_t(tinyCount));
    for (int32_t k = 0; k < kept; ++k) {
        const int32_t j = columns[k];
        const int32_t begin = colStart[size_t(j)];
        int32_t end = begin + colLength[size_t(j)];
        for (int32_t p = begin; p < end;) {
            if (std::fabs(colValue[size_t(p)]) >= kTiny) {
                ++p;
                continue;
            }
            dropped.push_back({colRowIndex[size_t(p)], j});
            --end;
            colRowIndex[size_t(p)] = colRowIndex[size_t(end)];
            colValue[size_t(p)] = colValue[size_t(end)];
        }
        colLength[size_t(j)] = end - begin;
        if (end == begin) unlinkVector(colLink.data(), j);
    }
    for (const auto& entry : dropped) {
        if (!removeEntryBySwap(entry.row, entry.column, rowStart.data(), rowLength.data(), rowColIndex.data(),
                               rowValue.data()))
            throw ErrorException();  // the two copies of the matrix disagree
        if (rowLength[size_t(entry.row)] == 0) unlinkVector(rowLink.data(), entry.row);
        rowStatus[size_t(entry.row)] &= uint8_t(~PresolveMark::CacheBits);
    }
    numNonzeros -= int32_t(dropped.size());
    return std::make_shared<PresolveTinyEntriesAction>(std::move(previous), std::move(dropped));
}

}  // namespace Tarvo
