// Adding a multiple of one column to another in the column-wise copy, as the substitution
// passes need when a column is expressed through an equality row.
#include <algorithm>
#include <cmath>

#include "presolve/PresolveLineStorage.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

constexpr uint8_t kListed = 0x20;     // row on the work list
constexpr uint8_t kUntouched = 0x40;  // target entry the source did not touch
constexpr uint8_t kBothMarks = kListed | kUntouched;
// A target of at least this many entries, and eight times the source's, is reached through
// the long-column index rather than walked.
constexpr int32_t kLongColumn = 64;

}  // namespace

void SimplexPresolver::forgetLongColumn() {
    LongColumnIndex& index = longColumn_;
    for (int32_t i : index.rows) index.offset[size_t(i)] = -1;
    index.rows.clear();
    index.column = -1;
}

bool SimplexPresolver::indexLongColumn(int32_t t, int32_t sourceLength) {
    LongColumnIndex& index = longColumn_;
    if (index.column == t) return true;
    const int32_t length = colLength[size_t(t)];
    if (length < kLongColumn || length < 8 * int64_t(sourceLength)) return false;
    forgetLongColumn();
    if (index.offset.size() < size_t(numRows)) index.offset.assign(size_t(numRows), -1);
    const int32_t begin = colStart[size_t(t)];
    for (int32_t p = begin; p < begin + length; ++p) {
        const int32_t i = colRowIndex[size_t(p)];
        index.offset[size_t(i)] = p - begin;
        index.rows.push_back(i);
    }
    index.column = t;
    return true;
}

bool SimplexPresolver::reserveColumnsFor(const int32_t* columns, int32_t count, int32_t sourceLength) {
    // Each listed column loses its entry in the shared row, which frees a place for the fill-in.
    const int32_t extra = sourceLength - 2;
    if (extra <= 0) return true;
    const auto hasRoom = [&](int32_t k) {
        const int32_t next = colLink[size_t(k)].next;
        return colStart[size_t(k)] + colLength[size_t(k)] + extra < colStart[size_t(next)];
    };
    // Nothing moves while the free end of the storage can take every column that lacks the
    // room in place (addColumnMultiple moves such a column there): the layout, and with it
    // the order of the later passes, stays as it would be without the check.
    int64_t behindLast = 0;
    for (int32_t q = 0; q < count; ++q) {
        const int32_t k = columns[q];
        if (colLength[size_t(k)] > 0 && !hasRoom(k)) behindLast += colLength[size_t(k)] + extra;
    }
    if (behindLast == 0) return true;
    const int32_t last = colLink[size_t(numCols)].prev;
    const int64_t freeEnd = last == NO_LINK ? 0 : int64_t(colStart[size_t(last)]) + colLength[size_t(last)];
    if (freeEnd + behindLast < colStart[size_t(numCols)]) return true;
    // Room made for one column may go when the storage is compacted for the next.
    for (int attempt = 0; attempt < 4; ++attempt) {
        bool all = true;
        for (int32_t q = 0; q < count; ++q) {
            const int32_t k = columns[q];
            if (colLength[size_t(k)] == 0 || hasRoom(k)) continue;
            all = false;
            if (reserveLineSpace(colStart.data(), colValue.data(), colRowIndex.data(), colLength.data(),
                                 colLink.data(), numCols, k, extra))
                return false;
        }
        if (all) return true;
    }
    for (int32_t q = 0; q < count; ++q)
        if (colLength[size_t(columns[q])] > 0 && !hasRoom(columns[q])) return false;
    return true;
}

void SimplexPresolver::removeColumnEntry(int32_t k, int32_t r) {
    LongColumnIndex& index = longColumn_;
    if (index.column != k) {
        removeEntryBySwap(k, r, colStart.data(), colLength.data(), colRowIndex.data(), colValue.data());
    } else if (index.offset[size_t(r)] >= 0) {
        const int32_t begin = colStart[size_t(k)], at = index.offset[size_t(r)];
        const int32_t last = --colLength[size_t(k)];
        const int32_t moved = colRowIndex[size_t(begin + last)];
        colRowIndex[size_t(begin + at)] = moved;
        colValue[size_t(begin + at)] = colValue[size_t(begin + last)];
        index.offset[size_t(moved)] = at;
        index.offset[size_t(r)] = -1;
    }
    if (colLength[size_t(k)] == 0) unlinkVector(colLink.data(), k);
}

// As the merge below, with the target's entries found through the index: the same sums,
// cancellations and holes; only the order of the column's entries may differ.
bool SimplexPresolver::addToIndexedColumn(int32_t r, int32_t t, int32_t s, double factor, int32_t* list,
                                          double* work) {
    LongColumnIndex& index = longColumn_;
    int32_t* offset = index.offset.data();
    const int32_t ls = colLength[size_t(s)], sBegin = colStart[size_t(s)];
    int32_t n = 0;
    for (int32_t p = sBegin; p < sBegin + ls; ++p) {
        const int32_t i = colRowIndex[size_t(p)];
        if (i == r) continue;
        list[n++] = i;
        work[i] = factor * colValue[size_t(p)];
    }
    // Nothing is written before the room is known to be there.
    int32_t* holes = list + n;  // offsets; at most n + 1 of them
    int32_t numHoles = 0;
    if (offset[r] >= 0) holes[numHoles++] = offset[r];
    pendingSums_.clear();
    int32_t fill = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = list[k];
        const int32_t at = offset[i];
        if (at < 0) {
            if (std::fabs(work[i]) > 1e-11) list[fill++] = i;
            continue;
        }
        const double term = work[i];
        const double sum = colValue[size_t(colStart[size_t(t)] + at)] + term;
        if (std::fabs(sum) <= 1e-13 * std::fabs(term) + 1e-11) holes[numHoles++] = at;
        else pendingSums_.emplace_back(at, sum);
    }
    for (int32_t k = 0; k < numHoles; ++k) list[fill + k] = holes[k];
    holes = list + fill;
    std::sort(holes, holes + numHoles);
    if (fill > numHoles && reserveLineSpace(colStart.data(), colValue.data(), colRowIndex.data(), colLength.data(),
                                            colLink.data(), numCols, t, fill - numHoles))
        return true;
    const int32_t begin = colStart[size_t(t)];
    for (const auto& [at, sum] : pendingSums_) colValue[size_t(begin + at)] = sum;
    for (int32_t h = 0; h < numHoles; ++h) offset[colRowIndex[size_t(begin + holes[h])]] = -1;
    int32_t length = colLength[size_t(t)];
    int32_t next = 0;
    for (; numHoles > 0 && next < fill; --numHoles) {
        const int32_t i = list[next++];
        const int32_t at = holes[numHoles - 1];
        colRowIndex[size_t(begin + at)] = i;
        colValue[size_t(begin + at)] = work[i];
        offset[i] = at;
        index.rows.push_back(i);
    }
    for (; next < fill; ++next) {
        const int32_t i = list[next];
        colRowIndex[size_t(begin + length)] = i;
        colValue[size_t(begin + length)] = work[i];
        offset[i] = length++;
        index.rows.push_back(i);
    }
    for (int32_t h = numHoles - 1; h >= 0; --h) {
        --length;
        const int32_t at = holes[h];
        if (at == length) continue;
        const int32_t moved = colRowIndex[size_t(begin + length)];
        colRowIndex[size_t(begin + at)] = moved;
        colValue[size_t(begin + at)] = colValue[size_t(begin + length)];
        offset[moved] = at;
    }
    colLength[size_t(t)] = length;
    if (length == 0) unlinkVector(colLink.data(), t);
    return false;
}

bool SimplexPresolver::addColumnMultiple(int32_t r, int32_t t, int32_t s, double factor, int32_t* list,
                                         double* work) {
    const int32_t lt = colLength[size_t(t)], ls = colLength[size_t(s)];
    const int32_t sBegin = colStart[size_t(s)];
    int32_t n = 0;
    if (ls > lt || 2 * int64_t(ls) >= numRows) {
        // Scatter both columns into the row-indexed work array, then write the target anew.
        if (longColumn_.column == t) forgetLongColumn();
        const int32_t tBegin = colStart[size_t(t)];
        for (int32_t p = tBegin; p < tBegin + lt; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            if (i == r) continue;
            list[n++] = i;
            rowStatus[size_t(i)] |= kBothMarks;
            work[i] = colValue[size_t(p)];
        }
        for (int32_t p = sBegin; p < sBegin + ls; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            if (i == r) continue;
            rowStatus[size_t(i)] &= uint8_t(~kUntouched);
            const double term = factor * colValue[size_t(p)];
            if (rowStatus[size_t(i)] & kListed) {
                const double sum = work[i] + term;
                work[i] = std::fabs(sum) < 1e-13 * std::fabs(term) + 1e-11 ? 0.0 : sum;
            } else {
                list[n++] = i;
                rowStatus[size_t(i)] |= kListed;
                work[i] = term;
            }
        }
        int32_t kept = 0;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t i = list[k];
            if (std::fabs(work[i]) > 1e-11 || (rowStatus[size_t(i)] & kUntouched)) list[kept++] = i;
            else rowStatus[size_t(i)] &= uint8_t(~kBothMarks);
        }
        if (kept > lt && reserveLineSpace(colStart.data(), colValue.data(), colRowIndex.data(), colLength.data(),
                                          colLink.data(), numCols, t, kept - lt)) {
            for (int32_t k = 0; k < kept; ++k) rowStatus[size_t(list[k])] &= uint8_t(~kBothMarks);
            return true;
        }
        const int32_t begin = colStart[size_t(t)];
        for (int32_t k = 0; k < kept; ++k) {
            const int32_t i = list[k];
            colRowIndex[size_t(begin + k)] = i;
            colValue[size_t(begin + k)] = work[i];
            rowStatus[size_t(i)] &= uint8_t(~kBothMarks);
        }
        colLength[size_t(t)] = kept;
        if (kept == 0) unlinkVector(colLink.data(), t);
        return false;
    }

    if (indexLongColumn(t, ls)) return addToIndexedColumn(r, t, s, factor, list, work);

    // Merge: the source's terms go into the target in place; cancelled entries and row r's
    // entry leave holes that fill-in entries or the column's last entries fill.
    for (int32_t p = sBegin; p < sBegin + ls; ++p) {
        const int32_t i = colRowIndex[size_t(p)];
        if (i == r) continue;
        list[n++] = i;
        rowStatus[size_t(i)] |= kListed;
        work[i] = factor * colValue[size_t(p)];
    }
    int32_t* holes = list + n;  // offsets from the column's start; at most n + 1 of them
    int32_t numHoles = 0;
    // The sums wait until the room for the fill-in is known to be there: a call that finds
    // none leaves the column as it was.
    pendingSums_.clear();
    {
        const int32_t begin = colStart[size_t(t)];
        for (int32_t p = begin; p < begin + lt; ++p) {
            const int32_t i = colRowIndex[size_t(p)];
            if (i == r) {
                holes[numHoles++] = p - begin;
            } else if (rowStatus[size_t(i)] & kListed) {
                const double term = work[i];
                const double sum = colValue[size_t(p)] + term;
                work[i] = 0.0;
                if (std::fabs(sum) <= 1e-13 * std::fabs(term) + 1e-11) holes[numHoles++] = p - begin;
                else pendingSums_.emplace_back(p - begin, sum);
            }
        }
    }
    int32_t fill = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = list[k];
        if (std::fabs(work[i]) > 1e-11) list[fill++] = i;
        else rowStatus[size_t(i)] &= uint8_t(~kListed);
    }
    // `holes` moved down with the kept fill-in rows: copy the offsets next to them.
    for (int32_t k = 0; k < numHoles; ++k) list[fill + k] = holes[k];
    holes = list + fill;
    if (fill > numHoles && reserveLineSpace(colStart.data(), colValue.data(), colRowIndex.data(), colLength.data(),
                                            colLink.data(), numCols, t, fill - numHoles)) {
        for (int32_t k = 0; k < fill; ++k) rowStatus[size_t(list[k])] &= uint8_t(~kListed);
        return true;
    }
    const int32_t begin = colStart[size_t(t)];
    for (const auto& [at, sum] : pendingSums_) colValue[size_t(begin + at)] = sum;
    int32_t length = lt;
    int32_t next = 0;  // next fill-in row to write
    for (int32_t h = numHoles - 1; h >= 0 && next < fill; --h, --numHoles) {
        const int32_t i = list[next++];
        colRowIndex[size_t(begin + holes[h])] = i;
        colValue[size_t(begin + holes[h])] = work[i];
        rowStatus[size_t(i)] &= uint8_t(~kListed);
    }
    for (; next < fill; ++next) {
        const int32_t i = list[next];
        colRowIndex[size_t(begin + length)] = i;
        colValue[size_t(begin + length)] = work[i];
        ++length;
        rowStatus[size_t(i)] &= uint8_t(~kListed);
    }
    // Remaining holes, largest offset first, take the column's last entries.
    for (int32_t h = numHoles - 1; h >= 0; --h) {
        --length;
        const int32_t last = begin + length, at = begin + holes[h];
        if (at != last) {
            colRowIndex[size_t(at)] = colRowIndex[size_t(last)];
            colValue[size_t(at)] = colValue[size_t(last)];
        }
    }
    colLength[size_t(t)] = length;
    if (length == 0) unlinkVector(colLink.data(), t);
    return false;
}

}  // namespace Tarvo
