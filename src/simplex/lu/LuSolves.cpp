// Solves with the basis LU: entry points, the FTRAN and BTRAN drivers with their choice of
// kernel, and the forward solves of an entering column that store its spike.
#include <algorithm>
#include <cmath>

#include "simplex/lu/BasisFactor.h"
#include "simplex/lu/DenseBlock.h"

namespace Tarvo {

namespace {
constexpr double kDenseZero = 1e-30;

enum Strategy { kSweep, kBitmap, kHyper };

// Appends the non-zeros of positions [from, to) with magnitude >= threshold to list;
// smaller non-zeros are set to 0.
int appendNonZeros(double* v, int32_t* list, int count, int from, int to, double threshold) {
    for (int s = std::max(from, 0); s < to; ++s) {
        const double value = v[s];
        if (value == 0.0) continue;
        if (std::fabs(value) >= threshold)
            list[count++] = s;
        else
            v[s] = 0.0;
    }
    return count;
}
}  // namespace

static Strategy chooseStrategy(const BasisFactor& f, int n, const DensityTracker* tracker) {
    const double e = tracker ? tracker->predict(n) : double(n);
    const double t1 = f.hyperSparseLimit;
    const double t2 = f.hyperSparseLimit2;
    if (t1 < 1.0) return kSweep;
    if (f.solveStrategyOverride >= 0) return Strategy(f.solveStrategyOverride);
    if (e < t1) return kHyper;
    if (e < t2) return kBitmap;
    return kSweep;
}

// ---------------- Entry points ----------------

void BasisFactor::ftranEntry(UnpackedVector& work, UnpackedVector& rhs, const TrackerPair* trackers) {
    if (rowCount == 0) return;
    rhs.permuteTo(work, permute.get(), 0.0);
    ftranCore(work, work.indices, 0, trackers);
    work.permuteTo(rhs, sequenceToRow.get(), dropTolerance);
}

void BasisFactor::ftranEntry(UnpackedVector& work, PackedVector& rhs, const TrackerPair* trackers) {
    if (rowCount == 0) return;
    rhs.scatterTo(work, permute.get());
    ftranCore(work, work.indices, 0, trackers);
    work.gatherTo(rhs, sequenceToRow.get(), dropTolerance);
}

void BasisFactor::btranEntry(UnpackedVector& work, UnpackedVector& rhs, const TrackerPair* trackers) {
    if (rowCount == 0) return;
    rhs.permuteTo(work, rowToSequence.get(), 0.0);
    btranCore(work, 0, trackers);
    work.permuteTo(rhs, sequenceToRow.get(), dropTolerance);
}

void BasisFactor::btranEntry(UnpackedVector& work, PackedVector& rhs, const TrackerPair* trackers) {
    if (rowCount == 0) return;
    rhs.scatterTo(work, rowToSequence.get());
    btranCore(work, 0, trackers);
    work.gatherTo(rhs, sequenceToRow.get(), dropTolerance);
}

void BasisFactor::btranUnpacked(UnpackedVector& work, UnpackedVector& rhs) { btranEntry(work, rhs, nullptr); }
void BasisFactor::btranPacked(UnpackedVector& work, PackedVector& rhs) { btranEntry(work, rhs, nullptr); }
void BasisFactor::ftranUnpacked(UnpackedVector& work, UnpackedVector& rhs) { ftranEntry(work, rhs, nullptr); }
void BasisFactor::ftranPacked(UnpackedVector& work, PackedVector& rhs) { ftranEntry(work, rhs, nullptr); }

void SimplexBasisFactor::btranUnpacked(UnpackedVector& work, UnpackedVector& rhs) {
    const TrackerPair pair = btranPair();
    btranEntry(work, rhs, &pair);
}
void SimplexBasisFactor::btranPacked(UnpackedVector& work, PackedVector& rhs) {
    const TrackerPair pair = btranPair();
    btranEntry(work, rhs, &pair);
}
void SimplexBasisFactor::ftranUnpacked(UnpackedVector& work, UnpackedVector& rhs) {
    const TrackerPair pair = ftranPair();
    ftranEntry(work, rhs, &pair);
}
void SimplexBasisFactor::ftranPacked(UnpackedVector& work, PackedVector& rhs) {
    const TrackerPair pair = ftranPair();
    ftranEntry(work, rhs, &pair);
}

// ---------------- Drivers ----------------

void BasisFactor::ftranCore(UnpackedVector& x, int32_t* list, int slot, const TrackerPair* trackers) {
    ftranL(x, list, slot, trackers ? trackers->l : nullptr);
    ftranRPass(x, list, slot, false);
    ftranU(x, list, slot, trackers ? trackers->u : nullptr);
}

void BasisFactor::btranCore(UnpackedVector& x, int slot, const TrackerPair* trackers) {
    int lowest = pivotSlotsUsed;
    for (int k = 0; k < x.count; ++k) {
        const int s = x.indices[k];
        x.values[s] *= pivotReciprocal[s];
        lowest = std::min(lowest, s);
    }
    btranU(x, slot, trackers ? trackers->u : nullptr, lowest);
    btranR(x, slot);
    btranL(x, slot, trackers ? trackers->l : nullptr);
}

void BasisFactor::ftranL(UnpackedVector& x, int32_t* list, int slot, DensityTracker* tracker) {
    if (lEtaCount == 0 && denseSize == 0) return;
    if (lEtaCount != 0) {
        const int before = x.count;
        switch (chooseStrategy(*this, before, tracker)) {
            case kHyper: ftranLHyper(x, list, slot); break;
            case kBitmap: ftranLBitmap(x, list, slot); break;
            default: ftranLSweep(x, list); break;
        }
        if (tracker) tracker->record(before, x.count);
    }
    if (denseSize != 0) {
        const int before = x.count;
        const int b = rowCount - denseSize;
        int count = x.count;
        bool removed = false;
        for (int k = 0; k < count;) {
            if (list[k] >= b) {
                list[k] = list[--count];
                removed = true;
            } else {
                ++k;
            }
        }
        if (!removed) {
            x.count = count;
            return;
        }
        denseblock::solve(false, denseSize, denseBlockAligned, denseRowPivots.get(), x.values + b);
        x.count = appendNonZeros(x.values, list, count, b, rowCount, kDenseZero);
        if (tracker) tracker->record(before, x.count);
    }
}

void BasisFactor::ftranU(UnpackedVector& x, int32_t* list, int slot, DensityTracker* tracker) {
    const int before = x.count;
    switch (chooseStrategy(*this, before, tracker)) {
        case kHyper: ftranUHyper(x, list, slot); break;
        case kBitmap: ftranUBitmap(x, list, slot); break;
        default: ftranUSweep(x); break;
    }
    if (tracker) tracker->record(before, x.count);
}

void BasisFactor::btranU(UnpackedVector& x, int slot, DensityTracker* tracker, int start) {
    const int before = x.count;
    switch (chooseStrategy(*this, before, tracker)) {
        case kHyper: btranUHyper(x, slot); break;
        case kBitmap: btranUBitmap(x, start, slot); break;
        default: btranUSweep(x, start); break;
    }
    if (tracker) tracker->record(before, x.count);
}

void BasisFactor::btranL(UnpackedVector& x, int slot, DensityTracker* tracker) {
    const int m = rowCount;
    const int n = x.count;
    if (lEtaCount == 0 && denseSize == 0 && (hasWorkArea(slot) || n < m)) return;
    const double e = tracker ? tracker->predict(n) : double(n);
    const double t1 = hyperSparseLimit;
    const double t2 = hyperSparseLimit2;
    int choice = t1 < 1.0 ? -1 : e < t1 ? 2 : e < t2 ? 1 : 0;
    if (t1 >= 1.0 && solveStrategyOverride >= 0) choice = solveStrategyOverride;
    if (denseSize != 0) {
        const int d = denseSize;
        const int b = m - d;
        bool solve = false;
        if (n <= m) {
            int count = x.count;
            for (int k = 0; k < count;) {
                if (x.indices[k] >= b) {
                    x.indices[k] = x.indices[--count];
                    solve = true;
                } else {
                    ++k;
                }
            }
            x.count = count;
        } else {
            choice = hyperSparseLimit != 0 ? 0 : -1;
            bool blockNonZero = false;
            for (int s = b; s < m; ++s)
                if (x.values[s] != 0.0) blockNonZero = true;
            if (blockNonZero) {
                x.count = appendNonZeros(x.values, x.indices, 0, 0, std::min(b, x.dimension), kDenseZero);
                solve = true;
            }
        }
        if (solve) {
            denseblock::solve(true, d, denseBlockAligned, denseRowPivots.get(), x.values + b);
            if (choice > 0 || lEtaCount == 0)
                x.count = appendNonZeros(x.values, x.indices, x.count, b, m, kDenseZero);
        }
        if (lEtaCount == 0) {
            if (x.count > m) x.count = appendNonZeros(x.values, x.indices, 0, 0, m, kDenseZero);
            return;
        }
    }
    if (choice == -1)
        btranLByColumns(x);
    else if (choice == 0 || x.count > m)
        btranLSweep(x);
    else if (choice == 1)
        btranLBitmap(x, slot);
    else
        btranLHyper(x, slot);
    if (tracker) tracker->record(n, x.count);
}

// ---------------- Forward solves that store the spike ----------------

bool SimplexBasisFactor::startSpikeSlot() {
    const int colCap = columnSlotCapacity;
    const int slot = columnSlotsUsed;
    if (slot >= colCap) return false;
    // A spike stored for this slot by an earlier solve is replaced, not kept beside.
    if (spikeSlot_ == slot && uColumnStart[colCap] == uColumnStart[slot] + uColumnLength[slot])
        uColumnStart[colCap] = uColumnStart[slot];
    spikeSlot_ = -1;
    const int firstFree = uColumnStart[colCap];
    uColumnStart[slot] = firstFree;
    uColumnLength[slot] = 0;
    if (int64_t(uCapacity) - firstFree - pivotSlotsUsed >= 0) {
        spikeSlot_ = slot;
        return true;
    }
    uColumnStart[colCap] = uCapacity + 1;
    return false;
}

void SimplexBasisFactor::ftranForUpdate(UnpackedVector& work, PackedVector& column) {
    if (rowCount == 0) return;
    const bool room = startSpikeSlot();
    if (!room) {
        column.scatterTo(work, permute.get());
        const TrackerPair pair = ftranPair();
        ftranCore(work, work.indices, 0, &pair);
    } else {
        int32_t* list = uRowIndex.get() + uColumnStart[columnSlotsUsed];
        for (int k = 0; k < column.count; ++k) {
            const int s = permute[column.indices[k]];
            work.values[s] = column.values[k];
            column.values[k] = 0.0;
            list[k] = s;
        }
        work.count = column.count;
        column.count = 0;
        ftranL(work, list, 0, &ftranLTracker);
        ftranRStoreSpike(work, list, 0);
        ftranU(work, list, 0, &ftranUTracker);
    }
    work.gatherTo(column, sequenceToRow.get(), dropTolerance);
}

void SimplexBasisFactor::storeEnteringSpike(UnpackedVector& work, PackedVector& column) {
    if (rowCount == 0) return;
    const bool room = startSpikeSlot();
    int32_t* list = room ? uRowIndex.get() + uColumnStart[columnSlotsUsed] : work.indices;
    for (int k = 0; k < column.count; ++k) {
        const int s = permute[column.indices[k]];
        work.values[s] = column.values[k];
        list[k] = s;
    }
    work.count = column.count;
    ftranL(work, list, 0, &ftranLTracker);
    if (room) ftranRStoreSpike(work, list, 0);
    for (int k = 0; k < work.count; ++k) work.values[list[k]] = 0.0;
    work.count = 0;
    column.clear();
}

int SimplexBasisFactor::ftranSolve(UnpackedVector& work, PackedVector& column, UnpackedVector& second,
                                   bool secondInSequenceOrder) {
    if (rowCount == 0) return 0;
    const int colCap = columnSlotCapacity;
    const bool room = columnSlotsUsed < colCap &&
                      int64_t(uCapacity) - uColumnStart[colCap] - pivotSlotsUsed >= 0;
    const TrackerPair pair = ftranPair();
    if (!room) {
        ftranForUpdate(work, column);
        if (!secondInSequenceOrder)
            ftranUnpacked(work, second);
        else
            ftranCore(second, second.indices, 0, &pair);
        return column.count;
    }
    UnpackedVector* col = &work;
    UnpackedVector* sec = &second;
    if (!secondInSequenceOrder) {
        second.permuteTo(work, permute.get(), 0.0);
        col = &second;
        sec = &work;
    }
    startSpikeSlot();
    int32_t* list = uRowIndex.get() + uColumnStart[columnSlotsUsed];
    for (int k = 0; k < column.count; ++k) {
        const int s = permute[column.indices[k]];
        col->values[s] = column.values[k];
        column.values[k] = 0.0;
        list[k] = s;
    }
    col->count = column.count;
    column.count = 0;
    ftranL(*col, list, 0, &ftranLTracker);
    ftranL(*sec, sec->indices, 0, &ftranLTracker);
    ftranRStoreSpike(*col, list, 0);
    ftranR(*sec, 0);

    const double t1 = hyperSparseLimit;
    const double t2 = hyperSparseLimit2;
    bool separate = rowCount >= 1000;
    if (t1 >= 1.0) {
        const double e = ftranUTracker.predict(double((col->count + sec->count) / 2));
        if (e < t1 || e < t2) separate = true;
    }
    if (!separate) {
        const int before = col->count + sec->count;
        ftranUJointSweep(*col, *sec);
        ftranUTracker.record(before, col->count + sec->count);
    } else {
        ftranU(*col, list, 0, &ftranUTracker);
        const int a = sec->count;
        const int k = col->count;
        if (t1 < 1.0) {
            ftranUSweep(*sec);
            secondUTracker.record(a, sec->count);
        } else {
            const double p = secondUTracker.decayedIn;
            const double q = secondUTracker.decayedOut;
            const bool rowwise = rowwiseRatio.current() < 100.0 &&
                                 ((q > 40 * p && a >= 30 && k <= 400) ||
                                  (q > 15 * p && a >= 20 && k <= 500 && 3 * (a + 10) >= k) ||
                                  (q > 4 * p && a >= 100 && 0.1 * a >= k));
            if (rowwise) {
                const int visited = ftranUNeeded(*sec, col->indices, k, 0);
                rowwiseRatio.record(k, visited);
            } else {
                int lowest = rowSlotCapacity;
                for (int i = 0; i < k; ++i) lowest = std::min(lowest, int(col->indices[i]));
                switch (chooseStrategy(*this, a, &secondUTracker)) {
                    case kHyper: ftranUBelowHyper(*sec, lowest, 0); break;
                    case kBitmap: ftranUBelowBitmap(*sec, lowest, 0); break;
                    default: ftranUSweep(*sec); break;
                }
                secondUTracker.record(a, sec->count);
            }
        }
    }
    col->gatherTo(column, sequenceToRow.get(), dropTolerance);
    if (!secondInSequenceOrder) work.permuteTo(second, sequenceToRow.get(), dropTolerance);
    return column.count;
}

}  // namespace Tarvo
