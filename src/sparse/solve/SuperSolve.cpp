// Triangular solves with a supernodal factor on a permuted block of right-hand sides: forward
// (L Y = B), backward (L' Y = B, L^H for complex factors) and the diagonal solve of an LDL'
// factor (D = diag(pivotSign)). One real right-hand side runs level by level along the
// analysis's schedule, the pending updates of each thread kept in its own accumulator and
// merged with compensated summation; several right-hand sides go supernode by supernode
// through level-3 BLAS.
#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <complex>
#include <cstdint>

#include "core/OpenMpThreads.h"
#include "core/ThreadChoice.h"
#include "sparse/core/Records.h"
#include "sparse/core/SparseDetail.h"

namespace Tarvo::quarn {

namespace {

using Complex = std::complex<double>;

// The diagonal solve shares a column's rows among threads from this many.
constexpr uint64_t kParallelDiagRows = 100000;

// The BLAS of one value kind (column-major, lower triangle).
struct RealBlas {
    using T = double;
    static void trsv(bool transpose, int n, const T* a, int lda, T* x) {
        cblas_dtrsv(CblasColMajor, CblasLower, transpose ? CblasTrans : CblasNoTrans, CblasNonUnit, n, a, lda, x, 1);
    }
    static void gemv(bool transpose, int m, int n, double alpha, const T* a, int lda, const T* x, double beta, T* y) {
        cblas_dgemv(CblasColMajor, transpose ? CblasTrans : CblasNoTrans, m, n, alpha, a, lda, x, 1, beta, y, 1);
    }
    static void trsm(bool transpose, int m, int nrhs, const T* a, int lda, T* b, int ldb) {
        cblas_dtrsm(CblasColMajor, CblasLeft, CblasLower, transpose ? CblasTrans : CblasNoTrans, CblasNonUnit, m, nrhs,
                    1.0, a, lda, b, ldb);
    }
    static void gemm(bool transposeA, int m, int n, int k, double alpha, const T* a, int lda, const T* b, int ldb,
                     double beta, T* c, int ldc) {
        cblas_dgemm(CblasColMajor, transposeA ? CblasTrans : CblasNoTrans, CblasNoTrans, m, n, k, alpha, a, lda, b, ldb,
                    beta, c, ldc);
    }
};

struct ComplexBlas {
    using T = Complex;
    static void trsv(bool transpose, int n, const T* a, int lda, T* x) {
        cblas_ztrsv(CblasColMajor, CblasLower, transpose ? CblasConjTrans : CblasNoTrans, CblasNonUnit, n, a, lda, x,
                    1);
    }
    static void gemv(bool transpose, int m, int n, double alpha, const T* a, int lda, const T* x, double beta, T* y) {
        const Complex al(alpha, 0.0), be(beta, 0.0);
        cblas_zgemv(CblasColMajor, transpose ? CblasConjTrans : CblasNoTrans, m, n, &al, a, lda, x, 1, &be, y, 1);
    }
    static void trsm(bool transpose, int m, int nrhs, const T* a, int lda, T* b, int ldb) {
        const Complex one(1.0, 0.0);
        cblas_ztrsm(CblasColMajor, CblasLeft, CblasLower, transpose ? CblasConjTrans : CblasNoTrans, CblasNonUnit, m,
                    nrhs, &one, a, lda, b, ldb);
    }
    static void gemm(bool transposeA, int m, int n, int k, double alpha, const T* a, int lda, const T* b, int ldb,
                     double beta, T* c, int ldc) {
        const Complex al(alpha, 0.0), be(beta, 0.0);
        cblas_zgemm(CblasColMajor, transposeA ? CblasConjTrans : CblasNoTrans, CblasNoTrans, m, n, k, &al, a, lda, b,
                    ldb, &be, c, ldc);
    }
};

// x[rows[i]] -= y[i] for i < count (one slice when the rows are consecutive).
template <class T>
void scatterSubtractRows(const int32_t* rows, int32_t count, T* x, const T* y) {
    if (count == 0) return;
    if (rows[count - 1] - rows[0] + 1 == count) {
        T* target = x + rows[0];
        for (int32_t i = 0; i < count; ++i) target[i] -= y[i];
        return;
    }
    for (int32_t i = 0; i < count; ++i) x[rows[i]] -= y[i];
}

// The geometry of supernode s.
struct Supernode {
    int32_t k1, nscol, nsrow, m;
    const int32_t* below;  // the rows of L21
    int64_t values;        // start of the block in the values
    Supernode(const Factor& L, int32_t s)
        : k1(L.superCol[s]), nscol(L.superCol[s + 1] - L.superCol[s]),
          nsrow(L.superRowPtr[s + 1] - L.superRowPtr[s]), m(nsrow - nscol),
          below(L.superRowIndex + L.superRowPtr[s] + nscol), values(L.superValPtr[s]) {}
};

// Supernodes of at most this many factor entries are solved written out: the BLAS call would
// cost more than its work.
constexpr int64_t kSmallSupernode = 1024;

inline double conjugate(double x) { return x; }
inline Complex conjugate(const Complex& x) { return std::conj(x); }

// One column, forward: x1 := L11 \ x1, then product := L21 x1.
template <class Blas>
void forwardSupernode(const Supernode& g, const typename Blas::T* Lx, typename Blas::T* y,
                      typename Blas::T* product) {
    using T = typename Blas::T;
    const T* L11 = Lx + g.values;
    T* x = y + g.k1;
    if (int64_t(g.nsrow) * g.nscol > kSmallSupernode) {
        Blas::trsv(false, g.nscol, L11, g.nsrow, x);
        if (g.m > 0) Blas::gemv(false, g.m, g.nscol, 1.0, L11 + g.nscol, g.nsrow, x, 0.0, product);
        return;
    }
    std::fill(product, product + g.m, T(0.0));
    for (int32_t j = 0; j < g.nscol; ++j) {
        const T* column = L11 + int64_t(j) * g.nsrow;
        const T xj = x[j] / column[j];
        x[j] = xj;
        for (int32_t i = j + 1; i < g.nscol; ++i) x[i] -= column[i] * xj;
        for (int32_t i = 0; i < g.m; ++i) product[i] += column[g.nscol + i] * xj;
    }
}

// One column, backward: x1 := L11' \ (x1 - L21' x(R)), gathered through `gather` (the
// conjugate transposes for a complex factor).
template <class Blas>
void backwardSupernode(const Supernode& g, const typename Blas::T* Lx, typename Blas::T* y,
                       typename Blas::T* gather) {
    using T = typename Blas::T;
    const T* L11 = Lx + g.values;
    T* x = y + g.k1;
    if (g.m > 0) {
        if (g.below[g.m - 1] - g.below[0] + 1 == g.m)
            std::copy(y + g.below[0], y + g.below[0] + g.m, gather);
        else
            for (int32_t i = 0; i < g.m; ++i) gather[i] = y[g.below[i]];
    }
    if (int64_t(g.nsrow) * g.nscol > kSmallSupernode) {
        if (g.m > 0) Blas::gemv(true, g.m, g.nscol, -1.0, L11 + g.nscol, g.nsrow, gather, 1.0, x);
        Blas::trsv(true, g.nscol, L11, g.nsrow, x);
        return;
    }
    for (int32_t j = g.nscol - 1; j >= 0; --j) {
        const T* column = L11 + int64_t(j) * g.nsrow;
        const T* below = column + g.nscol;
        // Four partial sums over the rows below, so that the additions do not wait for each
        // other.
        T s0 = T(0.0), s1 = T(0.0), s2 = T(0.0), s3 = T(0.0);
        int32_t i = 0;
        for (; i + 4 <= g.m; i += 4) {
            s0 += conjugate(below[i]) * gather[i];
            s1 += conjugate(below[i + 1]) * gather[i + 1];
            s2 += conjugate(below[i + 2]) * gather[i + 2];
            s3 += conjugate(below[i + 3]) * gather[i + 3];
        }
        for (; i < g.m; ++i) s0 += conjugate(below[i]) * gather[i];
        T sum = x[j] - ((s0 + s1) + (s2 + s3));
        for (int32_t k = j + 1; k < g.nscol; ++k) sum -= conjugate(column[k]) * x[k];
        x[j] = sum / conjugate(column[j]);
    }
}

// Serial forward or backward solve of every column of Y (one column: level-2 BLAS with E as
// the product / gather area; several: level-3 BLAS with E as the m x nrhs block).
template <class Blas>
void serialSolve(const Factor& L, bool forward, typename Blas::T* y, int32_t nrhs, int32_t d, typename Blas::T* e) {
    using T = typename Blas::T;
    const T* Lx = static_cast<const T*>(L.values);
    const int32_t nsuper = int32_t(L.nsuper);
    for (int32_t step = 0; step < nsuper; ++step) {
        const Supernode g(L, forward ? step : nsuper - 1 - step);
        // The BLAS calls of this supernode take the threads its work pays for.
        omp_set_num_threads(threadsToUse(double(g.nsrow) * g.nscol * nrhs, kWorkPerThread, L.threadCount));
        if (nrhs == 1) {
            if (forward) {
                forwardSupernode<Blas>(g, Lx, y, e);
                scatterSubtractRows(g.below, g.m, y, e);
            } else {
                backwardSupernode<Blas>(g, Lx, y, e);
            }
            continue;
        }
        const T* L11 = Lx + g.values;
        for (int32_t j = 0; j < nrhs; ++j)
            for (int32_t i = 0; i < g.m; ++i) e[i + int64_t(j) * g.m] = y[g.below[i] + int64_t(j) * d];
        if (forward) {
            Blas::trsm(false, g.nscol, nrhs, L11, g.nsrow, y + g.k1, d);
            if (g.m > 0) {
                Blas::gemm(false, g.m, nrhs, g.nscol, -1.0, L11 + g.nscol, g.nsrow, y + g.k1, d, 1.0, e, g.m);
                for (int32_t j = 0; j < nrhs; ++j)
                    for (int32_t i = 0; i < g.m; ++i) y[g.below[i] + int64_t(j) * d] = e[i + int64_t(j) * g.m];
            }
        } else {
            if (g.m > 0) Blas::gemm(true, g.nscol, nrhs, g.m, -1.0, L11 + g.nscol, g.nsrow, e, g.m, 1.0, y + g.k1, d);
            Blas::trsm(true, g.nscol, nrhs, L11, g.nsrow, y + g.k1, d);
        }
    }
}

// The threads of the scheduled solve and the factor entries of each level.
int32_t solveTeam(const Factor& L) {
    const int32_t sets = int32_t(L.schedule.threadWork.size());
    return std::max(1, std::min(L.threadCount, sets));
}

int64_t levelEntries(const Factor& L, int32_t begin, int32_t end) {
    int64_t entries = 0;
    for (int32_t p = begin; p < end; ++p) {
        const int32_t s = L.schedule.scheduleOrder[size_t(p)];
        entries += int64_t(L.superValPtr[s + 1] - L.superValPtr[s]);
    }
    return entries;
}

// y[k1..k2) += every accumulator's pending updates, in thread order, with compensated sums.
void mergeAccumulators(const Factor& L, int32_t team, int32_t k1, int32_t k2, double* y, double* compensation) {
    std::fill(compensation + k1, compensation + k2, 0.0);
    for (int32_t t = 0; t < team; ++t) {
        const double* a = L.schedule.threadWork[size_t(t)].data();
        for (int32_t r = k1; r < k2; ++r) {
            const double z = a[r] - compensation[r];
            const double sum = y[r] + z;
            compensation[r] = (sum - y[r]) - z;
            y[r] = sum;
        }
    }
}

// The team of level [begin, end): one thread per parallelSolveEntries factor entries of the
// level (0: the whole team for every level of several supernodes), at most `team`.
int32_t levelTeam(const Factor& L, int32_t team, int32_t begin, int32_t end) {
    const int32_t most = std::min(team, end - begin);
    if (L.parallelSolveEntries <= 0) return most;
    return threadsToUse(double(levelEntries(L, begin, end)), double(L.parallelSolveEntries), most);
}

// Whether some level of the schedule gets a team of more than one thread: otherwise the
// scheduled solve would only add the accumulators to the serial one.
bool scheduleHasTeams(const Factor& L) {
    const int32_t team = solveTeam(L);
    const std::vector<int32_t>& levels = L.schedule.levelStart;
    if (team <= 1) return false;
    for (size_t l = 0; l + 1 < levels.size(); ++l)
        if (levelTeam(L, team, levels[l], levels[l + 1]) > 1) return true;
    return false;
}

// Runs body(s, thread) over the supernodes of one level: on a team of one thread per
// parallelSolveEntries factor entries of the level (0: the whole team for every level of
// several supernodes), else on the calling thread as thread 0, whose BLAS calls then take the
// threads each supernode's work pays for.
template <class Body>
void forEachInLevel(Factor& L, int32_t team, int32_t begin, int32_t end, Body body) {
    const int32_t threads = levelTeam(L, team, begin, end);
    if (threads <= 1) {
        for (int32_t p = begin; p < end; ++p) {
            const int32_t s = L.schedule.scheduleOrder[size_t(p)];
            omp_set_num_threads(
                threadsToUse(double(L.superValPtr[s + 1] - L.superValPtr[s]), kWorkPerThread, L.threadCount));
            body(s, 0);
        }
        return;
    }
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num();
#pragma omp for schedule(static)
        for (int32_t p = begin; p < end; ++p) body(L.schedule.scheduleOrder[size_t(p)], t);
    }
}

void scheduledForward(Factor& L, double* y) {
    const int32_t team = solveTeam(L);
    const uint64_t n = L.n;
    for (int32_t t = 0; t < team; ++t) std::fill_n(L.schedule.threadWork[size_t(t)].begin(), n, 0.0);
    const double* Lx = static_cast<const double*>(L.values);
    const std::vector<int32_t>& levels = L.schedule.levelStart;
    for (size_t l = 0; l + 1 < levels.size(); ++l)
        forEachInLevel(L, team, levels[l], levels[l + 1], [&](int32_t s, int t) {
            const Supernode g(L, s);
            double* accumulator = L.schedule.threadWork[size_t(t)].data();
            double* work = accumulator + n;
            mergeAccumulators(L, team, g.k1, g.k1 + g.nscol, y, work);
            forwardSupernode<RealBlas>(g, Lx, y, work);
            scatterSubtractRows(g.below, g.m, accumulator, work);
        });
}

void scheduledBackward(Factor& L, double* y) {
    const int32_t team = solveTeam(L);
    const double* Lx = static_cast<const double*>(L.values);
    const std::vector<int32_t>& levels = L.schedule.levelStart;
    for (size_t l = levels.size() - 1; l-- > 0;)
        forEachInLevel(L, team, levels[l], levels[l + 1], [&](int32_t s, int t) {
            const Supernode g(L, s);
            backwardSupernode<RealBlas>(g, Lx, y, L.schedule.threadWork[size_t(t)].data() + L.n);
        });
}

bool solveKindOk(const DenseMatrix* X) { return X && (X->xtype == 1 || X->xtype == 2) && X->values; }

}  // namespace

bool Factor::checkSuperSolveArgs(const DenseMatrix* Y, const DenseMatrix* E) const {
    if ((xtype != 1 && xtype != 2) || !values || !solveKindOk(Y) || !solveKindOk(E)) return false;
    if (Y->xtype != xtype || E->xtype != xtype || Y->leadingDim < Y->nrow || n != Y->nrow || !isSuper) return false;
    return E->nzmax >= maxesize * Y->ncol;
}

namespace {

// The forward (L) or backward (L') supernodal solve of every column of Y, E its workspace.
bool triangularSolve(Factor& L, bool forward, DenseMatrix* Y, DenseMatrix* E, MatrixCommon& common) {
    if (!L.checkSuperSolveArgs(Y, E)) return false;
    common.status = kStatusOk;
    if (L.n == 0 || Y->ncol == 0) return true;
    OpenMpThreadScope threads(L.threadCount);
    const int32_t nrhs = int32_t(Y->ncol), d = int32_t(Y->leadingDim);
    if (L.xtype == 2) {
        serialSolve<ComplexBlas>(L, forward, static_cast<Complex*>(Y->values), nrhs, d,
                                 static_cast<Complex*>(E->values));
    } else if (nrhs == 1 && L.useSchedule && !L.schedule.threadWork.empty() && scheduleHasTeams(L)) {
        if (forward)
            scheduledForward(L, Y->realValues());
        else
            scheduledBackward(L, Y->realValues());
    } else {
        serialSolve<RealBlas>(L, forward, Y->realValues(), nrhs, d, E->realValues());
    }
    return common.kernelOk;
}

}  // namespace

bool Factor::superForwardSolve(DenseMatrix* Y, DenseMatrix* E, MatrixCommon& common) {
    return triangularSolve(*this, true, Y, E, common);
}

bool Factor::superBackwardSolve(DenseMatrix* Y, DenseMatrix* E, MatrixCommon& common) {
    return triangularSolve(*this, false, Y, E, common);
}

bool Factor::superDiagSolve(DenseMatrix* Y) {
    if (isLL || !isSuper) return false;
    const int64_t rows = int64_t(std::min<uint64_t>(n, Y->nrow));
    const int per = Y->xtype == 2 ? 2 : 1;
    for (uint64_t j = 0; j < Y->ncol; ++j) {
        double* y = Y->realValues() + j * Y->leadingDim * per;
        double* z = Y->xtype == 3 ? Y->imagValues + j * Y->leadingDim : nullptr;
        const double* sign = pivotSign.data();
        detail::parallelFor(int64_t(0), rows, threadCount, uint64_t(rows) > kParallelDiagRows, [&](int64_t i) {
            for (int c = 0; c < per; ++c) y[per * i + c] /= sign[i];
            if (z) z[i] /= sign[i];
        });
    }
    return true;
}

}  // namespace Tarvo::quarn
