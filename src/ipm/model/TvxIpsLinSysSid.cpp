// The indefinite augmented system: set-up, forming by scaling mode, factorisation and solve.
#include "ipm/model/TvxIpsLinSysSid.h"

#include <algorithm>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsLinSolKolmSpd.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {

namespace {

[[noreturn]] void fault(int line, int code = -1) { ipsFatal(kTvxIpsLinSysSidUnit, line, code); }

// The loaded model, linear or quadratic (other kinds: TvxFatalError -1).
TvxIpsModelLinear* augmentedModel(TvxIpsContext* ctx) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    if (model->kind != kIpsModelLinear && model->kind != kIpsModelQuadratic) fault(__LINE__);
    return model;
}

const TvxIpsModelQuadratic* quadratic(const TvxIpsModelLinear* model) {
    return model->kind == kIpsModelQuadratic ? static_cast<const TvxIpsModelQuadratic*>(model) : nullptr;
}

// Entries of Q that count for the scaling: nnz(Q), n for a diagonal Q, 0 for a linear model.
// A model with such entries is not scaled.
int64_t quadCount(const TvxIpsModelLinear* model) {
    const TvxIpsModelQuadratic* quad = quadratic(model);
    if (!quad) return 0;
    return quad->qColStarts ? quad->qColStarts[model->n] : model->n;
}

// DiagD of the current iterate: null (status left as the information set it) when it is not
// available; a fault raises TvxFatalError with its code.
TvxIpsIterateInfoDiagD* diagonalOf(TvxIpsContext* ctx, int32_t* status) {
    TvxIpsIterateInfoDiagD* diag = nullptr;
    const int code = spd::currentIterate(ctx)->getInfoAs(kInfoDiagD, &diag, ctx, status);
    if (code != 0) fault(__LINE__, code);
    return *status == kIpsStatusNormal ? diag : nullptr;
}

}  // namespace

TvxIpsLinSysSid::TvxIpsLinSysSid(TvxIpsLinSysHolder* owner, int32_t approachCode, int32_t kind)
    : TvxIpsLinSysAugmented(owner, approachCode, kind, kTvxIpsLinSysSidUnit) {}

int createIpsLinSysSid(TvxIpsLinSys** out, TvxIpsContext*, TvxIpsLinSysHolder* holder, int32_t approach,
                       int32_t kind) {
    TvxIpsLinSysSid* system = nullptr;
    const int code = createObject(&system, holder, approach, kind);
    *out = system;
    return code;
}

int createIpsLinSysBbd(TvxIpsLinSys** out, TvxIpsContext*, TvxIpsLinSysHolder* holder, int32_t, int32_t kind) {
    TvxIpsLinSysBbd* system = nullptr;
    const int code = createObject(&system, holder, int32_t(kLinSysBbd), kind);
    *out = system;
    return code;
}

int TvxIpsLinSysSid::setUp(TvxIpsContext* ctx) {
    return ipsStatusOf([&]() -> int {
        scaling = spd::readInt(ctx, "Ips/Model/LinSysSid/Scaling");
        return buildPattern(ctx, dualDiagonalPresent != 0);
    });
}

const double* TvxIpsLinSysSid::scaleFactors(TvxIpsContext* ctx, TvxIpsIterateInfoDiagD* diag) {
    const TvxIpsModelLinear* model = augmentedModel(ctx);
    if (quadCount(model) > 0) return nullptr;
    return diag->diagonalWithUnitFrees(ctx);
}

int TvxIpsLinSysSid::form(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = augmentedModel(ctx);
        const TvxIpsModelQuadratic* quad = quadratic(model);
        const double* q = quad ? quad->qDiagonal : nullptr;
        const int32_t n = model->n, nf = model->nfree;
        double* values = augmentedMatrix->values;
        TvxIpsIterateInfoDiagD* diag = diagonalOf(ctx, status);
        if (!diag) return 0;
        // -Q off its diagonal, two-sided with the factors s (null: unscaled).
        auto writeQ = [&](const double* s) {
            if (!quadPositions) return;
            for (int32_t j = 0; j < n; ++j)
                for (int32_t k = quad->qColStarts[j]; k < quad->qColStarts[j + 1]; ++k) {
                    const int32_t i = quad->qRowIndices[k];
                    if (i != j) values[quadPositions[k]] = -quad->qValues[k] * (s ? s[i] * s[j] : 1.0);
                }
        };
        auto writeDualDiagonal = [&](const double* e) {
            for (int32_t k = 0; k < dualDim; ++k) values[dualDiagPositions[k]] = e ? e[k] : 0.0;
        };
        // The attached diagonals replace the iterate's; the blocks Q and A are written
        // unscaled, whatever an earlier forming left there.
        if (upperLeftDiag || lowerRightDiag || extraVector) {
            for (int32_t j = 0; j < n; ++j) values[diagPositions[j]] = upperLeftDiag ? upperLeftDiag[j] : 0.0;
            writeDualDiagonal(lowerRightDiag);
            writeQ(nullptr);
            writeConstraints(*model, nullptr);
            return 0;
        }
        const double* D = diag->diag;
        const double* s = nullptr;
        if (scaling == 1) s = scaleFactors(ctx, diag);
        else if (scaling != 0) fault(__LINE__);
        for (int32_t j = 0; j < n; ++j) {
            const double d = (j < nf ? 0.0 : D[j]) + (q ? q[j] : 0.0);
            // Scaled by D^-1/2, the diagonal of a bounded variable is -1.
            values[diagPositions[j]] = !s ? -d : j < nf ? 0.0 : -1.0;
        }
        writeQ(nullptr);  // a scaled model has no Q
        writeConstraints(*model, s);
        writeDualDiagonal(nullptr);
        return 0;
    });
}

int TvxIpsLinSysSid::factorize(TvxIpsContext* ctx, int32_t* status) {
    if (!linSol) return -1;
    return linSol->factorize(ctx, augmentedMatrix, status);
}

int TvxIpsLinSysSid::relaxPivoting(TvxIpsContext* ctx, int32_t* status) {
    if (!linSol) return -1;
    if (linSol->hasTightenPivot() == 1) return linSol->tightenPivot(ctx, augmentedMatrix, status);
    auto* kolm = dynamic_cast<TvxIpsLinSolKolmSpd*>(linSol);
    if (kolm && kolm->hasIncreaseAccuracy() == 1) return kolm->increaseAccuracy(ctx, 0, status);
    return 0;
}

int TvxIpsLinSysSid::solveCore(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol,
                               int32_t* status) {
    *status = kIpsStatusNeutral;
    return ipsStatusOf([&]() -> int {
        if (count > 1) fault(__LINE__);
        TvxIpsModelLinear* model = augmentedModel(ctx);
        if (!linSol) return -1;
        const int32_t n = model->n, m = model->m;
        const int32_t mode = upperLeftDiag || lowerRightDiag || extraVector ? -1 : scaling;
        if (mode < -1 || mode > 1) fault(__LINE__);
        TvxIpsIterateInfoDiagD* diag = diagonalOf(ctx, status);
        if (!diag) return 0;
        spd::Work u(ctx, int64_t(n) + m, PoolVector::kPlain, kTvxIpsLinSysSidUnit);
        // Only bounded variables of a model without Q are scaled.
        const double* s = mode == 1 && model->nfree < n ? scaleFactors(ctx, diag) : nullptr;
        copyDoubleVector(n + m, rhs, 1, u.data(), 1);
        if (s)
            for (int32_t j = 0; j < n; ++j) u.data()[j] *= s[j];
        *status = kIpsStatusNeutral;
        const int code = linSol->solve(ctx, augmentedMatrix, u.data(), 1, sol, 0, status);
        if (code != 0) fault(__LINE__, code);
        if (*status != kIpsStatusNormal) return 0;
        if (s)
            for (int32_t j = 0; j < n; ++j) sol[j] *= s[j];
        *status = kIpsStatusNormal;
        return 0;
    });
}

}  // namespace Tarvo
