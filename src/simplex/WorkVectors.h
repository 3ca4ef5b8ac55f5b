#pragma once
#include <cstdint>

namespace Tarvo {

// Base of the sparse work vectors: a value array and an index array over positions
// 0 .. dimension-1, each with a quarter of slack behind the index range.
class DualVector {
public:
    DualVector() = default;
    DualVector(const DualVector&) = delete;
    DualVector& operator=(const DualVector&) = delete;
    virtual ~DualVector();

    // Reallocates both arrays for n positions (n < 1 releases them); the contents and the
    // count are discarded. On allocation failure the old arrays are kept.
    void reserve(int n);

    // Entries each array holds for a vector of dimension n.
    static int64_t storageFor(int n) { return int64_t(n) + (int64_t(n) + 3) / 4; }

    double* storedValues = nullptr;
    int32_t* storedIndices = nullptr;
    double* values = nullptr;
    int32_t* indices = nullptr;
    int32_t count = 0;
    int32_t dimension = 0;
};

class UnpackedVector;

// Work vector as (index, value) pairs; values from position count on are always 0.
class PackedVector : public DualVector {
public:
    void clear();
    void assign(int n, const int32_t* index, const double* value);
    // Moves every pair into target (cleared first) at map[index]; this vector ends empty.
    void scatterTo(UnpackedVector& target, const int32_t* map);
    // As scatterTo, leaving this vector unchanged.
    void copyTo(UnpackedVector& target, const int32_t* map) const;
    // As copyTo, only pairs whose index has a non-zero mask byte.
    void copySelectedTo(UnpackedVector& target, const int32_t* map, const uint8_t* mask) const;
    // The largest magnitude of the pairs (0 when there are none).
    double largestMagnitude() const;
};

// Work vector as a dense value array plus the list of the positions that may be non-zero.
class UnpackedVector : public DualVector {
public:
    void clear();
    void assign(int n, const int32_t* index, const double* value);
    // Adds x at position i; a sum that cancels stays listed as 1e-100.
    void accumulate(int i, double x);
    // Moves the listed entries into target (cleared first) at map[position], keeping those
    // with magnitude above t (all of them when t is 0); this vector ends empty.
    void permuteTo(UnpackedVector& target, const int32_t* map, double t);
    // As permuteTo, into packed pairs.
    void gatherTo(PackedVector& target, const int32_t* map, double t);
};

// Indexed work list of the pricing: dense values plus the list of set positions, arrays of
// exactly dimension entries.
class PricingWorkList {
public:
    PricingWorkList() = default;
    PricingWorkList(const PricingWorkList&) = delete;
    PricingWorkList& operator=(const PricingWorkList&) = delete;
    virtual ~PricingWorkList();

    virtual void reserveExact(int n);
    virtual void clear();
    virtual int size() const { return count; }

    int32_t count = 0;
    int32_t scanCursor = 0;
    int32_t scanStart = 0;
    int32_t dimension = 0;
    double* storedValues = nullptr;
    int32_t* storedIndices = nullptr;
    double* values = nullptr;
    int32_t* indices = nullptr;
};

}  // namespace Tarvo
