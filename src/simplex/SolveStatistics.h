#pragma once
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "simplex/KernelProfile.h"
#include "simplex/WorkVectors.h"

namespace Tarvo {

// One candidate of a ratio test, kept in the run's work pool.
struct BreakpointRecord {
    double reducedCost;
    double magnitude;
    int32_t variable;
    double slope;
    int32_t sign;
    double harrisRatio;
    double ratio;
};

// The per-run work pool of the simplex-type engines: sparse work vectors and scratch arrays
// that are allocated once per run and only grow, plus the run's random source.
class SolveStatistics {
public:
    static constexpr int kPackedVectors = 4;
    static constexpr int kUnpackedVectors = 7;
    static constexpr int kScratchArrays = 5;
    static constexpr uint32_t kSeed = 666;

    SolveStatistics();
    SolveStatistics(const SolveStatistics&) = delete;
    SolveStatistics& operator=(const SolveStatistics&) = delete;
    ~SolveStatistics() = default;

    // Sizes every pool for rows + columns entries (plus 500); the vectors get 10000 more
    // positions. Does nothing while the capacity suffices; old contents are dropped.
    void grow(int rows, int columns);

    std::vector<std::unique_ptr<PackedVector>> packed;
    std::vector<std::unique_ptr<UnpackedVector>> unpacked;
    std::vector<std::unique_ptr<double[]>> doubleArrays;
    std::vector<std::unique_ptr<int32_t[]>> intArrays;
    std::unique_ptr<BreakpointRecord[]> breakpoints;
    std::unique_ptr<uint8_t[]> bytes;
    int32_t capacity = -1;
    int32_t marker = -1;
    std::mt19937 random{kSeed};
    int32_t secondMarker = -1;
    // Restarts `random` at `seed`: the same state as random.seed(seed), copied from a kept
    // generator seeded once, so that many short engine runs do not each seed anew.
    void reseed(uint32_t seed);
    // Kernel times of the run's engines; null unless the run profiles them.
    std::unique_ptr<KernelProfile> profile;
    // Work vectors of the basis solves of the result's recomputations: kept here so that an
    // engine run does not allocate them anew (many short runs share one pool).
    UnpackedVector basisSolveWork;
    UnpackedVector basisSolveRhs;

private:
    std::mt19937 seeded_{kSeed};
    uint32_t seededWith_ = kSeed;
};

}  // namespace Tarvo
