// Factorisation of the diagonal block of a block column: Cholesky (plain, with pivot
// dropping, or regularised) or L*D*L^T without interchanges, then the rows below the
// triangle. Both kinds store U = L^T; the L*D*L^T kind keeps D in the block column's d.
#include <algorithm>
#include <climits>
#include <cmath>

#include "supernodal/KolmBlas.h"
#include "supernodal/spd/SpdKernels.h"

namespace Tarvo::Kolm {

namespace {

constexpr int32_t kRecursionCutoff = 8;
constexpr double kRegThreshold = 1e-30;
constexpr double kRegReplacement = 1e128;

double& at(double* A, int32_t lda, int32_t i, int32_t j) {
    return A[(i - 1) + int64_t(j - 1) * lda];
}

// Row i of the upper triangle right of the diagonal, scaled by 1/sqrt(x) after the pivot
// became sqrt(x), followed by the rank-one update of the trailing triangle.
void takePivot(int32_t n, double* A, int32_t lda, int32_t i, double x) {
    const double s = std::sqrt(x);
    at(A, lda, i, i) = s;
    if (i < n) {
        blas::scal(n - i, 1.0 / s, &at(A, lda, i, i + 1), lda);
        blas::syrk('U', 'T', n - i, 1, -1.0, &at(A, lda, i, i + 1), lda, 1.0,
                   &at(A, lda, i + 1, i + 1), lda);
    }
}

// The split step shared by both recursive kernels: after the leading n1 x n1 part is
// done, solve the coupling rows, clear the rows of dropped pivots, update the trailing part.
void splitUpdate(int32_t n, int32_t n1, double* A, int32_t lda, const logical32* dropped) {
    const int32_t n2 = n - n1;
    blas::trsm('L', 'U', 'T', 'N', n1, n2, 1.0, A, lda, &at(A, lda, 1, n1 + 1), lda);
    for (int32_t i = 1; i <= n1; ++i)
        if (isTrue(dropped[i - 1]))
            for (int32_t j = n1 + 1; j <= n; ++j) at(A, lda, i, j) = 0.0;
    blas::syrk('U', 'T', n2, n1, -1.0, &at(A, lda, 1, n1 + 1), lda, 1.0,
               &at(A, lda, n1 + 1, n1 + 1), lda);
}

}  // namespace

void chol_drop_recursive(int32_t n, double* A, int32_t lda, logical32* dropped, double lower,
                         double upper, int32_t& info, int32_t& n_dropped) {
    info = 0;
    if (n <= kRecursionCutoff) {
        for (int32_t i = 1; i <= n; ++i) {
            const double x = at(A, lda, i, i);
            if (x > upper) {
                dropped[i - 1] = kFalse;
                takePivot(n, A, lda, i, x);
            } else if (x <= lower) {
                info = i;
                return;
            } else {
                at(A, lda, i, i) = 1.0;
                for (int32_t j = i + 1; j <= n; ++j) at(A, lda, i, j) = 0.0;
                ++n_dropped;
                dropped[i - 1] = kTrue;
            }
        }
        return;
    }
    const int32_t n1 = n / 2;
    chol_drop_recursive(n1, A, lda, dropped, lower, upper, info, n_dropped);
    if (info != 0) return;
    splitUpdate(n, n1, A, lda, dropped);
    chol_drop_recursive(n - n1, &at(A, lda, n1 + 1, n1 + 1), lda, dropped + n1, lower, upper,
                        info, n_dropped);
    if (info != 0) info += n1;
}

void chol_regularized_recursive(int32_t n, double* A, int32_t lda, logical32* dropped,
                                double reg, int32_t& info, int32_t& n_dropped) {
    info = 0;
    if (n < 0) return;
    if (n <= kRecursionCutoff) {
        const double threshold = kRegThreshold * reg;
        for (int32_t i = 1; i <= n; ++i) {
            double x = at(A, lda, i, i);
            if (x <= threshold) {
                ++n_dropped;
                dropped[i - 1] = kTrue;
                x = kRegReplacement;
            } else {
                dropped[i - 1] = kFalse;
            }
            takePivot(n, A, lda, i, x);
        }
        return;
    }
    const int32_t n1 = n / 2;
    chol_regularized_recursive(n1, A, lda, dropped, reg, info, n_dropped);
    splitUpdate(n, n1, A, lda, dropped);
    chol_regularized_recursive(n - n1, &at(A, lda, n1 + 1, n1 + 1), lda, dropped + n1, reg,
                               info, n_dropped);
}

void factor_diag_block(int32_t w, int32_t r, double* A, double* d, logical32* dropped,
                       const SPD_OPTIONS_STRUCT& options, int32_t& info, double& logdet,
                       int32_t& n_dropped, double reg, THREADED_BUFFER* buffer) {
    info = 0;
    const bool cholesky = options.factor_kind == 1;
    // Static pivoting (L*D*L^T): the window is (-t, t) and its pivots are perturbed.
    const double perturb = cholesky ? 0.0 : std::max(options.static_pivot, 0.0);
    const double dropTol = perturb > 0.0 ? perturb : options.pivot_drop_tol;
    const double failTol = perturb > 0.0 ? -perturb : options.pivot_fail_tol;
    if (cholesky && reg > 0.0) {
        chol_regularized_recursive(w, A, w, dropped, reg, info, n_dropped);
    } else if (cholesky && (failTol >= dropTol || dropTol == 0.0)) {
        blas::potrf('U', w, A, w, info);
    } else if (cholesky) {
        if (w == 1) {
            const double x = A[0];
            if (x > dropTol) {
                A[0] = std::sqrt(x);
                dropped[0] = kFalse;
            } else if (x <= failTol) {
                info = 1;
                return;
            } else {
                A[0] = 1.0;
                dropped[0] = kTrue;
                ++n_dropped;
            }
        } else {
            chol_drop_recursive(w, A, w, dropped, failTol, dropTol, info, n_dropped);
        }
    } else if (w == 1 && perturb > 0.0 && !std::isnan(A[0]) && std::fabs(A[0]) <= perturb) {
        d[0] = A[0] < 0.0 ? -perturb : perturb;
        A[0] = 1.0;
        dropped[0] = kFalse;
        ++n_dropped;
    } else if (w == 1) {
        const double x = A[0];
        if (dropTol == 0.0 && x == 0.0) {
            info = 1;
            return;
        }
        A[0] = 1.0;
        // A zero pivot outside the window would be divided by: it is replaced as well.
        if ((x > dropTol || x < failTol) && x != 0.0) {
            d[0] = x;
            dropped[0] = kFalse;
        } else {
            d[0] = 1.0;
            dropped[0] = kTrue;
            ++n_dropped;
        }
    } else {
        int32_t lwork = 0;
        KOLM_DSYTRF_WORKSIZE('L', w, lwork);
        KArray<double> local;
        KArray<double>& work = buffer ? buffer->scaled : local;
        if (ensureCapacity(work, std::max<int64_t>(lwork, 1)) != 0) {
            info = -1;
            return;
        }
        for (int32_t j = 2; j <= w; ++j)
            for (int32_t i = 1; i < j; ++i) at(A, w, j, i) = at(A, w, i, j);
        int32_t nrepl = 0;
        KOLM_DSYTRF('L', w, A, w, work.data(), int32_t(std::min<int64_t>(work.size(), INT32_MAX)),
                    d, info, dropTol, failTol, dropped, nrepl, perturb);
        n_dropped += nrepl;
        for (int32_t j = 2; j <= w; ++j)
            for (int32_t i = 1; i < j; ++i) at(A, w, i, j) = at(A, w, j, i);
    }
    if (info != 0) return;

    if (cholesky)
        for (int32_t i = 1; i <= w; ++i) logdet += std::log(at(A, w, i, i));
    else
        for (int32_t i = 0; i < w; ++i) logdet += std::log(std::sqrt(std::fabs(d[i])));

    if (r > w) {
        double* below = &at(A, w, 1, w + 1);
        blas::trsm('L', 'U', 'T', 'N', w, r - w, 1.0, A, w, below, w);
        if (dropTol > failTol)
            for (int32_t i = 1; i <= w; ++i)
                if (isTrue(dropped[i - 1]))
                    for (int32_t j = 1; j <= r - w; ++j) at(below, w, i, j) = 0.0;
        if (options.factor_kind == 0)
            for (int32_t j = 1; j <= r - w; ++j)
                for (int32_t i = 1; i <= w; ++i) at(below, w, i, j) /= d[i - 1];
    }
}

}  // namespace Tarvo::Kolm
