#include "scaling/ScalingKernels.h"

#include <cfloat>

#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

// Multiplies v by the factor (sign +1) or divides by it (sign -1).
inline double scaleBy(double v, double factor, bool exponents, int sign) {
    if (exponents) return std::ldexp(v, sign * int(factor));
    return sign > 0 ? v * factor : v / factor;
}

// v · f1 · f2 (sign +1) or v / (f1 · f2) (sign -1).
inline double scaleByPair(double v, double f1, double f2, bool exponents, int sign) {
    if (exponents) return std::ldexp(v, sign * (int(f1) + int(f2)));
    return sign > 0 ? v * f1 * f2 : v / (f1 * f2);
}

inline double scaleUpper(double u, double factor, bool exponents, int sign) {
    return u > kProblemInfinity ? DBL_MAX : scaleBy(u, factor, exponents, sign);
}
inline double scaleLower(double l, double factor, bool exponents, int sign) {
    return l < -kProblemInfinity ? -DBL_MAX : scaleBy(l, factor, exponents, sign);
}

}  // namespace

ModelArrays problemArrays(ProblemData& problem, const CompressedSparseMatrix* rowwise) {
    ModelArrays a;
    a.numRows = problem.numRows();
    a.numColumns = problem.numColumns();
    a.numNonzeros = problem.numNonzeros();
    a.values = problem.editMatrixValues();
    a.columnStarts = problem.columnStarts();
    a.rowIndices = problem.rowIndices();
    if (rowwise) {
        a.rowStarts = rowwise->columnStarts.data();
        a.columnIndices = rowwise->rowIndices.data();
        a.rowValues = rowwise->values.data();
    }
    a.objective = problem.objective();
    a.columnUpper = problem.upper();
    a.columnLower = problem.lower();
    a.rowUpper = problem.upper() + a.numColumns;
    a.rowLower = problem.lower() + a.numColumns;
    if (auto* qp = dynamic_cast<QpProblemData*>(&problem)) {
        a.quadValues = qp->quadValues();
        a.quadColumnStarts = qp->quadColumnStarts();
        a.quadRowIndices = qp->quadRowIndices();
    }
    return a;
}

SolutionArrays resultArrays(ModelResult& result) {
    const size_t n = size_t(result.numColumns()), total = n + size_t(result.numRows());
    SolutionArrays s;
    if (result.primal.size() >= total) {
        s.columnValues = result.primal.data();
        s.rowActivities = result.primal.data() + n;
    }
    if (result.dual.size() >= total) {
        s.reducedCosts = result.dual.data();
        s.rowDuals = result.dual.data() + n;
    }
    return s;
}

SolutionArrays rayArrays(ModelResult& result) {
    const size_t n = size_t(result.numColumns()), m = size_t(result.numRows());
    SolutionArrays s;
    if (result.primalRay && result.primalRay->size() == n + m) {
        s.columnValues = result.primalRay->data();
        s.rowActivities = result.primalRay->data() + n;
    }
    if (result.dualRay && result.dualRay->size() == n + m) {
        s.rowDuals = result.dualRay->data();
        s.reducedCosts = result.dualRay->data() + m;
    }
    return s;
}

void convertToExponents(double* factors, int32_t count, int minExponent, int maxExponent) {
    for (int32_t i = 0; i < count; ++i)
        factors[i] = double(std::clamp(floorExponent(factors[i]), minExponent, maxExponent));
}

void transformModel(const ModelArrays& model, const double* rowFactors,
                    const double* columnFactors, bool exponents, bool reverse) {
    // Into the scaled space: entries r·a·c, objective c·obj, column bounds / c, row bounds · r.
    const int sign = reverse ? -1 : 1;
    const double* r = rowFactors;
    const double* c = columnFactors;
    for (int32_t j = 0; j < model.numColumns; ++j)
        for (int32_t k = model.columnStarts[j]; k < model.columnStarts[j + 1]; ++k)
            model.values[k] = scaleByPair(model.values[k], r[model.rowIndices[k]], c[j], exponents, sign);
    if (model.quadValues) {
        for (int32_t j = 0; j < model.numColumns; ++j)
            for (int32_t k = model.quadColumnStarts[j]; k < model.quadColumnStarts[j + 1]; ++k)
                model.quadValues[k] = scaleByPair(model.quadValues[k], c[model.quadRowIndices[k]],
                                                  c[j], exponents, sign);
    }
    for (int32_t j = 0; j < model.numColumns; ++j) {
        model.objective[j] = scaleBy(model.objective[j], c[j], exponents, sign);
        model.columnUpper[j] = scaleUpper(model.columnUpper[j], c[j], exponents, -sign);
        model.columnLower[j] = scaleLower(model.columnLower[j], c[j], exponents, -sign);
    }
    for (int32_t i = 0; i < model.numRows; ++i) {
        model.rowUpper[i] = scaleUpper(model.rowUpper[i], r[i], exponents, sign);
        model.rowLower[i] = scaleLower(model.rowLower[i], r[i], exponents, sign);
    }
}

void transformSolution(const SolutionArrays& solution, int32_t numRows, int32_t numColumns,
                       const double* rowFactors, const double* columnFactors, bool exponents,
                       bool reverse) {
    // Into the scaled space: x / c, d · c, activities · r, duals / r.
    const int sign = reverse ? -1 : 1;
    for (int32_t j = 0; j < numColumns; ++j) {
        if (solution.columnValues)
            solution.columnValues[j] = scaleBy(solution.columnValues[j], columnFactors[j], exponents, -sign);
        if (solution.reducedCosts)
            solution.reducedCosts[j] = scaleBy(solution.reducedCosts[j], columnFactors[j], exponents, sign);
    }
    for (int32_t i = 0; i < numRows; ++i) {
        if (solution.rowActivities)
            solution.rowActivities[i] = scaleBy(solution.rowActivities[i], rowFactors[i], exponents, sign);
        if (solution.rowDuals)
            solution.rowDuals[i] = scaleBy(solution.rowDuals[i], rowFactors[i], exponents, -sign);
    }
}

double maxLineRatio(int32_t count, const int32_t* starts, const double* values,
                    const std::vector<bool>* marks) {
    double worst = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        RunStop::count(1 + starts[i + 1] - starts[i]);
        if (marks && (*marks)[size_t(i)]) continue;
        double lo = 1e100, hi = 0.0;
        for (int32_t k = starts[i]; k < starts[i + 1]; ++k) {
            const double v = std::fabs(values[k]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        worst = std::max(worst, hi / lo);
    }
    return worst;
}

double wellScaledThreshold(int32_t numRows, int32_t numColumns, int32_t numNonzeros) {
    const int32_t size = std::max(numRows, numColumns);
    const double share = size <= 50000 ? 0.1 : size <= 100000 ? 0.05 : 0.025;
    return double(numNonzeros) * share;
}

double factorExtreme(const std::vector<double>& factors, int32_t count, bool exponents,
                     bool largest, double empty) {
    if (count <= 0 || factors.empty()) return empty;
    const auto end = factors.begin() + std::min<size_t>(size_t(count), factors.size());
    const double value = largest ? *std::max_element(factors.begin(), end)
                                 : *std::min_element(factors.begin(), end);
    return exponents ? std::ldexp(1.0, int(value)) : value;
}

}  // namespace Tarvo
