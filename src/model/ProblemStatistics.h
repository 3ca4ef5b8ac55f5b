#pragma once
#include <cstdint>

namespace Tarvo {

// Counts and magnitude ranges of the linear part of problem data. The field order is fixed:
// the method selector reads the fields by position. Minima with nothing to measure are 0.
struct ProblemStatistics {
    int32_t numFreeColumns = 0;
    int32_t numBoxedColumns = 0;
    // Columns whose cost pushes them towards an infinite bound (beyond the dual tolerance).
    int32_t numUnboundedCostColumns = 0;
    int32_t numEqualityRows = 0;
    double minAbsCost = 0.0;
    double minAbsCostAboveTiny = 0.0;
    double maxAbsCost = 0.0;
    double maxAbsCostAboveTiny = 0.0;
    double minAbsMatrix = 0.0;
    double minAbsMatrixAboveTiny = 0.0;
    double maxAbsMatrix = 0.0;
    double maxAbsMatrixAboveTiny = 0.0;
    // Over the finite, non-zero bounds of columns and sides of rows.
    double minAbsBound = 0.0;
    double minAbsBoundAboveTiny = 0.0;
    double maxAbsBound = 0.0;
    double maxAbsBoundAboveTiny = 0.0;
    int32_t numNonTinyCosts = 0;
};

// The linear statistics and the range of the quadratic coefficients (objective or
// constraints).
struct QuadraticStatistics : ProblemStatistics {
    double minAbsQuad = 0.0;
    double maxAbsQuad = 0.0;
};

// Input of the learned method selector; field order fixed as for the statistics.
struct ProblemFeatures {
    int32_t numCostsNearMax = 0;
    int32_t numCostsNearMin = 0;
    int32_t numLowerNearMax = 0;
    int32_t numLowerNearMin = 0;
    int32_t numUpperNearMax = 0;
    int32_t numUpperNearMin = 0;
    double sumSquaredLogMatrix = 0.0;
    double maxBoundRatio = 0.0;
    double maxCostRatio = 0.0;
    // Lengths at most 10, 11-100, 101-1000, 1001-10000, above 10000.
    int32_t columnLengthBuckets[5] = {};
    int32_t rowLengthBuckets[5] = {};
    // Bucket k = min(7, max(0, -trunc(log10 |v|))) over the non-tiny values.
    int32_t costMagnitudeBuckets[8] = {};
    int32_t matrixMagnitudeBuckets[8] = {};
};

}  // namespace Tarvo
