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

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Units of the last place of 1 + |b| by which a value beyond a bound b is that bound: a value
// mapped back from a shifted or scaled space (x = l + (x - l)) carries that much.
constexpr double kBoundRounding = 4.0;

bool finiteBound(double bound) { return !(std::fabs(bound) > kProblemInfinity); }

// upper - lower, infinite where a bound is.
double columnRange(double lower, double upper) {
    return finiteBound(lower) && finiteBound(upper) ? upper - lower : kInfinite;
}

}  // namespace

double sumRounding(double magnitudes, int64_t terms) {
    return kUnitsPerTerm * double(terms + 1) * DBL_EPSILON * magnitudes;
}

double boundMiss(double value, double lower, double upper, double rowReach) {
    if (std::isnan(value)) return value;
    const double range = columnRange(lower, upper);
    double worst = -kInfinite;
    // In the column's own units, and in its rows' rooms: the miss as far as the column's range
    // lets the rows see it, times `rowReach`, against their tolerance; nothing
    // of a miss within the rounding of 1 + |b| (a value mapped back onto its bound, as
    // heldValue holds it).
    // Read so for a column whose whole range moves its rows by no more than their rooms (a tiny
    // range under a large coefficient), which its bound's tolerance would let reach twice as
    // far; a wider column's rows are measured with its value as it is.
    const bool tinyReach = rowReach > 0.0 && range * rowReach <= 1.0;
    auto raise = [&](double miss, double bound) {
        worst = std::max(worst, miss / (1.0 + std::fabs(bound)));
        if (tinyReach && miss > kBoundRounding * DBL_EPSILON * (1.0 + std::fabs(bound)))
            worst = std::max(worst, std::min(miss, range) * rowReach);
    };
    if (!(lower < -kProblemInfinity)) raise(lower - value, lower);
    if (!(upper > kProblemInfinity)) raise(value - upper, upper);
    return worst;
}

double rowRoom(double lower, double upper, double largestCoefficient, double fixedTerms) {
    double room = kInfinite;
    if (!(lower < -kProblemInfinity)) room = std::min(room, rowScale(lower, largestCoefficient, fixedTerms));
    if (!(upper > kProblemInfinity)) room = std::min(room, rowScale(upper, largestCoefficient, fixedTerms));
    return room;
}

double columnRowReach(const ProblemData& problem, int32_t j, const std::vector<double>& largestCoefficient,
                      const std::vector<double>& fixedTerms) {
    if (isFixedColumn(problem, j)) return 0.0;
    const int32_t n = problem.numColumns();
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* values = problem.values();
    double reach = 0.0;
    for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
        const int32_t i = rows[k];
        const double room = rowRoom(problem.lower()[n + i], problem.upper()[n + i], largestCoefficient[size_t(i)],
                                    fixedTerms[size_t(i)]);
        if (room > 0.0) reach = std::max(reach, std::fabs(values[k]) / room);
        else if (values[k] != 0.0 && room == 0.0) reach = kInfinite;
    }
    return reach;
}

double rowMiss(double value, double lower, double upper, double largestCoefficient, double fixedTerms,
               double rounding) {
    if (std::isnan(value)) return value;
    double worst = -kInfinite;
    auto raise = [&](double miss, double side) {
        const double scale = rowScale(side, largestCoefficient, fixedTerms);
        if (scale > 0.0) worst = std::max(worst, miss / scale);
        else if (miss > 0.0) worst = kInfinite;
    };
    if (!(lower < -kProblemInfinity)) raise(lower - value - rounding, lower);
    if (!(upper > kProblemInfinity)) raise(value - upper - rounding, upper);
    return worst;
}

bool isFixedColumn(const ProblemData& problem, int32_t j) {
    return problem.lower()[j] == problem.upper()[j] && finiteBound(problem.lower()[j]);
}

double heldValue(double value, double lower, double upper) {
    // Beyond a bound by its rounding: at the bound.
    if (finiteBound(upper) && value > upper && value - upper <= kBoundRounding * DBL_EPSILON * (1.0 + std::fabs(upper)))
        return upper;
    if (finiteBound(lower) && value < lower && lower - value <= kBoundRounding * DBL_EPSILON * (1.0 + std::fabs(lower)))
        return lower;
    const double range = columnRange(lower, upper);
    if (!(range < kInfinite)) return value;
    if (range <= 0.0) return lower;
    return std::min(std::max(value, lower - range), upper + range);
}

double boundReach(double bound, double lower, double upper, double primalTolerance, double rowReach) {
    const double reach = std::min(primalTolerance * (1.0 + std::fabs(bound)), columnRange(lower, upper));
    // The miss may move a row by no more than its tolerance: a big-M column's reach is what
    // its rows can take.
    return rowReach > 0.0 ? std::min(reach, primalTolerance / rowReach) : reach;
}

double RowSums::rounding(int32_t i, bool floor) const {
    const size_t k = size_t(i);
    return sumRounding(floor ? std::max(magnitudes[k], largestCoefficient[k]) : magnitudes[k], entries[k]);
}

double RowSums::miss(const ProblemData& problem, int32_t i) const {
    const int32_t n = problem.numColumns();
    const size_t k = size_t(i);
    return rowMiss(value[k], problem.lower()[n + i], problem.upper()[n + i], largestCoefficient[k],
                   fixedTerms.empty() ? 0.0 : fixedTerms[k], rounding(i));
}

namespace {

// The sums of a column-wise matrix (starts, indices, values over `columns` columns) times v,
// gathered by row index into `lines` lines. With `problem` (a point's sums), each column's
// value is held as the rule holds it and a fixed column's terms are kept apart.
RowSums sumsByRow(int32_t lines, int32_t columns, const int32_t* starts, const int32_t* indices, const double* values,
                  const std::vector<double>& v, const ProblemData* problem = nullptr) {
    RowSums s;
    s.value.assign(size_t(lines), 0.0);
    s.magnitudes.assign(size_t(lines), 0.0);
    s.largestCoefficient.assign(size_t(lines), 0.0);
    if (problem) s.fixedTerms.assign(size_t(lines), 0.0);
    s.entries.assign(size_t(lines), 0);
    for (int32_t j = 0; j < columns; ++j) {
        const bool fixed = problem && isFixedColumn(*problem, j);
        const double x = problem ? heldValue(v[size_t(j)], problem->lower()[j], problem->upper()[j]) : v[size_t(j)];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const size_t i = size_t(indices[k]);
            const double term = values[k] * x;
            s.value[i] += term;
            s.magnitudes[i] += std::fabs(values[k] * v[size_t(j)]);
            if (fixed) s.fixedTerms[i] += term;
            else s.largestCoefficient[i] = std::max(s.largestCoefficient[i], std::fabs(values[k]));
            ++s.entries[i];
        }
    }
    return s;
}

}  // namespace

RowSums rowSums(const ProblemData& problem, const std::vector<double>& x) {
    return sumsByRow(problem.numRows(), problem.numColumns(), problem.columnStarts(), problem.rowIndices(),
                     problem.values(), x, &problem);
}

RowSums directionSums(const ProblemData& problem, const std::vector<double>& d) {
    return sumsByRow(problem.numRows(), problem.numColumns(), problem.columnStarts(), problem.rowIndices(),
                     problem.values(), d);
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

RowColumns rowColumns(const ProblemData& problem) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    RowColumns r;
    r.largestCoefficient.assign(size_t(m), 0.0);
    r.fixedTerms.assign(size_t(m), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        const bool fixed = isFixedColumn(problem, j);
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            const size_t i = size_t(problem.rowIndices()[k]);
            if (fixed) r.fixedTerms[i] += problem.values()[k] * problem.lower()[j];
            else r.largestCoefficient[i] = std::max(r.largestCoefficient[i], std::fabs(problem.values()[k]));
        }
    }
    return r;
}

std::vector<double> rowDivisors(const ProblemData& problem) {
    std::vector<double> divisor = rowColumns(problem).largestCoefficient;
    for (double& d : divisor)
        if (!(d > 0.0 && d < 1.0)) d = 1.0;
    return divisor;
}

RowSums quadraticSums(const QpProblemData& qp, const std::vector<double>& v) {
    return sumsByRow(qp.numColumns(), qp.numColumns(), qp.quadColumnStarts(), qp.quadRowIndices(), qp.quadValues(), v);
}

double pointMiss(const ProblemData& problem, const std::vector<double>& x) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    if (x.size() < size_t(n)) return kInfinite;
    double worst = 0.0;
    const RowSums r = rowSums(problem, x);
    for (int32_t j = 0; j < n; ++j) {
        const double l = problem.lower()[j], u = problem.upper()[j], v = x[size_t(j)];
        const double reach = v < l || v > u ? columnRowReach(problem, j, r.largestCoefficient, r.fixedTerms) : 0.0;
        const double miss = boundMiss(v, l, u, reach);
        if (std::isnan(miss)) return kInfinite;
        worst = std::max(worst, miss);
    }
    for (int32_t i = 0; i < m; ++i) {
        const double miss = r.miss(problem, i);
        if (std::isnan(miss)) return kInfinite;
        worst = std::max(worst, miss);
    }
    return worst;
}

}  // namespace Tarvo
