#include "sparse/core/DenseOps.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <locale>
#include <new>
#include <sstream>

#include "sparse/core/SparseDetail.h"

namespace Tarvo::quarn {

using detail::hasValidValues;

namespace {

// Contiguous vectors below this many entries are updated on the calling thread alone.
constexpr uint64_t kParallelAxpyEntries = 32768;

bool contiguous(const DenseMatrix* X) { return X->nrow == X->leadingDim; }

// The copy rule of copyDense's kernels: same shape and kind, room for every column.
bool copyFits(const DenseMatrix* X, const DenseMatrix* Y) {
    return X->nrow == Y->nrow && X->ncol == Y->ncol && X->xtype == Y->xtype &&
           X->leadingDim >= X->nrow && Y->leadingDim >= Y->nrow &&
           X->nzmax >= X->ncol * X->leadingDim && Y->nzmax >= Y->ncol * Y->leadingDim;
}

DenseMatrix* filledDense(uint64_t nrow, uint64_t ncol, int32_t xtype, double value,
                         MatrixCommon& common) {
    DenseMatrix* X = allocateDense(nrow, ncol, nrow, xtype, common);
    if (!X) return nullptr;
    double* x = X->realValues();
    if (xtype == 2) {
        for (uint64_t k = 0; k < X->nzmax; ++k) {
            x[2 * k] = value;
            x[2 * k + 1] = 0.0;
        }
    } else {
        std::fill(x, x + X->nzmax, value);
        if (xtype == 3) std::fill(X->imagValues, X->imagValues + X->nzmax, 0.0);
    }
    return X;
}

// Copies the nrow entries of each column, entry size `width` doubles, after zeroing entry 0.
void copyColumns(const DenseMatrix* X, const double* x, DenseMatrix* Y, double* y, uint64_t width) {
    std::fill(y, y + width, 0.0);
    for (uint64_t j = 0; j < X->ncol; ++j)
        std::memcpy(y + j * Y->leadingDim * width, x + j * X->leadingDim * width,
                    size_t(X->nrow * width) * sizeof(double));
}

// Two partial sums over n terms term(k): entries 8m..8m+3 to the first, 8m+4..8m+7 to the
// second, the rest to the first.
template <class Term>
double twoPartialSums(uint64_t n, Term term) {
    double first = 0.0, second = 0.0;
    uint64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        first += term(k);
        first += term(k + 1);
        first += term(k + 2);
        first += term(k + 3);
        second += term(k + 4);
        second += term(k + 5);
        second += term(k + 6);
        second += term(k + 7);
    }
    for (; k < n; ++k) first += term(k);
    return first + second;
}

}  // namespace

DenseMatrix* allocateDense(uint64_t nrow, uint64_t ncol, uint64_t leadingDim, int32_t xtype,
                           MatrixCommon& common) {
    if (leadingDim < nrow || xtype < 1 || xtype > 3) return nullptr;
    bool ok = true;
    addSizeChecked(ncol, 2, ok);
    const uint64_t entries = multiplySizeChecked(leadingDim, ncol, ok);
    if (!ok || nrow > kMaxEntries || ncol > kMaxEntries || std::max<uint64_t>(entries, 1) > kMaxEntries)
        return nullptr;
    common.status = kStatusOk;
    void* memory = allocateTracked(1, sizeof(DenseMatrix), common);
    if (!memory) return nullptr;
    DenseMatrix* X = new (memory) DenseMatrix();
    X->nrow = nrow;
    X->ncol = ncol;
    X->leadingDim = leadingDim;
    X->xtype = xtype;
    uint64_t length = 0;
    reallocateMultiple(std::max<uint64_t>(entries, 1), 0, xtype, nullptr, nullptr, &X->values,
                       &X->imagValues, length, common);
    X->nzmax = length;
    if (common.status < 0) {
        const int32_t failure = common.status;
        freeDense(&X, common);
        common.status = failure;
        return nullptr;
    }
    return X;
}

bool freeDense(DenseMatrix** address, MatrixCommon& common) {
    if (!address || !*address) return true;
    DenseMatrix* X = *address;
    freeValueArrays(X->nzmax, X->xtype, &X->values, &X->imagValues, common);
    X->~DenseMatrix();
    freeTracked(1, sizeof(DenseMatrix), X, common);
    *address = nullptr;
    return true;
}

DenseMatrix* ensureDense(DenseMatrix** address, uint64_t nrow, uint64_t ncol, uint64_t leadingDim,
                         int32_t xtype, MatrixCommon& common) {
    if (!address) return nullptr;
    DenseMatrix* X = *address;
    if (X && X->nrow == nrow && X->ncol == ncol && X->leadingDim == leadingDim && X->xtype == xtype)
        return X;
    freeDense(address, common);
    *address = allocateDense(nrow, ncol, leadingDim, xtype, common);
    return *address;
}

DenseMatrix* zerosDense(uint64_t nrow, uint64_t ncol, int32_t xtype, MatrixCommon& common) {
    return filledDense(nrow, ncol, xtype, 0.0, common);
}

DenseMatrix* onesDense(uint64_t nrow, uint64_t ncol, int32_t xtype, MatrixCommon& common) {
    return filledDense(nrow, ncol, xtype, 1.0, common);
}

bool copyDenseReal(const DenseMatrix* X, DenseMatrix* Y) {
    if (!copyFits(X, Y)) return false;
    copyColumns(X, X->realValues(), Y, Y->realValues(), 1);
    return true;
}

bool copyDenseComplex(const DenseMatrix* X, DenseMatrix* Y) {
    if (!copyFits(X, Y)) return false;
    copyColumns(X, X->realValues(), Y, Y->realValues(), 2);
    return true;
}

bool copyDenseZomplex(const DenseMatrix* X, DenseMatrix* Y) {
    if (!copyFits(X, Y)) return false;
    copyColumns(X, X->realValues(), Y, Y->realValues(), 1);
    copyColumns(X, X->imagValues, Y, Y->imagValues, 1);
    return true;
}

DenseMatrix* copyDense(const DenseMatrix* X, MatrixCommon& common) {
    if (!X || X->xtype < 1 || X->xtype > 3 || !hasValidValues(X)) return nullptr;
    DenseMatrix* Y = allocateDense(X->nrow, X->ncol, X->leadingDim, X->xtype, common);
    if (!Y || !copyFits(X, Y)) return Y;
    common.status = kStatusOk;
    if (X->xtype == 1) copyDenseReal(X, Y);
    if (X->xtype == 2) copyDenseComplex(X, Y);
    if (X->xtype == 3) copyDenseZomplex(X, Y);
    return Y;
}

void copyDenseValues(const DenseMatrix* X, DenseMatrix* Y) {
    if (X->xtype == 0) return;
    std::copy(X->realValues(), X->realValues() + X->nzmax, Y->realValues());
    if (X->xtype != 1) std::copy(X->imagValues, X->imagValues + X->nzmax, Y->imagValues);
}

void axpyArray(const DenseMatrix* Y, double* y, double alpha, const DenseMatrix* X, const double* x) {
    if (contiguous(Y) && contiguous(X)) {
        const int64_t blocks = int64_t(Y->nzmax / 8);
#pragma omp parallel for schedule(static) if (Y->nzmax > kParallelAxpyEntries)
        for (int64_t b = 0; b < blocks; ++b)
            for (int64_t k = 8 * b; k < 8 * b + 8; ++k) y[k] = alpha * x[k] + y[k];
        for (uint64_t k = uint64_t(blocks) * 8; k < Y->nzmax; ++k) y[k] = alpha * x[k] + y[k];
        return;
    }
    for (uint64_t j = 0; j < Y->ncol; ++j)
        for (uint64_t i = 0; i < Y->nrow; ++i) y[i + j * Y->leadingDim] += alpha * x[i + j * X->leadingDim];
}

void axpyDense(DenseMatrix* Y, double alpha, const DenseMatrix* X) {
    if (Y->xtype == 0) return;
    axpyArray(Y, Y->realValues(), alpha, X, X->realValues());
    if (Y->xtype != 1) axpyArray(Y, Y->imagValues, alpha, X, X->imagValues);
}

void scaleArray(const DenseMatrix* X, double* x, double alpha) {
    if (contiguous(X)) {
        for (uint64_t k = 0; k < X->nzmax; ++k) x[k] *= alpha;
        return;
    }
    for (uint64_t j = 0; j < X->ncol; ++j)
        for (uint64_t i = 0; i < X->nrow; ++i) x[i + j * X->leadingDim] *= alpha;
}

void scaleDense(DenseMatrix* X, double alpha) {
    if (X->xtype == 0) return;
    scaleArray(X, X->realValues(), alpha);
    if (X->xtype != 1) scaleArray(X, X->imagValues, alpha);
}

double dotDense(const DenseMatrix* X, const DenseMatrix* Y) {
    const double* x = X->realValues();
    const double* y = Y->realValues();
    return twoPartialSums(X->nzmax, [&](uint64_t k) { return x[k] * y[k]; });
}

double sumSquaresDense(const DenseMatrix* X) {
    const double* x = X->realValues();
    return twoPartialSums(X->nzmax, [&](uint64_t k) { return x[k] * x[k]; });
}

void DenseMatrix::printMagnitudeHistogram(const DenseMatrix* X) {
    if (!X || !X->values) return;
    const double* v = X->realValues();
    int32_t counts[41] = {};
    double total = 0.0;
    // trunc(log10|v| - 1); zeros, NaN and infinities have no decade.
    auto decade = [](double value) { return std::trunc(std::log10(std::fabs(value)) - 1.0); };
    for (uint64_t k = 0; k < X->nzmax; ++k) {
        if (v[k] == 0.0 || !std::isfinite(v[k])) continue;
        const double e = decade(v[k]);
        if (e < -20 || e > 20) continue;
        counts[int(e) + 20] += 1;
        total += 1;
    }
    if (total == 0) return;
    auto line = [](const std::ostringstream& text) { std::cout << text.str() << std::endl; };
    int highest = -21;
    for (int e = -20; e <= 20; ++e) {
        const int32_t c = counts[e + 20];
        if (c <= 0) continue;
        highest = e;
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << "10^{" << e << "}: " << c << " (" << double(c * 100) / total << " %)";
        line(text);
    }
    for (uint64_t k = 0; k < X->nzmax; ++k) {
        if (!(decade(v[k]) >= highest)) continue;
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << "10^{" << highest << "} col: " << k;
        line(text);
    }
}

}  // namespace Tarvo::quarn
