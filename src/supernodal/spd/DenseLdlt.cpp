// Dense L*D*L^T without interchanges for quasi-definite diagonal blocks: 1x1 pivots in
// natural order, each tested against a rejection window; a rejected pivot is replaced by
// 1.0 and its column cleared, which decouples the variable from the rest of the block.
#include <algorithm>
#include <cmath>

#include "supernodal/KolmBlas.h"
#include "supernodal/spd/SpdKernels.h"

namespace Tarvo::Kolm {

namespace {

bool isUpper(char uplo) { return uplo == 'U' || uplo == 'u'; }

struct Mat {
    double* a;
    int64_t ld;
    double& operator()(int64_t i, int64_t j) const { return a[(i - 1) + (j - 1) * ld]; }
    double* at(int64_t i, int64_t j) const { return a + (i - 1) + (j - 1) * ld; }
};

// The larger of |a| and c, where a NaN |a| yields c.
double pivotColumnMagnitude(double a, double c) {
    const double absa = std::fabs(a);
    return std::isnan(absa) ? c : std::max(absa, c);
}

// A pivot inside the window, NaN, or exactly zero (which would be divided by) is replaced.
bool rejected(double a, double pivhi, double pivlo) {
    return (pivlo <= a && a <= pivhi) || std::isnan(a) || a == 0.0;
}

// Static pivoting: the value a rejected pivot a is perturbed to, or 0.0 when it is replaced
// and its column cleared instead (no perturbation asked for, or a NaN pivot).
double perturbed(double a, double perturb) {
    if (!(perturb > 0.0) || std::isnan(a)) return 0.0;
    return a < 0.0 ? -perturb : perturb;
}

}  // namespace

void KOLM_DSYTRF_WORKSIZE(char uplo, int32_t n, int32_t& lwork) {
    const char opts[2] = {uplo, 0};
    lwork = blas::ilaenv(1, "DSYTRF", opts, n, -1, -1, -1) * n;
}

void KOLM_DSYTF2(char uplo, int32_t n, double* a, int32_t lda, int32_t& info, double pivhi,
                 double pivlo, int32_t* iflag, int32_t& nrepl, double perturb) {
    info = 0;
    const Mat A{a, lda};
    if (!isUpper(uplo)) {
        for (int32_t k = 1; k <= n; ++k) {
            if (k == n) iflag[n - 1] = 0;
            double akk = A(k, k);
            bool replace = rejected(akk, pivhi, pivlo);
            if (replace && perturbed(akk, perturb) != 0.0) {
                akk = A(k, k) = perturbed(akk, perturb);
                ++nrepl;
                replace = false;
            }
            if (n == 1) return;
            double c = 0.0;
            if (k < n) c = std::fabs(A(k + blas::iamax(n - k, A.at(k + 1, k), 1), k));
            if (pivhi == 0.0 &&
                (pivotColumnMagnitude(akk, c) == 0.0 || std::isnan(std::fabs(akk)))) {
                if (info == 0) info = k;
                continue;
            }
            if (k < n) {
                if (replace) {
                    A(k, k) = 1.0;
                    for (int32_t i = k + 1; i <= n; ++i) A(i, k) = 0.0;
                    iflag[k - 1] = -1;
                    ++nrepl;
                } else {
                    const double r = 1.0 / akk;
                    blas::syr('L', n - k, -r, A.at(k + 1, k), 1, A.at(k + 1, k + 1), lda);
                    blas::scal(n - k, r, A.at(k + 1, k), 1);
                    iflag[k - 1] = 0;
                }
            } else if (akk == 0.0 || std::isnan(akk)) {
                // The last pivot is not window-tested, but a zero or NaN one would be
                // divided by when the rows below the block are solved.
                A(k, k) = 1.0;
                iflag[k - 1] = -1;
                ++nrepl;
            }
        }
        return;
    }
    for (int32_t k = n; k >= 1; --k) {
        if (n == 1) {
            iflag[0] = 0;
            return;
        }
        double c = 0.0;
        if (k > 1) c = std::fabs(A(blas::iamax(k - 1, A.at(1, k), 1), k));
        const double akk = A(k, k);
        if (pivhi == 0.0 && (pivotColumnMagnitude(akk, c) == 0.0 || std::isnan(std::fabs(akk)))) {
            if (info == 0) info = k;
            continue;
        }
        if (rejected(akk, pivhi, pivlo)) {
            A(k, k) = 1.0;
            for (int32_t i = 1; i < k; ++i) A(i, k) = 0.0;
            iflag[k - 1] = -1;
            ++nrepl;
        } else {
            const double r = 1.0 / akk;
            blas::syr('U', k - 1, -r, A.at(1, k), 1, a, lda);
            blas::scal(k - 1, r, A.at(1, k), 1);
            iflag[k - 1] = 0;
        }
    }
}

void KOLM_DLASYF(char uplo, int32_t n, int32_t nb, int32_t& kb, double* a, int32_t lda,
                 double* w, int32_t ldw, int32_t& info, double pivhi, double pivlo,
                 int32_t* iflag, int32_t& nrepl, double perturb) {
    info = 0;
    kb = 0;
    if (isUpper(uplo)) return;  // the solver uses the lower form only
    const Mat A{a, lda}, W{w, ldw};
    int32_t k = 1;
    while ((k < nb || n <= nb) && k <= n) {
        // W(k:n, k) = the column updated by the earlier columns of the panel.
        blas::copy(n - k + 1, A.at(k, k), 1, W.at(k, k), 1);
        if (k > 1)
            blas::gemv('N', n - k + 1, k - 1, -1.0, A.at(k, 1), lda, W.at(k, 1), ldw, 1.0,
                       W.at(k, k), 1);
        const double akk = W(k, k);
        double c = 0.0;
        if (k < n) c = std::fabs(W(k + blas::iamax(n - k, W.at(k + 1, k), 1), k));
        if (pivhi == 0.0 && pivotColumnMagnitude(akk, c) == 0.0) {
            if (info == 0) info = k;
            ++k;
            continue;
        }
        bool replace = rejected(W(k, k), pivhi, pivlo);
        if (replace && perturbed(W(k, k), perturb) != 0.0) {
            W(k, k) = perturbed(W(k, k), perturb);
            ++nrepl;
            replace = false;
        }
        blas::copy(n - k + 1, W.at(k, k), 1, A.at(k, k), 1);
        if (replace) {
            A(k, k) = 1.0;
            for (int32_t i = k + 1; i <= n; ++i) A(i, k) = 0.0;
            iflag[k - 1] = -1;
            ++nrepl;
        } else {
            if (k < n) blas::scal(n - k, 1.0 / A(k, k), A.at(k + 1, k), 1);
            iflag[k - 1] = 0;
        }
        ++k;
    }
    // A(K:n, K:n) -= A(K:n, 1:K-1) * W(K:n, 1:K-1)^T in blocks of nb columns.
    const int32_t K = k;
    if (K > 1)
        for (int32_t j = K; j <= n; j += nb) {
            const int32_t jb = std::min(nb, n - j + 1);
            for (int32_t jj = j; jj < j + jb; ++jj)
                blas::gemv('N', j + jb - jj, K - 1, -1.0, A.at(jj, 1), lda, W.at(jj, 1), ldw,
                           1.0, A.at(jj, jj), 1);
            if (j + jb <= n)
                blas::gemm('N', 'T', n - j - jb + 1, jb, K - 1, -1.0, A.at(j + jb, 1), lda,
                           W.at(j, 1), ldw, 1.0, A.at(j + jb, j), lda);
        }
    kb = K - 1;
}

void KOLM_DSYTRF(char uplo, int32_t n, double* a, int32_t lda, double* work, int32_t lwork,
                 double* d, int32_t& info, double pivhi, double pivlo, int32_t* iflag,
                 int32_t& nrepl, double perturb) {
    info = 0;
    const char opts[2] = {uplo, 0};
    int32_t nb = blas::ilaenv(1, "DSYTRF", opts, n, -1, -1, -1);
    const int32_t nbEnquired = nb;
    work[0] = double(n) * nbEnquired;
    if (n <= 0) return;
    int32_t nbmin = 2;
    if (nb > 1 && nb < n && lwork < n * nb) {
        nb = std::max(lwork / n, 1);
        nbmin = std::max(2, blas::ilaenv(2, "DSYTRF", opts, n, -1, -1, -1));
    }
    if (nb < nbmin) nb = n;
    const Mat A{a, lda};
    if (isUpper(uplo)) {
        // The solver never uses the upper form; it runs unblocked.
        KOLM_DSYTF2(uplo, n, a, lda, info, pivhi, pivlo, iflag, nrepl);
    } else {
        for (int32_t k = 1; k <= n;) {
            int32_t kb = 0, local = 0;
            if (k <= n - nb) {
                KOLM_DLASYF(uplo, n - k + 1, nb, kb, A.at(k, k), lda, work, n, local, pivhi,
                            pivlo, iflag + (k - 1), nrepl, perturb);
            } else {
                KOLM_DSYTF2(uplo, n - k + 1, A.at(k, k), lda, local, pivhi, pivlo,
                            iflag + (k - 1), nrepl, perturb);
                kb = n - k + 1;
            }
            if (info == 0 && local > 0) info = local + k - 1;
            k += kb;
        }
    }
    work[0] = double(n) * nbEnquired;
    for (int32_t i = 1; i <= n; ++i) {
        d[i - 1] = A(i, i);
        A(i, i) = 1.0;
    }
}

}  // namespace Tarvo::Kolm
