#include "simplex/SolveStatistics.h"

#include "core/Exceptions.h"

namespace Tarvo {

SolveStatistics::SolveStatistics() {
    for (int k = 0; k < kPackedVectors; ++k) packed.push_back(std::make_unique<PackedVector>());
    for (int k = 0; k < kUnpackedVectors; ++k) unpacked.push_back(std::make_unique<UnpackedVector>());
    doubleArrays.resize(kScratchArrays);
    intArrays.resize(kScratchArrays);
}

void SolveStatistics::reseed(uint32_t seed) {
    if (seed != seededWith_) {
        seeded_.seed(seed);
        seededWith_ = seed;
    }
    random = seeded_;
}

void SolveStatistics::grow(int rows, int columns) {
    if (rows < 0 || columns < 0) throw ArgumentOutOfRangeException();
    const int64_t needed = int64_t(rows) + columns;
    if (capacity >= needed) return;
    const int64_t newCapacity = needed + 500;
    if (newCapacity + 10000 > INT32_MAX) throw ArgumentOutOfRangeException();
    const int n = int(newCapacity);
    for (auto& v : packed) v->reserve(n + 10000);
    for (auto& v : unpacked) v->reserve(n + 10000);
    breakpoints.reset(new BreakpointRecord[size_t(n)]());
    bytes.reset(new uint8_t[size_t(n)]);
    for (auto& a : doubleArrays) a.reset(new double[size_t(n)]);
    for (auto& a : intArrays) a.reset(new int32_t[size_t(n)]);
    capacity = n;
}

}  // namespace Tarvo
