// Symmetric scaling factors of a sparse symmetric matrix stored by columns as its lower
// triangle: every stored off-diagonal entry (r, c) stands for itself and its mirror.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/SymmetricScaling.h"
#include "ipm/algebra/TvxMatCmp.h"

namespace Tarvo {
namespace {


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
    for (int32_t c = 0; c < a.cols; ++c) d1[c] = d2[c] = scaling::diagonalFactor(diagonal[size_t(c)]);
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

// The stored triangle as the shared algorithms see it: off-diagonal entries mirrored.
struct StoredTriangle {
    TvxMatCmp& a;
    template <class Fn>
    void forEach(Fn&& fn) {
        forEachEntry(a, [&](int32_t r, int32_t c, int32_t p) { fn(r, c, a.values[p], true); });
    }
};

int equilibrate(TvxMatCmp& a, double* d1, double* d2, int32_t normKind) {
    const int32_t n = a.cols;
    AlignedArray<double> work(ipsAllocArray<double>(std::max(a.rows, n)));
    if (!work) return -2;
    StoredTriangle entries{a};
    scaling::equilibrate(entries, n, work.get(), d1, normKind, kTvxMatCmpUnit);
    if (d2 != d1) std::copy(d1, d1 + n, d2);
    return 0;
}

void scaleGeometric(TvxMatCmp& a, double* d1, double* d2) {
    StoredTriangle entries{a};
    scaling::curtisReid(entries, a.cols, d1, d2);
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
