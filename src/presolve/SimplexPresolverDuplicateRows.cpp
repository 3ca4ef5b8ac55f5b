// Duplicate and negated duplicate rows: rows with identical (or exactly opposite)
// coefficients become one row that carries both pairs of sides.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Prefetch.h"
#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PresolveActions.h"
#include "presolve/PresolveLineStorage.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

constexpr uint8_t kReferenceColumn = PresolveMark::Removed;  // column of the loaded reference row
constexpr uint8_t kTouchedColumn = 0x10;                     // column on the drop list

bool equalHashes(double a, double b) { return std::fabs(a - b) < 1e-13 * std::fabs(b) + 1e-13; }

}  // namespace

bool SimplexPresolver::hashCandidateLines(const LineHashStore& store, int32_t* lines, double* hashes, int32_t count) {
    // markWork[line]: 1 listed, 2 listed and found valid in the cache.
    uint8_t* mark = markWork.data();
    uint8_t* status = store.status;
    std::fill_n(mark, store.numLines, uint8_t(0));
    for (int32_t k = 0; k < count; ++k) mark[lines[k]] = 1;
    for (int32_t k = 0; k < store.cacheCount; ++k) {
        const int32_t i = store.cacheIndex[size_t(k)];
        if (mark[i] == 1 && (status[i] & PresolveMark::HashValid)) mark[i] = 2;
    }
    // New lines fill the arrays from the back.
    int32_t back = count;
    for (int32_t k = count - 1; k >= 0; --k) {
        RunStop::count(1 + store.lengths[lines[k]]);
        const int32_t i = lines[k];
        if (mark[i] != 1) continue;
        mark[i] = 3;
        --back;
        lines[back] = i;
        computeRowDotProducts(store.lengths, store.starts, store.indices, store.values, randomWeight.data(),
                              &lines[back], &hashes[back], 1);
        status[i] |= PresolveMark::HashValid;
    }
    if (back == count) return false;
    sortValuesWithIndices(hashes + back, hashes + count, lines + back, sortWork);
    // Merge the sorted new lines with the still valid cache entries; on equal hashes the
    // new line comes first.
    int32_t out = 0, next = back;
    for (int32_t k = 0; k < store.cacheCount; ++k) {
        const int32_t i = store.cacheIndex[size_t(k)];
        if (mark[i] != 2) continue;
        mark[i] = 0;
        const double h = store.cacheValue[size_t(k)];
        while (next < count && hashes[next] <= h) {
            lines[out] = lines[next];
            hashes[out++] = hashes[next++];
        }
        lines[out] = i;
        hashes[out++] = h;
    }
    while (next < count) {
        lines[out] = lines[next];
        hashes[out++] = hashes[next++];
    }
    store.cacheCount = out;
    std::copy_n(hashes, out, store.cacheValue.begin());
    std::copy_n(lines, out, store.cacheIndex.begin());
    return true;
}

bool SimplexPresolver::hashCandidateRows(int32_t* rows, double* hashes, int32_t count) {
    LineHashStore store{rowLength.data(), rowStart.data(), rowColIndex.data(), rowValue.data(), rowStatus.data(),
                        numRows, rowPairCount, rowWorkValue, rowWorkIndex};
    return hashCandidateLines(store, rows, hashes, count);
}

bool SimplexPresolver::hashCandidateColumns(int32_t* columns, double* hashes, int32_t count) {
    LineHashStore store{colLength.data(), colStart.data(), colRowIndex.data(), colValue.data(), colStatus.data(),
                        numCols, colPairCount, colWorkValue, colWorkIndex};
    return hashCandidateLines(store, columns, hashes, count);
}

PresolveActionPtr SimplexPresolver::removeDuplicateRows(const PresolveSettings&, PresolveActionPtr previous,
                                                        uint8_t negatedToo) {
    using Record = PresolveDupRowAction2::DupRowRecord;
    std::vector<int32_t> rows;
    for (int32_t i : activeRows)
        if (rowLength[size_t(i)] > 0) rows.push_back(i);
    if (rows.empty()) return previous;
    std::vector<double> hash(rows.size());
    const int32_t n = int32_t(rows.size());
    if (!hashCandidateRows(rows.data(), hash.data(), n)) return previous;

    const double tol = 10.0 * boundTol;
    double* reference = colScratch.data();
    int32_t* dropCount = colIntWork.data();
    int32_t* touched = dropCount + numCols;
    int32_t numTouched = 0;
    int32_t reference0 = -1;  // row whose pattern is loaded
    const auto load = [&](int32_t row) {
        const int32_t begin = rowStart[size_t(row)], end = begin + rowLength[size_t(row)];
        for (int32_t p = begin; p < end; ++p) {
            colStatus[size_t(rowColIndex[size_t(p)])] |= kReferenceColumn;
            reference[rowColIndex[size_t(p)]] = rowValue[size_t(p)];
        }
        reference0 = row;
    };
    // Clears the loaded marks; the pattern's columns lose `removed` entries each.
    const auto unload = [&](int32_t removed) {
        if (reference0 < 0) return;
        const int32_t begin = rowStart[size_t(reference0)], end = begin + rowLength[size_t(reference0)];
        for (int32_t p = begin; p < end; ++p) {
            const int32_t j = rowColIndex[size_t(p)];
            colStatus[size_t(j)] &= uint8_t(~kReferenceColumn);
            if (removed == 0) continue;
            if (!(colStatus[size_t(j)] & kTouchedColumn)) {
                colStatus[size_t(j)] = uint8_t((colStatus[size_t(j)] | kTouchedColumn) & ~PresolveMark::HashValid);
                dropCount[j] = 0;
                touched[numTouched++] = j;
            }
            dropCount[j] += removed;
        }
        reference0 = -1;
    };
    // Whether row l equals sign x the loaded pattern.
    const auto matches = [&](int32_t l, double sign) {
        const int32_t begin = rowStart[size_t(l)], end = begin + rowLength[size_t(l)];
        for (int32_t p = begin; p < end; ++p) {
            const int32_t j = rowColIndex[size_t(p)];
            const double v = rowValue[size_t(p)];
            if (!(colStatus[size_t(j)] & kReferenceColumn) || std::fabs(v - sign * reference[j]) > 1e-13 * std::fabs(v) + 1e-11)
                return false;
        }
        return true;
    };
    std::vector<Record> records;
    // The removed row keeps its entries in the row store until the columns are compacted,
    // so a loaded pattern stays readable.
    const auto removeRow = [&](int32_t r, int32_t k, int32_t kind) {
        rowStatus[size_t(r)] |= PresolveMark::Removed;
        rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
        unlinkVector(rowLink.data(), r);
        records.push_back({r, k, kind});
    };
    std::vector<int32_t> pendingLength;  // lengths cleared once the scan no longer reads them

    const auto lo = [&](int32_t i) { return rowLower[size_t(i)]; };
    const auto up = [&](int32_t i) { return rowUpper[size_t(i)]; };
    // First scan: identical rows in runs of equal hashes. The rows come in hash order, that
    // is in no order in memory: a row is read only once its hash matches the one before.
    int32_t removedInGroup = 0;
    for (int32_t h = 1; h < n; ++h) {
        RunStop::count(1);
        const int32_t m = rows[size_t(h) - 1], l = rows[size_t(h)];
        if (!equalHashes(hash[size_t(h)], hash[size_t(h) - 1]) || rowLength[size_t(m)] != rowLength[size_t(l)]) {
            unload(removedInGroup);
            removedInGroup = 0;
            continue;
        }
        RunStop::count(rowLength[size_t(l)]);
        if (reference0 < 0) load(m);
        if (!matches(l, 1.0)) {
            unload(removedInGroup);
            removedInGroup = 0;
            continue;
        }
        int32_t removed = -1, kept = -1, kind = -1;
        if (lo(l) >= lo(m) && up(m) >= up(l)) {
            removed = m, kept = l;
        } else if (lo(l) >= lo(m) && lo(l) - lo(m) < 1e-11) {
            removed = l, kept = m;
        } else if (lo(l) >= lo(m)) {
            if (up(m) < lo(l) - tol) throw PresolvePrimalInfeasibleException();
            if (up(m) > lo(l) - 1e-11) {
                rowUpper[size_t(l)] = up(m);
                setRowFiniteUpper(l, rowHasFiniteUpper(m));
                removed = m, kept = l, kind = 1;
            }
        } else if (up(l) >= up(m)) {
            removed = l, kept = m;
        } else {
            if (lo(m) - tol > up(l)) throw PresolvePrimalInfeasibleException();
            if (up(l) > lo(m) - 1e-11) {
                rowLower[size_t(l)] = lo(m);
                setRowFiniteLower(l, rowHasFiniteLower(m));
                removed = m, kept = l, kind = 0;
            }
        }
        if (removed < 0) continue;
        removeRow(removed, kept, kind);
        pendingLength.push_back(removed);
        ++removedInGroup;
        rows[size_t(h) - 1] = removed;
        rows[size_t(h)] = kept;
    }
    unload(removedInGroup);

    // Second scan: negated pairs, hashes of opposite sign met from both ends.
    if (negatedToo) {
        int32_t f = 0, g = n - 1;
        const auto gone = [&](int32_t i) { return (rowStatus[size_t(i)] & PresolveMark::Removed) != 0; };
        while (true) {
            // The walks from both ends read the rows' marks ahead.
            prefetchIndexed(rowStatus.data(), rows.data(), f, n, numRows);
            prefetchIndexedBackward(rowStatus.data(), rows.data(), g, numRows);
            while (f < g && gone(rows[size_t(f)])) ++f;
            while (g > f && gone(rows[size_t(g)])) --g;
            if (f >= g) break;
            const int32_t F = rows[size_t(f)], G = rows[size_t(g)];
            if (!(std::fabs(hash[size_t(g)] + hash[size_t(f)]) < 1e-13 * std::fabs(hash[size_t(f)]) + 1e-13)) {
                if (std::fabs(hash[size_t(g)]) > std::fabs(hash[size_t(f)])) --g;
                else ++f;
                continue;
            }
            if (rowLength[size_t(F)] == rowLength[size_t(G)]) {
                load(F);
                if (matches(G, -1.0)) {
                    const double nlo = -up(F), nup = -lo(F);  // the negated front row's sides
                    int32_t removed = -1, kept = -1, kind = -2;
                    if (lo(G) >= nlo && nup >= up(G)) {
                        removed = F, kept = G;
                    } else if (lo(G) >= nlo && lo(G) + up(F) < 1e-11) {
                        removed = G, kept = F;
                    } else if (lo(G) >= nlo) {
                        if (lo(G) - tol > nup) throw PresolvePrimalInfeasibleException();
                        rowUpper[size_t(G)] = nup;
                        setRowFiniteUpper(G, rowHasFiniteLower(F));
                        removed = F, kept = G, kind = 2;
                    } else if (up(G) >= nup) {
                        removed = G, kept = F;
                    } else {
                        if (nlo - tol > up(G)) throw PresolvePrimalInfeasibleException();
                        rowLower[size_t(G)] = nlo;
                        setRowFiniteLower(G, rowHasFiniteUpper(F));
                        removed = F, kept = G, kind = 3;
                    }
                    removeRow(removed, kept, kind);
                    pendingLength.push_back(removed);
                    unload(1);
                }
                unload(0);
            }
            ++f;
            --g;
        }
    }

    for (int32_t r : pendingLength) rowLength[size_t(r)] = 0;
    for (int32_t k = 0; k < numTouched; ++k) {
        const int32_t j = touched[k];
        removeMarkedEntries(j, rowStatus.data(), colStart.data(), colLength.data(), colRowIndex.data(),
                            colValue.data(), dropCount[j]);
        if (colLength[size_t(j)] == 0) unlinkVector(colLink.data(), j);
        colStatus[size_t(j)] &= uint8_t(~kTouchedColumn);
    }
    if (records.empty()) return previous;
    return std::make_shared<PresolveDupRowAction2>(std::move(previous), std::move(records));
}

void PresolveDupRowAction2::undo(PresolveProblem& w) {
    uint8_t* rowBasis = w.rowBasis();
    const double tau = w.dualTol;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const size_t r = size_t(record->removedRow), k = size_t(record->keptRow);
        const int32_t kind = record->kind;
        const double sign = kind <= -2 || kind >= 2 ? -1.0 : 1.0;
        w.rowActivity[r] = sign * w.rowActivity[k];
        if (kind < 0) continue;
        // The kept row's side that came from the removed row (at lower 3, at upper 2), and
        // the removed row's own side that it was.
        const uint8_t keptSide = kind == 0 || kind == 3 ? 3 : 2;
        const uint8_t removedSide = kind == 0 || kind == 2 ? 3 : 2;
        if (rowBasis) {
            if (basisBits(rowBasis[k]) == keptSide) {
                w.rowDual[r] = sign * w.rowDual[k];
                w.rowDual[k] = 0.0;
                setBasisBits(rowBasis[k], 1);
                setBasisBits(rowBasis[r], removedSide);
            } else {
                w.rowDual[r] = 0.0;
                setBasisBits(rowBasis[r], 1);
            }
        } else {
            w.rowDual[r] = 0.0;
            const bool active = keptSide == 3 ? w.rowDual[k] >= tau : w.rowDual[k] <= -tau;
            if (active) {
                w.rowDual[r] = sign * w.rowDual[k];
                w.rowDual[k] = 0.0;
            }
        }
    }
}

}  // namespace Tarvo
