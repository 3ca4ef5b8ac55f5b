#pragma once
// The scaling algorithms shared by the sparse and the dense symmetric matrix of the
// framework: iterated equilibration and Curtis-Reid geometric scaling. Both walk the entries
// through a visitor, forEach(fn) with fn(row, column, value&, mirrored): a sparse matrix that
// stores one triangle reports each off-diagonal entry once with mirrored = true (it stands
// for itself and its mirror), a dense matrix reports every entry of the full square with
// mirrored = false.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"

namespace Tarvo::scaling {

constexpr double kMaxDiagonalFactor = 1e30;
constexpr double kMinGeometricFactor = 1e-8;
constexpr int kEquilibrationPasses = 20;
constexpr double kEquilibrationTolerance = 0.001;

// 1 / sqrt(diagonal), capped at 1e30; a zero diagonal (infinite factor) and a negative one
// (NaN) both give the cap.
inline double diagonalFactor(double diagonal) {
    const double f = 1.0 / std::sqrt(diagonal);
    return f < kMaxDiagonalFactor ? f : kMaxDiagonalFactor;
}

// Equilibration passes over a symmetric matrix of order n: each pass divides every entry by
// sqrt(p(r) p(c)) with p the line norms of the pass and accumulates 1 / sqrt(p) into d1, until
// every norm is within 0.001 of 1 or after 20 passes. Norm choice 0 largest magnitude, 1 sum of
// magnitudes, 2 Euclidean, -1 largest magnitude on passes 0, 3, 6, ... and Euclidean on the
// others; another choice raises TvxFatalError -1 of unit. An all-zero line counts as norm 1, so
// that matrix and factors keep agreeing. p holds n doubles of work.
template <class Entries>
void equilibrate(Entries& entries, int32_t n, double* p, double* d1, int32_t normKind, const char* unit) {
    for (int pass = 0; pass < kEquilibrationPasses; ++pass) {
        const int32_t norm = normKind == kNormAlternating ? (pass % 3 == 0 ? kNormMax : kNormEuclid) : normKind;
        if (norm < kNormMax || norm > kNormEuclid) ipsFatal(unit, __LINE__, -1);
        std::fill(p, p + n, 0.0);
        entries.forEach([&](int32_t r, int32_t c, double& value, bool mirrored) {
            const double v = std::fabs(value);
            if (norm == kNormMax) {
                p[r] = std::max(p[r], v);
                if (mirrored && r != c) p[c] = std::max(p[c], v);
            } else {
                const double add = norm == kNormSum ? v : v * v;
                p[r] += add;
                if (mirrored && r != c) p[c] += add;
            }
        });
        double deviation = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            if (norm == kNormEuclid) p[i] = std::sqrt(p[i]);
            if (p[i] == 0.0) p[i] = 1.0;
            deviation = std::max(deviation, std::fabs(1.0 - p[i]));
        }
        entries.forEach([&](int32_t r, int32_t c, double& value, bool) { value /= std::sqrt(p[r] * p[c]); });
        for (int32_t i = 0; i < n; ++i) d1[i] /= std::sqrt(p[i]);
        if (deviation <= kEquilibrationTolerance) break;
    }
}

// Curtis-Reid: rho (rows) and gamma (columns) minimising the sum over the non-zero entries of
// the full symmetric matrix (its pattern symmetric: row and column sums are formed alike) of (ln|a| - rho_r - gamma_c)^2, by the conjugate-gradient
// recurrence of the method; d1 = exp(-rho), d2 = exp(-gamma), each at least 1e-8. The matrix
// is not changed. The iteration ends when the weighted residual sum of squares is at most
// 0.01 times the entry count, when that sum is not finite, or after 10 n + 100 steps.
template <class Entries>
void curtisReid(Entries& entries, int32_t order, double* d1, double* d2) {
    const size_t n = size_t(std::max(order, 0));
    std::vector<double> rowSum(n, 0.0), colSum(n, 0.0), rowCount(n, 0.0), colCount(n, 0.0);
    std::vector<double> rho(n, 0.0), rhoPrev(n, 0.0), gamma(n, 0.0), gammaPrev(n, 0.0), rowRes(n, 0.0), colRes(n, 0.0);
    double count = 0.0;
    auto forEachNonZero = [&](auto&& fn) {
        entries.forEach([&](int32_t r, int32_t c, double& value, bool mirrored) {
            if (std::fabs(value) > 0.0) fn(size_t(r), size_t(c), value, mirrored && r != c);
        });
    };
    forEachNonZero([&](size_t r, size_t c, double value, bool mirror) {
        const double l = std::log(std::fabs(value));
        colSum[c] += l;
        rowSum[r] += l;
        colCount[c] += 1;
        rowCount[r] += 1;
        count += 1;
        if (mirror) {
            colSum[r] += l;
            rowSum[c] += l;
            colCount[r] += 1;
            rowCount[c] += 1;
            count += 1;
        }
    });
    for (size_t i = 0; i < n; ++i) {
        if (rowCount[i] == 0) rowCount[i] = 1;
        if (colCount[i] == 0) colCount[i] = 1;
        rho[i] = rhoPrev[i] = rowSum[i] / rowCount[i];
    }
    colRes = colSum;
    forEachNonZero([&](size_t r, size_t c, double, bool mirror) {
        colRes[r] -= rho[c];
        if (mirror) colRes[c] -= rho[r];
    });
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += colRes[i] * colRes[i] / colCount[i];
    const double threshold = 0.01 * count;
    double q = 1.0, qPrev = 0.0, e = 0.0, ePrev = 0.0;
    int64_t k = 0;
    // In exact arithmetic the recurrence ends within 2n steps; the cap guards against a
    // residual that stalls above the threshold in floating point.
    const int64_t maxSteps = 10 * int64_t(n) + 100;
    // A half step of the recurrence on one side (rows on even steps, columns on odd ones):
    // moves that side's scale along its residual (not on the first step), then forms the
    // side's new residual from the other side's. Returns the new weighted sum of squares.
    auto halfStep = [&](bool moveScale, double f, double big, std::vector<double>& scale,
                        std::vector<double>& previous, std::vector<double>& residual, const std::vector<double>& weight,
                        const std::vector<double>& otherResidual, const std::vector<double>& otherWeight) {
        if (moveScale) {
            for (size_t i = 0; i < n; ++i) {
                const double old = scale[i];
                scale[i] += f * (residual[i] / weight[i] + big * (scale[i] - previous[i]));
                previous[i] = old;
            }
        }
        for (double& v : residual) v *= e;
        forEachNonZero([&](size_t r, size_t c, double, bool mirror) {
            residual[r] += otherResidual[c] / otherWeight[c];
            if (mirror) residual[c] += otherResidual[r] / otherWeight[r];
        });
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            residual[i] *= -1.0 / q;
            sum += residual[i] * residual[i] / weight[i];
        }
        return sum;
    };
    while (s > threshold && std::isfinite(s) && k < maxSteps) {
        const double big = ePrev * e, f = 1.0 / (qPrev * q);
        const double next = k % 2 == 0
                                ? halfStep(k > 0, f, big, rho, rhoPrev, rowRes, rowCount, colRes, colCount)
                                : halfStep(true, f, big, gamma, gammaPrev, colRes, colCount, rowRes, rowCount);
        const double eNext = q * next / s;
        ePrev = e;
        qPrev = q;
        s = next;
        q = 1.0 - eNext;
        e = eNext;
        ++k;
    }
    if (k > 0) {
        const double g = 1.0 + ePrev * e / qPrev, h = ePrev * e / qPrev;
        const bool odd = k % 2 == 1;
        std::vector<double>& scale = odd ? gamma : rho;
        const std::vector<double>& residual = odd ? colRes : rowRes;
        const std::vector<double>& weight = odd ? colCount : rowCount;
        const std::vector<double>& previous = odd ? gammaPrev : rhoPrev;
        for (size_t i = 0; i < n; ++i) scale[i] = g * scale[i] + residual[i] / (weight[i] * qPrev) - h * previous[i];
    }
    for (size_t i = 0; i < n; ++i) d2[i] = std::max(std::exp(-gamma[i]), kMinGeometricFactor);
    for (size_t i = 0; i < n; ++i) d1[i] = std::max(std::exp(-rho[i]), kMinGeometricFactor);
}

}  // namespace Tarvo::scaling
