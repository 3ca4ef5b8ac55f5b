// Symmetric scaling factors of a sparse symmetric matrix stored by columns as its lower
// triangle: every stored off-diagonal entry (r, c) stands for itself and its mirror.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"

namespace Tarvo {
namespace {

constexpr double kMaxDiagonalFactor = 1e30;
constexpr double kMinGeometricFactor = 1e-8;
constexpr int kEquilibrationPasses = 20;
constexpr double kEquilibrationTolerance = 0.001;

// Calls fn(row, column, position) for every stored entry, column by column.
template <class Fn>
void forEachEntry(const TvxMatCmp& a, Fn&& fn) {
    for (int32_t c = 0; c < a.cols; ++c)
        for (int32_t p = a.starts[c]; p < a.starts[c + 1]; ++p) fn(a.indices[p], c, p);
}

// The stored diagonal value of each column (0 for a column without one).
std::vector<double> diagonalValues(const TvxMatCmp& a, const int32_t* diagPos) {
    const int32_t n = a.cols;
    std::vector<double> diagonal(size_t(std::max(n, 0)), 0.0);
    if (diagPos) {
        for (int32_t c = 0; c < n; ++c) diagonal[size_t(c)] = a.values[diagPos[c]];
    } else {
        forEachEntry(a, [&](int32_t r, int32_t c, int32_t p) {
            if (r == c) diagonal[size_t(c)] = a.values[p];
        });
    }
    return diagonal;
}

void scaleDiagonal(TvxMatCmp& a, double* d1, double* d2, const int32_t* diagPos) {
    const std::vector<double> diagonal = diagonalValues(a, diagPos);
    for (int32_t c = 0; c < a.cols; ++c) {
        const double f = 1.0 / std::sqrt(diagonal[size_t(c)]);
        // A zero diagonal (infinite factor) and a negative one (NaN) both give the cap.
        const double capped = f < kMaxDiagonalFactor ? f : kMaxDiagonalFactor;
        d1[c] = capped;
        d2[c] = capped;
    }
    a.applyScaling(d1, d2);
}

void scaleDiagonalNorm(TvxMatCmp& a, double* d1, double* d2, const int32_t* diagPos) {
    const std::vector<double> diagonal = diagonalValues(a, diagPos);
    double sum = 0.0;
    for (const double v : diagonal) sum += v * v;
    const double s = std::sqrt(sum), t = std::sqrt(s);
    const int32_t n = a.cols;
    if (s > 1e20 && s < 1e35) {
        std::fill(d1, d1 + n, 1.0 / std::sqrt(t));
        std::fill(d2, d2 + n, 1.0 / std::pow(t, 1.0 / 3.0));
    } else if (s >= 1e35) {
        std::fill(d1, d1 + n, 1.0 / std::sqrt(t));
        std::fill(d2, d2 + n, 1.0 / t);
    }
    a.applyScaling(d1, d2);
}

int equilibrate(TvxMatCmp& a, double* d1, double* d2, int32_t normKind) {
    const int32_t n = a.cols;
    AlignedArray<double> work(ipsAllocArray<double>(std::max(a.rows, n)));
    if (!work) return -2;
    double* p = work.get();
    for (int pass = 0; pass < kEquilibrationPasses; ++pass) {
        const int32_t norm = normKind == kNormAlternating ? (pass % 3 == 0 ? kNormMax : kNormEuclid) : normKind;
        if (norm < kNormMax || norm > kNormEuclid) TVX_IPS_FATAL(kTvxMatCmpUnit, -1);
        std::fill(p, p + n, 0.0);
        forEachEntry(a, [&](int32_t r, int32_t c, int32_t k) {
            const double v = std::fabs(a.values[k]);
            if (norm == kNormMax) {
                p[r] = std::max(p[r], v);
                if (r != c) p[c] = std::max(p[c], v);
            } else {
                const double add = norm == kNormSum ? v : v * v;
                p[r] += add;
                if (r != c) p[c] += add;
            }
        });
        double deviation = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            if (norm == kNormEuclid) p[i] = std::sqrt(p[i]);
            // An all-zero line counts as norm 1, so that matrix and factors keep agreeing.
            if (p[i] == 0.0) p[i] = 1.0;
            deviation = std::max(deviation, std::fabs(1.0 - p[i]));
        }
        forEachEntry(a, [&](int32_t r, int32_t c, int32_t k) { a.values[k] /= std::sqrt(p[r] * p[c]); });
        for (int32_t i = 0; i < n; ++i) d1[i] /= std::sqrt(p[i]);
        if (deviation <= kEquilibrationTolerance) break;
    }
    if (d2 != d1) std::copy(d1, d1 + n, d2);
    return 0;
}

// Curtis-Reid: rho (rows) and gamma (columns) minimising the sum over the non-zero entries
// of the full symmetric matrix of (ln|a| - rho_r - gamma_c)^2, by the conjugate-gradient
// recurrence of the method; d1 = exp(-rho), d2 = exp(-gamma).
void scaleGeometric(TvxMatCmp& a, double* d1, double* d2) {
    const size_t n = size_t(std::max(a.cols, 0));
    std::vector<double> rowSum(n, 0.0), colSum(n, 0.0), rowCount(n, 0.0), colCount(n, 0.0);
    std::vector<double> rho(n, 0.0), rhoPrev(n, 0.0), gamma(n, 0.0), gammaPrev(n, 0.0), rowRes(n, 0.0), colRes(n, 0.0);
    double count = 0.0;
    auto forEachNonZero = [&](auto&& fn) {
        forEachEntry(a, [&](int32_t r, int32_t c, int32_t p) {
            if (std::fabs(a.values[p]) > 0.0) fn(size_t(r), size_t(c), p);
        });
    };
    forEachNonZero([&](size_t r, size_t c, int32_t p) {
        const double l = std::log(std::fabs(a.values[p]));
        colSum[c] += l;
        rowSum[r] += l;
        colCount[c] += 1;
        rowCount[r] += 1;
        count += 1;
        if (r != c) {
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
    forEachNonZero([&](size_t r, size_t c, int32_t) {
        colRes[r] -= rho[c];
        if (r != c) colRes[c] -= rho[r];
    });
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += colRes[i] * colRes[i] / colCount[i];
    const double threshold = 0.01 * count;
    double q = 1.0, qPrev = 0.0, e = 0.0, ePrev = 0.0;
    int64_t k = 0;
    // In exact arithmetic the recurrence ends within 2n steps; the cap only guards against a
    // residual that stalls above the threshold in floating point.
    const int64_t maxSteps = 10 * int64_t(n) + 100;
    // A half step of the recurrence on one side (rows on even steps, columns on odd ones):
    // moves that side's scale along its residual (not on the first step), then forms the
    // side's new residual from the other side's. Returns the new weighted sum of squares.
    auto halfStep = [&](bool moveScale, double f, double big, std::vector<double>& scale, std::vector<double>& previous,
                        std::vector<double>& residual, const std::vector<double>& count,
                        const std::vector<double>& otherResidual, const std::vector<double>& otherCount) {
        if (moveScale) {
            for (size_t i = 0; i < n; ++i) {
                const double old = scale[i];
                scale[i] += f * (residual[i] / count[i] + big * (scale[i] - previous[i]));
                previous[i] = old;
            }
        }
        for (double& v : residual) v *= e;
        forEachNonZero([&](size_t r, size_t c, int32_t) {
            residual[r] += otherResidual[c] / otherCount[c];
            if (r != c) residual[c] += otherResidual[r] / otherCount[r];
        });
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            residual[i] *= -1.0 / q;
            sum += residual[i] * residual[i] / count[i];
        }
        return sum;
    };
    while (s > threshold && k < maxSteps) {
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
        const std::vector<double>& count = odd ? colCount : rowCount;
        const std::vector<double>& previous = odd ? gammaPrev : rhoPrev;
        for (size_t i = 0; i < n; ++i) scale[i] = g * scale[i] + residual[i] / (count[i] * qPrev) - h * previous[i];
    }
    for (size_t i = 0; i < n; ++i) d2[i] = std::max(std::exp(-gamma[i]), kMinGeometricFactor);
    for (size_t i = 0; i < n; ++i) d1[i] = std::max(std::exp(-rho[i]), kMinGeometricFactor);
    a.applyScaling(d1, d2);
}

}  // namespace

int computeMatCmpScaling(TvxMatCmp& a, int32_t type, double* d1, double* d2, int32_t normKind,
                         const int32_t* diagPos) {
    const int32_t n = a.cols;
    blasFill(n, d1, 1.0);
    blasFill(n, d2, 1.0);
    try {
        switch (type) {
            case kMatScaleNone: return 0;
            case kMatScaleDiagonal: scaleDiagonal(a, d1, d2, diagPos); return 0;
            case kMatScaleDiagonalNorm: scaleDiagonalNorm(a, d1, d2, diagPos); return 0;
            default: break;
        }
    } catch (const std::bad_alloc&) {
        return -2;  // the diagonal could not be gathered; nothing scaled
    }
    switch (type) {
        case kMatScaleEquilibrate: return equilibrate(a, d1, d2, normKind);
        case kMatScaleGeometric: scaleGeometric(a, d1, d2); return 0;
        default: TVX_IPS_FATAL(kTvxMatCmpUnit, -1);
    }
}

}  // namespace Tarvo
