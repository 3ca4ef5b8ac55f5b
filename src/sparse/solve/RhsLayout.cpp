// Moves right-hand sides into the kernels' work layouts and solutions back, applying the
// Factor's permutation and converting between the value kinds: column form for the
// supernodal kernels and the permutation-only systems, row form for the simplicial kernels.
// A real work matrix takes a complex column as two real ones (real parts first).
#include <algorithm>
#include <cstdint>

#include "sparse/solve/Solve.h"

namespace Tarvo::quarn {

namespace {

struct Value {
    double re, im;
};

// Entry p of a dense matrix as (real, imaginary).
Value read(const DenseMatrix* A, uint64_t p) {
    const double* x = A->realValues();
    switch (A->xtype) {
        case 1: return {x[p], 0.0};
        case 2: return {x[2 * p], x[2 * p + 1]};
        default: return {x[p], A->imagValues[p]};
    }
}

// Writes v at entry q of a complex or zomplex matrix.
void writeComplex(DenseMatrix* A, uint64_t q, Value v) {
    double* x = A->realValues();
    if (A->xtype == 2) {
        x[2 * q] = v.re;
        x[2 * q + 1] = v.im;
    } else {
        x[q] = v.re;
        A->imagValues[q] = v.im;
    }
}

// The block of columns [k1, k2) of a matrix of ncol columns.
struct Block {
    uint64_t k1, k2, nk;
    Block(int32_t first, int32_t ncols, uint64_t ncol) {
        k1 = uint64_t(std::max(first, 0));
        k2 = std::min<uint64_t>(uint64_t(std::max<int64_t>(int64_t(first) + ncols, 0)), ncol);
        nk = k2 > k1 ? k2 - k1 : 0;
        if (nk == 0) k2 = k1;
    }
};

inline uint64_t rowOf(const int32_t* perm, uint64_t k) { return perm ? uint64_t(perm[k]) : k; }

}  // namespace

void permuteRhs(const DenseMatrix* B, const int32_t* perm, int32_t k1, int32_t ncols, DenseMatrix* Y) {
    const uint64_t nrow = B->nrow, d = B->leadingDim;
    const Block b(k1, ncols, B->ncol);
    const bool dual = Y->xtype == 1 && B->xtype != 1;
    Y->nrow = nrow;
    Y->ncol = (dual ? 2 : 1) * b.nk;
    Y->leadingDim = nrow;
    if (Y->xtype == 3 && B->xtype == 1) return;  // no zomplex work matrix is made from a real B
    const uint64_t e = nrow;
    double* y = Y->realValues();
    for (uint64_t j = b.k1; j < b.k2; ++j) {
        const uint64_t c = e * (j - b.k1);
        if (Y->xtype == 1 && B->xtype == 1) {
            const double* source = B->realValues() + d * j;
            if (!perm)
                std::copy(source, source + nrow, y + c);
            else
                for (uint64_t k = 0; k < nrow; ++k) y[k + c] = source[perm[k]];
            continue;
        }
        for (uint64_t k = 0; k < nrow; ++k) {
            const Value v = read(B, rowOf(perm, k) + d * j);
            if (Y->xtype == 1) {
                y[k + 2 * c] = v.re;
                y[k + 2 * c + e] = v.im;
            } else {
                writeComplex(Y, k + c, v);
            }
        }
    }
}

void unpermuteSolution(const DenseMatrix* Y, const int32_t* perm, int32_t k1, int32_t ncols, DenseMatrix* X) {
    const uint64_t nrow = X->nrow, d = X->leadingDim, e = Y->leadingDim;
    const Block b(k1, ncols, X->ncol);
    if (X->xtype == 1 && Y->xtype != 1) return;  // a complex solution has no real form
    const double* y = Y->realValues();
    double* x = X->realValues();
    for (uint64_t j = b.k1; j < b.k2; ++j) {
        const uint64_t c = e * (j - b.k1);
        if (X->xtype == 1) {
            double* target = x + d * j;
            if (!perm)
                std::copy(y + c, y + c + nrow, target);
            else
                for (uint64_t k = 0; k < nrow; ++k) target[perm[k]] = y[k + c];
            continue;
        }
        for (uint64_t k = 0; k < nrow; ++k) {
            const uint64_t p = rowOf(perm, k) + d * j;
            const Value v = Y->xtype == 1 ? Value{y[k + 2 * c], y[k + 2 * c + e]} : read(Y, k + c);
            writeComplex(X, p, v);
        }
    }
}

void permuteTransposeRhs(const DenseMatrix* B, const int32_t* perm, int32_t k1, int32_t ncols, DenseMatrix* Y) {
    const uint64_t nrow = B->nrow, d = B->leadingDim;
    const Block b(k1, ncols, B->ncol);
    const bool dual = Y->xtype == 1 && B->xtype != 1;
    Y->nrow = (dual ? 2 : 1) * b.nk;
    Y->ncol = nrow;
    Y->leadingDim = Y->nrow;
    double* y = Y->realValues();
    for (uint64_t j = b.k1; j < b.k2; ++j) {
        const uint64_t jj = j - b.k1;
        for (uint64_t k = 0; k < nrow; ++k) {
            const uint64_t r = k * b.nk, p = rowOf(perm, k) + d * j;
            const Value v = read(B, p);
            if (Y->xtype == 1 && B->xtype == 1) {
                y[jj + r] = v.re;
            } else if (Y->xtype == 1) {
                y[2 * (jj + r)] = v.re;
                y[2 * (jj + r) + 1] = v.im;
            } else {
                writeComplex(Y, jj + r, v);
            }
        }
    }
}

void unpermuteTransposeSolution(const DenseMatrix* Y, const int32_t* perm, int32_t k1, int32_t ncols,
                                DenseMatrix* X) {
    const uint64_t nrow = X->nrow, d = X->leadingDim;
    const Block b(k1, ncols, X->ncol);
    if (X->xtype == 1 && Y->xtype != 1) return;
    const double* y = Y->realValues();
    for (uint64_t j = b.k1; j < b.k2; ++j) {
        const uint64_t jj = j - b.k1;
        for (uint64_t k = 0; k < nrow; ++k) {
            const uint64_t r = k * b.nk, p = rowOf(perm, k) + d * j;
            if (X->xtype == 1) {
                X->realValues()[p] = y[jj + r];
            } else if (Y->xtype == 1) {
                writeComplex(X, p, {y[2 * (jj + r)], y[2 * (jj + r) + 1]});
            } else {
                writeComplex(X, p, read(Y, jj + r));
            }
        }
    }
}

}  // namespace Tarvo::quarn
