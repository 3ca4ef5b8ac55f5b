#pragma once
// Loops shared by both scaler families.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/RunStop.h"
#include "scaling/ScalingArrays.h"

namespace Tarvo {

class CompressedSparseMatrix;
class ModelResult;
class ProblemData;

// The arrays of problem data that scaling acts on: the matrix values through the editing
// access (which drops the problem's row-wise cache), bounds, objective, Q for quadratic
// models, and the row-wise copy when one is given.
ModelArrays problemArrays(ProblemData& problem, const CompressedSparseMatrix* rowwise);
// The solution arrays of a result; null where an array is shorter than n + m.
SolutionArrays resultArrays(ModelResult& result);
// The rays of a result (n + m entries each) as solution arrays, which they transform like: the
// primal ray's column part (first) and row part as column values and row activities, the dual
// ray's row part (first) and column part as row duals and reduced costs; null where a ray is
// absent or of another size.
SolutionArrays rayArrays(ModelResult& result);

// Magnitudes at or below this take no part in an equilibration pass.
constexpr double kScalingTinyEntry = 1e-13;

// The exponent of the largest power of two not above f (f = μ·2^e, 0.5 <= μ < 1, gives e - 1).
inline int floorExponent(double f) {
    int e = 0;
    std::frexp(f, &e);
    return e - 1;
}

// Replaces each factor by its floor exponent, clamped to [minExponent, maxExponent].
void convertToExponents(double* factors, int32_t count, int minExponent, int maxExponent);

// Moves a model into the scaled space (reverse false) or back out of it. With `exponents`
// the factor arrays hold powers of two and every step is an exact exponent change.
// Infinite bounds become ±the largest double either way.
void transformModel(const ModelArrays& model, const double* rowFactors,
                    const double* columnFactors, bool exponents, bool reverse);
void transformSolution(const SolutionArrays& solution, int32_t numRows, int32_t numColumns,
                       const double* rowFactors, const double* columnFactors, bool exponents,
                       bool reverse);

// One equilibration pass over `count` lines: each unmarked line with entries of scaled
// magnitude |other[index] · value| above the tiny threshold gets 1 / combine(min, max),
// every other line 1. Answers the largest max / min over the lines before the new factors.
template <class Combine>
double equilibrateLines(int32_t count, const int32_t* starts, const int32_t* indices,
                        const double* values, const double* other, double* factors,
                        const std::vector<bool>& marks, Combine combine) {
    double worst = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        RunStop::count(1 + starts[i + 1] - starts[i]);
        double lo = 1e100, hi = 0.0;
        for (int32_t k = starts[i]; k < starts[i + 1]; ++k) {
            const double v = std::fabs(other[indices[k]] * values[k]);
            if (v <= kScalingTinyEntry) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (hi == 0.0 || marks[size_t(i)]) lo = hi = 1.0;
        factors[i] = 1.0 / combine(lo, hi);
        worst = std::max(worst, hi / lo);
    }
    return worst;
}

// The largest max|value| / min|value| over the lines (zeros included; an empty line gives
// 0). Marked lines are skipped when marks are given.
double maxLineRatio(int32_t count, const int32_t* starts, const double* values,
                    const std::vector<bool>* marks);

// Below this sum of squared logarithms a matrix counts as well scaled.
double wellScaledThreshold(int32_t numRows, int32_t numColumns, int32_t numNonzeros);

// The smallest or largest of the first `count` entries, read as 2^entry with `exponents`;
// `empty` when count is 0.
double factorExtreme(const std::vector<double>& factors, int32_t count, bool exponents,
                     bool largest, double empty);

}  // namespace Tarvo
