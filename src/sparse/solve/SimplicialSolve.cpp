// Triangular and diagonal solves with a real simplicial factor on a workspace in row form
// (the w <= 4 values of a row side by side), so that each column of L is read once per group
// of right-hand sides; runs of two or three columns with nested patterns (chains) are solved
// together and applied to their shared rows below in one pass.
#include <complex>
#include <cstdint>

#include "sparse/core/SparseDetail.h"

#include "sparse/solve/Solve.h"

namespace Tarvo::quarn {

namespace {

enum class Kernel { LlForward, LdlForward, LdlForwardDiag, LlBackward, LdlDiagBackward, LdlBackward };

constexpr bool isForward(Kernel k) {
    return k == Kernel::LlForward || k == Kernel::LdlForward || k == Kernel::LdlForwardDiag;
}

// The factor's arrays, read-only.
struct Columns {
    const int32_t* Lp;
    const int32_t* Lnz;
    const int32_t* Li;
    const double* Lx;
    explicit Columns(const Factor* L)
        : Lp(L->colPtr), Lnz(L->colNz), Li(L->rowIndex), Lx(static_cast<const double*>(L->values)) {}
};

// Forward step of one column j at width W.
template <Kernel K, int W>
void forwardColumn(const Columns& c, int32_t j, double* X) {
    const int32_t p = c.Lp[j], lnz = c.Lnz[j];
    double y[W];
    for (int w = 0; w < W; ++w) {
        y[w] = X[j * W + w];
        if (K == Kernel::LlForward) {
            y[w] /= c.Lx[p];
            X[j * W + w] = y[w];
        } else if (K == Kernel::LdlForwardDiag) {
            X[j * W + w] = y[w] / c.Lx[p];
        }
    }
    for (int32_t q = p + 1; q < p + lnz; ++q) {
        const int32_t i = c.Li[q];
        for (int w = 0; w < W; ++w) X[i * W + w] -= c.Lx[q] * y[w];
    }
}

// Backward step of one column j at width W.
template <Kernel K, int W>
void backwardColumn(const Columns& c, int32_t j, double* X) {
    const int32_t p = c.Lp[j], lnz = c.Lnz[j];
    double s[W] = {};
    for (int32_t q = p + 1; q < p + lnz; ++q) {
        const int32_t i = c.Li[q];
        for (int w = 0; w < W; ++w) s[w] += c.Lx[q] * X[i * W + w];
    }
    for (int w = 0; w < W; ++w) {
        double& x = X[j * W + w];
        if (K == Kernel::LlBackward) x = (x - s[w]) / c.Lx[p];
        else if (K == Kernel::LdlDiagBackward) x = x / c.Lx[p] - s[w];
        else x = x - s[w];
    }
}

template <Kernel K, int W>
void forwardChain2(const Columns& c, int32_t j, double* X) {
    const int32_t p = c.Lp[j], q = c.Lp[j + 1], lnz = c.Lnz[j];
    double y0[W], y1[W];
    for (int w = 0; w < W; ++w) {
        y0[w] = X[j * W + w];
        if (K == Kernel::LlForward) y0[w] /= c.Lx[p];
        y1[w] = X[(j + 1) * W + w] - c.Lx[p + 1] * y0[w];
        if (K == Kernel::LlForward) y1[w] /= c.Lx[q];
        if (K == Kernel::LdlForwardDiag) {
            X[j * W + w] = y0[w] / c.Lx[p];
            X[(j + 1) * W + w] = y1[w] / c.Lx[q];
        } else {
            X[j * W + w] = y0[w];
            X[(j + 1) * W + w] = y1[w];
        }
    }
    for (int32_t t = 2; t < lnz; ++t) {
        const int32_t i = c.Li[p + t];
        for (int w = 0; w < W; ++w) X[i * W + w] -= c.Lx[p + t] * y0[w] + c.Lx[q + t - 1] * y1[w];
    }
}

template <Kernel K, int W>
void forwardChain3(const Columns& c, int32_t j, double* X) {
    const int32_t p = c.Lp[j], q = c.Lp[j + 1], r = c.Lp[j + 2], lnz = c.Lnz[j];
    double y0[W], y1[W], y2[W];
    for (int w = 0; w < W; ++w) {
        y0[w] = X[j * W + w];
        if (K == Kernel::LlForward) y0[w] /= c.Lx[p];
        y1[w] = X[(j + 1) * W + w] - c.Lx[p + 1] * y0[w];
        if (K == Kernel::LlForward) y1[w] /= c.Lx[q];
        y2[w] = X[(j + 2) * W + w] - c.Lx[p + 2] * y0[w] - c.Lx[q + 1] * y1[w];
        if (K == Kernel::LlForward) y2[w] /= c.Lx[r];
        if (K == Kernel::LdlForwardDiag) {
            X[j * W + w] = y0[w] / c.Lx[p];
            X[(j + 1) * W + w] = y1[w] / c.Lx[q];
            X[(j + 2) * W + w] = y2[w] / c.Lx[r];
        } else {
            X[j * W + w] = y0[w];
            X[(j + 1) * W + w] = y1[w];
            X[(j + 2) * W + w] = y2[w];
        }
    }
    for (int32_t t = 3; t < lnz; ++t) {
        const int32_t i = c.Li[p + t];
        for (int w = 0; w < W; ++w)
            X[i * W + w] -= c.Lx[p + t] * y0[w] + c.Lx[q + t - 1] * y1[w] + c.Lx[r + t - 2] * y2[w];
    }
}

template <Kernel K, int W>
void backwardChain2(const Columns& c, int32_t j, double* X) {
    const int32_t p = c.Lp[j], q = c.Lp[j - 1], lnz = c.Lnz[j];
    const double cc = c.Lx[q + 1];
    double y0[W], y1[W];
    for (int w = 0; w < W; ++w) {
        y0[w] = X[j * W + w];
        y1[w] = X[(j - 1) * W + w];
        if (K == Kernel::LdlDiagBackward) {
            y0[w] /= c.Lx[p];
            y1[w] /= c.Lx[q];
        }
    }
    for (int32_t t = 1; t < lnz; ++t) {
        const int32_t i = c.Li[p + t];
        for (int w = 0; w < W; ++w) {
            y0[w] -= c.Lx[p + t] * X[i * W + w];
            y1[w] -= c.Lx[q + 1 + t] * X[i * W + w];
        }
    }
    for (int w = 0; w < W; ++w) {
        if (K == Kernel::LlBackward) {
            y0[w] /= c.Lx[p];
            y1[w] = (y1[w] - cc * y0[w]) / c.Lx[q];
        } else {
            y1[w] -= cc * y0[w];
        }
        X[j * W + w] = y0[w];
        X[(j - 1) * W + w] = y1[w];
    }
}

template <Kernel K, int W>
void backwardChain3(const Columns& c, int32_t j, double* X) {
    const int32_t p = c.Lp[j], q = c.Lp[j - 1], r = c.Lp[j - 2], lnz = c.Lnz[j];
    const double cc = c.Lx[q + 1], e = c.Lx[r + 1], f = c.Lx[r + 2];
    double y0[W], y1[W], y2[W];
    for (int w = 0; w < W; ++w) {
        y0[w] = X[j * W + w];
        y1[w] = X[(j - 1) * W + w];
        y2[w] = X[(j - 2) * W + w];
        if (K == Kernel::LdlDiagBackward) {
            y0[w] /= c.Lx[p];
            y1[w] /= c.Lx[q];
            y2[w] /= c.Lx[r];
        }
    }
    for (int32_t t = 1; t < lnz; ++t) {
        const int32_t i = c.Li[p + t];
        for (int w = 0; w < W; ++w) {
            const double x = X[i * W + w];
            y0[w] -= c.Lx[p + t] * x;
            y1[w] -= c.Lx[q + 1 + t] * x;
            y2[w] -= c.Lx[r + 2 + t] * x;
        }
    }
    for (int w = 0; w < W; ++w) {
        if (K == Kernel::LlBackward) {
            y0[w] /= c.Lx[p];
            y1[w] = (y1[w] - cc * y0[w]) / c.Lx[q];
            y2[w] = (y2[w] - f * y0[w] - e * y1[w]) / c.Lx[r];
        } else {
            y1[w] -= cc * y0[w];
            y2[w] -= f * y0[w] + e * y1[w];
        }
        X[j * W + w] = y0[w];
        X[(j - 1) * W + w] = y1[w];
        X[(j - 2) * W + w] = y2[w];
    }
}

// One triangular kernel over all columns at width W.
template <Kernel K, int W>
void solveAll(const Factor* L, double* X) {
    const Columns c(L);
    const int32_t n = int32_t(L->n);
    if constexpr (isForward(K)) {
        for (int32_t j = 0; j < n;) {
            const int32_t chain = simplicialForwardChain(L, j);
            if (chain == 1) forwardColumn<K, W>(c, j, X);
            else if (chain == 2) forwardChain2<K, W>(c, j, X);
            else forwardChain3<K, W>(c, j, X);
            j += chain;
        }
    } else {
        for (int32_t j = n - 1; j >= 0;) {
            const int32_t chain = simplicialBackwardChain(L, j, W);
            if (chain == 1) backwardColumn<K, W>(c, j, X);
            else if (chain == 2) backwardChain2<K, W>(c, j, X);
            else backwardChain3<K, W>(c, j, X);
            j -= chain;
        }
    }
}

// One triangular kernel over the listed columns (width 1, no chains).
template <Kernel K>
void solveSubset(const Factor* L, double* X, const int32_t* set, int32_t len) {
    const Columns c(L);
    if constexpr (isForward(K)) {
        for (int32_t k = 0; k < len; ++k) forwardColumn<K, 1>(c, set[k], X);
    } else {
        for (int32_t k = len - 1; k >= 0; --k) backwardColumn<K, 1>(c, set[k], X);
    }
}

template <Kernel K>
void runKernel(const Factor* L, DenseMatrix* Y, const int32_t* set, int32_t len) {
    double* X = Y->realValues();
    if (set) {
        solveSubset<K>(L, X, set, len);
        return;
    }
    switch (Y->nrow) {
        case 1: solveAll<K, 1>(L, X); break;
        case 2: solveAll<K, 2>(L, X); break;
        case 3: solveAll<K, 3>(L, X); break;
        case 4: solveAll<K, 4>(L, X); break;
        default: break;
    }
}

// The triangular kernels of a complex (Kind 2) or zomplex (Kind 3) factor: one column at a
// time on one right-hand side; backward kinds solve with the conjugate transpose, and every
// division uses the real part of the diagonal entry.
template <int32_t Kind, Kernel K>
void complexKernel(const Factor* L, DenseMatrix* Y, const int32_t* set, int32_t len) {
    using V = typename detail::ValueArray<Kind>::V;
    const detail::ValueArray<Kind> Lv(L->values, L->imagValues), X(Y->values, Y->imagValues);
    auto column = [&](int32_t j) {
        const int32_t p = L->colPtr[j], end = p + L->colNz[j];
        const double d = detail::realPart(Lv.get(p));
        if constexpr (isForward(K)) {
            V y = X.get(j);
            if (K == Kernel::LlForward) {
                y /= d;
                X.set(j, y);
            } else if (K == Kernel::LdlForwardDiag) {
                X.set(j, y / d);
            }
            for (int32_t q = p + 1; q < end; ++q) {
                const int32_t i = L->rowIndex[q];
                X.set(i, X.get(i) - Lv.get(q) * y);
            }
        } else {
            V x = X.get(j);
            if (K == Kernel::LdlDiagBackward) x /= d;
            for (int32_t q = p + 1; q < end; ++q) x -= std::conj(Lv.get(q)) * X.get(L->rowIndex[q]);
            if (K == Kernel::LlBackward) x /= d;
            X.set(j, x);
        }
    };
    const int32_t count = set ? len : int32_t(L->n);
    if constexpr (isForward(K)) {
        for (int32_t k = 0; k < count; ++k) column(set ? set[k] : k);
    } else {
        for (int32_t k = count - 1; k >= 0; --k) column(set ? set[k] : k);
    }
}

// A triangular kernel of the factor's value kind.
template <int32_t Kind, Kernel K>
void runKind(const Factor* L, DenseMatrix* Y, const int32_t* set, int32_t len) {
    if constexpr (Kind == 1) runKernel<K>(L, Y, set, len);
    else complexKernel<Kind, K>(L, Y, set, len);
}

// D x = b on every value of the listed rows (or all rows), by the real part of d_j.
template <int32_t Kind>
void diagSolve(const Factor* L, DenseMatrix* Y, const int32_t* set, int32_t len) {
    const uint64_t w = Y->nrow;
    const detail::ValueArray<Kind> Lv(L->values, L->imagValues), X(Y->values, Y->imagValues);
    auto divide = [&](int32_t j) {
        const double d = detail::realPart(Lv.get(L->colPtr[j]));
        for (uint64_t c = 0; c < w; ++c) X.set(int64_t(uint64_t(j) * w + c), X.get(int64_t(uint64_t(j) * w + c)) / d);
    };
    if (set) {
        for (int32_t k = 0; k < len; ++k) divide(set[k]);
    } else {
        for (int32_t j = 0; j < int32_t(L->n); ++j) divide(j);
    }
}

// The kernels of one system (the table of the solve driver's simplicial path).
template <int32_t Kind>
void simplicialSolveKind(int32_t sys, const Factor* L, DenseMatrix* Y, const int32_t* Yseti, int32_t ysetlen) {
    if (L->isLL) {
        switch (sys) {
            case SOLVE_A:
            case SOLVE_LDLT:
                runKind<Kind, Kernel::LlForward>(L, Y, Yseti, ysetlen);
                runKind<Kind, Kernel::LlBackward>(L, Y, Yseti, ysetlen);
                break;
            case SOLVE_LD:
            case SOLVE_L: runKind<Kind, Kernel::LlForward>(L, Y, Yseti, ysetlen); break;
            case SOLVE_DLT:
            case SOLVE_LT: runKind<Kind, Kernel::LlBackward>(L, Y, Yseti, ysetlen); break;
            default: break;
        }
        return;
    }
    switch (sys) {
        case SOLVE_A:
        case SOLVE_LDLT:
            runKind<Kind, Kernel::LdlForward>(L, Y, Yseti, ysetlen);
            runKind<Kind, Kernel::LdlDiagBackward>(L, Y, Yseti, ysetlen);
            break;
        case SOLVE_LD: runKind<Kind, Kernel::LdlForwardDiag>(L, Y, Yseti, ysetlen); break;
        case SOLVE_DLT: runKind<Kind, Kernel::LdlDiagBackward>(L, Y, Yseti, ysetlen); break;
        case SOLVE_L: runKind<Kind, Kernel::LdlForward>(L, Y, Yseti, ysetlen); break;
        case SOLVE_LT: runKind<Kind, Kernel::LdlBackward>(L, Y, Yseti, ysetlen); break;
        case SOLVE_D: diagSolve<Kind>(L, Y, Yseti, ysetlen); break;
        default: break;
    }
}

}  // namespace

int32_t simplicialForwardChain(const Factor* L, int32_t j) {
    const int32_t* Lp = L->colPtr;
    const int32_t* Lnz = L->colNz;
    const int32_t* Li = L->rowIndex;
    const int32_t p = Lp[j], lnz = Lnz[j];
    if (lnz < 4 || Lnz[j + 1] != lnz - 1 || Li[p + 1] != j + 1) return 1;
    if (Lnz[j + 2] != lnz - 2 || Li[p + 2] != j + 2) return 2;
    return 3;
}

int32_t simplicialBackwardChain(const Factor* L, int32_t j, int32_t width) {
    const int32_t* Lp = L->colPtr;
    const int32_t* Lnz = L->colNz;
    const int32_t* Li = L->rowIndex;
    const int32_t lnz = Lnz[j];
    if (j < 4 || Lnz[j - 1] != lnz + 1 || Li[Lp[j - 1] + 1] != j) return 1;
    if (width == 4 || Lnz[j - 2] != lnz + 2 || Li[Lp[j - 2] + 2] != j) return 2;
    return 3;
}

void simplicialSolveReal(int32_t sys, const Factor* L, DenseMatrix* Y, const int32_t* Yseti, int32_t ysetlen) {
    simplicialSolveKind<1>(sys, L, Y, Yseti, ysetlen);
}

void simplicialSolveComplex(int32_t sys, const Factor* L, DenseMatrix* Y, const int32_t* Yseti, int32_t ysetlen) {
    simplicialSolveKind<2>(sys, L, Y, Yseti, ysetlen);
}

void simplicialSolveZomplex(int32_t sys, const Factor* L, DenseMatrix* Y, const int32_t* Yseti, int32_t ysetlen) {
    simplicialSolveKind<3>(sys, L, Y, Yseti, ysetlen);
}

}  // namespace Tarvo::quarn
