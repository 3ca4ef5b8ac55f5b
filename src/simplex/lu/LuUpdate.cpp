// Forrest-Tomlin column replacement of the basis LU and the refactorisation policy.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/ParameterTable.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/lu/LuChains.h"

namespace Tarvo {

int SimplexBasisFactor::comparePivots(double recomputed, double expected) const {
    const double a = recomputed;
    const double b = expected;
    const double g = std::fabs(1.0 - std::fabs(a / b));
    if (std::fabs(a) <= 1e-9) return g < 1e-10 ? 1 : 2;
    const int m = rowCount;
    double t = pivotSlotsUsed < m + 2 ? 1e-5 : pivotSlotsUsed < m + 10 ? 1e-6 : pivotSlotsUsed < m + 50 ? 1e-8 : 1e-10;
    if (std::fabs(a) <= 1e-6) t = std::min(t, 1e-9);
    t *= checkRelaxation * checkRelaxation2;
    if (g < t) return 0;
    if (std::fabs(std::fabs(b) - std::fabs(a)) < 1e-12 || g < 1e-8) return 1;
    return 2;
}

RefactorWeights::RefactorWeights(const ParameterTable& params)
    : uGrowth(params.spxReal(SpxReal::RefactorUGrowthWeight).value),
      rLength(params.spxReal(SpxReal::RefactorRWeight).value),
      lLength(params.spxReal(SpxReal::RefactorLWeight).value),
      lLength2(params.spxReal(SpxReal::RefactorLWeight2).value),
      rows(params.spxReal(SpxReal::RefactorRowWeight).value),
      ratio(params.spxReal(SpxReal::RefactorRatio).value),
      factor(params.spxReal(SpxReal::RefactorFactorWeight).value),
      updateRows(params.spxReal(SpxReal::RefactorUpdateRowWeight).value) {}

bool SimplexBasisFactor::shouldRefactorize(const RefactorWeights& w) {
    const int k = updateCount;
    if (k <= lastCheckedUpdateCount) return false;
    if (lastCheckedUpdateCount == 0) {
        accumulatedR = 0.0;
        accumulatedUGrowth = 0.0;
        minAverageCost = DBL_MAX;
    }
    lastCheckedUpdateCount = k;
    const double m = rowCount;
    accumulatedR += rLength;
    accumulatedUGrowth += double(uLength) - double(uGrowthBase) - m;
    const double average = (w.uGrowth * accumulatedUGrowth + w.rLength * accumulatedR + w.lLength * lLength +
                            w.lLength2 * lLength + w.rows * m) /
                               k +
                           w.factor * (double(factorElements) + lLength) + w.updateRows * m;
    minAverageCost = std::min(minAverageCost, average);
    return average > w.ratio * minAverageCost && k > 30;
}

int SimplexBasisFactor::fillTest() const {
    const int m = rowCount;
    const int64_t c = elementCountAtFactor;
    const int64_t d = elementCount;
    const int64_t limit = pivotSlotsUsed > m + m / 500 + 100 ? std::max<int64_t>(c / 2, 2 * int64_t(m))
                                                             : std::max<int64_t>(c / 2, 5 * int64_t(m));
    if (d - c > limit && d - c > 2 * c && 3 * d > 2 * (int64_t(lCapacity) + uCapacity)) return 3;
    return 0;
}

bool SimplexBasisFactor::appendToUpdatedRow(int w, int column, int position) {
    const int rowCap = rowSlotCapacity;
    int start = uRowStart[w];
    const int len = uRowLength[w];
    const int next = nextRow[w];
    int at = start + len;
    if (next == rowCap && at < uCapacity) {
        uRowStart[rowCap] = std::max(uRowStart[rowCap], at + 1);
    } else if (at >= uRowStart[next]) {
        if (int64_t(uCapacity) - uRowStart[rowCap] < 2 * int64_t(len) + 6) {
            compactRows();
            ++compressionCount;
            start = uRowStart[w];
        }
        const int newStart = uRowStart[rowCap];
        if (int64_t(uCapacity) - newStart < int64_t(len) + 1) return false;
        std::memmove(uColumnIndex.get() + newStart, uColumnIndex.get() + start, sizeof(int32_t) * size_t(len));
        std::memmove(uRowToColumnPos.get() + newStart, uRowToColumnPos.get() + start, sizeof(int32_t) * size_t(len));
        removeFromRowChain(w);
        luchain::append(nextRow.get(), prevRow.get(), rowCap, w);
        uRowStart[w] = newStart;
        at = newStart + len;
        uRowStart[rowCap] = int32_t(std::min<int64_t>(int64_t(newStart) + 3 * int64_t(len) + 8, uCapacity));
    }
    uColumnIndex[at] = column;
    uRowToColumnPos[at] = position;
    ++uRowLength[w];
    return true;
}

void SimplexBasisFactor::appendRColumnEntry(int j, int q, double v, bool& dropped) {
    const int colCap = columnSlotCapacity;
    int32_t* idx = rColumnIndex();
    double* vals = rColumnValues();
    int32_t& freeStart = rColumnStart(colCap);
    const int start = rColumnStart(j);
    const int len = rColumnLength[j];
    const int next = nextColumn[j];
    const int place = start + len;
    if (place < rColumnStart(next) && place < rCapacity) {
        idx[place] = q;
        vals[place] = v;
        ++rColumnLength[j];
        if (next == colCap) freeStart = std::min(place + 4, rCapacity);
        return;
    }
    if (rCapacity - freeStart < len + 1) {
        // Compact the column copy in storage order.
        int put = 0;
        for (int c = nextColumn[colCap]; c != colCap; c = nextColumn[c]) {
            const int s = rColumnStart(c);
            const int l = rColumnLength[c];
            if (s != put) {
                std::memmove(idx + put, idx + s, sizeof(int32_t) * size_t(l));
                std::memmove(vals + put, vals + s, sizeof(double) * size_t(l));
            }
            rColumnStart(c) = put;
            put += l;
        }
        freeStart = put;
        ++compressionCount;
        if (rCapacity - freeStart < len + 1) {
            rColumnLength.markEmpty();
            dropped = true;
            return;
        }
    }
    const int from = rColumnStart(j);
    const int to = freeStart;
    std::memmove(idx + to, idx + from, sizeof(int32_t) * size_t(len));
    std::memmove(vals + to, vals + from, sizeof(double) * size_t(len));
    luchain::unlink(nextColumn.get(), prevColumn.get(), j);
    luchain::append(nextColumn.get(), prevColumn.get(), colCap, j);
    rColumnStart(j) = to;
    idx[to + len] = q;
    vals[to + len] = v;
    ++rColumnLength[j];
    freeStart = std::min(to + len + 5, rCapacity);
}

int SimplexBasisFactor::updateFactor(UnpackedVector& work, int r, double alpha) {
    const int colCap = columnSlotCapacity;
    if (columnSlotsUsed >= colCap) return 5;
    if (uColumnStart[colCap] > uCapacity) return 3;
    const int m = rowCount;
    const int p = rowToSequence[r];
    const int q = pivotSlotsUsed;
    const int slot = columnSlotsUsed;
    double* x = work.values;
    int32_t* list = work.indices;

    // Take the replaced column out.
    const int oldLength = uColumnLength[p];
    elementCount -= oldLength;
    lastReplacedLength = oldLength;
    const double oldReciprocal = pivotReciprocal[p];
    pivotReciprocal[p] = 0.0;
    uColumnLength[p] = 0;

    // Row p of U, then the row eta that eliminates it.
    const bool first = updateCount == 0;
    const int rs = uRowStart[p];
    const int rl = uRowLength[p];
    int count = 0;
    int lowest = pivotSlotsUsed;
    for (int k = rs; k < rs + rl; ++k) {
        const int pos = uRowToColumnPos[k];
        const double value = uValues[pos];
        if (value == 0.0) continue;
        const int j = uColumnIndex[k];
        x[j] = value;
        list[count++] = j;
        lowest = std::min(lowest, j);
        if (!first) uValues[pos] = 0.0;
    }
    work.count = count;
    btranU(work, 0, &btranUTracker, lowest);
    int etaLength = 0;
    for (int k = 0; k < work.count; ++k) {
        const int s = list[k];
        if (std::fabs(x[s]) > dropTolerance)
            list[etaLength++] = s;
        else
            x[s] = 0.0;
    }
    work.count = etaLength;
    lastRowEtaLength = etaLength;

    // The new pivot: the spike's entry in row p less the eta applied to the spike.
    const int spikeStart = uColumnStart[slot];
    const int spikeLength = uColumnLength[slot];
    double newPivot = 0.0;
    for (int k = spikeStart; k < spikeStart + spikeLength; ++k) {
        const int w = uRowIndex[k];
        if (w == p)
            newPivot += uValues[k];
        else
            newPivot -= uValues[k] * x[w];
    }
    const double expected = alpha / oldReciprocal;
    if (first) {
        const int check = comparePivots(newPivot, expected);
        if (check == 1 || check == 2) {
            pivotReciprocal[p] = oldReciprocal;
            uColumnLength[p] = oldLength;
            elementCount += oldLength;
            work.clear();
            return check;
        }
        for (int k = rs; k < rs + rl; ++k) uValues[uRowToColumnPos[k]] = 0.0;
    }

    // Store the row eta.
    for (int k = uColumnStart[p]; k < uColumnStart[p] + oldLength; ++k) uValues[k] = 0.0;
    const int eta = rEtaCount;
    const int etaStart = rLength;
    rEtaStart[eta] = rLength;
    rEtaStart[eta + 1] = rLength + etaLength;
    elementCount += etaLength;
    ++rEtaCount;
    rLength += etaLength;
    if (rLength >= rCapacity) {
        work.clear();
        return 3;
    }
    for (int k = 0; k < etaLength; ++k) {
        rIndex[etaStart + k] = list[k];
        rValues[etaStart + k] = x[list[k]];
    }
    removeFromRowChain(p);
    uRowLength[p] = 0;
    permute[q] = p;
    permuteBack[p] = q;
    permuteBack[q] = -1;
    permute[q + 1] = 0;
    rowToSequence[r] = q;
    sequenceToRow[q] = r;
    ++uPivotCount;
    uLength += spikeLength;
    elementCount += spikeLength;
    lastSpikeLength = spikeLength;
    if (uLength >= uCapacity) {
        work.clear();
        return 3;
    }

    // Enter the spike into the row copy; row q and column slot join their chains.
    for (int k = spikeStart; k < spikeStart + spikeLength; ++k) {
        const int w = uRowIndex[k];
        if (w == p) {
            uValues[k] = 0.0;
        } else if (!appendToUpdatedRow(w, q, k)) {
            work.clear();
            return 3;
        }
    }
    const int rowCap = rowSlotCapacity;
    uRowStart[q] = uRowStart[rowCap];
    uRowLength[q] = 0;
    luchain::append(nextRow.get(), prevRow.get(), rowCap, q);
    luchain::append(nextColumn.get(), prevColumn.get(), colCap, slot);
    if (rColumnLength.present()) {
        rColumnStart(slot) = rColumnStart(colCap);
        rColumnLength[slot] = 0;
    }

    int result = first ? 0 : comparePivots(newPivot, expected);
    if (result != 2) {
        const double reciprocal = 1.0 / newPivot;
        pivotReciprocal[q] = reciprocal;
        for (int k = spikeStart; k < spikeStart + spikeLength; ++k) uValues[k] *= reciprocal;
        ++pivotSlotsUsed;
        ++columnSlotsUsed;
        ++pivotCount;
        ++updateCount;
    }
    if (pivotSlotsUsed > m + 50 && result == 0) result = fillTest();
    if (!rColumnLength.present() || result >= 2) {
        // A fill-limited update is done; its row eta is missing from the column copy, so
        // the copy is dropped and the solves use the row-wise form until refactorisation.
        if (result == 3) rColumnLength.markEmpty();
        work.clear();
        return result;
    }
    bool dropped = false;
    for (int k = 0; k < etaLength && !dropped; ++k) appendRColumnEntry(list[k], q, x[list[k]], dropped);
    for (int k = 0; k < work.count; ++k) x[list[k]] = 0.0;
    work.count = 0;
    return result;
}

}  // namespace Tarvo
