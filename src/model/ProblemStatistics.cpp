#include "model/ProblemStatistics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kTiny = 1e-13;

// A running [min, max] of magnitudes; the minimum reads 0 when nothing was fed.
struct Range {
    double min = DBL_MAX;
    double max = 0.0;
    void add(double v) {
        min = std::min(min, v);
        max = std::max(max, v);
    }
    double finalMin() const { return min > kProblemInfinity ? 0.0 : min; }
};

// Two ranges: every positive magnitude, and the magnitudes above the tiny threshold.
struct RangePair {
    Range all, aboveTiny;
    void add(double magnitude) {
        if (!(magnitude > 0.0)) return;
        all.add(magnitude);
        if (magnitude > kTiny) aboveTiny.add(magnitude);
    }
};

// Bounds and sides count when finite and non-zero.
bool boundCounts(double magnitude) { return magnitude > 0.0 && magnitude <= kProblemInfinity; }

int lengthBucket(int64_t length) {
    if (length <= 10) return 0;
    if (length <= 100) return 1;
    if (length <= 1000) return 2;
    if (length <= 10000) return 3;
    return 4;
}

int magnitudeBucket(double exponent) {
    return int(std::min(7.0, std::max(0.0, -std::trunc(exponent))));
}

// Ratios of a largest entry to a bound or side in range, or to a cost that is not tiny.
void updateBoundRatio(double& maximum, double largest, double bound) {
    if (bound > kTiny && bound <= kProblemInfinity) maximum = std::max(maximum, largest / bound);
}
void updateCostRatio(double& maximum, double largest, double cost) {
    if (cost > kTiny) maximum = std::max(maximum, largest / cost);
}

void addQuadraticRange(Range& range, const double* values, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const double q = std::fabs(values[k]);
        if (q > 0.0) range.add(q);
    }
}

QuadraticStatistics withQuadraticRange(const ProblemStatistics& linear, const Range& range) {
    QuadraticStatistics s;
    static_cast<ProblemStatistics&>(s) = linear;
    s.minAbsQuad = range.finalMin();
    s.maxAbsQuad = range.max;
    return s;
}

}  // namespace

ProblemStatistics ProblemData::computeStatistics(const ParameterTable& table) const {
    const double dualTolerance = table.spxReal(SpxReal::DualTolerance).value;
    const int32_t n = numColumns(), m = numRows();
    const double *l = lower(), *u = upper(), *c = objective();
    ProblemStatistics s;
    RangePair cost, matrix, bound;

    for (int32_t j = 0; j < n; ++j) {
        // Seconds for a model of millions of columns: a presolve stops here (a no-op elsewhere).
        RunStop::countWhileReading(1 + columnStarts()[j + 1] - columnStarts()[j]);
        if ((c[j] > dualTolerance && l[j] < -kProblemInfinity) ||
            (c[j] < -dualTolerance && u[j] > kProblemInfinity))
            ++s.numUnboundedCostColumns;
        for (double b : {std::fabs(l[j]), std::fabs(u[j])})
            if (boundCounts(b)) bound.add(b);
        const double cj = std::fabs(c[j]);
        cost.add(cj);
        if (cj > kTiny) ++s.numNonTinyCosts;
        if (isFree(j)) ++s.numFreeColumns;
        else if (hasFiniteLower(j) && hasFiniteUpper(j)) ++s.numBoxedColumns;
        for (int32_t k = columnStarts()[j]; k < columnStarts()[j + 1]; ++k)
            matrix.add(std::fabs(values()[k]));
    }
    for (int32_t r = n; r < n + m; ++r) {
        if (l[r] > u[r] - 1e-10 || std::fabs(l[r] - u[r]) < kTiny * std::fabs(u[r]) + kTiny)
            ++s.numEqualityRows;
        for (double b : {std::fabs(l[r]), std::fabs(u[r])})
            if (boundCounts(b)) bound.add(b);
    }

    s.minAbsCost = cost.all.finalMin();
    s.minAbsCostAboveTiny = cost.aboveTiny.finalMin();
    s.maxAbsCost = cost.all.max;
    s.maxAbsCostAboveTiny = cost.aboveTiny.max;
    s.minAbsMatrix = matrix.all.finalMin();
    s.minAbsMatrixAboveTiny = matrix.aboveTiny.finalMin();
    s.maxAbsMatrix = matrix.all.max;
    s.maxAbsMatrixAboveTiny = matrix.aboveTiny.max;
    s.minAbsBound = bound.all.finalMin();
    s.minAbsBoundAboveTiny = bound.aboveTiny.finalMin();
    s.maxAbsBound = bound.all.max;
    s.maxAbsBoundAboveTiny = bound.aboveTiny.max;
    return s;
}

QuadraticStatistics QpProblemData::computeStatistics(const ParameterTable& table) const {
    Range range;
    addQuadraticRange(range, quadValues(), size_t(quadNumNonzeros()));
    return withQuadraticRange(ProblemData::computeStatistics(table), range);
}

QuadraticStatistics QcpProblemData::computeStatistics(const ParameterTable& table) const {
    Range range;
    for (const QuadraticConstraint& qc : quadConstraints)
        addQuadraticRange(range, qc.values.data(), qc.values.size());
    return withQuadraticRange(ProblemData::computeStatistics(table), range);
}

double ProblemData::sumSquaredLogCoefficients() const {
    double sum = 0.0;
    for (int32_t k = 0; k < numNonzeros(); ++k) {
        const double a = std::fabs(values()[k]);
        if (a > kTiny) sum += std::log(a) * std::log(a);
    }
    return sum;
}

ProblemFeatures ProblemData::computeFeatures(const ParameterTable& table,
                                             const ProblemStatistics& stats) {
    const double dualTolerance = table.spxReal(SpxReal::DualTolerance).value;
    const double primalTolerance = table.spxReal(SpxReal::PrimalTolerance).value;
    const int32_t n = numColumns(), m = numRows();
    const double *l = lower(), *u = upper(), *c = objective();
    ProblemFeatures f;

    // Entries near the extremes of the statistics, over columns and rows alike.
    for (int32_t i = 0; i < n + m; ++i) {
        const double ci = std::fabs(c[i]);
        if (ci > 0.0) {
            if (ci >= stats.maxAbsCostAboveTiny - dualTolerance) ++f.numCostsNearMax;
            if (ci <= stats.minAbsCostAboveTiny + dualTolerance) ++f.numCostsNearMin;
        }
        const double li = std::fabs(l[i]);
        if (boundCounts(li)) {
            if (li >= stats.maxAbsBoundAboveTiny - primalTolerance) ++f.numLowerNearMax;
            if (li <= stats.minAbsBoundAboveTiny + primalTolerance) ++f.numLowerNearMin;
        }
        const double ui = std::fabs(u[i]);
        if (boundCounts(ui)) {
            if (ui >= stats.maxAbsBoundAboveTiny - primalTolerance) ++f.numUpperNearMax;
            if (ui <= stats.minAbsBoundAboveTiny + primalTolerance) ++f.numUpperNearMin;
        }
    }

    // Columns: histograms, row lengths and the column ratios.
    std::vector<int32_t> rowLength(size_t(m), 0);
    const int32_t* starts = columnStarts();
    for (int32_t j = 0; j < n; ++j) {
        const double cj = std::fabs(c[j]);
        if (cj > kTiny) ++f.costMagnitudeBuckets[magnitudeBucket(std::log10(cj))];
        ++f.columnLengthBuckets[lengthBucket(int64_t(starts[j + 1]) - starts[j])];
        double colMax = 0.0;
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            ++rowLength[size_t(rowIndices()[k])];
            const double a = std::fabs(values()[k]);
            if (!(a > kTiny)) continue;
            colMax = std::max(colMax, a);
            const double logA = std::log(a);
            f.sumSquaredLogMatrix += logA * logA;
            ++f.matrixMagnitudeBuckets[magnitudeBucket(logA / std::log(10.0))];
        }
        updateBoundRatio(f.maxBoundRatio, colMax, std::fabs(l[j]));
        updateBoundRatio(f.maxBoundRatio, colMax, std::fabs(u[j]));
        updateCostRatio(f.maxCostRatio, colMax, cj);
    }

    // Rows, through the shared row-wise copy.
    const std::shared_ptr<CompressedSparseMatrix> rows = rowwiseMatrix();
    for (int32_t r = 0; r < m; ++r) {
        ++f.rowLengthBuckets[lengthBucket(rowLength[size_t(r)])];
        double rowMax = 0.0;
        for (int32_t k = rows->columnStarts[r]; k < rows->columnStarts[r + 1]; ++k) {
            const double a = std::fabs(rows->values[k]);
            if (a > kTiny) rowMax = std::max(rowMax, a);
        }
        updateBoundRatio(f.maxBoundRatio, rowMax, std::fabs(l[n + r]));
        updateBoundRatio(f.maxBoundRatio, rowMax, std::fabs(u[n + r]));
        updateCostRatio(f.maxCostRatio, rowMax, std::fabs(c[n + r]));
    }
    return f;
}

}  // namespace Tarvo
