#include "simplex/WorkVectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/platform/Platform.h"

namespace Tarvo {

namespace {

constexpr double kCancelledValue = 1e-100;
constexpr double kAccumulateFloor = 1e-50;

inline bool survives(double v, double t) { return t == 0.0 || std::fabs(v) > t; }

// Dense zeroing of n values.
inline void zeroValues(double* values, int n) {
    if (n > 0) std::memset(values, 0, sizeof(double) * size_t(n));
}

// Zeroes a dense value array: at the listed positions when they are few, else in full.
void clearListed(double* values, const int32_t* indices, int count, int dimension) {
    if (int64_t(count) * 3 < dimension) {
        for (int k = 0; k < count; ++k) values[indices[k]] = 0.0;
    } else {
        zeroValues(values, dimension);
    }
}

struct FreeZeroed {
    void operator()(void* p) const { platform::freeZeroed(p); }
};

// `entries` zeroed values of T (null when entries < 1). The pool sizes its vectors with a wide
// margin; untouched parts of large arrays cost neither zeroing nor page faults.
template <typename T>
std::unique_ptr<T, FreeZeroed> zeroedArray(int64_t entries) {
    if (entries < 1) return nullptr;
    if (uint64_t(entries) > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = platform::allocateZeroed(size_t(entries) * sizeof(T));
    if (!p) throw std::bad_alloc();
    return std::unique_ptr<T, FreeZeroed>(static_cast<T*>(p));
}

// Replaces a value and an index array by zeroed ones of `entries` entries (none when
// entries < 1); on allocation failure the old arrays stay.
void replaceArrays(int64_t entries, double*& storedValues, int32_t*& storedIndices) {
    auto newValues = zeroedArray<double>(entries);
    auto newIndices = zeroedArray<int32_t>(entries);
    platform::freeZeroed(storedIndices);
    platform::freeZeroed(storedValues);
    storedValues = newValues.release();
    storedIndices = newIndices.release();
}

}  // namespace

DualVector::~DualVector() {
    platform::freeZeroed(storedIndices);
    platform::freeZeroed(storedValues);
}

void DualVector::reserve(int n) {
    replaceArrays(n < 1 ? 0 : storageFor(n), storedValues, storedIndices);
    values = storedValues;
    indices = storedIndices;
    dimension = n < 1 ? 0 : n;
    count = 0;
}

void PackedVector::clear() {
    zeroValues(values, count);
    count = 0;
}

double PackedVector::largestMagnitude() const {
    double largest = 0.0;
    for (int32_t k = 0; k < count; ++k) largest = std::max(largest, std::fabs(values[k]));
    return largest;
}

void PackedVector::assign(int n, const int32_t* index, const double* value) {
    zeroValues(values, count);
    count = n;
    if (n > 0) {
        std::memcpy(indices, index, sizeof(int32_t) * size_t(n));
        std::memcpy(values, value, sizeof(double) * size_t(n));
    }
}

void PackedVector::scatterTo(UnpackedVector& target, const int32_t* map) {
    target.clear();
    const int n = count;
    double* tv = target.values;
    int32_t* ti = target.indices;
    for (int k = 0; k < n; ++k) {
        const double v = values[k];
        values[k] = 0.0;
        const int p = map[indices[k]];
        ti[k] = p;
        tv[p] = v;
    }
    target.count = n;
    count = 0;
}

void PackedVector::copyTo(UnpackedVector& target, const int32_t* map) const {
    target.clear();
    const int n = count;
    for (int k = 0; k < n; ++k) {
        const int p = map[indices[k]];
        target.indices[k] = p;
        target.values[p] = values[k];
    }
    target.count = n;
}

void PackedVector::copySelectedTo(UnpackedVector& target, const int32_t* map,
                                  const uint8_t* mask) const {
    target.clear();
    int out = 0;
    for (int k = 0; k < count; ++k) {
        const int i = indices[k];
        if (mask[i] == 0) continue;
        const int p = map[i];
        target.indices[out++] = p;
        target.values[p] = values[k];
    }
    target.count = out;
}

void UnpackedVector::clear() {
    clearListed(values, indices, count, dimension);
    count = 0;
}

void UnpackedVector::assign(int n, const int32_t* index, const double* value) {
    clear();
    for (int k = 0; k < n; ++k) {
        indices[k] = index[k];
        values[index[k]] = value[k];
    }
    count = n;
}

void UnpackedVector::accumulate(int i, double x) {
    const double old = values[i];
    if (old != 0.0) {
        const double s = old + x;
        values[i] = std::fabs(s) >= kAccumulateFloor ? s : kCancelledValue;
    } else if (std::fabs(x) >= kAccumulateFloor) {
        indices[count++] = i;
        values[i] = x;
    }
}

void UnpackedVector::permuteTo(UnpackedVector& target, const int32_t* map, double t) {
    target.clear();
    int out = 0;
    double* tv = target.values;
    int32_t* ti = target.indices;
    for (int k = 0; k < count; ++k) {
        const int i = indices[k];
        const double v = values[i];
        values[i] = 0.0;
        if (!survives(v, t)) continue;
        const int p = map[i];
        ti[out++] = p;
        tv[p] = v;
    }
    target.count = out;
    count = 0;
}

void UnpackedVector::gatherTo(PackedVector& target, const int32_t* map, double t) {
    zeroValues(target.values, target.count);
    int out = 0;
    for (int k = 0; k < count; ++k) {
        const int i = indices[k];
        const double v = values[i];
        values[i] = 0.0;
        if (!survives(v, t)) continue;
        target.indices[out] = map[i];
        target.values[out] = v;
        ++out;
    }
    target.count = out;
    count = 0;
}

PricingWorkList::~PricingWorkList() {
    platform::freeZeroed(storedIndices);
    platform::freeZeroed(storedValues);
}

void PricingWorkList::reserveExact(int n) {
    replaceArrays(n < 1 ? 0 : n, storedValues, storedIndices);
    values = storedValues;
    indices = storedIndices;
    dimension = n < 1 ? 0 : n;
    count = 0;
}

void PricingWorkList::clear() {
    clearListed(values, indices, count, dimension);
    count = 0;
    scanCursor = 0;
    scanStart = 0;
}

}  // namespace Tarvo
