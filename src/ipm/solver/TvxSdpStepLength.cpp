#include "ipm/solver/TvxSdpStepLength.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <memory>

#include "core/platform/BlasSymbols.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxSdpIpsMath.h"

namespace Tarvo {
namespace {

constexpr int32_t kCategory = 4;
constexpr int32_t kLevel = 6;
constexpr int32_t kDetailLevel = 7;

void logTo(TvxMessenger* out, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logTo(TvxMessenger* out, int32_t level, const char* format, ...) {
    if (!out) return;
    va_list args;
    va_start(args, format);
    out->vprintf(kCategory, level, format, args);
    va_end(args);
}

struct AlignedFree {
    void operator()(double* p) const { ipsAlignedFree(p); }
};

int32_t largestDenseOrder(const SdpBlockStructure& X) {
    int32_t largest = 0;
    for (int32_t k = 1; k <= X.blockCount; ++k)
        if (X.blocks[k].kind == SdpBlockKind::Dense) largest = std::max(largest, X.blocks[k].order);
    return largest;
}

// K = -W' D W, formed (explicit) or kept as the triangular factor T = W and applied as
// -W'(D (W q)); apply writes K q.
struct LanczosOperator {
    const SdpBlockStructure& D;
    SdpBlockStructure& M;
    SdpBlockStructure& S;
    SdpBlockStructure& T;
    double* scratch1;
    double* scratch2;
    bool explicitForm;

    void prepare(const SdpBlockStructure& P) {
        if (explicitForm) {
            unpackBlockMatrix(P, S, "U");
            zeroStrictLower(S);  // S = W
            sdpMatMultiply(1.0, 0.0, D, S, T);
            sdpMatMoveTriangle(S, "U");  // S = W'
            sdpMatMultiply(-1.0, 0.0, S, T, M);
        } else {
            unpackBlockMatrix(P, T, "U");
            zeroStrictLower(T);  // T = W; K q = -W'(D (W q)) by triangular products
        }
    }
    // w := K q for vectors used from entry 1.
    void apply(const double* q, double* w) const {
        if (explicitForm) {
            sdpMatVec(M, q, w);
            return;
        }
        int64_t offset = 1;
        for (int32_t k = 1; k <= T.blockCount; ++k) {
            const SdpDataBlock& t = T.blocks[k];
            const SdpDataBlock& d = D.blocks[k];
            const int n = t.order;
            if (t.kind != SdpBlockKind::Dense) {
                for (int32_t i = 0; i < n; ++i)
                    w[offset + i] = -t.data[i + 1] * d.data[i + 1] * t.data[i + 1] * q[offset + i];
            } else if (n > 0) {
                // Triangular matrix-vector products: DTRMM on one column packs the whole
                // triangle at every call, which costs more than the product itself.
                double* u = scratch1 + offset;
                double* v = scratch2 + offset;
                std::copy(q + offset, q + offset + n, u);
                cblas_dtrmv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, n, t.data, n, u, 1);
                cblas_dgemv(CblasColMajor, CblasNoTrans, n, n, -1.0, d.data, n, u, 1, 0.0, v, 1);
                cblas_dtrmv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, n, t.data, n, v, 1);
                std::copy(v, v + n, w + offset);
            }
            offset += n;
        }
    }
};

// The largest eigenvalue of the j x j tridiagonal matrix (diagonal a, off-diagonal b), each
// logged; of those found when the iteration fails part way; -1e100 when none was found.
double largestRitzValue(TvxMessenger* out, int32_t j, const double* a, const double* b) {
    double d[kLanczosMaxSteps + 2], e2[kLanczosMaxSteps + 2];
    for (int32_t i = 1; i <= j; ++i) {
        d[i] = a[i];
        e2[i] = i < j ? b[i] * b[i] : 0.0;
    }
    const int failed = tridiagonalEigenvalues(j, d, e2);
    const int32_t found = failed == 0 ? j : failed - 1;
    for (int32_t i = 1; i <= found; ++i) logTo(out, kDetailLevel, "qreig evalue %e \n", d[i]);
    return found > 0 ? d[found] : -1e100;
}

}  // namespace

int32_t lanczosStepLength(TvxMessenger* out, int32_t n, const SdpBlockStructure& D, SdpBlockStructure& M,
                          SdpBlockStructure& S, SdpBlockStructure& T, const SdpBlockStructure& P, double* work1,
                          double* work2, double* work3, double f, double c, double& alpha, double* basis) {
    // Column j of the basis (j = 1..31) starts at entry 1 + (j - 1) n, so that it can be
    // passed as a vector used from entry 1.
    std::unique_ptr<double[], AlignedFree> own;
    if (!basis) {
        own.reset(ipsAllocArray<double>(lanczosBasisLength(n)));
        if (!own) return -2;
        basis = own.get();
    }
    return ipsStatusOf([&]() -> int32_t {
        const bool explicitForm = largestDenseOrder(M) <= kLanczosExplicitOrder;
        logTo(out, kLevel, explicitForm ? "computeStepSize method 2 \n" : "computeStepSize method 1 \n");
        LanczosOperator K{D, M, S, T, work2, work3, explicitForm};
        K.prepare(P);

        double* const Q = basis + 1;
        auto column = [&](int32_t j) { return Q + int64_t(j - 1) * n; };
        double* const w = work1 + 1;
        std::fill(Q, Q + n, 1.0 / std::sqrt(double(n)));
        double a[kLanczosMaxSteps + 2] = {}, b[kLanczosMaxSteps + 2] = {}, mu[kLanczosMaxSteps + 2] = {};
        double h[kLanczosMaxSteps + 2];
        double lambda = -1e200;
        int32_t steps = 0;
        for (int32_t j = 1;; ++j) {
            if (j > kLanczosMaxSteps) {
                steps = kLanczosMaxSteps;
                break;
            }
            mu[j] = -1e100;
            K.apply(column(j) - 1, work1);
            a[j] = cblas_ddot(n, w, 1, column(j), 1);
            for (int pass = 0; pass < 2; ++pass) {  // classical Gram-Schmidt, twice
                cblas_dgemv(CblasColMajor, CblasTrans, n, j, 1.0, Q, n, w, 1, 0.0, h, 1);
                cblas_dgemv(CblasColMajor, CblasNoTrans, n, j, -1.0, Q, n, h, 1, 1.0, w, 1);
            }
            b[j] = cblas_dnrm2(n, w, 1);
            if (std::fabs(b[j]) < 1e-16) {
                logTo(out, kLevel, "Small beta[j]\n");
                steps = j - 1;
                // The Krylov space is invariant: the tridiagonal matrix of the j steps holds
                // exact eigenvalues of K. Without them a direction that starts on an
                // eigenvector (D a multiple of the identity) found no eigenvalue and the step
                // was the cap, however far it left the cone.
                // (Only a positive one bounds the step: a zero or growing direction keeps
                // the cap, and its lines, as before.)
                const double exact = largestRitzValue(nullptr, j, a, b);
                if (exact > 0.0) lambda = std::max(lambda, exact);
                break;
            }
            double* next = column(j + 1);
            for (int32_t i = 0; i < n; ++i) next[i] = w[i] / b[j];
            if (j > 4) {
                mu[j] = largestRitzValue(out, j, a, b);
                lambda = std::max(lambda, mu[j]);
            }
            const double rel = j >= 3 ? std::fabs(mu[j] - mu[j - 2]) / (std::fabs(mu[j]) + 1e-6)
                                      : std::numeric_limits<double>::infinity();
            if (j > 6 && mu[j] <= 1.0 / (3.0 * c) && rel < 0.2) {
                logTo(out, kLevel, "Stopping on <1/3s j=%d \n", j);
                steps = j;
                break;
            }
            if (j > 7 && rel < 0.02) {
                logTo(out, kLevel, "Stopping here, on tightness j=%d \n", j);
                steps = j;
                lambda += 0.01 * std::fabs(lambda);
                break;
            }
        }
        for (int32_t k = 1; k <= steps; ++k) logTo(out, kDetailLevel, "maxeigs[%d]=%e \n", k, mu[k]);
        logTo(out, kLevel, "maxeig %e \n", lambda);
        logTo(out, kLevel, "Lancoz converged after %d iters\n", steps);
        if (lambda > 0.0)
            logTo(out, kLevel, "eigsearch: alpha=%e \n", f / lambda);
        else
            logTo(out, kLevel, "eigsearch: alpha=+Inf\n");
        alpha = c;
        if (lambda > 0.0 && f / lambda < c) alpha = f / lambda;
        return 0;
    });
}

}  // namespace Tarvo
