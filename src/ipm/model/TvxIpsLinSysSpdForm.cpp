// The normal-equations system each iteration: the values of A D Aᵀ, the scaling decision and
// the diagonal safeguards (outside additions, recorded perturbations or a regularisation
// bounded by mu), and the factorisation with its recovery ladder.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ThreadChoice.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsLinSysSpdConic.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {

using spd::fault;

namespace {

using spd::kProductWorkPerThread;

double wallSeconds(TvxMultiClock* clock) {
    return clock && clock->clocks[2] ? clock->clocks[2]->elapsed() : 0.0;
}

const char* factorName(TvxIpsLinSol* solver) {
    const char* name = "";
    if (solver) solver->factorTypeName(&name);
    return name ? name : "";
}

bool isLbltName(TvxIpsLinSol* solver) { return std::strcmp(factorName(solver), "LBLT") == 0; }

}  // namespace

// ---- Numeric product ---------------------------------------------------------------------------

int TvxIpsLinSysSpd::formNormalMatrix(TvxIpsContext* ctx, int32_t* status) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int32_t m = model->m, n = model->n, f = model->nfree;
    if (m == 0) return 0;
    const double tol = spd::readReal(ctx, "Ips/Model/LinSysSpd/EnableCondiNumBasedRegMuTol");
    double* invDiag = nullptr;
    double* diag = nullptr;
    // A diagonal supplied by another solver takes the place of the iterate's: the iterate's
    // scaling diagonal is not needed then (nor defined at a point outside the cone).
    if (!upperLeftDiag)
        if (const int code = selectScalingDiagonal(this, spd::currentIterate(ctx), ctx, status, tol, &invDiag, &diag))
            return code;
    const bool split = denseColumns && denseColumns->cols > 0;
    const TvxMatCmp* A = split ? sparseCols : model->matrix;
    const TvxMatCmp* At = split ? sparseColsT : matrixRows(model);
    const int32_t c = A->cols;
    PoolVector g(ctx, std::max(n, 1)), h(ctx, std::max(n, 1));
    if (g.code() != 0) return g.code();
    if (h.code() != 0) return h.code();
    double* D = g.data();
    const int32_t* sparseList = model->sparseCols;
    if (upperLeftDiag) {
        // Another solver's diagonal: weights -1/d, 0 where infinite and for free columns.
        for (int32_t j = 0; j < n; ++j) {
            const double w = -1.0 / upperLeftDiag[j];
            h.data()[j] = std::isinf(w) || j < f ? 0.0 : w;
        }
        if (split) vecPackIndexed(c, h.data(), sparseList, D);
        else copyDoubleVector(n, h.data(), 1, D, 1);
    } else if (model->kind == kIpsModelQuadratic) {
        const double* q = static_cast<TvxIpsModelQuadratic*>(model)->qDiagonal;
        if (q) vecAdd(n, diag, q, h.data());
        else copyDoubleVector(n, diag, 1, h.data(), 1);
        vecInv(n, h.data(), h.data());
        if (split) vecPackIndexed(c, h.data(), sparseList, D);
        else copyDoubleVector(n, h.data(), 1, D, 1);
    } else {
        if (split) vecPackIndexed(c, invDiag, sparseList, D);
        else copyDoubleVector(n, invDiag, 1, D, 1);
    }
    // Late in a run, columns of negligible weight leave the product.
    TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    if (zeroDiagTol > 0 && stat && stat->initialised && stat->iterationCount > 10) {
        for (int32_t j = 0; j < c; ++j) columnMask[j] = D[j] < zeroDiagTol ? 1 : 0;
        const double formT = wallSeconds(formClock);
        const double total = wallSeconds(factorizeClock) + formT + wallSeconds(solveClock);
        const double share = total > 0 ? formT / total : 0.0;
        if (share > 0)
            for (int32_t j = 0; j < c; ++j)
                if (D[j] < zeroDiagTol) D[j] = 0.0;
    }
    // Threads from the work of the product's rows. The product opens an iteration's parallel
    // steps: the run's team is chosen here again, from the most threads a step is worth (this
    // one or the factorisation) and the processors that the machine's other processes leave.
    const bool weighed = productRowWork.size() == size_t(m) + 1;
    const double productWork = weighed ? productRowWork.back() : double(normalMatrix->nnz) + double(A->nnz);
    const int32_t threads = spd::solverThreads(ctx);
    if (TvxIpsBase* run = ctx->solver) {
        run->teamWanted = std::max(run->teamWanted, threadsForWork(productWork, kProductWorkPerThread, threads));
        run->teamThreads = teamForLoad(run->teamWanted);
    }
    const int32_t team = teamThreadsFor(productWork, kProductWorkPerThread, threads, spd::runTeam(ctx));
    const int32_t T = productTeam.threads(team);
    const int64_t perThread = int64_t(m) + 2 * int64_t(n);
    PoolVector block(ctx, std::max<int64_t>(1, T * perThread)), zeros(ctx, m, PoolVector::kZeros);
    if (block.code() != 0) return block.code();
    if (zeros.code() != 0) fault(__LINE__, zeros.code());
    std::vector<double*> work(static_cast<size_t>(T)), scattered(static_cast<size_t>(T)), compact(static_cast<size_t>(T));
    for (int32_t t = 0; t < T; ++t) {
        double* base = block.data() + t * perThread;
        work[size_t(t)] = base;
        scattered[size_t(t)] = base + m;
        compact[size_t(t)] = base + m + n;
    }
    const double started = omp_get_wtime();
    A->multiplyADAtNumeric(At, *normalMatrix, D, zeros.data(), work.data(), scattered.data(), compact.data(), T,
                           columnMask, patternT, 1, weighed ? productRowWork.data() : nullptr);
    productTeam.record(team, T, omp_get_wtime() - started);
    return 0;
}

// ---- Forming slot ---------------------------------------------------------------------------------

int TvxIpsLinSysSpd::form(TvxIpsContext* ctx, int32_t* status) {
    return ipsStatusOf([&] {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        int code = model->kind == kIpsModelConic ? spdConicForm(*this, ctx, status) : formNormalMatrix(ctx, status);
        if (code != 0) fault(__LINE__, code);
        const int32_t dim = normalMatrix->cols;
        double* values = normalMatrix->values;
        double dmin = 1e20, dmax = -1e20;
        for (int32_t j = 0; j < dim; ++j) {
            dmin = std::min(dmin, values[diagonalPos[j]]);
            dmax = std::max(dmax, values[diagonalPos[j]]);
        }
        if (scalingState != -1 && dmin / dmax < 1e-8) {
            if (scalingState != 0) ++scalingSwitchCount;
            scalingState = 0;
        }
        if ((scalingState == 0 || scalingState == -1) && scalingMode != 0 && (rhsScale || solScale)) {
            code = computeMatCmpScaling(*normalMatrix, scalingMode, rhsScale, solScale, 2, diagonalPos);
            if (code != 0) return code;
        }
        perturbCount = 0;
        uniformShift = 0;
        const bool dense = denseColumns && denseColumns->cols > 0;
        // Raised pivots stay in the factor where the split solve refines against the true
        // matrix; taken back out by the Woodbury update they cancel its digits.
        perturbationsInFactor = dense && !lowerRightDiag && !upperLeftDiag && model->kind != kIpsModelConic &&
                                linSol && linSol->isLdlt(0, 0, 0) == 0;
        // Pivots kept in the factor are only lifted off zero (to the threshold itself): the
        // refinement has less to take out.
        const double raiseTo = perturbationsInFactor ? std::min(densePivotTol, 1e-8) : densePivotTol;
        if (lowerRightDiag) {
            // Additions handed in by another solver, recorded for the low-rank correction.
            for (int32_t j = 0; j < dim; ++j) {
                const double a = lowerRightDiag[j];
                if (!(a > 0)) continue;
                values[diagonalPos[j]] += a;
                if (perturbCount < perturbCapacity) {
                    perturbRows[perturbCount] = j;
                    perturbAmounts[perturbCount++] = a;
                }
            }
        } else if (diagTol != 0) {
            if (dense) raiseSmallPivots(diagTol);
        } else if (reg > 1e-16) {
            TvxIpsIterateInfoMu* mu = nullptr;
            int32_t muStatus = 0;
            code = spd::iterateInfo(ctx, kInfoMu, &mu, &muStatus);
            if (code != 0) return -1;
            double v = reg * reg;
            if (mu->mu < 1e-6) v = std::max(std::min(reg * reg, mu->mu), 1e-10);
            // A row left (nearly) empty by the sparse columns would hold only v as its pivot:
            // V = L⁻¹U then grows like 1/sqrt(v) and the Woodbury update cancels away every
            // digit. Such pivots are raised and recorded, so the correction takes them out.
            if (dense) raiseSmallPivots(raiseTo);
            for (int32_t j = 0; j < dim; ++j) values[diagonalPos[j]] += v;
            uniformShift = v;
        }
        return 0;
    });
}

int TvxIpsLinSysSpd::returnHeavyColumns(TvxIpsContext* ctx, int32_t* status) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    if (model->kind == kIpsModelConic) return 0;
    const double* q = nullptr;
    if (model->kind == kIpsModelQuadratic) {
        auto* quad = static_cast<TvxIpsModelQuadratic*>(model);
        if (quad->hasNoQuadraticMatrix() == 0) return 0;  // Q couplings must stay on one side
        q = quad->qDiagonal;
    }
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    int code = spd::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) return code;
    const int32_t n = model->n, kd = model->numDenseCols;
    spd::WorkInts flags(ctx, std::max(n, 1));
    std::fill_n(flags.data(), std::max(n, 1), 0);
    int32_t heavy = 0;
    for (int32_t j = 0; j < kd; ++j) {
        const int32_t col = model->denseCols[j];
        // Weight above 1 (x above z): the iterate takes the column for a basic one.
        if (info->diag[col] + (q ? q[col] : 0.0) < 1.0) ++heavy;
        else flags.data()[col] = 1;
    }
    // Every column heavy: returning them all would end the split the dense-column choice
    // made; the skipped pivots take the failure (pilot4).
    if (heavy == 0 || heavy == kd) return 0;
    if (ctx->messenger)
        ctx->messenger->printf(12, 4, "Sparse part singular: %d of %d dense columns return to it.\n", heavy, kd);
    code = model->setDenseColumnsFromFlags(ctx, flags.data());
    if (code != 0) return code;
    // A new partition: the pattern, its analysis and the values again.
    code = setUp(ctx);
    if (code == 0) code = form(ctx, status);
    if (code == 0) code = analyze(ctx, status);
    if (code != 0) return code;
    if (pendingInterruption(ctx) != kTermUnknown) return kIpsInterrupted;
    return linSol->factorize(ctx, normalMatrix, status);
}

int TvxIpsLinSysSpd::refactorHeldApart(TvxIpsContext* ctx, int32_t* status) {
    if (linSol->skipFailingPivots() != 1) return 0;
    skippingFailedPivots = true;
    // A failed factorisation leaves a state that factorises no more: analysed again, in the
    // order it has.
    const int code = linSol->analyze(ctx, normalMatrix, status, const_cast<int32_t*>(linSol->permutation()));
    if (code != 0) return code;
    return linSol->factorize(ctx, normalMatrix, status);
}

void TvxIpsLinSysSpd::raiseSmallPivots(double tol) {
    if (tol == 0) return;
    const double t = std::min(1e-8, tol);
    double* values = normalMatrix->values;
    const int32_t dim = normalMatrix->cols, room = std::min(maxPerts, perturbCapacity);
    for (int32_t j = 0; j < dim && perturbCount < room; ++j) {
        double& d = values[diagonalPos[j]];
        if (!(d < t)) continue;
        perturbRows[perturbCount] = j;
        perturbAmounts[perturbCount++] = tol - d;
        d = tol;
    }
}

// ---- Factorisation with recovery ---------------------------------------------------------------------

int TvxIpsLinSysSpd::factorize(TvxIpsContext* ctx, int32_t* status) {
    if (!linSol) return -1;
    if (normalMatrix && normalMatrix->rows == 0 && conic) {
        *status = kIpsStatusNormal;
        return 0;
    }
    if ((pivotSetting == 3 || pivotSetting == 5) && ctx->solver && ctx->solver->iterating && spd::hasBestIterate(ctx) &&
        linSol->usesIndefinitePivoting() == 0 && !isLbltName(linSol)) {
        const int code = analyzeAndFactorize(ctx, status);
        if (code != 0 && !keptOldBackEnd) return code;
        failedImprovementStreak = 0;
    }
    int code = linSol->factorize(ctx, normalMatrix, status);
    if (code != 0) return code;
    // A factorisation stopped by Ctrl-C or a stop request is not recovered.
    if (pendingInterruption(ctx) != kTermUnknown) return kIpsInterrupted;
    // With the dense columns held apart a failing pivot of the sparse part is one the dense
    // columns carry: the heavy dense columns return to the sparse part first; a factorisation
    // that still fails skips the failing pivots like small ones, and the split solve's
    // refinement against the true matrix corrects what the skips change. An indefinite back
    // end would lose the product form.
    if (*status == kIpsFactorizationFailed && perturbationsInFactor && !skippingFailedPivots) {
        code = returnHeavyColumns(ctx, status);
        if (code != 0) return code;
        if (pendingInterruption(ctx) != kTermUnknown) return kIpsInterrupted;
    }
    if (*status == kIpsFactorizationFailed && perturbationsInFactor && !skippingFailedPivots) {
        code = refactorHeldApart(ctx, status);
        if (code != 0) return code;
        if (pendingInterruption(ctx) != kTermUnknown) return kIpsInterrupted;
    }
    // Pivots dropped by the factor (the rows the dense columns carry near the optimum) are
    // left to the split solve's refinement, which allows a step for each: a switch to the
    // indefinite back end would lose the product form (woodw: 204 of 1098 pivots dropped at
    // its last iteration).
    if (*status == kIpsNoRecovery && perturbationsInFactor) *status = kIpsStatusNormal;
    if (*status == kIpsNoRecovery && !isLbltName(linSol)) {
        code = refactorIfNeeded(ctx, normalMatrix, status);
        if (code != 0) return code;
    }
    const bool recover = (*status == kIpsNoRecovery && !isLbltName(linSol)) || *status == kIpsFactorizationFailed;
    if (recover) {
        bool reformed = false;
        if (scalingMode != 0 && scalingState == 1) {
            scalingState = -1;
            code = form(ctx, status);
            if (code != 0) return code;
            reformed = true;
        }
        bool switched = false;
        if (pivotSetting >= 2 && !isLbltName(linSol)) {
            code = analyzeAndFactorize(ctx, status);
            if (code != 0 && !keptOldBackEnd) return code;
            if (code == 0) {
                failedImprovementStreak = 0;
                switched = true;
            }
        }
        if (!switched) {
            if (std::strcmp(linSol->name, "Kolm") == 0 && pivotSetting >= 4 && isLbltName(linSol) &&
                linSol->isDelayedPivoting() == 0) {
                code = linSol->enableDelayedPivoting(ctx);
                if (code != 0) return code;
            }
            // The re-formed (scaled) matrix is factorised before anything is accepted, so the
            // factor and the solve's scaling agree.
            if (reformed) {
                code = linSol->factorize(ctx, normalMatrix, status);
                if (code != 0) return code;
            }
            if (*status == kIpsNoRecovery) {
                *status = kIpsStatusNormal;
            } else if (*status == kIpsFactorizationFailed && reg != 0) {
                const int32_t dim = normalMatrix->cols;
                for (int32_t attempt = 0; attempt < 10 && *status != kIpsStatusNormal; ++attempt) {
                    reg = reg > 1e-16 ? 10 * reg : 1e-5;
                    perturbCount = 0;
                    const double v = reg * reg;
                    for (int32_t j = 0; j < dim; ++j) normalMatrix->values[diagonalPos[j]] += v;
                    uniformShift += v;
                    code = linSol->factorize(ctx, normalMatrix, status);
                    if (code != 0) return code;
                    if (*status == kIpsNoRecovery) *status = kIpsStatusNormal;
                }
            }
        }
    }
    // The correction is prepared only for a factor that exists.
    if (denseColumns && denseColumns->cols > 0 && *status != kIpsFactorizationFailed) return factorizeLowRank(ctx, status);
    return 0;
}

}  // namespace Tarvo
