// Basis LU object: sizing, the factorisation core with its dense block and finishing
// step, factorizeMarked and the preparation of hyper-sparse solves.
#include "simplex/lu/BasisFactor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "simplex/lu/DenseBlock.h"
#include "simplex/lu/LuChains.h"

namespace Tarvo {

template <typename T>
void SizedArray<T>::ensureSize(int64_t n) {
    if (n < 1) return;
    if (n <= capacity) {
        size = capacity;
        return;
    }
    int64_t cap = n >= 1000000 ? n : 100 + int64_t(1.05 * double(n));
    if (cap > INT32_MAX) cap = std::max<int64_t>(n, INT32_MAX);
    if (cap > INT32_MAX) throw ArgumentOutOfRangeException();
    data.reset(new T[size_t(cap)]);
    capacity = int32_t(cap);
    size = capacity;
}

template struct SizedArray<int32_t>;
template struct SizedArray<double>;
template struct SizedArray<uint32_t>;

namespace {
constexpr int kInitialEntries = 101;
}  // namespace

BasisFactor::BasisFactor() {
    for (SizedArray<int32_t>* a : {&lEtaStart, &rEtaStart, &uRowStart, &uRowLength, &nextRow, &prevRow,
                                   &permuteBack, &permute, &sequenceToRow, &uColumnStart, &uColumnLength,
                                   &rColumnLength, &rowToSequence, &nextColumn, &prevColumn})
        a->ensureSize(kInitialEntries - 100);
    pivotReciprocal.ensureSize(kInitialEntries - 100);
}

BasisFactor::~BasisFactor() { clearArrays(); }

void BasisFactor::setPivotThreshold(double t) {
    if (t > 0.0 && t <= 1.0) pivotThreshold = t;
}

void BasisFactor::setDropTolerance(double t) {
    if (t > 0.0 && t < 1.0) dropTolerance = t;
}

void BasisFactor::clearArrays() {
    denseBlock.reset();
    denseBlockAligned = nullptr;
    for (SizedArray<int32_t>* a :
         {&denseRowPivots, &rowToSequence, &permute, &permuteBack, &sequenceToRow, &uRowStart, &uRowLength,
          &uColumnLength, &rColumnLength, &countHead, &countNext, &countPrev, &nextColumn, &prevColumn,
          &nextRow, &prevRow, &rowScratch, &rowMarks, &uColumnIndex, &uRowIndex, &uColumnStart,
          &uRowToColumnPos, &lRowIndex, &lEtaStart, &rEtaStart, &lRowStart, &lRowEta})
        a->markEmpty();
    for (auto& area : hyperSparseWork) area.markEmpty();
    pivotReciprocal.markEmpty();
    uValues.markEmpty();
    lValues.markEmpty();
    pivotWork.markEmpty();
    lRowValues.markEmpty();
    fillBits.markEmpty();
    rowCount = pivotSlotsUsed = rowSlotCapacity = 0;
    columnCount = columnSlotsUsed = columnSlotCapacity = 0;
    uLength = lLength = rLength = 0;
    elementCount = 0;
    compressionCount = 0;
    denseSize = 0;
    status = -1;
}

void BasisFactor::resetCounters() {
    rowCount = pivotSlotsUsed = rowSlotCapacity = 0;
    columnCount = columnSlotsUsed = columnSlotCapacity = 0;
    updateCount = 0;
    elementCount = 0;
    compressionCount = 0;
    denseSize = 0;
    largerDimension = 0;
    pivotCount = lEtaTotal = slackPivotCount = uPivotCount = 0;
    uLength = lLength = rLength = rEtaCount = 0;
    lEtaCount = lFirstEta = 0;
    hyperSparseLimit = hyperSparseLimit2 = 0;
    status = -1;
    rValues = nullptr;
    rIndex = nullptr;
}

void BasisFactor::setDimensions(int m, int n, int64_t lCapacityWanted, int64_t uCapacityWanted) {
    rowCount = pivotSlotsUsed = m;
    rowSlotCapacity = m + maxUpdates;
    columnCount = columnSlotsUsed = n;
    columnSlotCapacity = n + maxUpdates;
    if (storageFactor == 0.0) storageFactor = 1.0;
    double cU = double(uCapacityWanted);
    double cL = double(lCapacityWanted);
    if (storageFactor != 1.0) {
        cU *= storageFactor;
        cL *= storageFactor;
    }
    const double limit = double(INT32_MAX);
    uCapacity = cU >= limit ? INT32_MAX : int32_t(cU);
    lCapacity = cL >= limit ? INT32_MAX : int32_t(cL);
    const int64_t uEntries = uCapacity > INT32_MAX - 4 ? int64_t(uCapacity) : int64_t(uCapacity) + 4;
    const int rowCap = rowSlotCapacity;
    const int colCap = columnSlotCapacity;
    for (SizedArray<int32_t>* a : {&rowToSequence, &uColumnLength, &rColumnLength, &nextColumn, &prevColumn,
                                   &uColumnStart})
        a->ensureSize(int64_t(colCap) + 1);
    for (SizedArray<int32_t>* a : {&permute, &permuteBack, &sequenceToRow, &uRowStart, &uRowLength, &nextRow,
                                   &prevRow})
        a->ensureSize(int64_t(rowCap) + 1);
    pivotReciprocal.ensureSize(int64_t(rowCap) + 1);
    uColumnIndex.ensureSize(uEntries);
    uValues.ensureSize(uEntries);
    uRowIndex.ensureSize(uEntries);
    uRowToColumnPos.ensureSize(uEntries);
    lValues.ensureSize(lCapacity);
    lRowIndex.ensureSize(lCapacity);
    lEtaStart.ensureSize(int64_t(m) + 1);
    rowScratch.ensureSize(n);
    rowMarks.ensureSize(m);
    pivotWork.ensureSize(m);
    if (!fillBits.present()) fillBits.ensureSize(1000);
    if (m + n == 0) {
        largerDimension = 0;
        countHead.ensureSize(2);
    } else {
        largerDimension = std::max(m, n);
        countHead.ensureSize(std::max<int64_t>(int64_t(largerDimension) + 2, int64_t(rowCap) + 1));
        countNext.ensureSize(int64_t(m) + n);
        countPrev.ensureSize(int64_t(m) + n);
    }
    lEtaStart[0] = 0;
    uRowStart[rowCap] = 0;
}

int BasisFactor::factorize() {
    spaceRequestCounter = 0;
    const int result = usesWideMarks() ? eliminate<int32_t>() : eliminate<uint16_t>();
    if (result == -99) {
        status = -99;
        return -99;
    }
    if (result != 0 && result != 2) {
        getMessageChannel(-1).write(1, "Factorization error; unhandled case occurred.");
        throw NotImplementedException();
    }
    if (result == 2) {
        if (factorDense() != 0) {
            denseSwitchSize = 0;
            status = -99;
            return -99;
        }
    } else if (pivotCount < rowCount) {
        markSingular();
        status = -1;
        return -1;
    }
    if (compressionCount > 10) storageFactor *= 1.1;
    compressionCount = 0;
    finishFactorization();
    status = 0;
    return 0;
}

void BasisFactor::markSingular() {
    const int m = rowCount;
    const int n = columnCount;
    for (int r = 0; r < m; ++r) permute[r] = prevRow[r] == -2 ? rowToSequence[nextRow[r]] : -1;
    for (int j = 0; j < n; ++j) rowToSequence[j] = -1;
    for (int r = 0; r < m; ++r)
        if (permute[r] >= 0) rowToSequence[permute[r]] = r;
}

int BasisFactor::factorDense() {
    const int m = rowCount;
    const int n = columnCount;
    const int d = m - pivotCount;
    denseSize = d;
    elementCount = int64_t(d) * d;
    // Sizes in 64 bits: d * d overflows 32 bits from d = 46341 on.
    const int64_t dd = int64_t(d) * d;
    int64_t storage = dd + (int64_t(m) + 3) / 4 + 2 * ((int64_t(d) + 3) / 4) + 8 * int64_t(d) + 32 + (int64_t(d) + 1) / 2;
    if (dd >= INT32_MAX) storage = std::max<int64_t>(storage, INT32_MAX);
    denseBlock.reset(new double[size_t(storage)]());
    const uintptr_t start = reinterpret_cast<uintptr_t>(denseBlock.get());
    denseBlockAligned = reinterpret_cast<double*>(start + (256 - start % 64));
    denseRowPivots.ensureSize(d);
    // Dense positions of the remaining rows, kept in the free count links.
    int32_t* densePos = countNext.get();
    const int first = pivotCount;
    int pos = 0;
    for (int r = 0; r < m; ++r) {
        if (prevRow[r] == -2) continue;
        densePos[r] = pos;
        nextRow[r] = first + pos;
        prevRow[r] = -2;
        ++pos;
    }
    double* block = denseBlockAligned;
    int column = 0;
    for (int j = 0; j < n; ++j) {
        const int len = uColumnLength[j];
        if (len <= 0) continue;
        const int s = uColumnStart[j];
        double* dst = block + int64_t(column) * d;
        for (int k = s; k < s + len; ++k) dst[densePos[uRowIndex[k]]] = uValues[k];
        uColumnLength[j] = 0;
        rowToSequence[pivotCount] = j;
        pivotReciprocal[pivotCount] = 1.0;
        addLEta();
        ++pivotCount;
        ++column;
    }
    lEtaTotal = m;
    return denseblock::factor(d, block, denseRowPivots.get());
}

void BasisFactor::finishFactorization() {
    const int m = rowCount;
    const int n = columnCount;
    const int rowCap = rowSlotCapacity;
    const int colCap = columnSlotCapacity;
    ++compressionCount;
    for (int r = 0; r < m; ++r) {
        const int s = nextRow[r];
        permute[r] = s;
        permuteBack[s] = r;
    }
    permute[m] = 0;

    // U columns in pivot-sequence order, rows as sequences, values over the pivot.
    int64_t total = 0;
    for (int s = 0; s < pivotCount; ++s) total += rColumnLength[rowToSequence[s]];
    finishValues.ensureSize(total);
    finishIndex.ensureSize(total);
    int32_t* seqStart = countNext.get();
    int32_t* seqLength = countPrev.get();
    int put = 0;
    for (int s = 0; s < pivotCount; ++s) {
        const int c = rowToSequence[s];
        const int fin = rColumnLength[c];
        const int begin = uColumnStart[c] - fin;
        const double recip = pivotReciprocal[s];
        seqStart[s] = put;
        seqLength[s] = fin;
        for (int k = begin; k < begin + fin; ++k) {
            finishIndex[put] = permute[uRowIndex[k]];
            finishValues[put] = uValues[k] * recip;
            ++put;
        }
    }
    if (total > 0) {
        std::memcpy(uValues.get(), finishValues.get(), sizeof(double) * size_t(total));
        std::memcpy(uRowIndex.get(), finishIndex.get(), sizeof(int32_t) * size_t(total));
    }
    for (int s = 0; s < pivotCount; ++s) {
        uColumnStart[s] = seqStart[s];
        uColumnLength[s] = seqLength[s];
    }
    for (int s = pivotCount; s <= colCap; ++s) {
        uColumnStart[s] = int32_t(total);
        uColumnLength[s] = 0;
    }
    uLength = int32_t(total);

    // Row copy of U.
    for (int s = 0; s <= rowCap; ++s) uRowLength[s] = 0;
    for (int64_t k = 0; k < total; ++k) ++uRowLength[uRowIndex[k]];
    put = 0;
    for (int s = 0; s < m; ++s) {
        uRowStart[s] = put;
        put += uRowLength[s];
        uRowLength[s] = 0;
    }
    for (int s = m; s <= rowCap; ++s) uRowStart[s] = put;
    for (int s = 0; s < pivotCount; ++s) {
        const int begin = uColumnStart[s];
        for (int k = begin; k < begin + uColumnLength[s]; ++k) {
            const int t = uRowIndex[k];
            const int at = uRowStart[t] + uRowLength[t]++;
            uColumnIndex[at] = s;
            uRowToColumnPos[at] = k;
        }
    }
    luchain::reset(nextRow.get(), prevRow.get(), m, rowCap);

    // L with rows as sequences.
    for (int k = 0; k < lLength; ++k) lRowIndex[k] = permute[lRowIndex[k]];
    lFirstEta = lEtaTotal;
    for (int s = 0; s < lEtaTotal; ++s) {
        if (lEtaStart[s + 1] > lEtaStart[s]) {
            lFirstEta = s;
            break;
        }
    }
    lEtaCount = lEtaTotal - lFirstEta;

    elementCount = 2 * total + 2 * int64_t(lLength) + int64_t(denseSize) * denseSize;
    elementCountAtFactor = elementCount;
    uPivotCount = pivotCount;
    uElementsAtFactor = double(total);

    // Column copy of the row etas, only for larger and sparse factors.
    const bool columnCopy = !(m < 200 || total > 10 * int64_t(m));
    if (columnCopy) {
        rColumnLength.ensureSize(int64_t(colCap) + 1);
        for (int j = 0; j <= colCap; ++j) rColumnLength[j] = 0;
        luchain::reset(nextColumn.get(), prevColumn.get(), n, colCap);
        rEtaStart.ensureSize(int64_t(colCap) + maxUpdates + 2);
        for (int64_t k = int64_t(maxUpdates) + 1; k < int64_t(colCap) + maxUpdates + 2; ++k) rEtaStart[k] = 0;
    } else {
        rColumnLength.markEmpty();
        rEtaStart.ensureSize(int64_t(maxUpdates) + 1);
    }
    rCapacity = lCapacity - lLength;
    if (columnCopy) rCapacity /= 2;
    rValues = lValues.get() + lLength;
    rIndex = lRowIndex.get() + lLength;
    rEtaCount = 0;
    rLength = 0;
    rEtaStart[0] = 0;
    const int64_t h = int64_t(maxUpdates) * ((int64_t(uLength) + m + lLength - 1) / std::max(m, 1));
    if (rCapacity < 2 * std::max<int64_t>(h, m)) storageFactor = storageFactor == 0.0 ? 1.1 : storageFactor * 1.1;

    rowScratch.markEmpty();
    rowMarks.markEmpty();
    countNext.markEmpty();
    countPrev.markEmpty();
}

void BasisFactor::mapColumnsToPivotRows() {
    for (int s = 0; s < pivotCount; ++s) sequenceToRow[rowToSequence[s]] = permuteBack[s];
}

void BasisFactor::installSequenceMaps() {
    for (int r = 0; r <= rowCount; ++r) rowToSequence[r] = permute[r];
    for (int s = 0; s < rowCount; ++s) sequenceToRow[s] = permuteBack[s];
}

int BasisFactor::factorizeMarked(const SparseColumns& a, int32_t* rowMarksIn, int32_t* columnMarks,
                                 double factor) {
    clearArrays();
    resetCounters();
    if (factor != 0.0) storageFactor = factor;
    const int r = a.rows;
    if (r <= 0) return 0;
    if (a.columns < 0 || !rowMarksIn || (a.columns > 0 && (!columnMarks || !a.starts))) return -2;
    int64_t c = 0;
    int64_t e = 0;
    for (int i = 0; i < r; ++i)
        if (rowMarksIn[i] >= 0) ++c;
    for (int j = 0; j < a.columns; ++j) {
        if (columnMarks[j] < 0) continue;
        ++c;
        const int64_t len = a.lengths ? a.lengths[j] : int64_t(a.starts[j + 1]) - a.starts[j];
        if (len < 0) return -2;
        e += len;
    }
    if (c > r) return -2;
    setDimensions(r, int(c), 3 * e + 3 * c + 20000, 2 * (3 * e + 3 * c + 20000));

    // Slack columns of the marked rows, then the marked columns.
    int col = 0;
    int put = 0;
    for (int i = 0; i < r; ++i) {
        if (rowMarksIn[i] < 0) continue;
        uColumnStart[col] = put;
        uColumnLength[col] = 1;
        uValues[put] = slackCoefficient;
        uRowIndex[put] = i;
        ++put;
        ++col;
    }
    for (int j = 0; j < a.columns; ++j) {
        if (columnMarks[j] < 0) continue;
        const int begin = a.starts[j];
        const int len = a.lengths ? a.lengths[j] : a.starts[j + 1] - a.starts[j];
        uColumnStart[col] = put;
        for (int k = begin; k < begin + len; ++k) {
            const int row = a.rowIndex[k];
            const double value = a.values[k];
            if (row < 0 || row >= r) return -2;
            if (value == 0.0 || std::isnan(value)) continue;
            uValues[put] = value;
            uRowIndex[put] = row;
            ++put;
        }
        uColumnLength[col] = put - uColumnStart[col];
        ++col;
    }
    uColumnStart[columnSlotCapacity] = put;
    prepareFromColumns(put);
    const int result = factorize();
    if (result == -99) return -99;
    if (result == 0) mapColumnsToPivotRows();
    const int32_t* rowOfColumn = result == 0 ? sequenceToRow.get() : rowToSequence.get();
    col = 0;
    for (int i = 0; i < r; ++i)
        if (rowMarksIn[i] >= 0) rowMarksIn[i] = rowOfColumn[col++];
    for (int j = 0; j < a.columns; ++j)
        if (columnMarks[j] >= 0) columnMarks[j] = rowOfColumn[col++];
    if (result == 0) installSequenceMaps();
    return result;
}

void BasisFactor::prepareHyperSparse(int areas) {
    if (denseSize > 0) return;
    const int m = rowCount;
    if (m <= 300) {
        hyperSparseLimit = 0;
        hyperSparseLimit2 = 0;
        return;
    }
    if (m < 10000) {
        hyperSparseLimit = std::min(m / 6, 500);
        hyperSparseLimit2 = m / 4;
    } else {
        hyperSparseLimit = 500;
        hyperSparseLimit2 = std::max(500, m / 8);
    }
    const int rowCap = rowSlotCapacity;
    for (int k = 0; k < std::min(areas, 8); ++k) {
        hyperSparseWork[k].ensureSize(4 * int64_t(rowCap) + 3);
        std::memset(hyperSparseWork[k].get() + 3 * int64_t(rowCap), 0, size_t(rowCap) + 12);
    }
    lRowStart.ensureSize(int64_t(m) + 1);
    lRowEta.ensureSize(lCapacity);
    lRowValues.ensureSize(lCapacity);
    for (int s = 0; s <= m; ++s) lRowStart[s] = 0;
    const int lastEta = lFirstEta + lEtaCount;
    for (int s = lFirstEta; s < lastEta; ++s)
        for (int k = lEtaStart[s]; k < lEtaStart[s + 1]; ++k) ++lRowStart[lRowIndex[k]];
    int sum = 0;
    for (int s = 0; s < m; ++s) {
        sum += lRowStart[s];
        lRowStart[s] = sum;  // end of the row's block for now
    }
    lRowStart[m] = sum;
    for (int s = lastEta - 1; s >= lFirstEta; --s) {
        for (int k = lEtaStart[s + 1] - 1; k >= lEtaStart[s]; --k) {
            const int t = lRowIndex[k];
            const int at = --lRowStart[t];
            lRowEta[at] = s;
            lRowValues[at] = lValues[k];
        }
    }
}

void BasisFactor::resetHyperSparse() {
    if (hyperSparseLimit == 0) return;
    hyperSparseLimit = 0;
    hyperSparseLimit2 = 0;
    lRowStart.markEmpty();
    lRowEta.markEmpty();
    lRowValues.markEmpty();
    for (auto& area : hyperSparseWork) area.markEmpty();
}

WorkArea BasisFactor::workArea(int slot) {
    int32_t* base = hyperSparseWork[slot].get();
    const int64_t rowCap = rowSlotCapacity;
    return {base, base + rowCap, base + 2 * rowCap, reinterpret_cast<uint8_t*>(base + 3 * rowCap)};
}

}  // namespace Tarvo
