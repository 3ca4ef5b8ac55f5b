// Solves of the normal-equations system: the solve slot, the split Newton solve, the residual
// operators of the true system and the PCG refinement of a direct direction with its I-PCG
// correction runs.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsLinSysSpdConic.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {

using spd::fault;

namespace {

// y = alpha A x + beta y (A by rows from the transpose store, m x n).
void multiplyRows(const TvxMatCmp& rows, int32_t m, int32_t n, double alpha, const double* x, double beta, double* y) {
    csrMultiply(false, m, n, alpha, rows.values, rows.indices, rows.starts, x, beta, y);
}
// y = alpha Aᵀ x + beta y (A by columns read as Aᵀ by rows).
void multiplyColumnsT(const TvxMatCmp& cols, int32_t m, int32_t n, double alpha, const double* x, double beta,
                      double* y) {
    csrMultiply(false, n, m, alpha, cols.values, cols.indices, cols.starts, x, beta, y);
}

bool anyNonZero(int32_t n, const double* x) {
    for (int32_t i = 0; i < n; ++i)
        if (x[i] != 0.0) return true;  // NaN counts as non-zero
    return false;
}

bool allFinite(int32_t n, const double* x) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

// The primal scaling Θ v in place: invDiag v (linear), v / (d + qDiag) (quadratic), invDiag
// W⁻² v (conic).
void applyTheta(TvxIpsContext* ctx, const TvxIpsModelLinear* model, const TvxIpsIterateInfoDiagD* info, double* v,
                double* scale) {
    const int32_t n = model->n;
    if (model->kind == kIpsModelConic) {
        const int code = spdConicTheta(ctx, v);
        if (code != 0) fault(__LINE__, code);
    } else if (model->kind == kIpsModelQuadratic) {
        const double* q = static_cast<const TvxIpsModelQuadratic*>(model)->qDiagonal;
        if (q) vecAdd(n, info->diag, q, scale);
        else copyDoubleVector(n, info->diag, 1, scale, 1);
        vecDiv(n, v, scale, v);
    } else {
        vecMul(n, v, info->diagInv, v);
    }
}

}  // namespace

// ---- Solve slot and split solve ---------------------------------------------------------------------

int TvxIpsLinSysSpd::solveCore(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status) {
    *status = kIpsStatusNeutral;
    return ipsStatusOf([&]() -> int {
        if (count > 1) fault(__LINE__);
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        if (model->m == 0) return 0;
        TvxIpsStat* stat = ctx->solver->currentStat();
        const bool conicModel = model->kind == kIpsModelConic;
        // A conic direction always asks for the refinement (the request is the count, 1).
        const int32_t request =
            conicModel ? count : stat && spd::hasBestIterate(ctx) && pcgIterLimit > 0 && pcgIterRetries > 0 ? 1 : 0;
        // Singleton columns inside cones are eliminated by the conic solve.
        const bool singletons = conicModel && conicHasConeSingletons(*static_cast<TvxIpsModelConic*>(model));
        const int code = singletons ? spdConicSolve(*this, ctx, request, rhs, count, sol, status)
                                    : solveSplit(ctx, request, rhs, count, sol, status);
        if (code != 0) fault(__LINE__, code);
        return 0;
    });
}

int TvxIpsLinSysSpd::solveSplit(TvxIpsContext* ctx, int32_t refineFlag, const double* rhs, int32_t nrhs,
                                double* solution, int32_t* status) {
    *status = kIpsStatusNeutral;
    return ipsStatusOf([&]() -> int {
        if (nrhs > 1) fault(__LINE__);
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        const int32_t n = model->n, m = model->m, f = model->nfree;
        if (m == 0) return 0;
        const bool conicModel = model->kind == kIpsModelConic;
        TvxIpsIterateInfoDiagD* info = nullptr;
        int32_t infoStatus = 0;
        const int code = spd::currentIterate(ctx)->getInfoAs(kInfoDiagD, &info, ctx, &infoStatus);
        if (code != 0) return code;
        if (infoStatus != kIpsStatusNormal) return -1;
        // The right-hand side is read before the solution is cleared: they may be one array.
        spd::Work copy(ctx, int64_t(n) + m), s(ctx, std::max(n, 1)), D(ctx, std::max(n, 1));
        spd::Work l(ctx, m), lSolve(ctx, m);
        copyDoubleVector(n + m, rhs, 1, copy.data(), 1);
        const double* rx = copy.data();
        const double* ry = copy.data() + n;
        std::fill_n(solution, n + m, 0.0);
        if (upperLeftDiag) {
            for (int32_t j = 0; j < n; ++j) {
                const double w = -1.0 / upperLeftDiag[j];
                D.data()[j] = std::isinf(w) || j < f ? 0.0 : w;
            }
        } else if (model->kind == kIpsModelQuadratic) {
            const double* q = static_cast<TvxIpsModelQuadratic*>(model)->qDiagonal;
            if (q) vecAdd(n, info->diag, q, D.data());
            else copyDoubleVector(n, info->diag, 1, D.data(), 1);
            vecInv(n, D.data(), D.data());
        } else {
            copyDoubleVector(n, info->diagInv, 1, D.data(), 1);
        }
        const TvxMatCmp& rows = *matrixRows(model);
        copyDoubleVector(m, ry, 1, l.data(), 1);
        if (anyNonZero(n, rx)) {
            if (conicModel) {
                // The cone scaling of the iterate in place of the diagonal.
                copyDoubleVector(n, rx, 1, s.data(), 1);
                applyTheta(ctx, model, info, s.data(), nullptr);
            } else {
                vecMul(n, D.data(), rx, s.data());
            }
            multiplyRows(rows, m, n, 1.0, s.data(), 1.0, l.data());
        }
        // The solve may scale its right-hand side in place; l stays the unscaled one.
        copyDoubleVector(m, l.data(), 1, lSolve.data(), 1);
        double* dx = solution;
        double* dy = solution + n;
        const int solveCode = solveLowRankCorrected(ctx, lSolve.data(), 1, dy, status);
        if (solveCode != 0) fault(__LINE__, solveCode);
        if (*status != kIpsStatusNormal) return kIpsSolveFailed;
        // Refined against A Θ Aᵀ: not when another solver's diagonal stands in for Θ.
        if (denseColumns && denseColumns->cols > 0 && !upperLeftDiag) {
            const int refined = refineLowRankSolution(ctx, l.data(), dy, status);
            if (refined != 0) fault(__LINE__, refined);
            if (*status != kIpsStatusNormal) return kIpsSolveFailed;
        }
        copyDoubleVector(n, rx, 1, dx, 1);
        multiplyColumnsT(*model->matrix, m, n, 1.0, dy, -1.0, dx);
        if (conicModel)
            applyTheta(ctx, model, info, dx, nullptr);
        else
            vecMul(n, D.data(), dx, dx);
        if (refineFlag != 0) {
            const int refineCode = refineDirectionByPcg(ctx, dx, dy, ry, l.data(), status);
            if (refineCode != 0) fault(__LINE__, refineCode);
        }
        return 0;
    });
}

// ---- Residual operators ----------------------------------------------------------------------------------

int TvxIpsLinSysSpd::primalResidual(TvxIpsContext* ctx, const double* x, const double* b, double* r) {
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        const int32_t m = model->m, n = model->n;
        if (r != b) copyDoubleVector(m, b, 1, r, 1);
        multiplyRows(*matrixRows(model), m, n, 1.0, x, -1.0, r);
        return 0;
    });
}

int TvxIpsLinSysSpd::applyNormalOperator(TvxIpsContext* ctx, const double* p, double* q, double* t, double* scale) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int32_t m = model->m, n = model->n;
    if (storedMatrixIsOperator()) {
        const TvxMatCmp& M = *normalMatrix;
        cscSymLowerMultiply(m, 1.0, M.values, M.indices, M.starts, p, 0.0, q);
        return 0;
    }
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    const int code = spd::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) return code;
    multiplyColumnsT(*model->matrix, m, n, 1.0, p, 0.0, t);
    applyTheta(ctx, model, info, t, scale);
    multiplyRows(*matrixRows(model), m, n, 1.0, t, 0.0, q);
    return 0;
}

int TvxIpsLinSysSpd::normalResidual(TvxIpsContext* ctx, const double* y, const double* b, double* r) {
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        const int32_t m = model->m, n = model->n;
        TvxIpsIterateInfoDiagD* info = nullptr;
        int32_t infoStatus = 0;
        const int code = spd::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
        if (code != 0) return code;
        spd::Work work(ctx, 2 * int64_t(std::max(n, 1))), q(ctx, m);
        const int opCode = applyNormalOperator(ctx, y, q.data(), work.data(), work.data() + std::max(n, 1));
        if (opCode != 0) return opCode;
        vecSub(m, b, q.data(), r);
        return 0;
    });
}

int TvxIpsLinSysSpd::refineLowRankSolution(TvxIpsContext* ctx, const double* b, double* y, int32_t* status) {
    *status = kIpsStatusNormal;
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        const int32_t m = model->m, n = std::max(model->n, 1);
        spd::Work r(ctx, m), z(ctx, m), p(ctx, m), q(ctx, m), x(ctx, m), rOld(ctx, m), t(ctx, 2 * int64_t(n));
        auto norm = [m](const double* v) { return m > 0 ? std::fabs(v[cblas_idamax(m, v, 1)]) : 0.0; };
        const double tol = 1e-13 * norm(b);
        // E, the regularisation the factor holds and the true matrix too: v on the diagonal of
        // the scaled matrix R M C, that is v / (r_i c_i) on the diagonal of M.
        auto shiftOf = [&](int32_t i) {
            double e = uniformShift;
            if (rhsScaled()) e /= rhsScale[i];
            if (solScaled()) e /= solScale[i];
            return e;
        };
        // out = (A Θ Aᵀ + E) v.
        auto apply = [&](const double* v, double* out) {
            const int rc = applyNormalOperator(ctx, v, out, t.data(), t.data() + n);
            if (rc != 0 || uniformShift == 0) return rc;
            for (int32_t i = 0; i < m; ++i) out[i] += shiftOf(i) * v[i];
            return 0;
        };
        // The true residual b - (A Θ Aᵀ + E) v and its norm.
        auto residualOf = [&](const double* v, double* out, double* size) {
            const int rc = apply(v, out);
            if (rc != 0) return rc;
            vecSub(m, b, out, out);
            *size = norm(out);
            return 0;
        };
        double best = 0.0;
        int code = residualOf(y, r.data(), &best);
        if (code != 0) return code;
        copyDoubleVector(m, y, 1, x.data(), 1);
        // Conjugate gradients on the true matrix with the corrected solve as preconditioner:
        // its factor may differ from the true matrix by the raised pivots it keeps (rank
        // perturbCount, so about that many steps more) and by what the Woodbury update loses.
        // Each skipped pivot of the sparse part differs from the true matrix in its row and
        // column: about one step more each.
        const int32_t skipped = perturbationsInFactor ? linSol->pivotEventCount() : 0;
        const int32_t limit = kLowRankRefinements + (perturbationsInFactor ? perturbCount + skipped : 0);
        // The flexible form (beta from the change of residual) and the true residual in place of
        // the recurred one: the preconditioner is not exactly one symmetric operator.
        // Skipped pivots leave the preconditioned matrix far from the identity in their
        // directions: the residual climbs for several steps before it falls again (pilot4,
        // pilot stalled after three).
        const int32_t stallSteps = skipped > 0 ? kLowRankSkipStallSteps : kLowRankStallSteps;
        double rho = 0.0;
        for (int32_t k = 0, sinceBest = 0; k < limit && best > tol && sinceBest < stallSteps; ++k) {
            // The solve scales its right-hand side in place: it gets a copy.
            copyDoubleVector(m, r.data(), 1, q.data(), 1);
            code = solveLowRankCorrected(ctx, q.data(), 1, z.data(), status);
            if (code != 0 || *status != kIpsStatusNormal) return code;
            const double rhoNew = cblas_ddot(m, r.data(), 1, z.data(), 1);
            if (!(rhoNew > 0)) break;
            if (k == 0) {
                copyDoubleVector(m, z.data(), 1, p.data(), 1);
            } else {
                vecSub(m, r.data(), rOld.data(), rOld.data());
                daxpby(m, 1.0, z.data(), 1, cblas_ddot(m, z.data(), 1, rOld.data(), 1) / rho, p.data(), 1);
            }
            rho = rhoNew;
            code = apply(p.data(), q.data());
            if (code != 0) return code;
            const double pq = cblas_ddot(m, p.data(), 1, q.data(), 1);
            if (!(pq > 0)) break;
            cblas_daxpy(m, rho / pq, p.data(), 1, x.data(), 1);
            copyDoubleVector(m, r.data(), 1, rOld.data(), 1);
            double size = 0.0;
            code = residualOf(x.data(), r.data(), &size);
            if (code != 0) return code;
            if (size < best) {  // not a number never wins
                best = size;
                sinceBest = 0;
                copyDoubleVector(m, x.data(), 1, y, 1);
            } else {
                ++sinceBest;
            }
        }
        return 0;
    });
}

// ---- PCG refinement ---------------------------------------------------------------------------------------

namespace {

double pcgNorm(bool twoNorm, int32_t m, const double* v) {
    if (m <= 0) return 0.0;
    if (twoNorm) return cblas_dnrm2(m, v, 1);
    return std::fabs(v[cblas_idamax(m, v, 1)]);
}

}  // namespace

int TvxIpsLinSysSpd::refineDirectionByPcg(TvxIpsContext* ctx, double* dx, double* dy, const double* ry,
                                          const double* rNE, int32_t* status) {
    *status = kIpsStatusNeutral;
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int32_t m = model->m, n = model->n;
    if (m == 0 || pcgIterLimit == 0 || pcgIterRetries == 0) {
        *status = kIpsStatusNormal;
        return 0;
    }
    TvxIpsIterateInfoMu* muInfo = nullptr;
    int32_t muStatus = 0;
    int code = spd::currentIterate(ctx)->getInfoAs(kInfoMu, &muInfo, ctx, &muStatus);
    if (code != 0) return code;
    if (muStatus != kIpsStatusNormal) return -1;
    const double mu = muInfo->mu;
    return ipsStatusOf([&]() -> int {
        const int64_t M = m, N = n;
        // r0 r z p q hi lo bestHi bestLo u bestU dySaved (m each); fullSol fullRhs (n + m);
        // scale part1 part2 w dxSaved (n each).
        spd::Work block(ctx, 12 * M + 2 * (N + M) + 5 * std::max<int64_t>(N, 1));
        double* at = block.data();
        auto take = [&](int64_t len) {
            double* v = at;
            at += len;
            return v;
        };
        PcgVectors v{};
        v.r0 = take(M), v.r = take(M), v.z = take(M), v.p = take(M), v.q = take(M);
        v.hi = take(M), v.lo = take(M), v.bestHi = take(M), v.bestLo = take(M), v.u = take(M), v.bestU = take(M);
        double* dySaved = take(M);
        v.fullSol = take(N + M), v.fullRhs = take(N + M);
        v.scale = take(std::max<int64_t>(N, 1)), v.part1 = take(std::max<int64_t>(N, 1));
        v.part2 = take(std::max<int64_t>(N, 1)), v.w = take(std::max<int64_t>(N, 1));
        double* dxSaved = take(std::max<int64_t>(N, 1));
        const bool two = pcgUse2Norm != 0;
        // r = A dx - ry = M dy - rNE for a consistent pair; I-PCG returns u with M u ≈ r, and
        // dy - u, dx - Θ Aᵀ u keep the pair consistent while removing the residual.
        int rc = primalResidual(ctx, dx, ry, v.r);
        if (rc != 0) fault(__LINE__, rc);
        const double L = pcgNorm(two, m, v.r);
        const double J = pcgUseDynTol ? mu : std::max(1.0, pcgNorm(two, m, rNE));
        double best = 1e99;
        int32_t runs = 0;
        copyDoubleVector(m, v.r, 1, v.r0, 1);
        copyDoubleVector(m, dy, 1, dySaved, 1);
        copyDoubleVector(n, dx, 1, dxSaved, 1);
        const double T = std::min(J * pcgFeasTol, 1e-15);
        if (ctx->messenger)
            ctx->messenger->printf(12, 4, "[Start] PCG: Decision : %s.\n", L >= T ? "Will perform PCG" : "Skipped running PCG");
        double K = L;
        int32_t runStatus = kIpsStatusNeutral;
        while (K >= T) {
            int32_t counter = 0;
            double bestNorm = K;
            rc = solveCorrectionByIpcg(ctx, pcgIterLimit, v, J, K, &bestNorm, &counter, &runStatus);
            if (rc != 0) fault(__LINE__, rc);
            best = bestNorm;
            ++runs;
            cblas_daxpy(m, -1.0, v.u, 1, dy, 1);
            cblas_daxpy(n, -1.0, v.w, 1, dx, 1);
            rc = primalResidual(ctx, dx, ry, v.r);
            if (rc != 0) fault(__LINE__, rc);
            K = pcgNorm(two, m, v.r);
            const double gap = std::fabs(best - K) / std::max({1.0, std::fabs(best), std::fabs(K)});
            if (!(gap <= 0.001)) {
                rc = normalResidual(ctx, dy, rNE, v.r);
                if (rc != 0) fault(__LINE__, rc);
                blasScale(m, -1.0, v.r, 1);  // back to the convention M dy - rNE
                K = pcgNorm(two, m, v.r);
            }
            best = K;
            if ((runStatus != kIpsStatusNormal && runStatus != kIpsStatusStop) || K < J * pcgFeasTol || runs >= pcgIterRetries)
                break;
        }
        double F = best;
        if (F >= L || std::isnan(F)) {
            copyDoubleVector(m, dySaved, 1, dy, 1);
            copyDoubleVector(n, dxSaved, 1, dx, 1);
            F = L;
        }
        const double ratio = F / J;
        *status = kIpsStatusNormal;
        if (ratio > 1e8) {
            if (pcgLargeResidualCount >= 10) *status = -8004;
            else ++pcgLargeResidualCount;
        } else if (!(ratio > 1000)) {
            pcgLargeResidualCount = 0;
        }
        return 0;
    });
}

int TvxIpsLinSysSpd::solveCorrectionByIpcg(TvxIpsContext* ctx, int32_t iterLimit, PcgVectors& v, double J, double K,
                                           double* bestNorm, int32_t* counter, int32_t* status) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int32_t m = model->m, n = model->n;
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    int code = spd::currentIterate(ctx)->getInfoAs(kInfoDiagD, &info, ctx, &infoStatus);
    if (code != 0) fault(__LINE__, code);
    if (infoStatus != kIpsStatusNormal) return -1;
    const bool wide = pcgUseAccuracy != 0, two = pcgUse2Norm != 0;
    for (double* x : {v.u, v.bestU, v.hi, v.lo, v.bestHi, v.bestLo}) std::fill_n(x, m, 0.0);
    std::fill_n(v.w, n, 0.0);
    double best = K;
    *bestNorm = K;
    double Qprev = 0.0, rho = 0.0;
    bool converged = false;
    for (;;) {
        // z = P⁻¹ r with the direct solve's factor (the identity when it fails); a conic system
        // without its singleton rows solves the whole Newton system for it.
        copyDoubleVector(m, v.r, 1, v.z, 1);
        int32_t solveStatus = 0;
        if (normalMatrix->rows < m) {
            std::fill_n(v.fullRhs, n, 0.0);
            copyDoubleVector(m, v.r, 1, v.fullRhs + n, 1);
            code = spdConicSolve(*this, ctx, 0, v.fullRhs, 1, v.fullSol, &solveStatus);
            if (code == 0) copyDoubleVector(m, v.fullSol + n, 1, v.z, 1);
        } else {
            code = solveLowRankCorrected(ctx, v.z, 1, v.z, &solveStatus);
        }
        if (code != 0 && code != kIpsSolveFailed) return code;
        if (code != 0 || solveStatus != kIpsStatusNormal) copyDoubleVector(m, v.r, 1, v.z, 1);
        ++*counter;
        if (*counter == 1) {
            copyDoubleVector(m, v.z, 1, v.p, 1);
            rho = cblas_ddot(m, v.r, 1, v.z, 1);
            if (std::fabs(rho) < 1e-30) break;
        } else {
            const double rhoNew = cblas_ddot(m, v.r, 1, v.z, 1);
            if (1e-15 * std::fabs(rhoNew) > std::fabs(rho)) break;
            daxpby(m, 1.0, v.z, 1, rhoNew / rho, v.p, 1);
            rho = rhoNew;
        }
        code = applyNormalOperator(ctx, v.p, v.q, v.fullSol, v.scale);
        if (code != 0) return code;
        const double pi = cblas_ddot(m, v.p, 1, v.q, 1);
        if (1e-15 * std::fabs(rho) > std::fabs(pi)) break;
        const double alpha = rho / pi;
        if (wide) blasAxpyDoubleDouble(m, alpha, v.p, v.hi, v.lo);
        else cblas_daxpy(m, alpha, v.p, 1, v.u, 1);
        cblas_daxpy(m, -alpha, v.q, 1, v.r, 1);
        const double rhoN = pcgNorm(two, m, v.r);
        vecAdd(m, v.r0, v.r, v.fullRhs);
        const double Q = wide ? cblas_ddot(m, v.fullRhs, 1, v.hi, 1) + cblas_ddot(m, v.fullRhs, 1, v.lo, 1)
                              : cblas_ddot(m, v.fullRhs, 1, v.u, 1);
        if (rhoN < best) {
            best = rhoN;
            if (wide) {
                copyDoubleVector(m, v.hi, 1, v.bestHi, 1);
                copyDoubleVector(m, v.lo, 1, v.bestLo, 1);
            } else {
                copyDoubleVector(m, v.u, 1, v.bestU, 1);
            }
        }
        if (rhoN < J * pcgFeasTol) {
            *bestNorm = rhoN;
            converged = true;
            break;
        }
        if (std::fabs(Q - Qprev) < pcgSlowConvTol * std::fabs(Qprev)) break;
        if (*counter >= iterLimit) break;
        Qprev = Q;
    }
    if (converged) {
        *status = kIpsStatusNormal;
    } else {
        *status = kIpsStatusStop;
        if (wide) {
            copyDoubleVector(m, v.bestHi, 1, v.hi, 1);
            copyDoubleVector(m, v.bestLo, 1, v.lo, 1);
        } else {
            copyDoubleVector(m, v.bestU, 1, v.u, 1);
        }
        *bestNorm = best;
    }
    // w = Θ Aᵀ u; the low part of a compensated sum enters w, not the returned u.
    const TvxMatCmp& A = *model->matrix;
    if (wide) {
        multiplyColumnsT(A, m, n, 1.0, v.hi, 0.0, v.part1);
        applyTheta(ctx, model, info, v.part1, v.scale);
        multiplyColumnsT(A, m, n, 1.0, v.lo, 0.0, v.part2);
        applyTheta(ctx, model, info, v.part2, v.scale);
        vecAdd(n, v.part1, v.part2, v.w);
        copyDoubleVector(m, v.hi, 1, v.u, 1);
    } else {
        multiplyColumnsT(A, m, n, 1.0, v.u, 0.0, v.w);
        applyTheta(ctx, model, info, v.w, v.scale);
    }
    if (!allFinite(m, v.u) || !allFinite(n, v.w)) {
        *status = kIpsStepFailedFloored;
        return 0;
    }
    if (blasIsZero(m, v.u)) *status = kIpsStatusNeutral;
    return 0;
}

}  // namespace Tarvo
