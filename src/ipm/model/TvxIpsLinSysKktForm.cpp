// The reduced KKT system's forming: M from the normal-equations base, then the diagonal of
// the dense block H, the A_D (and Q_D) entries and the constraint block's diagonal, by the
// scaling mode (0 plain, 1 dense unknowns scaled to a unit block, 2 also the constraint rows
// divided by regLR) and the regularisation rule (0 fixed, 1 capped by µ, 2 adaptive), or
// from diagonals a caller supplied.
#include <algorithm>
#include <cmath>

#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysKkt.h"
#include "ipm/model/TvxIpsLinSysKktSupport.h"

namespace Tarvo {

using kkt::fault;

namespace {

// reg² capped by µ: 1e-12 below µ = 1e-6, 1e-13 below 1e-8, 1e-14 below 1e-10.
double cappedSquare(double reg, double mu) {
    double v = reg * reg;
    if (mu < 1e-6) v = std::min(v, 1e-12);
    if (mu < 1e-8) v = std::min(v, 1e-13);
    if (mu < 1e-10) v = std::min(v, 1e-14);
    return v;
}

}  // namespace

void TvxIpsLinSysSqdReducedKKT::regularizeConstraintBlock(double mu) {
    double* values = kktMatrix->values;
    const int32_t c = numMColumns;
    switch (regType) {
        case -1: return;
        case 0: {
            const double v = regLR * regLR;
            for (int32_t i = 0; i < c; ++i) values[mDiagPos[i]] += v;
            return;
        }
        case 1: {
            const double v = cappedSquare(regLR, mu);
            for (int32_t i = 0; i < c; ++i) values[mDiagPos[i]] += v;
            return;
        }
        case 2: {
            double h = 1.0;
            for (int32_t i = 0; i < c; ++i) h = std::min(h, values[mDiagPos[i]]);
            const double r2 = regLR * regLR;
            const double delta = std::min(std::max(r2, h), 10 * r2);
            for (int32_t i = 0; i < c; ++i)
                if (values[mDiagPos[i]] < delta) values[mDiagPos[i]] += delta;
            return;
        }
        default: fault(__LINE__);
    }
}

int TvxIpsLinSysSqdReducedKKT::formSupplied(TvxIpsContext* ctx) {
    TvxIpsModelLinear* model = kkt::linearModel(ctx);
    double* values = kktMatrix->values;
    for (int32_t k = 0; k < denseBlockSize; ++k)
        values[denseDiagPos[k]] = upperLeftDiag ? upperLeftDiag[model->denseCols[k]] : 0.0;
    restoreDenseColumns();
    for (int32_t p = 0; p < numMEntries; ++p) values[mEntryPos[p]] = normalMatrix->values[p];
    for (int32_t i = 0; i < numMColumns; ++i) {
        if (!lowerRightDiag) {
            values[mDiagPos[i]] += regLR * regLR;
        } else if (!(lowerRightDiag[i] > 0)) {
            // The base's forming already put the positive entries into M: each enters once.
            values[mDiagPos[i]] += lowerRightDiag[i];
        }
    }
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::formUnscaled(TvxIpsContext* ctx, const double* d, double mu) {
    TvxIpsModelLinear* model = kkt::linearModel(ctx);
    const int32_t nd = denseBlockSize, f = model->nfree;
    const double* q = model->kind == kIpsModelQuadratic ? static_cast<TvxIpsModelQuadratic*>(model)->qDiagonal : nullptr;
    double* values = kktMatrix->values;
    kkt::Work t(ctx, std::max(nd, 1));
    auto isFree = [&](int32_t j) { return j < f && (!q || q[j] == 0.0); };
    for (int32_t k = 0; k < nd; ++k) {
        const int32_t j = model->denseCols[k];
        t.data()[k] = -(j < f ? 0.0 : d[j]) - (q ? q[j] : 0.0);
    }
    switch (regType) {
        case -1: break;
        case 0:
            for (int32_t k = 0; k < nd; ++k) t.data()[k] -= regUL * regUL;
            break;
        case 1: {
            const double v = cappedSquare(regUL, mu);
            for (int32_t k = 0; k < nd; ++k) t.data()[k] -= v;
            break;
        }
        case 2: {
            double o = 1.0;
            for (int32_t k = 0; k < nd; ++k)
                if (-t.data()[k] > 0) o = std::min(o, -t.data()[k]);
            const double r2 = regUL * regUL;
            const double delta = std::min(std::max(r2, o), 10 * r2);
            for (int32_t k = 0; k < nd; ++k)
                if (delta > -t.data()[k] || isFree(model->denseCols[k])) t.data()[k] -= delta;
            break;
        }
        default: fault(__LINE__);
    }
    if (denseQ)
        for (int32_t p = 0; p < numQDEntries; ++p) values[qEntryPos[p]] = -denseQ->values[p];
    for (int32_t k = 0; k < nd; ++k) values[denseDiagPos[k]] = t.data()[k];
    restoreDenseColumns();
    for (int32_t p = 0; p < numMEntries; ++p) values[mEntryPos[p]] = normalMatrix->values[p];
    regularizeConstraintBlock(mu);
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::formScaled(TvxIpsContext* ctx, const double* d) {
    TvxIpsModelLinear* model = kkt::linearModel(ctx);
    const int32_t nd = denseBlockSize, f = model->nfree;
    const double* q = model->kind == kIpsModelQuadratic ? static_cast<TvxIpsModelQuadratic*>(model)->qDiagonal : nullptr;
    const bool quadratic = model->kind == kIpsModelQuadratic && (q || denseQ);
    const bool mode2 = kktScalingMode == 2 && regLR != 0;  // without regLR mode 2 is mode 1
    const double ul2 = regUL * regUL;
    double* values = kktMatrix->values;
    double* s = denseScale_;
    kkt::Work t(ctx, std::max(nd, 1));
    for (int32_t k = 0; k < nd; ++k) {
        const int32_t j = model->denseCols[k];
        const double qj = q ? q[j] : 0.0;
        // The weight the dense unknown carries in H: -(d + q + regUL²); a zero weight (a free
        // variable without regularisation) keeps the factor 1.
        const double w = (j < f ? 0.0 : d[j]) + qj + (j < f && quadratic ? 0.0 : ul2);
        s[k] = quadratic || !(w > 0) ? 1.0 : 1.0 / std::sqrt(w);
        double h = -w * s[k] * s[k];
        if (mode2) h *= regLR;
        t.data()[k] = h;
    }
    if (denseQ) {
        // -Q_ij s_i s_j, the diagonal written with t below.
        for (int32_t j = 0; j < nd; ++j)
            for (int32_t p = denseQ->starts[j]; p < denseQ->starts[j + 1]; ++p)
                values[qEntryPos[p]] = -denseQ->values[p] * s[denseQ->indices[p]] * s[j] * (mode2 ? regLR : 1.0);
    }
    for (int32_t k = 0; k < nd; ++k) values[denseDiagPos[k]] = t.data()[k];
    const TvxMatCmp& AD = denseCols();
    for (int32_t k = 0; k < nd; ++k)
        for (int32_t p = AD.starts[k]; p < AD.starts[k + 1]; ++p) {
            double v = AD.values[p] * s[k];
            if (rhsScaled() && rhsScale[AD.indices[p]] != 1.0) v *= rhsScale[AD.indices[p]];
            values[aEntryPos[p]] = v;
        }
    for (int32_t p = 0; p < numMEntries; ++p)
        values[mEntryPos[p]] = mode2 ? normalMatrix->values[p] / regLR : normalMatrix->values[p];
    const double add = mode2 ? regLR : regLR * regLR;
    if (add != 0)
        for (int32_t i = 0; i < numMColumns; ++i) values[mDiagPos[i]] += add;
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::form(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    int code = TvxIpsLinSysSpd::form(ctx, status);
    if (code != 0) return code;
    if (*status != kIpsStatusNormal) return 0;
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = kkt::linearModel(ctx);
        if (model->kind != kIpsModelLinear && model->kind != kIpsModelQuadratic) fault(__LINE__);
        if (kktScalingMode < 0 || kktScalingMode > 2) fault(__LINE__);
        if (upperLeftDiag || lowerRightDiag) return formSupplied(ctx);
        const double tau = kkt::readReal(ctx, "Ips/Model/LinSysSqdReducedKKT/EnableCondiNumBasedRegMuTol");
        TvxIpsIterateInfoMu* mu = nullptr;
        int32_t infoStatus = 0;
        int rc = kkt::iterateInfo(ctx, kInfoMu, &mu, &infoStatus);
        if (rc != 0) return rc;
        double* inverse = nullptr;
        double* d = nullptr;
        rc = selectScalingDiagonal(this, spd::currentIterate(ctx), ctx, &infoStatus, tau, &inverse, &d);
        if (rc != 0) return rc;
        if (kktScalingMode == 0) return formUnscaled(ctx, d, mu->mu);
        return formScaled(ctx, d);
    });
}

}  // namespace Tarvo
