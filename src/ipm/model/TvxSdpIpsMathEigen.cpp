// Block eigen-decomposition with its adaptive choice between whole and partial spectra, the
// projection onto the positive semidefinite cone and its derivative, the eigenvalues of a
// symmetric tridiagonal matrix and the text dump of a decomposition.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Lapack.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "ipm/model/TvxSdpIpsMathBlocks.h"

namespace Tarvo {

using namespace sdpmath;

namespace {

constexpr int32_t kStatusNormal = 10002;
constexpr int32_t kStatusNotDifferentiable = 10003;
constexpr int32_t kEigenFailed = -8223;
// A block decomposes only its minority sign when under this share of its eigenvalues has it.
constexpr double kMinorityShare = 0.1;
// Past this share of the eigenvalues a whole divide-and-conquer decomposition is faster than
// the interval routine's bisection and inverse iteration (measured on orders 30 to 800, where
// the two meet between 16 % and 22 %).
constexpr double kWholeShare = 0.18;
// The largest eigenvalue magnitude searched by a partial decomposition.
constexpr double kEigenRangeEnd = 1e20;
constexpr int32_t kTridiagonalIterations = 30;

void copyBlock(int32_t n, const double* from, double* to) {
    if (from != to) std::memcpy(to, from, size_t(squareOf(n)) * sizeof(double));
}

// Reduces a whole ascending spectrum in e to the eigenpairs with values in (low, high], moved
// to the front as the interval routine leaves them, the rest marked uncomputed.
void keepInterval(SdpEigenBlock& e, double low, double high) {
    const int32_t n = e.order;
    double* values = e.eigenvalues;
    int32_t first = 1;
    while (first <= n && !(values[first] > low)) ++first;
    int32_t kept = 0;
    for (int32_t i = first; i <= n && values[i] <= high; ++i) {
        ++kept;
        if (i == kept) continue;
        values[kept] = values[i];
        std::memcpy(e.eigenvectors + int64_t(kept - 1) * n, e.eigenvectors + int64_t(i - 1) * n,
                    size_t(n) * sizeof(double));
    }
    std::fill(values + 1 + kept, values + 1 + n, kSdpEigenUnset);
}

// Decomposes one dense block as its mode asks; the LAPACK info. A partial mode whose sign held
// more than kWholeShare of the eigenvalues last time is served by the whole decomposition cut
// down to that sign's interval: the same pairs to rounding, found faster than by bisection.
int decomposeDense(const SdpDataBlock& x, SdpDataBlock& work, SdpEigenBlock& e, int32_t* failures) {
    const int32_t n = e.order;
    double* values = e.eigenvalues;
    const double low = e.partialMode > 0 ? kSdpEigenZero : -kEigenRangeEnd;
    const double high = e.partialMode > 0 ? kEigenRangeEnd : -kSdpEigenZero;
    const int32_t lastWanted = e.partialMode > 0 ? e.positiveCount : e.negativeCount;
    const bool whole = e.partialMode == 0 || lastWanted > kWholeShare * n;
    std::fill(values + 1, values + 1 + n, kSdpEigenUnset);
    e.positiveCount = e.negativeCount = 0;
    int info = 0;
    if (whole) {
        copyBlock(n, x.data, e.eigenvectors);
        info = lapack::syevd('V', 'L', n, e.eigenvectors, n, values + 1);
        if (info == 0 && e.partialMode != 0) keepInterval(e, low, high);
    } else {
        copyBlock(n, x.data, work.data);
        int found = 0;
        info = lapack::syevx('V', 'V', 'L', n, work.data, n, low, high, 0, 0, 1e-16, &found, values + 1,
                             e.eigenvectors, n, failures);
    }
    for (int32_t i = 1; i <= n; ++i) {
        if (values[i] == kSdpEigenUnset) continue;
        if (values[i] > kSdpEigenZero) ++e.positiveCount;
        if (values[i] < -kSdpEigenZero) ++e.negativeCount;
    }
    // A partial spectrum stands for the other sign in what it did not compute.
    if (e.partialMode < 0) e.positiveCount = n - e.negativeCount;
    if (e.partialMode > 0) e.negativeCount = n - e.positiveCount;
    if (e.positiveCount != 0 && e.negativeCount != 0) {
        if (double(e.negativeCount) / n < kMinorityShare)
            e.partialMode = -1;
        else if (double(e.positiveCount) / n < kMinorityShare)
            e.partialMode = 1;
    } else {
        e.partialMode = 0;
    }
    return info;
}

void decomposeDiagonal(const SdpDataBlock& x, SdpEigenBlock& e) {
    for (int32_t i = 1; i <= e.order; ++i) {
        const double v = x.data[i];
        e.eigenvectors[i] = v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : 0.0;
        e.eigenvalues[i] = v > 0.0 ? v : v < 0.0 ? -v : 0.0;
    }
}

// Projection of one dense block. A partial spectrum holds the eigenpairs of one sign only:
// the projection is X minus the negative part when those are negative, the positive part when
// they are positive; a whole spectrum takes the side the block's mode names.
void projectDense(const SdpDataBlock& x, SdpDataBlock& out, SdpDataBlock& work, const SdpEigenBlock& e) {
    const int32_t n = e.order;
    if (n == 0) return;
    const double* lambda = e.eigenvalues;
    const double* v = e.eigenvectors;
    const bool whole = lambda[n] != kSdpEigenUnset;
    const bool negativeSide = whole ? e.partialMode < 0 : lambda[1] != kSdpEigenUnset && lambda[1] < 0.0;
    double* w = work.data;
    if (negativeSide) {
        if (e.negativeCount == n) {
            std::memset(out.data, 0, size_t(squareOf(n)) * sizeof(double));
            return;
        }
        int32_t k = 0;
        while (k < n && lambda[k + 1] != kSdpEigenUnset && lambda[k + 1] < -kSdpEigenZero) {
            std::memset(w + int64_t(k) * n, 0, size_t(n) * sizeof(double));
            cblas_daxpy(n, lambda[k + 1], v + int64_t(k) * n, 1, w + int64_t(k) * n, 1);
            ++k;
        }
        copyBlock(n, x.data, out.data);
        if (k > 0) cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, n, n, k, -1.0, w, n, v, n, 1.0, out.data, n);
        return;
    }
    if (e.positiveCount == n) {
        copyBlock(n, x.data, out.data);
        return;
    }
    int32_t k = 0, first = 0;
    for (int32_t j = 0; j < n && lambda[j + 1] != kSdpEigenUnset; ++j) {
        if (lambda[j + 1] > kSdpEigenZero) {
            std::memset(w + int64_t(k) * n, 0, size_t(n) * sizeof(double));
            cblas_daxpy(n, lambda[j + 1], v + int64_t(j) * n, 1, w + int64_t(k) * n, 1);
            ++k;
        } else {
            first = j + 1;  // eigenvalues ascend: the columns used start past this one
        }
    }
    if (k > 0)
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, n, n, k, 1.0, w, n, v + int64_t(first) * n, n, 0.0,
                    out.data, n);
    else
        std::memset(out.data, 0, size_t(squareOf(n)) * sizeof(double));
}

// The derivative of one dense block's projection applied to H, from its whole spectrum.
void derivativeDense(const SdpDataBlock& h, SdpDataBlock& out, SdpDataBlock& work1, SdpDataBlock& work2,
                     const SdpEigenBlock& e) {
    const int32_t n = e.order;
    if (n == 0) return;
    const double* lambda = e.eigenvalues;
    const double* v = e.eigenvectors;
    double* t1 = work1.data;
    double* t2 = work2.data;
    cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, n, n, n, 1.0, v, n, h.data, n, 0.0, t1, n);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, t1, n, v, n, 0.0, t2, n);
    for (int32_t b = 0; b < n; ++b)
        for (int32_t a = b; a < n; ++a) {
            const double p = std::max(lambda[a + 1], 0.0), q = std::min(lambda[b + 1], 0.0);
            const double omega = p == 0.0 && p - q == 0.0 ? 0.0 : p / (p - q);
            const double value = omega * t2[int64_t(b) * n + a];
            t1[int64_t(b) * n + a] = t1[int64_t(a) * n + b] = value;
        }
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, v, n, t1, n, 0.0, t2, n);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, n, n, n, 1.0, t2, n, v, n, 0.0, out.data, n);
}

}  // namespace

int sdpEigenDecompose(const SdpBlockStructure& X, SdpBlockStructure& work, SdpEigenBlockMatrix& E, int32_t threads,
                      int32_t* status) {
    *status = kStatusNormal;
    int32_t largest = 1;
    for (int32_t k = 1; k <= X.blockCount; ++k) largest = std::max(largest, X.blocks[k].order);
    AlignedArray<int32_t> failures(ipsAllocArray<int32_t>(largest));
    if (!failures) return -2;
    // The blocks one after another; LAPACK and BLAS run on `threads`.
    BlasThreadGuard guard(threads);
    for (int32_t k = 1; k <= X.blockCount && *status == kStatusNormal; ++k) {
        const SdpDataBlock& x = X.blocks[k];
        SdpEigenBlock& e = E.blocks[k];
        if (!isDenseBlock(x, __LINE__)) {
            decomposeDiagonal(x, e);
            continue;
        }
        if (decomposeDense(x, work.blocks[k], e, failures.get()) != 0) *status = kEigenFailed;
    }
    return 0;
}

void sdpProjectPsd(const SdpBlockStructure& X, SdpBlockStructure& out, SdpBlockStructure& work,
                   const SdpEigenBlockMatrix& E, int32_t threads) {
    {
        BlasThreadGuard guard(threads);
        for (int32_t k = 1; k <= X.blockCount; ++k) {
            const SdpDataBlock& x = X.blocks[k];
            if (isDenseBlock(x, __LINE__)) {
                projectDense(x, out.blocks[k], work.blocks[k], E.blocks[k]);
            } else {
                for (int32_t i = 1; i <= x.order; ++i) out.blocks[k].data[i] = std::max(x.data[i], 0.0);
            }
        }
    }
    sdpMatSymmetrize(out);
}

void sdpProjectPsdDerivative(const SdpBlockStructure& H, SdpBlockStructure& out, SdpBlockStructure& work1,
                             SdpBlockStructure& work2, const SdpEigenBlockMatrix& E, int32_t* status,
                             int32_t threads) {
    *status = kStatusNormal;
    BlasThreadGuard guard(threads);
    for (int32_t k = 1; k <= H.blockCount; ++k) {
        const SdpDataBlock& h = H.blocks[k];
        const SdpEigenBlock& e = E.blocks[k];
        if (isDenseBlock(h, __LINE__)) {
            derivativeDense(h, out.blocks[k], work1.blocks[k], work2.blocks[k], e);
            continue;
        }
        double* o = out.blocks[k].data;
        for (int32_t i = 1; i <= h.order; ++i) {
            const double sign = e.eigenvectors[i];
            if (sign > 0.0)
                o[i] = h.data[i];
            else if (sign < 0.0)
                o[i] = 0.0;
            else
                *status = kStatusNotDifferentiable;
        }
    }
}

int tridiagonalEigenvalues(int32_t n, double* d, double* e2) {
    if (n <= 0) return 0;
    for (int32_t i = 1; i <= n; ++i)
        if (!std::isfinite(d[i]) || (i < n && !std::isfinite(e2[i]))) return 1;
    e2[n] = 0.0;
    double c = 0.0, s = 0.0, f = 0.0;
    for (int32_t l = 1; l <= n; ++l) {
        double h = (d[l] * d[l] + e2[l]) * 1e-12;
        if (h > c) {
            c = h;
            s = std::sqrt(h);
        }
        int32_t j = l;
        while (e2[j] > c) ++j;  // e2[n] = 0 ends the search
        int32_t iterations = 0;
        while (j != l && e2[l] > c) {
            if (iterations++ == kTridiagonalIterations) return l;
            // The shift.
            double g = std::sqrt(e2[l]);
            double p = (d[l + 1] - d[l]) / (2.0 * g);
            double r = std::sqrt(p * p + 1.0);
            const double shifted = p >= 0.0 ? g / (p + r) : g / (p - r);
            h = d[l] - shifted;
            d[l] = shifted;
            for (int32_t i = l + 1; i <= n; ++i) d[i] -= h;
            f += h;
            // The rational QL sweep from j - 1 down to l.
            g = d[j];
            if (g == 0.0) g = s;
            double hh = g, ss = 0.0;
            for (int32_t i = j - 1; i >= l; --i) {
                p = g * hh;
                r = p + e2[i];
                e2[i + 1] = ss * r;
                ss = e2[i] / r;
                d[i + 1] = hh + ss * (hh + d[i]);
                g = d[i] - e2[i] / g;
                if (g == 0.0) g = s;
                hh = g * p / r;
            }
            e2[l] = ss * g * hh;
            d[l] = hh;
        }
        // Eigenvalue l into the ascending list d[1..l].
        const double value = d[l] + f;
        int32_t i = l;
        while (i > 1 && value < d[i - 1]) {
            d[i] = d[i - 1];
            --i;
        }
        d[i] = value;
    }
    return 0;
}

void sdpEigenPrint(const SdpEigenBlockMatrix& E, const char* name, TvxMessenger* out, int32_t category, int32_t level) {
    if (!out || !out->accepts(category, level)) return;
    out->printf(category, level, "Eigen: %s.\n", name ? name : "");
    for (int32_t b = 1; b <= E.blockCount; ++b) {
        const SdpEigenBlock& e = E.blocks[b];
        if (e.kind == SdpBlockKind::Dense) {
            out->printf(category, level, "SD block %d (size = %d; # positive eigenvalues = %d).\n", b, e.order,
                        e.positiveCount);
            for (int32_t i = 1; i <= e.order; ++i) {
                out->printf(category, level, "  Print out %d characteristic value.\n", i);
                out->printf(category, level, "   Eigenvalue : %g\n", e.eigenvalues[i]);
            }
        } else if (e.kind == SdpBlockKind::Diagonal) {
            out->printf(category, level, "Diagonal block %d\n", b);
            for (int32_t i = 1; i <= e.order; ++i) {
                out->printf(category, level, " Diag element : %d\n", i);
                out->printf(category, level, "   Eigenvalue : %g\n", e.eigenvalues[i]);
                out->printf(category, level, "   Eigenvector: %g\n", e.eigenvectors[i]);
                out->printf(category, level, "\n");
            }
        } else {
            kindFault(__LINE__);
        }
    }
}

}  // namespace Tarvo
