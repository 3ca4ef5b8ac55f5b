#pragma once
// Spreading the entries of a matrix stored by columns into a copy by rows: each row's
// entries in column order. Straight from the columns, a matrix of many rows meets them in no
// order in memory, and each entry misses in the rows' fill positions and in the copy once
// these no longer fit the caches. Large matrices therefore go in two steps: the entries go
// to their block of kSpreadBlockRows rows, in column order, into the block's own part of the
// copy (their rows alongside); each block is then spread over its rows with its fill
// positions in the cache. Both steps keep the column order, so the copy is the same.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tarvo {

// Rows of a block: their fill positions (128 KB) stay in a core's cache.
constexpr int32_t kSpreadBlockRows = 1 << 15;

// rowStart[i] is the place of row i's first entry in outIndex / outValue (m entries, rows
// in ascending places, `total` entries in all). forEachEntry(visit) calls visit(i, j, v)
// for every entry (row i in [0, m), column j, value v) in column order, the same entries
// on every call; it is called once or twice. Row i's entries land from rowStart[i] on as
// (j, v), in the order of the calls.
template <class ForEachEntry>
void spreadToRows(int32_t m, const int32_t* rowStart, int64_t total, int32_t* outIndex, double* outValue,
                  ForEachEntry forEachEntry) {
    if (m <= 2 * kSpreadBlockRows) {
        std::vector<int32_t> fill(rowStart, rowStart + m);
        forEachEntry([&](int32_t i, int32_t j, double v) {
            const int32_t q = fill[size_t(i)]++;
            outIndex[q] = j;
            outValue[q] = v;
        });
        return;
    }
    const int32_t blocks = int32_t((int64_t(m) + kSpreadBlockRows - 1) / kSpreadBlockRows);
    std::vector<int64_t> blockStart(static_cast<size_t>(blocks) + 1);
    for (int32_t b = 0; b < blocks; ++b) blockStart[size_t(b)] = rowStart[size_t(b) * kSpreadBlockRows];
    blockStart[size_t(blocks)] = total;
    std::vector<int64_t> blockFill(blockStart.begin(), blockStart.end() - 1);
    // Not value-initialised: every place is written before it is read.
    std::unique_ptr<int32_t[]> entryRow(new int32_t[size_t(total)]);
    forEachEntry([&](int32_t i, int32_t j, double v) {
        const int64_t q = blockFill[size_t(i / kSpreadBlockRows)]++;
        outIndex[q] = j;
        outValue[q] = v;
        entryRow[size_t(q)] = i;
    });
    int64_t largest = 0;
    for (int32_t b = 0; b < blocks; ++b) largest = std::max(largest, blockStart[size_t(b) + 1] - blockStart[size_t(b)]);
    std::unique_ptr<int32_t[]> columns(new int32_t[size_t(largest)]);
    std::unique_ptr<double[]> values(new double[size_t(largest)]);
    std::vector<int32_t> fill(static_cast<size_t>(kSpreadBlockRows));
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t first = b * kSpreadBlockRows, rows = std::min(m - first, kSpreadBlockRows);
        const int64_t begin = blockStart[size_t(b)], count = blockStart[size_t(b) + 1] - begin;
        std::copy_n(outIndex + begin, count, columns.get());
        std::copy_n(outValue + begin, count, values.get());
        std::copy_n(rowStart + first, rows, fill.begin());
        for (int64_t e = 0; e < count; ++e) {
            const int32_t q = fill[size_t(entryRow[size_t(begin + e)] - first)]++;
            outIndex[q] = columns[size_t(e)];
            outValue[q] = values[size_t(e)];
        }
    }
}

}  // namespace Tarvo
