// Diagonally scaled DGEMM and DSYRK: reference loop orders with D between the factors;
// the column loop of C is shared out over the threads of one region for large products.
#include "supernodal/spd/ScaledProducts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

namespace Tarvo::Kolm {

namespace {

void defaultBlasError(const char* name, int32_t info) {
    std::fprintf(stderr, " ** On entry to %.6s parameter number %2d had an illegal value\n", name,
                 int(info));
}

std::atomic<BlasErrorHook> gHook{defaultBlasError};

void reportError(const char* name, int32_t info) { gHook.load(std::memory_order_acquire)(name, info); }

char upper(const char* c) { return char(std::toupper(static_cast<unsigned char>(*c))); }

// Below this many multiply-adds the columns stay on the calling thread.
constexpr int64_t kParallelWork = int64_t(1) << 18;

inline double& at(double* x, int32_t ld, int32_t i, int32_t j) { return x[int64_t(j) * ld + i]; }
inline double at(const double* x, int32_t ld, int32_t i, int32_t j) { return x[int64_t(j) * ld + i]; }

// Column j of C, rows r0..r1 (0-based, inclusive): zero when beta = 0, scaled when beta != 1.
void scaleColumn(double* c, int32_t ldc, int32_t j, int32_t r0, int32_t r1, double beta) {
    if (beta == 0.0)
        for (int32_t i = r0; i <= r1; ++i) at(c, ldc, i, j) = 0.0;
    else if (beta != 1.0)
        for (int32_t i = r0; i <= r1; ++i) at(c, ldc, i, j) *= beta;
}

}  // namespace

BlasErrorHook setBlasErrorHook(BlasErrorHook hook) {
    return gHook.exchange(hook ? hook : defaultBlasError, std::memory_order_acq_rel);
}

void KOLM_DGEMM_DIAG(const char* transa, const char* transb, const int32_t* m_, const int32_t* n_,
                     const int32_t* k_, const double* alpha_, const double* a, const int32_t* lda_,
                     const double* b, const int32_t* ldb_, const double* beta_, double* c,
                     const int32_t* ldc_, const double* d) {
    const char ta = upper(transa), tb = upper(transb);
    const int32_t m = *m_, n = *n_, k = *k_, lda = *lda_, ldb = *ldb_, ldc = *ldc_;
    const double alpha = *alpha_, beta = *beta_;
    const bool na = ta == 'N', nb = tb == 'N';
    int32_t info = 0;
    if (!na && ta != 'C' && ta != 'T') info = 1;
    else if (!nb && tb != 'C' && tb != 'T') info = 2;
    else if (m < 0) info = 3;
    else if (n < 0) info = 4;
    else if (k < 0) info = 5;
    else if (lda < std::max(1, na ? m : k)) info = 8;
    else if (ldb < std::max(1, nb ? k : n)) info = 10;
    else if (ldc < std::max(1, m)) info = 13;
    if (info != 0) return reportError("DGEMM ", info);
    if (m == 0 || n == 0 || ((alpha == 0.0 || k == 0) && beta == 1.0)) return;
    if (alpha == 0.0) {
        for (int32_t j = 0; j < n; ++j) scaleColumn(c, ldc, j, 0, m - 1, beta);
        return;
    }
    const bool parallel = int64_t(m) * n * std::max(k, 1) >= kParallelWork;
    auto bAt = [&](int32_t l, int32_t j) { return nb ? at(b, ldb, l, j) : at(b, ldb, j, l); };
#pragma omp parallel for schedule(static) if (parallel)
    for (int32_t j = 0; j < n; ++j) {
        if (na) {
            scaleColumn(c, ldc, j, 0, m - 1, beta);
            for (int32_t l = 0; l < k; ++l) {
                const double t = alpha * bAt(l, j) * d[l];
                const double* al = a + int64_t(l) * lda;
                double* cj = c + int64_t(j) * ldc;
                for (int32_t i = 0; i < m; ++i) cj[i] += t * al[i];
            }
        } else {
            for (int32_t i = 0; i < m; ++i) {
                const double* ai = a + int64_t(i) * lda;
                double s = 0.0;
                for (int32_t l = 0; l < k; ++l) s += ai[l] * d[l] * bAt(l, j);
                double& cij = at(c, ldc, i, j);
                cij = beta == 0.0 ? alpha * s : alpha * s + beta * cij;
            }
        }
    }
}

void KOLM_DSYRK_DIAG(const char* uplo, const char* trans, const int32_t* n_, const int32_t* k_,
                     const double* alpha_, const double* a, const int32_t* lda_, const double* beta_,
                     double* c, const int32_t* ldc_, const double* d) {
    const char ul = upper(uplo), tr = upper(trans);
    const int32_t n = *n_, k = *k_, lda = *lda_, ldc = *ldc_;
    const double alpha = *alpha_, beta = *beta_;
    const bool up = ul == 'U', notrans = tr == 'N';
    int32_t info = 0;
    if (!up && ul != 'L') info = 1;
    else if (!notrans && tr != 'T' && tr != 'C') info = 2;
    else if (n < 0) info = 3;
    else if (k < 0) info = 4;
    else if (lda < std::max(1, notrans ? n : k)) info = 7;
    else if (ldc < std::max(1, n)) info = 10;
    if (info != 0) return reportError("DSYRK ", info);
    if (n == 0 || ((alpha == 0.0 || k == 0) && beta == 1.0)) return;
    auto rows = [&](int32_t j, int32_t& r0, int32_t& r1) {
        r0 = up ? 0 : j;
        r1 = up ? j : n - 1;
    };
    if (alpha == 0.0) {
        for (int32_t j = 0; j < n; ++j) {
            int32_t r0, r1;
            rows(j, r0, r1);
            scaleColumn(c, ldc, j, r0, r1, beta);
        }
        return;
    }
    if (notrans) {
        // On the calling thread; terms with A(j, l) = 0 or D(l) = 0 are skipped.
        for (int32_t j = 0; j < n; ++j) {
            int32_t r0, r1;
            rows(j, r0, r1);
            scaleColumn(c, ldc, j, r0, r1, beta);
            for (int32_t l = 0; l < k; ++l) {
                const double ajl = at(a, lda, j, l);
                if (ajl == 0.0 || d[l] == 0.0) continue;
                const double t = alpha * ajl * d[l];
                const double* al = a + int64_t(l) * lda;
                double* cj = c + int64_t(j) * ldc;
                for (int32_t i = r0; i <= r1; ++i) cj[i] += t * al[i];
            }
        }
        return;
    }
    const bool parallel = int64_t(n) * n * std::max(k, 1) / 2 >= kParallelWork;
#pragma omp parallel for schedule(static) if (parallel)
    for (int32_t j = 0; j < n; ++j) {
        int32_t r0, r1;
        rows(j, r0, r1);
        const double* aj = a + int64_t(j) * lda;
        for (int32_t i = r0; i <= r1; ++i) {
            const double* ai = a + int64_t(i) * lda;
            double s = 0.0;
            for (int32_t l = 0; l < k; ++l) s += ai[l] * d[l] * aj[l];
            double& cij = at(c, ldc, i, j);
            cij = beta == 0.0 ? alpha * s : alpha * s + beta * cij;
        }
    }
}

}  // namespace Tarvo::Kolm
