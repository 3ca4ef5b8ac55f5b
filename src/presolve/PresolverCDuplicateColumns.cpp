// Duplicate columns of presolver C: columns with identical entries and lower bounds 0 act as
// one variable when their costs are equal (merged, bounds summed), and the dearer one stays
// at 0 when the cheaper one has no upper bound. With the undo that splits the value again.
#include <cmath>

#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PresolverCActions.h"

namespace Tarvo {
namespace Tarvo018 {

PresolveActionPtr LpPresolver::mergeDuplicateColumns(const PresolveOptionsC& options, PresolveActionPtr head) {
    int32_t* list = colScratch.data();
    double* hash = colScratchWide.data();
    int32_t count = 0;
    bool negativeCoefficient = false;
    for (int32_t j = 0; j < numCols; ++j) {
        const int32_t length = colLength[size_t(j)];
        RunStop::count(1 + length);
        if (length == 0 || hasQuadratic(j)) continue;
        const int32_t begin = colStart[size_t(j)];
        sortIndicesWithValues(colRowIndex.data() + begin, colRowIndex.data() + begin + length, colValue.data() + begin);
        if (colLower[size_t(j)] < colUpper[size_t(j)])
            for (int32_t e = begin; e < begin + length && !negativeCoefficient; ++e) negativeCoefficient = colValue[size_t(e)] < 0.0;
        list[count++] = j;
    }
    if (count == 0) return head;
    computeRowDotProducts(colLength.data(), colStart.data(), colRowIndex.data(), colValue.data(), randomWeights.data(),
                          list, hash, count);
    sortValuesWithIndices(hash, hash + count, list);

    // Columns merged away in this pass, and the fix list in the third block of colScratch
    // (the first holds the candidates, the second is removeRows' counter block).
    std::vector<uint8_t> merged(size_t(numCols), 0);
    int32_t* fixList = colScratch.data() + 2 * size_t(numCols);
    int32_t fixCount = 0;
    bool activityBoundsDone = false;
    std::vector<PresolveDupColAction0::Record> records;
    auto identical = [&](int32_t a, int32_t b) {
        const int32_t length = colLength[size_t(a)];
        if (colLength[size_t(b)] != length) return false;
        const int32_t ba = colStart[size_t(a)], bb = colStart[size_t(b)];
        for (int32_t k = 0; k < length; ++k)
            if (colRowIndex[size_t(ba + k)] != colRowIndex[size_t(bb + k)] || colValue[size_t(ba + k)] != colValue[size_t(bb + k)])
                return false;
        return true;
    };
    int32_t anchor = list[0];
    for (int32_t g = 1; g < count; ++g) {
        const int32_t B = list[g];
        if (hash[g] != hash[g - 1] || merged[size_t(anchor)] || !identical(anchor, B)) {
            anchor = B;
            continue;
        }
        const int32_t A = anchor;
        if (colLower[size_t(A)] != 0.0 || colLower[size_t(B)] != 0.0) continue;  // the anchor stays
        if (cost[size_t(A)] == cost[size_t(B)]) {
            const double widthA = colUpper[size_t(A)] - colLower[size_t(A)];
            const double widthB = colUpper[size_t(B)] - colLower[size_t(B)];
            const int32_t kept = widthB < widthA ? B : A, removed = kept == A ? B : A;
            PresolveDupColAction0::Record record;
            record.removedLower = colLower[size_t(removed)];
            record.removedUpper = colUpper[size_t(removed)];
            record.keptLower = colLower[size_t(kept)];
            record.keptUpper = colUpper[size_t(kept)];
            record.removed = removed;
            record.kept = kept;
            record.count = colLength[size_t(removed)];
            record.removedColumn = copyLineWithout(colValue.data(), colRowIndex.data(), record.count,
                                                   colStart[size_t(removed)], -1);
            records.push_back(std::move(record));
            const double lower = colLower[size_t(A)] + colLower[size_t(B)];
            const double upper = colUpper[size_t(A)] + colUpper[size_t(B)];
            colLower[size_t(kept)] = lower < -1e20 ? -kStoreInfinity : lower;
            colUpper[size_t(kept)] = upper > 1e20 ? kStoreInfinity : upper;
            cost[size_t(removed)] = 0.0;
            merged[size_t(removed)] = 1;
            colLength[size_t(removed)] = 0;
            unlinkColumn(removed);
            anchor = kept;
            continue;
        }
        // The statistics of the row activities are kept up to date for the passes that read
        // them when coefficients of both signs may move.
        if (!activityBoundsDone && negativeCoefficient) computeRowActivityBounds();
        activityBoundsDone = true;
        const int32_t cheaper = cost[size_t(A)] < cost[size_t(B)] ? A : B, dearer = cheaper == A ? B : A;
        if (colUpper[size_t(cheaper)] >= kStoreInfinity) {
            fixList[fixCount++] = dearer;
            anchor = cheaper;
        } else {
            anchor = B;
        }
    }

    if (!records.empty()) {
        // The merged-away columns leave the rows they had entries in, the order kept.
        std::vector<uint8_t> touched(size_t(numRows), 0);
        for (const auto& record : records)
            for (int32_t e = 0; e < record.count; ++e) touched[size_t(record.removedColumn.indices()[e])] = 1;
        for (int32_t i = 0; i < numRows; ++i) {
            if (!touched[size_t(i)]) continue;
            const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
            int32_t put = begin;
            for (int32_t e = begin; e < end; ++e) {
                if (merged[size_t(rowColIndex[size_t(e)])]) continue;
                rowColIndex[size_t(put)] = rowColIndex[size_t(e)];
                rowValue[size_t(put)] = rowValue[size_t(e)];
                ++put;
            }
            rowLength[size_t(i)] = put - begin;
        }
        head = std::make_shared<PresolveDupColAction0>(std::move(head), std::move(records));
    }
    if (fixCount > 0) head = fixColumnsAtBound(options, fixList, fixCount, true, std::move(head));
    return head;
}

PresolveDupColAction0::PresolveDupColAction0(PresolveActionPtr previous, std::vector<Record> recs)
    : PresolveActionC(std::move(previous)), records(std::move(recs)) {}

void PresolveDupColAction0::undo(LpPostsolver& s) {
    const double tol = s.primalTolerance;
    auto lowerFinite = [](double b) { return b > -kStoreInfinity; };
    auto upperFinite = [](double b) { return b < kStoreInfinity; };
    for (size_t k = records.size(); k-- > 0;) {
        const Record& r = records[k];
        const int32_t removed = r.removed, kept = r.kept;
        s.cost[size_t(removed)] = s.cost[size_t(kept)];
        s.colLower[size_t(removed)] = r.removedLower;
        s.colUpper[size_t(removed)] = r.removedUpper;
        s.colLower[size_t(kept)] = r.keptLower;
        s.colUpper[size_t(kept)] = r.keptUpper;
        const double v = s.colPrimal[size_t(kept)];
        const double c = r.removedLower, b = r.removedUpper, d = r.keptLower, e = r.keptUpper;
        auto keptFits = [&](double x) { return d - tol <= x && x <= e + tol; };
        auto removedFits = [&](double x) { return c - tol <= x && x <= b + tol; };
        double removedValue, keptValue;
        uint8_t removedCode;
        if (lowerFinite(c) && keptFits(v - c)) {
            removedValue = c, keptValue = v - c, removedCode = 3;
        } else if (upperFinite(b) && keptFits(v - b)) {
            removedValue = b, keptValue = v - b, removedCode = 2;
        } else if (lowerFinite(d) && removedFits(v - d)) {
            removedCode = s.colCode(kept);
            keptValue = d, removedValue = v - d;
            s.setColCode(kept, 3);
        } else if (upperFinite(e) && removedFits(v - e)) {
            removedCode = s.colCode(kept);
            keptValue = e, removedValue = v - e;
            s.setColCode(kept, 2);
        } else if (!lowerFinite(c) && !upperFinite(b)) {
            removedValue = 0.0, keptValue = v, removedCode = 0;
        } else {
            // Put the removed column on the bound that leaves the kept one nearer its range.
            const double dc = lowerFinite(c) ? std::min(std::fabs(v - c - e), std::fabs(v - c - d)) : kStoreInfinity;
            const double db = upperFinite(b) ? std::min(std::fabs(v - b - e), std::fabs(v - b - d)) : kStoreInfinity;
            if (dc < db) removedValue = c, keptValue = v - c, removedCode = 3;
            else removedValue = b, keptValue = v - b, removedCode = 2;
        }
        s.colPrimal[size_t(removed)] = removedValue;
        s.colPrimal[size_t(kept)] = keptValue;
        s.setColCode(removed, removedCode);
        s.reducedCost[size_t(removed)] = s.reducedCost[size_t(kept)];
    }
}

}  // namespace Tarvo018
}  // namespace Tarvo
