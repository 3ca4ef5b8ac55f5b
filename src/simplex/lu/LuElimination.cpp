// Sparse elimination of the basis LU: preparation, slack pass, Markowitz search over
// count lists with threshold pivoting, the pivot steps and the storage management.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/Exceptions.h"
#include "core/RunControl.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/lu/LuChains.h"

namespace Tarvo {

namespace {

template <typename Mark>
struct MarkValues;
template <>
struct MarkValues<uint16_t> {
    static constexpr uint16_t unset = 65532;
    static constexpr uint16_t set = 65531;
    static constexpr bool wide = false;
};
template <>
struct MarkValues<int32_t> {
    static constexpr int32_t unset = 2147483638;
    static constexpr int32_t set = 2147483637;
    static constexpr bool wide = true;
};

constexpr int kPollEvery = 200;

inline void swapEntries(double* v, int32_t* idx, int a, int b) {
    std::swap(v[a], v[b]);
    std::swap(idx[a], idx[b]);
}

}  // namespace

void BasisFactor::linkToCount(int entry, int k) {
    const int head = countHead[k];
    countNext[entry] = head;
    countPrev[entry] = -(k + 2);
    if (head >= 0) countPrev[head] = entry;
    countHead[k] = entry;
}

void BasisFactor::unlinkFromCount(int entry) {
    const int prev = countPrev[entry];
    const int next = countNext[entry];
    if (prev == -2 && next == -2) return;  // in no list
    if (prev >= 0)
        countNext[prev] = next;
    else
        countHead[-prev - 2] = next;
    if (next >= 0) countPrev[next] = prev;
    countPrev[entry] = -2;
    countNext[entry] = -2;
}

void BasisFactor::removeFromRowChain(int r) { luchain::unlink(nextRow.get(), prevRow.get(), r); }

// Row counts, starts (in row-chain order, packed) and the row copy from the active
// entries of the columns; pivoted rows (count -1) are left out.
void BasisFactor::buildActiveRowCopy() {
    const int m = rowCount;
    const int n = columnCount;
    const int rowCap = rowSlotCapacity;
    for (int i = 0; i < m; ++i)
        if (uRowLength[i] >= 0) uRowLength[i] = 0;
    for (int j = 0; j < n; ++j) {
        const int s = uColumnStart[j];
        for (int k = s; k < s + uColumnLength[j]; ++k) ++uRowLength[uRowIndex[k]];
    }
    int put = 0;
    for (int i = nextRow[rowCap]; i != rowCap; i = nextRow[i]) {
        uRowStart[i] = put;
        put += uRowLength[i];
        uRowLength[i] = 0;
    }
    uRowStart[rowCap] = put;
    for (int j = 0; j < n; ++j) {
        const int s = uColumnStart[j];
        for (int k = s; k < s + uColumnLength[j]; ++k) {
            const int i = uRowIndex[k];
            uColumnIndex[uRowStart[i] + uRowLength[i]++] = j;
        }
    }
}

// Counts run up to the larger dimension, one list past it parks entries: only those heads
// are cleared, not the whole array (sized for the update slots).
void BasisFactor::clearCountLists() {
    const int heads = std::min<int>(countHead.size, largerDimension + 2);
    for (int k = 0; k < heads; ++k) countHead[k] = -1;
    for (int k = 0; k < rowCount + columnCount; ++k) {
        countNext[k] = -2;
        countPrev[k] = -2;
    }
}

void BasisFactor::removeColumnFromRow(int row, int column) {
    const int start = uRowStart[row];
    const int last = start + uRowLength[row] - 1;
    for (int k = start; k <= last; ++k) {
        if (uColumnIndex[k] == column) {
            uColumnIndex[k] = uColumnIndex[last];
            --uRowLength[row];
            return;
        }
    }
}

double BasisFactor::takePivotRowEntry(int h, int r, int& start, int& length) {
    const int m = rowCount;
    double* v = uValues.get();
    int32_t* idx = uRowIndex.get();
    unlinkFromCount(m + h);
    int pos = uColumnStart[h];
    while (idx[pos] != r) ++pos;
    const double value = v[pos];
    swapEntries(v, idx, uColumnStart[h], pos);
    ++rColumnLength[h];
    start = ++uColumnStart[h];
    length = uColumnLength[h] - 1;
    return value;
}

void BasisFactor::moveColumnMaximumToFront(int j) {
    const int s = uColumnStart[j];
    const int len = uColumnLength[j];
    if (len < 2) return;
    int best = s;
    double bestAbs = std::fabs(uValues[s]);
    for (int k = s + 1; k < s + len; ++k) {
        const double a = std::fabs(uValues[k]);
        if (a > bestAbs) {
            bestAbs = a;
            best = k;
        }
    }
    if (best != s) swapEntries(uValues.get(), uRowIndex.get(), s, best);
}

void BasisFactor::prepareFromColumns(int64_t entries) {
    const int m = rowCount;
    const int n = columnCount;
    const int rowCap = rowSlotCapacity;
    const int colCap = columnSlotCapacity;
    elementCount = entries;
    uLength = int32_t(entries);
    // The elimination reads the finished lengths of the basis columns only; the update
    // slots get theirs when the factor is finished.
    for (int j = 0; j < n; ++j) rColumnLength[j] = 0;
    rColumnLength[colCap] = 0;
    for (int i = 0; i < m; ++i) uRowLength[i] = 0;
    luchain::reset(nextRow.get(), prevRow.get(), m, rowCap);
    luchain::reset(nextColumn.get(), prevColumn.get(), n, colCap);
    buildActiveRowCopy();
    for (int j = 0; j < n; ++j) moveColumnMaximumToFront(j);
    clearCountLists();
    for (int i = 0; i < m; ++i) linkToCount(i, uRowLength[i]);
    for (int j = 0; j < n; ++j) linkToCount(m + j, uColumnLength[j]);
}

void BasisFactor::addLEta() {
    ++lEtaTotal;
    lEtaStart[lEtaTotal] = lLength;
}

// Pivots on columns whose only entry is exactly the slack coefficient, then moves the
// entries of the pivoted rows into the finished parts of their columns.
void BasisFactor::slackPassAndPrepare() {
    const int m = rowCount;
    const int n = columnCount;
    slackPivotCount = 0;
    if (n != m) return;
    for (int j = 0; j < n; ++j) {
        if (uColumnLength[j] != 1 || rColumnLength[j] != 0) continue;
        const int s = uColumnStart[j];
        if (uValues[s] != slackCoefficient) continue;
        const int r = uRowIndex[s];
        if (uRowLength[r] < 1) continue;
        elementCount -= uRowLength[r];
        removeFromRowChain(r);
        unlinkFromCount(r);
        nextRow[r] = pivotCount;
        prevRow[r] = -2;
        uRowLength[r] = -1;
        unlinkFromCount(m + j);
        uColumnLength[j] = 0;
        addLEta();
        rowToSequence[pivotCount] = j;
        pivotReciprocal[pivotCount] = slackCoefficient;
        ++pivotCount;
    }
    slackPivotCount = pivotCount;
    if (pivotCount == 0) return;

    // Entries of pivoted rows become finished; the rest stays active, maximum first.
    for (int j = 0; j < n; ++j) {
        const int len = uColumnLength[j];
        if (len == 0) continue;
        const int s = uColumnStart[j];
        int fin = 0;
        for (int k = s; k < s + len; ++k) {
            if (uRowLength[uRowIndex[k]] == -1) {
                swapEntries(uValues.get(), uRowIndex.get(), s + fin, k);
                ++fin;
            }
        }
        uColumnStart[j] = s + fin;
        rColumnLength[j] = fin;
        uColumnLength[j] = len - fin;
        moveColumnMaximumToFront(j);
    }
    // Rebuild the row copy from the active entries.
    buildActiveRowCopy();
    for (int i = 0; i < m; ++i)
        if (uRowLength[i] < 0) uRowLength[i] = 0;
    clearCountLists();
    const int rowCap = rowSlotCapacity;
    for (int i = nextRow[rowCap]; i != rowCap; i = nextRow[i]) linkToCount(i, uRowLength[i]);
    for (int j = 0; j < n; ++j)
        if (uColumnLength[j] > 0) linkToCount(m + j, uColumnLength[j]);
}

// Reorders list k so that its rows come before its columns, keeping relative orders.
void BasisFactor::separateCountList(int k) {
    const int m = rowCount;
    int tail = -1;
    for (int e = countHead[k]; e >= 0; e = countNext[e]) tail = e;
    if (tail < 0) return;
    const int stop = tail;
    int e = countHead[k];
    for (;;) {
        const int next = countNext[e];
        const bool last = e == stop;
        if (e >= m && e != tail) {
            unlinkFromCount(e);
            countNext[tail] = e;
            countPrev[e] = tail;
            countNext[e] = -1;
            tail = e;
        }
        if (last) break;
        e = next;
    }
}

void BasisFactor::compactColumns() {
    const int colCap = columnSlotCapacity;
    int put = 0;
    double* v = uValues.get();
    int32_t* idx = uRowIndex.get();
    for (int j = nextColumn[colCap]; j != colCap; j = nextColumn[j]) {
        const int fin = rColumnLength[j];
        const int len = uColumnLength[j];
        const int begin = uColumnStart[j] - fin;
        if (begin != put) {
            std::memmove(v + put, v + begin, sizeof(double) * size_t(fin + len));
            std::memmove(idx + put, idx + begin, sizeof(int32_t) * size_t(fin + len));
        }
        uColumnStart[j] = put + fin;
        put += fin + len;
    }
    uColumnStart[colCap] = put;
}

void BasisFactor::compactRows() {
    const int rowCap = rowSlotCapacity;
    int put = 0;
    int32_t* idx = uColumnIndex.get();
    int32_t* pos = uRowToColumnPos.get();
    for (int i = nextRow[rowCap]; i != rowCap; i = nextRow[i]) {
        const int len = uRowLength[i];
        const int begin = uRowStart[i];
        if (begin != put) {
            std::memmove(idx + put, idx + begin, sizeof(int32_t) * size_t(len));
            std::memmove(pos + put, pos + begin, sizeof(int32_t) * size_t(len));
        }
        uRowStart[i] = put;
        put += len;
    }
    uRowStart[rowCap] = put;
}

bool BasisFactor::growColumnSpace(int j, int extra) {
    const int colCap = columnSlotCapacity;
    const int fin = rColumnLength[j];
    const int len = uColumnLength[j];
    const int64_t e = int64_t(fin) + len;
    if (nextColumn[j] == colCap) {
        // Last in storage: grow in place when the end of the storage allows.
        const int64_t wanted = int64_t(uColumnStart[j]) + len + extra + 2;
        if (wanted <= uCapacity) {
            uColumnStart[colCap] = int32_t(std::max<int64_t>(uColumnStart[colCap], wanted));
            return true;
        }
    }
    if (int64_t(uCapacity) - uColumnStart[colCap] < e + extra + 4) {
        compactColumns();
        ++compressionCount;
        if (int64_t(uCapacity) - uColumnStart[colCap] < e + extra + 2) {
            status = -99;
            return false;
        }
    }
    const int begin = uColumnStart[j] - fin;
    const int newBegin = uColumnStart[colCap];
    std::memcpy(uValues.get() + newBegin, uValues.get() + begin, sizeof(double) * size_t(e));
    std::memcpy(uRowIndex.get() + newBegin, uRowIndex.get() + begin, sizeof(int32_t) * size_t(e));
    luchain::unlink(nextColumn.get(), prevColumn.get(), j);
    luchain::append(nextColumn.get(), prevColumn.get(), colCap, j);
    uColumnStart[j] = newBegin + fin;
    uColumnStart[colCap] = int32_t(newBegin + e + extra + 2);
    return uColumnStart[colCap] <= uCapacity;
}

bool BasisFactor::growRowSpace(int i, int extra) {
    const int rowCap = rowSlotCapacity;
    const int len = uRowLength[i];
    if (int64_t(uCapacity) - uRowStart[rowCap] < int64_t(len) + extra + 2) {
        compactRows();
        ++compressionCount;
        if (int64_t(uCapacity) - uRowStart[rowCap] < int64_t(len) + extra + 2) {
            status = -99;
            return false;
        }
    }
    const int begin = uRowStart[i];
    const int newBegin = uRowStart[rowCap];
    std::memcpy(uColumnIndex.get() + newBegin, uColumnIndex.get() + begin, sizeof(int32_t) * size_t(len));
    removeFromRowChain(i);
    luchain::append(nextRow.get(), prevRow.get(), rowCap, i);
    uRowStart[i] = newBegin;
    uRowStart[rowCap] = int32_t(std::min<int64_t>(int64_t(newBegin) + len + extra + 4, int64_t(uCapacity) + 2));
    return true;
}

void BasisFactor::pollStop() {
    if (!runControl) return;
    if (runControl->isStopRequested()) throw ConOptimizationTeminationException();
    if (runControl->crossoverFinished()) throw ConCrossoverTeminationException();
    if (isCtrlCPressed()) throw CtrlCException();
}

bool BasisFactor::pivotColumnSingleton(int r, int c) {
    const int m = rowCount;
    const double pivot = uValues[uColumnStart[c]];
    const int rs = uRowStart[r];
    int others = 0;
    for (int k = rs; k < rs + uRowLength[r]; ++k)
        if (uColumnIndex[k] != c) rowScratch[others++] = uColumnIndex[k];
    removeFromRowChain(r);
    nextRow[r] = pivotCount;
    prevRow[r] = -2;
    pivotReciprocal[pivotCount] = 1.0 / pivot;
    uColumnLength[c] = 0;
    unlinkFromCount(r);
    unlinkFromCount(m + c);
    double* v = uValues.get();
    int32_t* idx = uRowIndex.get();
    for (int o = 0; o < others; ++o) {
        const int h = rowScratch[o];
        unlinkFromCount(m + h);
        const int s = uColumnStart[h];
        const int len = uColumnLength[h];
        int pos = s;
        while (idx[pos] != r) ++pos;
        if (pos != s) {
            if (pos == s + 1) {
                swapEntries(v, idx, s, s + 1);
            } else {
                const double tv = v[s + 1];
                const int ti = idx[s + 1];
                v[s + 1] = v[s];
                idx[s + 1] = idx[s];
                v[s] = v[pos];
                idx[s] = idx[pos];
                v[pos] = tv;
                idx[pos] = ti;
            }
            uColumnStart[h] = s + 1;
            ++rColumnLength[h];
            uColumnLength[h] = len - 1;
        } else {
            uColumnStart[h] = s + 1;
            ++rColumnLength[h];
            uColumnLength[h] = len - 1;
            moveColumnMaximumToFront(h);
        }
        linkToCount(m + h, uColumnLength[h]);
    }
    uRowLength[r] = 0;
    addLEta();
    return true;
}

bool BasisFactor::pivotRowSingleton(int r, int c) {
    const int m = rowCount;
    const int s = uColumnStart[c];
    const int a = uColumnLength[c];
    if (int64_t(lLength) + a - 1 > lCapacity) {
        status = -99;
        return false;
    }
    double pivot = 0.0;
    for (int k = s; k < s + a; ++k)
        if (uRowIndex[k] == r) pivot = uValues[k];
    const double recip = 1.0 / pivot;
    for (int k = s; k < s + a; ++k) {
        const int i = uRowIndex[k];
        if (i == r) continue;
        lRowIndex[lLength] = i;
        lValues[lLength] = uValues[k] * recip;
        ++lLength;
        removeColumnFromRow(i, c);
        unlinkFromCount(i);
        linkToCount(i, uRowLength[i]);
    }
    pivotReciprocal[pivotCount] = recip;
    addLEta();
    uColumnLength[c] = 0;
    uRowLength[r] = 0;
    unlinkFromCount(r);
    unlinkFromCount(m + c);
    removeFromRowChain(r);
    nextRow[r] = pivotCount;
    prevRow[r] = -2;
    return true;
}

bool BasisFactor::pivotOneOtherRow(int r, int c) {
    const int m = rowCount;
    const int colCap = columnSlotCapacity;
    const double tol = std::min(dropTolerance, 1e-19);

    const int rs = uRowStart[r];
    int others = 0;
    for (int k = rs; k < rs + uRowLength[r]; ++k)
        if (uColumnIndex[k] != c) rowScratch[others++] = uColumnIndex[k];
    removeFromRowChain(r);
    nextRow[r] = pivotCount;
    prevRow[r] = -2;
    uRowLength[r] = 0;
    unlinkFromCount(r);
    unlinkFromCount(m + c);
    if (int64_t(lLength) + 1 > lCapacity) {
        status = -99;
        return false;
    }

    // The L eta: the single multiplier of the other row s.
    const int cs = uColumnStart[c];
    const bool pivotFirst = uRowIndex[cs] == r;
    const double pivot = uValues[pivotFirst ? cs : cs + 1];
    const int s = uRowIndex[pivotFirst ? cs + 1 : cs];
    const double recip = 1.0 / pivot;
    const double multiplier = uValues[pivotFirst ? cs + 1 : cs] * recip;
    lRowIndex[lLength] = s;
    lValues[lLength] = multiplier;
    ++lLength;
    addLEta();
    pivotReciprocal[pivotCount] = recip;
    uColumnLength[c] = 0;
    removeColumnFromRow(s, c);

    // Every other column h of r: r's entry becomes finished, s's entry is updated in place,
    // dropped when it cancels, or appended as fill. Fill columns are listed again at the
    // front of rowScratch (never ahead of the column being read).
    double* v = uValues.get();
    int32_t* idx = uRowIndex.get();
    int64_t created = 0;
    int64_t dropped = 0;
    int fill = 0;
    for (int o = 0; o < others; ++o) {
        const int h = rowScratch[o];
        int hs, hl;
        const double K = takePivotRowEntry(h, r, hs, hl);
        int at = hs;
        while (at < hs + hl && idx[at] != s) ++at;
        if (at < hs + hl) {
            const double value = v[at] - multiplier * K;
            if (std::fabs(value) > tol) {
                v[at] = value;
            } else {
                v[at] = v[hs + hl - 1];
                idx[at] = idx[hs + hl - 1];
                --hl;
                removeColumnFromRow(s, h);
                ++dropped;
            }
        } else {
            const double value = -multiplier * K;
            if (std::fabs(value) > tol) {
                const int nx = nextColumn[h];
                const int nextBegin = uColumnStart[nx] - (nx == colCap ? 0 : rColumnLength[nx]);
                if (nextBegin - (hs + hl) < 1) {
                    uColumnLength[h] = hl;
                    if (!growColumnSpace(h, 1)) return false;
                    hs = uColumnStart[h];
                    v = uValues.get();
                    idx = uRowIndex.get();
                }
                v[hs + hl] = value;
                idx[hs + hl] = s;
                ++hl;
                ++created;
                rowScratch[fill++] = h;
            }
        }
        uColumnLength[h] = hl;
        moveColumnMaximumToFront(h);
        linkToCount(m + h, hl);
    }

    // The fill columns join the row copy of s.
    if (fill > 0) {
        const int nx = nextRow[s];
        const int room = uRowStart[nx] - (uRowStart[s] + uRowLength[s]);
        if (room < fill && !growRowSpace(s, uRowLength[s] + fill)) return false;
        int put = uRowStart[s] + uRowLength[s];
        for (int o = 0; o < fill; ++o) uColumnIndex[put++] = rowScratch[o];
        uRowLength[s] += fill;
    }
    unlinkFromCount(s);
    linkToCount(s, uRowLength[s]);
    elementCount += created - dropped;
    return true;
}

template <typename Mark>
bool BasisFactor::pivotGeneral(int r, int c, Mark* marks) {
    using MV = MarkValues<Mark>;
    const int m = rowCount;
    const int colCap = columnSlotCapacity;
    const double tol = std::min(dropTolerance, 1e-19);
    double* v = uValues.get();
    int32_t* idx = uRowIndex.get();

    // 1. The other columns of the pivot row.
    const int rs = uRowStart[r];
    int others = 0;
    for (int k = rs; k < rs + uRowLength[r]; ++k)
        if (uColumnIndex[k] != c) rowScratch[others++] = uColumnIndex[k];
    removeFromRowChain(r);
    nextRow[r] = pivotCount;
    prevRow[r] = -2;
    uRowLength[r] = 0;
    unlinkFromCount(r);
    unlinkFromCount(m + c);

    // 2. The L eta from the other entries of the pivot column.
    const int cs = uColumnStart[c];
    const int cl = uColumnLength[c];
    const int p = cl - 1;
    if (int64_t(lLength) + p > lCapacity) {
        status = -99;
        return false;
    }
    double pivot = 0.0;
    const int lStart = lLength;
    int q = 0;
    for (int k = cs; k < cs + cl; ++k) {
        const int i = idx[k];
        if (i == r) {
            pivot = v[k];
            continue;
        }
        lRowIndex[lStart + q] = i;
        lValues[lStart + q] = v[k];
        marks[i] = Mark(q);
        removeColumnFromRow(i, c);
        ++q;
    }
    const double recip = 1.0 / pivot;
    pivotReciprocal[pivotCount] = recip;
    for (int k = 0; k < p; ++k) lValues[lStart + k] *= recip;
    lLength += p;
    addLEta();
    uColumnLength[c] = 0;
    marks[r] = MV::set;

    // 3. Bit rows: one per other column, one bit per L position.
    const int g = ((p + 5 + 15) / 16) * 16;
    const int words = (g + 31) / 32;
    fillBits.ensureSize(int64_t(others) * words);
    uint32_t* bitsAll = fillBits.get();
    std::memset(bitsAll, 0, sizeof(uint32_t) * size_t(int64_t(others) * words));

    const int32_t* lRows = lRowIndex.get() + lStart;
    const double* lVals = lValues.get() + lStart;
    int64_t created = 0;
    int64_t dropped = 0;

    // 4. Update every other column of the pivot row.
    for (int o = 0; o < others; ++o) {
        const int h = rowScratch[o];
        uint32_t* bits = bitsAll + int64_t(o) * words;
        int hs, hl;
        const double K = takePivotRowEntry(h, r, hs, hl);
        int put = hs;
        for (int k = hs; k < hs + hl; ++k) {
            const int i = idx[k];
            const Mark mk = marks[i];
            if (mk < Mark(p) && mk != MV::set && mk != MV::unset) {
                pivotWork[mk] = v[k];
                bits[mk >> 5] |= 1u << (mk & 31);
            } else {
                v[put] = v[k];
                idx[put] = i;
                ++put;
            }
        }
        hl = put - hs;
        uColumnLength[h] = hl;
        const int nx = nextColumn[h];
        const int nextBegin = uColumnStart[nx] - (nx == colCap ? 0 : rColumnLength[nx]);
        if (nextBegin - (hs + hl) < p) {
            if (++spaceRequestCounter >= kPollEvery) {
                spaceRequestCounter = 0;
                pollStop();
            }
            if (!growColumnSpace(h, p)) {
                for (int k = 0; k < p; ++k) pivotWork[k] = 0.0;
                return false;
            }
            hs = uColumnStart[h];
            v = uValues.get();
            idx = uRowIndex.get();
        }
        for (int k = 0; k < p; ++k) {
            const double value = pivotWork[k] - K * lVals[k];
            pivotWork[k] = 0.0;
            const bool existed = (bits[k >> 5] >> (k & 31)) & 1u;
            if (std::fabs(value) > tol) {
                v[hs + hl] = value;
                idx[hs + hl] = lRows[k];
                ++hl;
                if (!existed) ++created;
            } else if (existed) {
                removeColumnFromRow(lRows[k], h);
                ++dropped;
            } else {
                bits[k >> 5] |= 1u << (k & 31);
            }
        }
        uColumnLength[h] = hl;
        moveColumnMaximumToFront(h);
        linkToCount(m + h, hl);
    }

    // 5. Fill of the rows of the L eta.
    for (int k = 0; k < p; ++k) {
        const int t = lRows[k];
        int fresh = 0;
        for (int o = 0; o < others; ++o)
            if (!((bitsAll[int64_t(o) * words + (k >> 5)] >> (k & 31)) & 1u)) ++fresh;
        if (fresh > 0) {
            const int nx = nextRow[t];
            const int room = uRowStart[nx] - (uRowStart[t] + uRowLength[t]);
            if (room < fresh) {
                if (!growRowSpace(t, uRowLength[t] + fresh)) return false;
            }
            int put = uRowStart[t] + uRowLength[t];
            for (int o = 0; o < others; ++o)
                if (!((bitsAll[int64_t(o) * words + (k >> 5)] >> (k & 31)) & 1u))
                    uColumnIndex[put++] = rowScratch[o];
            uRowLength[t] += fresh;
        }
        marks[t] = MV::unset;
        unlinkFromCount(t);
        linkToCount(t, uRowLength[t]);
    }
    marks[r] = MV::unset;
    elementCount += created - dropped;
    return true;
}

template <typename Mark>
int BasisFactor::eliminate() {
    using MV = MarkValues<Mark>;
    const int m = rowCount;
    const int n = columnCount;
    Mark* marks = reinterpret_cast<Mark*>(rowMarks.get());
    for (int i = 0; i < m; ++i) marks[i] = MV::unset;
    if (m > 0) std::memset(pivotWork.get(), 0, sizeof(double) * size_t(m));

    slackPassAndPrepare();
    separateCountList(1);

    int denseLimit = denseSwitchSize;
    const int parking = largerDimension + 1;
    int k = 1;
    while (k <= largerDimension) {
        int e = countHead[k];
        if (e < 0) {
            ++k;
            continue;
        }
        double best = DBL_MAX;
        int bestRow = -1;
        int bestCol = -1;
        int examined = 0;
        bool stop = false;
        while (e >= 0 && !stop) {
            const int next = countNext[e];
            if (e >= m) {
                const int j = e - m;
                const int s = uColumnStart[j];
                const int len = uColumnLength[j];
                const double threshold =
                    std::max(pivotThreshold * std::fabs(uValues[s]), absolutePivotMinimum);
                for (int q = s; q < s + len; ++q) {
                    if (!(std::fabs(uValues[q]) >= threshold)) continue;
                    const int i = uRowIndex[q];
                    const double cost = double(k - 1) * uRowLength[i];
                    if (cost < best) {
                        best = cost;
                        bestRow = i;
                        bestCol = j;
                        if (uRowLength[i] <= k + 1) {
                            stop = true;
                            break;
                        }
                    }
                }
            } else {
                const int i = e;
                bool acceptable = false;
                const int rs = uRowStart[i];
                for (int q = rs; q < rs + uRowLength[i]; ++q) {
                    const int j = uColumnIndex[q];
                    const double cost = double(k - 1) * uColumnLength[j];
                    if (!(cost < best)) continue;
                    const int s = uColumnStart[j];
                    const int len = uColumnLength[j];
                    const double threshold =
                        std::max(pivotThreshold * std::fabs(uValues[s]), absolutePivotMinimum);
                    double value = 0.0;
                    for (int t = s; t < s + len; ++t) {
                        if (uRowIndex[t] == i) {
                            value = uValues[t];
                            break;
                        }
                    }
                    if (std::fabs(value) >= threshold && value != 0.0) {
                        acceptable = true;
                        best = cost;
                        bestRow = i;
                        bestCol = j;
                        if (uColumnLength[j] < k) {
                            stop = true;
                            break;
                        }
                    }
                }
                if (!acceptable && bestRow < 0) {
                    unlinkFromCount(i);
                    linkToCount(i, parking);
                }
            }
            ++examined;
            if (!stop && examined >= searchLimit && bestRow >= 0) stop = true;
            e = next;
        }
        if (bestRow < 0) {
            ++k;
            continue;
        }
        const int r = bestRow;
        const int c = bestCol;
        elementCount += 1 - int64_t(uRowLength[r]) - uColumnLength[c];
        bool ok;
        if (uColumnLength[c] == 1)
            ok = pivotColumnSingleton(r, c);
        else if (uRowLength[r] == 1)
            ok = pivotRowSingleton(r, c);
        else if (uColumnLength[c] == 2 && countTwoPivots)
            ok = pivotOneOtherRow(r, c);
        else
            ok = pivotGeneral<Mark>(r, c, marks);
        if (!ok) return -99;
        rowToSequence[pivotCount] = c;
        ++pivotCount;

        if (denseLimit != 0) {
            const int left = m - pivotCount;
            if (left < 40000) {
                const double f = left <= 256 ? 1.5 : left <= 800 ? 2.0 : left <= 2000 ? 2.75 : 3.5;
                if (double(left) * left < f * double(elementCount) && left > denseLimit && left % 8 == 0) {
                    int active = 0;
                    for (int j = 0; j < n; ++j)
                        if (uColumnLength[j] > 0) ++active;
                    if (active == left) return 2;
                    if (MV::wide) denseSwitchSize = 0;
                    denseLimit = 0;
                }
            }
        }
        k = 1;
    }
    return 0;
}

template int BasisFactor::eliminate<uint16_t>();
template int BasisFactor::eliminate<int32_t>();

}  // namespace Tarvo
