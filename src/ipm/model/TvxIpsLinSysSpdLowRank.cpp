// The Woodbury correction of the normal equations: columns kept out of the factorised matrix
// M (dense columns and recorded diagonal perturbations, U with weights C) are brought back by
// V = L⁻¹U, W = D⁻¹V and the capacitance matrix S = C⁻¹ + Uᵀ M⁻¹ U, so that every solve works
// with M + U C Uᵀ while only M is factorised.
#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Lapack.h"
#include "core/ThreadChoice.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/algebra/TvxMatGen.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsLinSysSpdConic.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {

using spd::fault;

namespace {

constexpr int32_t kDenseCorrectionLine = 2700;
// The dense columns go through the solves this many at a time: one solve carries all the
// columns of a batch through the factor with matrix-matrix products, and a column's rounding
// follows the columns solved with it, so the batches must not depend on the thread count.
constexpr int32_t kLowRankBatch = 32;

// Makes room for dim x cols (storage by columns) keeping nothing when the shape changes.
void ensureShape(TvxMatGen*& matrix, int32_t rows, int32_t cols) {
    if (matrix && matrix->storageOrder == 1 && matrix->rows == rows && matrix->cols >= cols) return;
    if (!matrix) {
        const int code = createEmptyMatGen(&matrix);
        if (code != 0) fault(__LINE__, code);
    }
    int code = matrix->normalizeLayout();
    if (code == 0) {
        matrix->storageOrder = 1;
        code = matrix->resize(rows, std::max(cols, matrix->rows == rows ? matrix->cols : 0));
    }
    if (code != 0) fault(__LINE__, code);
}

// Solves with the capacitance factor of the kind: LAPACK's info.
int solveCapacitance(int32_t kind, int32_t k, const double* factor, const int32_t* pivots, double* t) {
    switch (kind) {
        case 0: return lapack::potrs('U', k, 1, factor, k, t, k);
        case 1: return lapack::sytrs('U', k, 1, factor, k, pivots, t, k);
        case 2: return lapack::sytrsRook('U', k, 1, factor, k, pivots, t, k);
        default: ipsFatal("Ips/Model/TvxIpsLinSysSpd", kDenseCorrectionLine, -1);
    }
}

}  // namespace

void solveDenseCorrection(const DenseCorrectionArgs& a) {
    if (a.kind < 0 || a.kind > 2) ipsFatal("Ips/Model/TvxIpsLinSysSpd", kDenseCorrectionLine, -1);
#pragma omp for schedule(dynamic)
    for (int32_t g = 0; g < a.f; ++g) {
        int32_t failed = 0;
#pragma omp atomic read
        failed = *a.status;
        if (failed != 0 || (a.stop && *a.stop == 1)) continue;
        double* y = a.work + int64_t(omp_get_thread_num()) * a.stride;
        double* b = a.B + int64_t(g) * a.d;
        cblas_dgemv(CblasColMajor, CblasTrans, a.d, a.c, 1.0, a.A, a.d, b, 1, 0.0, y, 1);
        if (solveCapacitance(a.kind, a.c, a.factor, a.pivots, y) != 0) {
#pragma omp critical(tvx_dense_correction)
            {
                if (*a.status == 0) *a.status = kIpsSolveFailed;
            }
            continue;
        }
        for (int32_t q = 0; q < a.c; ++q) {
            const double zq = y[q];
            if (zq == 0.0) continue;
            const double* v = a.V + int64_t(q) * a.d;
            for (int32_t p = 0; p < a.d; ++p) b[p] -= v[p] * zq;
        }
    }
}

int TvxIpsLinSysSpd::factorizeLowRank(TvxIpsContext* ctx, int32_t* status) {
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        const int32_t dim = normalMatrix->rows, kd = denseColumns->cols, p = correctedPerturbations(), k = kd + p;
        const int32_t b = std::max(std::min(kLowRankBatch, k), 1);
        const bool ldlt = linSol->isLdlt(0, 0, 0) != 0;
        // Outside additions may record more rows than the set-up made room for.
        ensureShape(lowRankV, dim, k);
        if (ldlt) ensureShape(lowRankW, dim, k);
        if (!capacitanceMatrix || int64_t(capacitanceMatrix->rows) * capacitanceMatrix->cols < int64_t(k) * k)
            ensureShape(capacitanceMatrix, k, k);
        if (capacitancePivotCapacity < k) {
            ipsFreeArray(capacitancePivots);
            capacitancePivots = ipsAllocArray<int32_t>(k);
            if (!capacitancePivots) fault(__LINE__, -2);
            capacitancePivotCapacity = k;
        }
        if (model->kind == kIpsModelConic) spdConicRefreshConeColumns(*this);
        double* V = lowRankV->values;
        double* W = ldlt ? lowRankW->values : nullptr;
        double* S = capacitanceMatrix->values;
        spd::Work batch(ctx, int64_t(b) * std::max(dim, 1));
        std::vector<double> backup(size_t(k) * k);
        std::fill_n(V, int64_t(dim) * k, 0.0);
        for (int32_t first = 0; first < k; first += b) {
            const int32_t count = std::min(b, k - first);
            std::fill_n(batch.data(), int64_t(count) * dim, 0.0);
            for (int32_t c = 0; c < count; ++c) {
                double* slot = batch.data() + int64_t(c) * dim;
                const int32_t col = first + c;
                if (col < kd) {
                    const int32_t s = denseColumns->starts[col], e = denseColumns->starts[col + 1];
                    if (e - s > dim) fault(__LINE__);
                    vecUnpackIndexed(e - s, denseColumns->values + s, slot, denseColumns->indices + s);
                } else {
                    slot[perturbRows[col - kd]] = 1.0;
                }
            }
            double* out = V + int64_t(first) * dim;
            int code = linSol->solve(ctx, normalMatrix, batch.data(), count, out, 1, status);
            if (code != 0) return code;
            if (*status != kIpsStatusNormal) return kIpsSolveFailed;
            if (ldlt) {
                code = linSol->solve(ctx, normalMatrix, out, count, W + int64_t(first) * dim, 5, status);
                if (code != 0) return code;
                if (*status != kIpsStatusNormal) return kIpsSolveFailed;
            }
        }
        // Inverse weights of the dense columns of linear and quadratic models: the iterate's d
        // (plus Q's diagonal).
        std::vector<double> inverseWeights;
        if (kd > 0 && model->kind != kIpsModelConic) {
            if (model->kind != kIpsModelLinear && model->kind != kIpsModelQuadratic) fault(__LINE__);
            TvxIpsIterateInfoDiagD* info = nullptr;
            int32_t infoStatus = 0;
            const int code = spd::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
            if (code != 0) return code;
            const double* q =
                model->kind == kIpsModelQuadratic ? static_cast<TvxIpsModelQuadratic*>(model)->qDiagonal : nullptr;
            inverseWeights.resize(size_t(kd));
            for (int32_t j = 0; j < kd; ++j) {
                const int32_t col = model->denseCols[j];
                inverseWeights[size_t(j)] = info->diag[col] + (q ? q[col] : 0.0);
            }
        }
        const bool positive = std::all_of(inverseWeights.begin(), inverseWeights.end(),
                                          [](double w) { return w > 0 && std::isfinite(w); });
        productForm = false;
        if (!ldlt && p == 0 && !inverseWeights.empty() && positive) {
            ensureShape(lowRankW, dim, k);
            ensureShape(productPivots, dim, 1);
            factorizeProductForm(dim, k, inverseWeights.data());
            productForm = true;
            *status = kIpsStatusNormal;
            return 0;
        }
        std::fill_n(S, int64_t(k) * k, 0.0);
        if (k > 0 && dim > 0)
            cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, k, k, dim, 1.0, V, dim, ldlt ? W : V, dim, 1.0, S, k);
        // The cone terms of conic models.
        if (kd > 0 && model->kind == kIpsModelConic) {
            const int placed = spdConicInverseWeights(*this, ctx, S, k);
            if (placed < 0) return placed;
        }
        for (size_t j = 0; j < inverseWeights.size(); ++j) S[int64_t(j) * k + int64_t(j)] += inverseWeights[j];
        for (int32_t t = 0; t < p; ++t) S[int64_t(kd + t) * k + kd + t] -= 1.0 / perturbAmounts[t];
        capacitanceKind = p > 0 && preferredCapacitanceKind == 0 ? 1 : preferredCapacitanceKind;
        std::copy_n(S, int64_t(k) * k, backup.data());
        for (;;) {
            if (capacitanceKind == 0) {
                if (lapack::potrf('U', k, S, k) == 0) break;
                std::copy(backup.begin(), backup.end(), S);
                capacitanceKind = preferredCapacitanceKind = 1;
            } else if (capacitanceKind == 1) {
                // A singular block (positive info) leaves a factor no solve can use: next rung.
                if (lapack::sytrf('U', k, S, k, capacitancePivots) == 0) break;
                std::copy(backup.begin(), backup.end(), S);
                capacitanceKind = 2;
            } else if (capacitanceKind == 2) {
                if (lapack::sytrfRook('U', k, S, k, capacitancePivots) == 0) break;
                *status = kIpsFactorizationFailed;
                return 0;
            } else {
                fault(__LINE__);
            }
        }
        *status = kIpsStatusNormal;
        return 0;
    });
}

namespace {

// x := L_j⁻¹ x for L_j = I + strict lower part of w βᵀ: x_i -= w_i Σ_{l<i} β_l x_l.
void productForward(int32_t dim, const double* w, const double* beta, double* x) {
    double s = 0.0;
    for (int32_t i = 0; i < dim; ++i) {
        x[i] -= w[i] * s;
        s += beta[i] * x[i];
    }
}

// x := L_j⁻ᵀ x: x_i -= β_i Σ_{l>i} w_l x_l.
void productBackward(int32_t dim, const double* w, const double* beta, double* x) {
    double s = 0.0;
    for (int32_t i = dim - 1; i >= 0; --i) {
        x[i] -= beta[i] * s;
        s += w[i] * x[i];
    }
}

}  // namespace

void TvxIpsLinSysSpd::factorizeProductForm(int32_t dim, int32_t k, const double* inverseWeights) {
    constexpr int32_t kBlock = 16;
    double* W = lowRankV->values;
    double* B = lowRankW->values;
    double* D = productPivots->values;
    std::fill_n(D, dim, 1.0);
    for (int32_t first = 0; first < k; first += kBlock) {
        const int32_t count = std::min(kBlock, k - first);
        // The triangles of the earlier blocks on the whole block at once: the running sums of
        // its columns are independent, so the recurrences overlap.
        double* cols[kBlock];
        double sums[kBlock];
        for (int32_t c = 0; c < count; ++c) cols[c] = W + int64_t(first + c) * dim;
        for (int32_t l = 0; l < first; ++l) {
            const double* w = W + int64_t(l) * dim;
            const double* beta = B + int64_t(l) * dim;
            std::fill_n(sums, count, 0.0);
            for (int32_t i = 0; i < dim; ++i) {
                const double wi = w[i], bi = beta[i];
                for (int32_t c = 0; c < count; ++c) {
                    double& x = cols[c][i];
                    x -= wi * sums[c];
                    sums[c] += bi * x;
                }
            }
        }
        for (int32_t j = first; j < first + count; ++j) {
            double* w = W + int64_t(j) * dim;
            double* beta = B + int64_t(j) * dim;
            // w_j: v_j through the triangles of the columns of its block before it.
            for (int32_t l = first; l < j; ++l) productForward(dim, W + int64_t(l) * dim, B + int64_t(l) * dim, w);
            // D + c w wᵀ = L_j D' L_jᵀ, c = 1 / inverseWeights[j] > 0 (every quantity stays positive).
            double t = inverseWeights[j];
            for (int32_t i = 0; i < dim; ++i) {
                const double d = D[i], wi = w[i], next = t + wi * wi / d;
                D[i] = d * (next / t);
                beta[i] = wi / (d * next);
                t = next;
            }
        }
    }
}

void TvxIpsLinSysSpd::solveProductForm(int32_t dim, int32_t k, double* z) const {
    const double* W = lowRankV->values;
    const double* B = lowRankW->values;
    const double* D = productPivots->values;
    for (int32_t j = 0; j < k; ++j) productForward(dim, W + int64_t(j) * dim, B + int64_t(j) * dim, z);
    for (int32_t i = 0; i < dim; ++i) z[i] /= D[i];
    for (int32_t j = k - 1; j >= 0; --j) productBackward(dim, W + int64_t(j) * dim, B + int64_t(j) * dim, z);
}

int TvxIpsLinSysSpd::solveLowRankCorrected(TvxIpsContext* ctx, double* rhs, int32_t nrhs, double* solution,
                                           int32_t* status) {
    *status = kIpsStatusNeutral;
    return ipsStatusOf([&]() -> int {
        const int32_t dim = normalMatrix ? normalMatrix->rows : 0;
        if (dim == 0) return 0;
        if (!linSol) return -1;
        if (rhsScaled()) vecMul(dim, rhs, rhsScale, rhs);
        const int32_t kd = denseColumns ? denseColumns->cols : 0;
        if (kd == 0) {
            const int code = linSol->solve(ctx, normalMatrix, rhs, nrhs, solution, 0, status);
            if (code != 0) return code;
            if (*status != kIpsStatusNormal) return kIpsSolveFailed;
        } else {
            TvxIpsModelLinear* model = spd::linearModel(ctx);
            // One thread per right-hand side at most, and none beyond the idle processors.
            const int32_t k = kd + correctedPerturbations(), T = teamThreadsFor(double(nrhs), 1.0, spd::solverThreads(ctx), spd::runTeam(ctx));
            const int64_t stride = std::max(k, model->n);
            spd::Work z(ctx, int64_t(nrhs) * dim);
            // Any thread of the region may take a right-hand side: one slice per thread.
            spd::Work perThread(ctx, std::max<int64_t>(1, T * stride));
            const bool ldlt = linSol->isLdlt(0, 0, 0) != 0;
            int code = linSol->solve(ctx, normalMatrix, rhs, nrhs, z.data(), 1, status);
            if (code != 0) return code;
            if (*status != kIpsStatusNormal) return kIpsSolveFailed;
            if (productForm) {
                for (int32_t j = 0; j < nrhs; ++j) solveProductForm(dim, k, z.data() + int64_t(j) * dim);
                code = linSol->solve(ctx, normalMatrix, z.data(), nrhs, solution, 4, status);
                if (code != 0) return code;
                if (*status != kIpsStatusNormal) return kIpsSolveFailed;
                return 0;
            }
            int32_t shared = 0;
            const DenseCorrectionArgs args{&shared,
                                           nullptr,
                                           capacitanceMatrix->values,
                                           lowRankV->values,
                                           ldlt ? lowRankW->values : lowRankV->values,
                                           stride,
                                           perThread.data(),
                                           z.data(),
                                           k,
                                           dim,
                                           nrhs,
                                           capacitanceKind,
                                           capacitancePivots};
            if (capacitanceKind < 0 || capacitanceKind > 2) ipsFatal("Ips/Model/TvxIpsLinSysSpd", 2700, -1);
            {
                // One BLAS thread inside the region; both counts come back on every way out.
                const BlasThreadGuard outer(T);
#pragma omp parallel num_threads(T)
                {
                    const BlasThreadGuard inner(1);
                    solveDenseCorrection(args);
                }
            }
            if (shared != 0) return shared;
            code = linSol->solve(ctx, normalMatrix, z.data(), nrhs, solution, 4, status);
            if (code != 0) return code;
            if (*status != kIpsStatusNormal) return kIpsSolveFailed;
        }
        if (solScaled()) vecMul(dim, solution, solScale, solution);
        return 0;
    });
}

}  // namespace Tarvo
