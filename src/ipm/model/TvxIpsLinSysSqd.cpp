// The quasi-definite augmented system: construction, parameters, set-up of the pattern,
// forming by scaling mode and regularisation rule, factorisation with its recovery, solve.
#include "ipm/model/TvxIpsLinSysSqd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {
namespace sqd {

[[noreturn]] inline void fault(int line, int code = -1) { ipsFatal(kTvxIpsLinSysSqdUnit, line, code); }

struct Work : spd::Work {
    Work(TvxIpsContext* ctx, int64_t length) : spd::Work(ctx, length, kPlain, kTvxIpsLinSysSqdUnit) {}
};

}  // namespace sqd

using sqd::fault;

namespace {

constexpr const char* kRegUL = "Ips/Model/LinSysSqd/RegUL";
constexpr const char* kRegLR = "Ips/Model/LinSysSqd/RegLR";

bool isLblt(TvxIpsLinSol* solver) {
    const char* name = "";
    if (solver) solver->factorTypeName(&name);
    return name && std::strcmp(name, "LBLT") == 0;
}

void writeBack(TvxIpsContext* ctx, double ul, double lr) {
    if (!ctx || !ctx->params) return;
    (void)ctx->params->setNumber(kRegUL, ul, 1, 0);
    (void)ctx->params->setNumber(kRegLR, lr, 1, 0);
}

double cappedSquare(double reg2, double mu) {
    double v = reg2;
    if (mu < 1e-6) v = std::min(v, 1e-12);
    if (mu < 1e-8) v = std::min(v, 1e-13);
    if (mu < 1e-10) v = std::min(v, 1e-14);
    return v;
}

const TvxIpsModelQuadratic* quadratic(const TvxIpsModelLinear* model) {
    return model->kind == kIpsModelQuadratic ? static_cast<const TvxIpsModelQuadratic*>(model) : nullptr;
}

}  // namespace

TvxIpsLinSysSqd::TvxIpsLinSysSqd(TvxIpsLinSysHolder* owner, int32_t approachCode, int32_t kind)
    : TvxIpsLinSysAugmented(owner, approachCode, kind, kTvxIpsLinSysSqdUnit) {}

int TvxIpsLinSysSqd::declareParameters(TvxParams& p) {
    p.setCurrentCategory("Ips/Model/LinSysSqd");
    const std::string s = "Ips/Model/LinSysSqd/";
    int code = p.declareIntegerRange(s + "Scaling", "", 0, 3, 0, "");
    if (code == 0) code = p.declareNumberRange(s + "RegUL", "", 0.0, 0, 1.0, 1, 4e-4, "");
    if (code == 0) code = p.declareNumberRange(s + "RegLR", "", 0.0, 0, 1.0, 1, 4e-4, "");
    if (code == 0) code = p.declareIntegerRange(s + "PivotSetting", "", 0, 5, 2, "");
    if (code == 0) code = p.declareIntegerRange(s + "RegType", "", 0, 2, 0, "");
    if (code == 0) code = p.declareIntegerRange(s + "MaxResets", "", 0, 10, 0, "");
    return code;
}

int createIpsLinSysSqd(TvxIpsLinSys** out, TvxIpsContext*, TvxIpsLinSysHolder* holder, int32_t approach,
                       int32_t kind) {
    TvxIpsLinSysSqd* system = nullptr;
    const int code = createObject(&system, holder, approach, kind);
    *out = system;
    return code;
}

// ---- Set-up --------------------------------------------------------------------------------

int TvxIpsLinSysSqd::setUp(TvxIpsContext* ctx) {
    return ipsStatusOf([&]() -> int {
        improveFailCount = regResetCount = 0;
        scaling = spd::readInt(ctx, "Ips/Model/LinSysSqd/Scaling");
        regUL = spd::readReal(ctx, kRegUL);
        regLR = spd::readReal(ctx, kRegLR);
        regType = regUL == 0 || regLR == 0 ? -1 : spd::readInt(ctx, "Ips/Model/LinSysSqd/RegType");
        pivotSetting = spd::readInt(ctx, "Ips/Model/LinSysSqd/PivotSetting");
        if ((pivotSetting == 1 || regType == -1) && linSol && linSol->usesIndefinitePivoting() == 0) {
            const int code = linSol->useIndefinitePivoting(ctx);
            if (code != 0) return code;
        }
        regAdjusted = constraintBlockStale = 0;
        savedRegUL = savedRegLR = 1e99;
        return buildPattern(ctx, true);
    });
}

// ---- Regularisation changes and the back end ----------------------------------------------

int TvxIpsLinSysSqd::raiseRegularization(TvxIpsContext* ctx) {
    if (regLR < 1e-16) regUL = regLR = 4e-5;
    else if (regLR < 1e-4) regUL = regLR = 1e-4;
    else return 0;
    writeBack(ctx, regUL, regLR);
    return 1;
}

int TvxIpsLinSysSqd::lowerRegularization(TvxIpsContext* ctx) {
    if (regLR < 1e-16) regUL = regLR = 4e-5;
    else if (regLR > 1e-5) regUL = regLR = 1e-5;
    else return 0;
    writeBack(ctx, regUL, regLR);
    return 1;
}

int TvxIpsLinSysSqd::recreateLinSol(TvxIpsContext* ctx) {
    if (!linSol || !holder) return -1;
    int code = keepOrdering(ctx, linSol->permutation(), augmentedMatrix->cols);
    if (code != 0) return code;
    releaseLinSol(ctx);
    code = createIpsLinSol(this, holder->kinds[kLinSysSqd]);
    if (code != 0) return code;
    if (!linSol) return -1;  // a kind without back end: nothing to factorise with
    linSol->initialised = 1;
    if (linSol->hasInit() == 1) {
        code = linSol->init(ctx);
        if (code != 0) return code;
    }
    return linSol->useIndefinitePivoting(ctx);
}

int TvxIpsLinSysSqd::rebuildAndFactorize(TvxIpsContext* ctx, int32_t* status) {
    int code = recreateLinSol(ctx);
    if (code != 0) return code;
    code = linSol->analyze(ctx, augmentedMatrix, status, ordering);
    if (code != 0) return code;
    return linSol->factorize(ctx, augmentedMatrix, status);
}

int TvxIpsLinSysSqd::reanalyze(TvxIpsContext* ctx, int32_t*) {
    int32_t status = 0;
    return rebuildAndFactorize(ctx, &status);
}

// ---- Forming -------------------------------------------------------------------------------

void TvxIpsLinSysSqd::scaleFactors(TvxIpsContext* ctx, int32_t mode, const double* D, double mu, double* h) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const TvxIpsModelQuadratic* quad = quadratic(model);
    const double* q = quad ? quad->qDiagonal : nullptr;
    const int32_t n = model->n, nf = model->nfree;
    const double rho = regUL * regUL;
    if (mode == 1 || mode == 2) {
        for (int32_t j = 0; j < n; ++j) {
            if (j < nf) {
                h[j] = 1.0;  // free variables are not scaled
                continue;
            }
            const double w = D[j] + (q ? q[j] : 0.0) + rho;
            // No scaling where the weight vanishes (no regularisation).
            double s = w > 0 ? 1.0 / std::sqrt(w) : 1.0;
            if (quad && (s < 0.5 || s > 5)) s = 1.0;
            h[j] = s;
        }
    } else if (mode == 3) {
        for (int32_t j = 0; j < n; ++j) h[j] = -((j < nf ? 0.0 : D[j]) + (q ? q[j] : 0.0));
        regularizePrimal(ctx, h, mu);
        for (int32_t j = 0; j < n; ++j) {
            const double f = -h[j] > 1 ? -h[j] : 1.0;  // NaN gives 1
            h[j] = 1.0 / std::sqrt(f);
        }
    } else {
        std::fill_n(h, n, 1.0);
    }
}

void TvxIpsLinSysSqd::regularizePrimal(TvxIpsContext* ctx, double* d, double mu) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const TvxIpsModelQuadratic* quad = quadratic(model);
    const double* q = quad ? quad->qDiagonal : nullptr;
    const int32_t n = model->n, nf = model->nfree;
    const double rho = regUL * regUL;
    switch (regType) {
        case -1: return;
        case 0:
            for (int32_t j = 0; j < n; ++j) d[j] -= rho;
            return;
        case 1: {
            const double r = cappedSquare(rho, mu);
            for (int32_t j = 0; j < n; ++j) d[j] -= r;
            return;
        }
        case 2: {
            double e = 1.0;
            for (int32_t j = nf; j < n; ++j) e = std::min(e, -d[j]);
            const double a = std::min(std::max(rho, e), 10 * rho);
            for (int32_t j = 0; j < n; ++j)
                if (-d[j] < a || (j < nf && (!q || q[j] == 0.0))) d[j] -= a;
            return;
        }
        default: fault(__LINE__);
    }
}

void TvxIpsLinSysSqd::regularizeDual(double mu) {
    double* v = augmentedMatrix->values;
    const double delta = regLR * regLR;
    switch (regType) {
        case -1: return;
        case 0:
            for (int32_t k = 0; k < dualDim; ++k) v[dualDiagPositions[k]] = delta;
            return;
        case 1: {
            const double r = cappedSquare(delta, mu);
            for (int32_t k = 0; k < dualDim; ++k) v[dualDiagPositions[k]] = r;
            return;
        }
        case 2: {
            double e = 1.0;
            for (int32_t k = 0; k < dualDim; ++k) e = std::min(e, v[dualDiagPositions[k]]);
            const double a = std::min(std::max(delta, e), 10 * delta);
            for (int32_t k = 0; k < dualDim; ++k)
                if (v[dualDiagPositions[k]] < a) v[dualDiagPositions[k]] += a;
            return;
        }
        default: fault(__LINE__);
    }
}

int TvxIpsLinSysSqd::form(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        if (model->kind != kIpsModelLinear && model->kind != kIpsModelQuadratic) fault(__LINE__);
        const TvxIpsModelQuadratic* quad = quadratic(model);
        const double* q = quad ? quad->qDiagonal : nullptr;
        const int32_t n = model->n, nf = model->nfree;
        double* values = augmentedMatrix->values;
        sqd::Work h(ctx, std::max(n, 1)), f(ctx, std::max(n, 1));
        TvxIpsIterateInfoDiagD* diag = nullptr;
        int code = spd::currentIterate(ctx)->getInfoAs(kInfoDiagD, &diag, ctx, status);
        if (code != 0) fault(__LINE__, code);
        if (*status != kIpsStatusNormal) return 0;
        const double* D = diag->diag;
        auto writeConstraints = [&](const double* s) {
            TvxIpsLinSysAugmented::writeConstraints(*model, s);
            constraintBlockStale = 0;
        };
        // -Q off its diagonal, two-sided with the factors s (null: unscaled), times w.
        auto writeQ = [&](const double* s, double w) {
            if (!quadPositions) return;
            for (int32_t j = 0; j < n; ++j)
                for (int32_t k = quad->qColStarts[j]; k < quad->qColStarts[j + 1]; ++k) {
                    const int32_t i = quad->qRowIndices[k];
                    if (i != j) values[quadPositions[k]] = -quad->qValues[k] * (s ? s[i] * s[j] : 1.0) * w;
                }
        };
        if (upperLeftDiag || lowerRightDiag || extraVector) {
            for (int32_t j = 0; j < n; ++j) values[diagPositions[j]] = upperLeftDiag ? upperLeftDiag[j] : -regUL * regUL;
            for (int32_t k = 0; k < dualDim; ++k)
                values[dualDiagPositions[k]] = lowerRightDiag ? lowerRightDiag[k] : regLR * regLR;
            return 0;
        }
        double mu = 1.0;
        if (regType == 1) {
            TvxIpsIterateInfoMu* muInfo = nullptr;
            int32_t muStatus = 0;
            code = spd::currentIterate(ctx)->getInfoAs(kInfoMu, &muInfo, ctx, &muStatus);
            if (code != 0) return code;
            mu = muInfo->mu;
        }
        const double rho = regUL * regUL;
        switch (scaling) {
            case 1:
            case 2: {
                const bool mode2 = scaling == 2 && regLR != 0;  // without regLR mode 2 is mode 1
                const double w = mode2 ? regLR : 1.0;
                scaleFactors(ctx, scaling, D, mu, h.data());
                for (int32_t j = 0; j < n; ++j) {
                    const double s = h.data()[j];
                    values[diagPositions[j]] = -((j < nf ? 0.0 : D[j]) + (q ? q[j] : 0.0) + rho) * s * s * w;
                }
                writeQ(h.data(), w);
                writeConstraints(h.data());
                if (mode2) {
                    for (int32_t k = 0; k < dualDim; ++k) values[dualDiagPositions[k]] = regLR;
                } else {
                    if (regType != 2)
                        for (int32_t k = 0; k < dualDim; ++k) values[dualDiagPositions[k]] = 0.0;
                    regularizeDual(mu);
                }
                return 0;
            }
            case 0:
            case 3: {
                double* d = f.data();
                for (int32_t j = 0; j < n; ++j) d[j] = -((j < nf ? 0.0 : D[j]) + (q ? q[j] : 0.0));
                regularizePrimal(ctx, d, mu);
                if (scaling == 3) {
                    for (int32_t j = 0; j < n; ++j) {
                        const double fj = -d[j] > 1 ? -d[j] : 1.0;
                        d[j] /= fj;
                        h.data()[j] = 1.0 / std::sqrt(fj);
                    }
                    writeQ(h.data(), 1.0);
                    writeConstraints(h.data());
                } else {
                    writeQ(nullptr, 1.0);
                    writeConstraints(nullptr);
                }
                for (int32_t j = 0; j < n; ++j) values[diagPositions[j]] = d[j];
                if (regType != 2)
                    for (int32_t k = 0; k < dualDim; ++k) values[dualDiagPositions[k]] = 0.0;
                regularizeDual(mu);
                return 0;
            }
            default: fault(__LINE__);
        }
    });
}

// ---- Factorisation -------------------------------------------------------------------------

int TvxIpsLinSysSqd::factorize(TvxIpsContext* ctx, int32_t* status) {
    if (!linSol) return -1;
    if ((pivotSetting == 3 || pivotSetting == 5) && ctx->solver && ctx->solver->iterating && spd::hasBestIterate(ctx) &&
        linSol->usesIndefinitePivoting() == 0) {
        const int code = rebuildAndFactorize(ctx, status);
        if (code != 0) return code;
        failedImprovementStreak = 0;
    }
    int code = linSol->factorize(ctx, augmentedMatrix, status);
    if (code != 0) return code;
    if (*status == kIpsNoRecovery && !isLblt(linSol)) {
        code = refactorIfNeeded(ctx, augmentedMatrix, status);
        if (code != 0) return code;
    }
    const bool failed = *status == kIpsFactorizationFailed || (*status == kIpsNoRecovery && !isLblt(linSol));
    if (!failed) return 0;
    if (pivotSetting >= 2 && !isLblt(linSol)) {
        code = rebuildAndFactorize(ctx, status);
        if (code != 0) return code;
        failedImprovementStreak = 0;
        return 0;
    }
    if (std::strcmp(linSol->name, "Kolm") == 0 && pivotSetting >= 4 && isLblt(linSol) &&
        linSol->isDelayedPivoting() == 0)
        return linSol->enableDelayedPivoting(ctx);
    if (regUL != 0) {
        if (regUL <= 1e-32) regUL = 4e-5;
        if (regLR <= 1e-32) regLR = 4e-5;
        for (int32_t attempt = 0; attempt < 2; ++attempt) {
            regUL = std::min(10 * regUL, 1e-3);
            regLR = std::min(10 * regLR, 1e-3);
            code = form(ctx, status);
            if (code != 0) return code;
            code = linSol->factorize(ctx, augmentedMatrix, status);
            if (code != 0) return code;
            if (*status == kIpsStatusNormal) break;
        }
        return 0;
    }
    regUL = regLR = 4e-4;
    writeBack(ctx, regUL, regLR);
    regType = spd::readInt(ctx, "Ips/Model/LinSysSqd/RegType");
    return 0;
}

// ---- Solve ---------------------------------------------------------------------------------

int TvxIpsLinSysSqd::solveCore(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status) {
    *status = kIpsStatusNeutral;
    return ipsStatusOf([&]() -> int {
        if (count > 1) fault(__LINE__);
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        if (model->kind != kIpsModelLinear && model->kind != kIpsModelQuadratic) fault(__LINE__);
        if (!linSol) return -1;
        const int32_t n = model->n, m = model->m;
        const int32_t mode = upperLeftDiag || lowerRightDiag || extraVector ? -1 : scaling;
        if (mode < -1 || mode > 3) fault(__LINE__);
        TvxIpsIterateInfoDiagD* diag = nullptr;
        int code = spd::currentIterate(ctx)->getInfoAs(kInfoDiagD, &diag, ctx, status);
        if (code != 0) fault(__LINE__, code);
        if (*status != kIpsStatusNormal) return 0;
        sqd::Work h(ctx, std::max(n, 1)), u(ctx, int64_t(n) + m);
        double mu = 1.0;
        if (mode == 3 && regType == 1) {
            TvxIpsIterateInfoMu* muInfo = nullptr;
            int32_t muStatus = 0;
            code = spd::currentIterate(ctx)->getInfoAs(kInfoMu, &muInfo, ctx, &muStatus);
            if (code != 0) return code;
            mu = muInfo->mu;
        }
        const bool scaled = mode >= 1 && !(model->kind == kIpsModelLinear && model->nfree == n);
        const bool mode2 = mode == 2 && regLR != 0;
        copyDoubleVector(n + m, rhs, 1, u.data(), 1);
        if (scaled) {
            scaleFactors(ctx, mode, diag->diag, mu, h.data());
            for (int32_t j = 0; j < n; ++j) u.data()[j] *= h.data()[j];
            if (mode2)
                for (int32_t k = 0; k < m; ++k) u.data()[n + k] /= regLR;
        }
        *status = kIpsStatusNeutral;
        code = linSol->solve(ctx, augmentedMatrix, u.data(), 1, sol, 0, status);
        if (code != 0) fault(__LINE__, code);
        if (*status != kIpsStatusNormal) return 0;
        if (scaled) {
            for (int32_t j = 0; j < n; ++j) sol[j] *= h.data()[j];
            if (mode2)
                for (int32_t j = 0; j < n; ++j) sol[j] *= regLR;
        }
        *status = kIpsStatusNormal;
        return 0;
    });
}

}  // namespace Tarvo
