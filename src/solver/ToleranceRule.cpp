#include "solver/ToleranceRule.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "model/ProblemData.h"

namespace Tarvo {
namespace {

// Units of the last place a computed sum may be off by, per term and one more: the sum's own
// additions, and the solves and restores the values came from.
constexpr double kUnitsPerTerm = 2.0;

}  // namespace

double sumRounding(double magnitudes, int64_t terms) {
    return kUnitsPerTerm * double(terms + 1) * DBL_EPSILON * magnitudes;
}

double boundMiss(double value, double lower, double upper) {
    if (std::isnan(value)) return value;
    double worst = -std::numeric_limits<double>::infinity();
    if (!(lower < -kProblemInfinity)) worst = std::max(worst, (lower - value) / (1.0 + std::fabs(lower)));
    if (!(upper > kProblemInfinity)) worst = std::max(worst, (value - upper) / (1.0 + std::fabs(upper)));
    return worst;
}

double rowMiss(double value, double lower, double upper, double largestCoefficient, double rounding) {
    if (std::isnan(value)) return value;
    double worst = -std::numeric_limits<double>::infinity();
    auto raise = [&](double miss, double side) {
        const double scale = largestCoefficient + std::fabs(side);
        if (scale > 0.0) worst = std::max(worst, miss / scale);
        else if (miss > 0.0) worst = std::numeric_limits<double>::infinity();
    };
    if (!(lower < -kProblemInfinity)) raise(lower - value - rounding, lower);
    if (!(upper > kProblemInfinity)) raise(value - upper - rounding, upper);
    return worst;
}

double RowSums::rounding(int32_t i, bool floor) const {
    const size_t k = size_t(i);
    return sumRounding(floor ? std::max(magnitudes[k], largestCoefficient[k]) : magnitudes[k], entries[k]);
}

namespace {

// The sums of a column-wise matrix (starts, indices, values over `columns` columns) times v,
// gathered by row index into `lines` lines.
RowSums sumsByRow(int32_t lines, int32_t columns, const int32_t* starts, const int32_t* indices, const double* values,
                  const std::vector<double>& v) {
    RowSums s;
    s.value.assign(size_t(lines), 0.0);
    s.magnitudes.assign(size_t(lines), 0.0);
    s.largestCoefficient.assign(size_t(lines), 0.0);
    s.entries.assign(size_t(lines), 0);
    for (int32_t j = 0; j < columns; ++j)
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const size_t i = size_t(indices[k]);
            const double term = values[k] * v[size_t(j)];
            s.value[i] += term;
            s.magnitudes[i] += std::fabs(term);
            s.largestCoefficient[i] = std::max(s.largestCoefficient[i], std::fabs(values[k]));
            ++s.entries[i];
        }
    return s;
}

}  // namespace

RowSums rowSums(const ProblemData& problem, const std::vector<double>& x) {
    return sumsByRow(problem.numRows(), problem.numColumns(), problem.columnStarts(), problem.rowIndices(),
                     problem.values(), x);
}

RowSums columnSums(const ProblemData& problem, const std::vector<double>& y) {
    const int32_t n = problem.numColumns();
    RowSums s;
    s.value.assign(size_t(n), 0.0);
    s.magnitudes.assign(size_t(n), 0.0);
    s.largestCoefficient.assign(size_t(n), 0.0);
    s.entries.assign(size_t(n), 0);
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* a = problem.values();
    for (int32_t j = 0; j < n; ++j) {
        double value = 0.0, magnitudes = 0.0, largest = 0.0;
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const double term = a[k] * y[size_t(rows[k])];
            value += term;
            magnitudes += std::fabs(term);
            largest = std::max(largest, std::fabs(a[k]));
        }
        s.value[size_t(j)] = value;
        s.magnitudes[size_t(j)] = magnitudes;
        s.largestCoefficient[size_t(j)] = largest;
        s.entries[size_t(j)] = starts[j + 1] - starts[j];
    }
    return s;
}

std::vector<double> rowCoefficientSizes(const ProblemData& problem) {
    std::vector<double> size(size_t(problem.numRows()), 0.0);
    const int32_t n = problem.numColumns();
    for (int32_t k = 0; k < problem.columnStarts()[n]; ++k) {
        double& s = size[size_t(problem.rowIndices()[k])];
        s = std::max(s, std::fabs(problem.values()[k]));
    }
    return size;
}

RowSums quadraticSums(const QpProblemData& qp, const std::vector<double>& v) {
    return sumsByRow(qp.numColumns(), qp.numColumns(), qp.quadColumnStarts(), qp.quadRowIndices(), qp.quadValues(), v);
}

double pointMiss(const ProblemData& problem, const std::vector<double>& x) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    constexpr double kInfinite = std::numeric_limits<double>::infinity();
    if (x.size() < size_t(n)) return kInfinite;
    double worst = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double miss = boundMiss(x[size_t(j)], problem.lower()[j], problem.upper()[j]);
        if (std::isnan(miss)) return kInfinite;
        worst = std::max(worst, miss);
    }
    const RowSums r = rowSums(problem, x);
    for (int32_t i = 0; i < m; ++i) {
        const double miss = rowMiss(r.value[size_t(i)], problem.lower()[n + i], problem.upper()[n + i],
                                    r.largestCoefficient[size_t(i)], r.rounding(i));
        if (std::isnan(miss)) return kInfinite;
        worst = std::max(worst, miss);
    }
    return worst;
}

}  // namespace Tarvo
