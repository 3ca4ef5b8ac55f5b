#include "ipm/model/TvxIpsIterateInfo.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/action/TvxIpsMerit.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfoConic.h"

namespace Tarvo {
namespace {

[[noreturn]] void infoFault(int line, int code = -1) { ipsFatal(kTvxIpsIterateInfoUnit, line, code); }

template <class T>
int allocZeroed(T** out, int64_t count) {
    *out = ipsAllocArray<T>(count);
    if (!*out) return -2;
    std::fill_n(*out, count > 0 ? count : 0, T(0));
    return 0;
}

template <class T>
void freeArray(T*& p) {
    ipsAlignedFree(p);
    p = nullptr;
}

double dot(int32_t n, const double* x, const double* y) { return n > 0 ? cblas_ddot(n, x, 1, y, 1) : 0.0; }
double norm2(int32_t n, const double* x) { return n > 0 ? cblas_dnrm2(n, x, 1) : 0.0; }
double normInf(int32_t n, const double* x) { return n > 0 ? std::fabs(x[cblas_idamax(n, x, 1)]) : 0.0; }

// Requests another information of the same iterate.
template <class Info>
int request(TvxIpsIterateInfo* self, int32_t index, TvxIpsContext* ctx, Info** out, int32_t* status) {
    *status = kIpsStatusNormal;
    return self->owner->getInfoAs(index, out, ctx, status);
}

// The iterate's tau (1 outside the self-dual formulation).
double tauOf(const TvxIpsIterate* it) { return it->tauView ? *it->tauView : 1.0; }

}  // namespace

// ---- Full-length vectors: DualDivPrim, PrimMulDual, InvPrimSq --------------------------------

int TvxIpsIterateInfoFullVector::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    if (allocZeroed(&values, s.N) != 0) return -2;
    length_ = s.N;
    primalPart = values;
    boundPart = s.nub > 0 ? values + s.n : nullptr;
    homogeneousPart = s.selfDual() ? values + s.n + s.nub : nullptr;
    return 0;
}

int TvxIpsIterateInfoFullVector::reset(TvxIpsContext*) {
    freeArray(values);
    primalPart = boundPart = homogeneousPart = nullptr;
    return 0;
}

int TvxIpsIterateInfoDualDivPrim::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    vecDiv(s.N - s.nfree, owner->z + s.nfree, owner->x + s.nfree, values + s.nfree);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoPrimMulDual::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    vecMul(s.N - s.nfree, owner->x + s.nfree, owner->z + s.nfree, values + s.nfree);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoInvPrimSq::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    vecInv(s.N - s.nfree, owner->x + s.nfree, values + s.nfree);
    vecSqr(s.N - s.nfree, values + s.nfree, values + s.nfree);
    *status = kIpsStatusNormal;
    return 0;
}

// ---- Column vectors: InvPrimSubInvBound, DualSubBound ----------------------------------------

int TvxIpsIterateInfoColumnVector::init(TvxIpsContext* ctx) { return allocZeroed(&values, iterateShape(ctx).n); }

int TvxIpsIterateInfoColumnVector::reset(TvxIpsContext*) {
    freeArray(values);
    return 0;
}

int TvxIpsIterateInfoInvPrimSubInvBound::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    PoolVector ones(ctx, s.n, PoolVector::kOnes);
    if (ones.code() != 0) return ones.code();
    PoolVector work(ctx, s.n);
    if (work.code() != 0) return work.code();
    if (s.kind == kIpsModelConic) {
        // The cone part is the scaled inverse of lambda, the ordinary part 1/x.
        TvxIpsIterateInfoConeNtScalIter* nt = nullptr;
        const int code = coneScaledPoint(owner, ctx, &nt, status);
        if (code != 0) infoFault(__LINE__, code);
        if (*status != kIpsStatusNormal) return *status;
        int opCode = coneInverse(ctx, s.n, nt->lambda, values);
        if (opCode == 0) opCode = nt->scalePrimalStandard(ctx, s.n, values, values);
        if (opCode != 0) infoFault(__LINE__, opCode);
        const int32_t e = s.conic().orthantEnd;
        std::fill_n(values, s.nfree, 0.0);
        vecInv(e - s.nfree, owner->x + s.nfree, values + s.nfree);
    } else {
        vecInv(s.n - s.nfree, owner->x + s.nfree, values + s.nfree);
    }
    if (s.nub > 0) {
        vecDiv(s.nub, ones.data(), owner->wView, work.data());
        for (int32_t k = 0; k < s.nub; ++k) values[s.boxedColumn(k)] -= work.data()[k];
    }
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoDualSubBound::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    if (s.kind == kIpsModelConic) {
        // The cone part is the scaled lambda, the ordinary part z.
        TvxIpsIterateInfoConeNtScalIter* nt = nullptr;
        int code = coneScaledPoint(owner, ctx, &nt, status);
        if (code != 0 || *status != kIpsStatusNormal) return code;
        code = coneCopy(ctx, s.n, nt->lambdaDual, values);
        if (code == 0) code = nt->scalePrimalStandard(ctx, s.n, values, values);
        if (code != 0) return code;
        *status = kIpsStatusNeutral;
        const int32_t e = s.conic().orthantEnd;
        std::fill_n(values, s.nfree, 0.0);
        copyDoublesIfDistinct(e - s.nfree, owner->z + s.nfree, values + s.nfree);
    } else {
        copyDoublesIfDistinct(s.n - s.nfree, owner->z + s.nfree, values + s.nfree);
    }
    for (int32_t k = 0; k < s.nub; ++k) values[s.boxedColumn(k)] -= owner->vView[k];
    *status = kIpsStatusNormal;
    return 0;
}

// ---- UbdMul -------------------------------------------------------------------------------

int TvxIpsIterateInfoUbdMul::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    if (s.nub > 0) {
        if (allocZeroed(&boundRatio, s.nub) != 0 || allocZeroed(&boundRatioDual, s.nub) != 0) return -2;
        boundRatioSum = boundWeightedSum = kIpsUnset;
    }
    return 0;
}

int TvxIpsIterateInfoUbdMul::reset(TvxIpsContext*) {
    freeArray(boundRatio);
    freeArray(boundRatioDual);
    boundRatioSum = boundWeightedSum = kIpsUnset;
    return 0;
}

int TvxIpsIterateInfoUbdMul::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    if (s.nub == 0) return 0;
    PoolVector ones(ctx, s.nub, PoolVector::kOnes);
    if (ones.code() != 0) return ones.code();
    const double* u = s.model->u;
    vecDiv(s.nub, u, owner->wView, boundRatio);
    vecMul(s.nub, boundRatio, owner->vView, boundRatioDual);
    boundRatioSum = dot(s.nub, ones.data(), boundRatio);
    boundWeightedSum = dot(s.nub, u, boundRatioDual);
    *status = kIpsStatusNormal;
    return 0;
}

// ---- DiagD --------------------------------------------------------------------------------

int TvxIpsIterateInfoDiagD::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    for (double** v : {&diag, &diagInv, &diagSqrt, &diagInvSqrt, &unitFreeCopy})
        if (allocZeroed(v, s.n) != 0) return -2;
    separateExt_ = s.kind == kIpsModelConic && s.nub > 0;
    if (separateExt_) {
        for (double** v : {&diagExt, &diagExtInv, &diagExtSqrt, &diagExtInvSqrt})
            if (allocZeroed(v, int64_t(s.n) + s.nub) != 0) return -2;
    } else {
        diagExt = diag;
        diagExtInv = diagInv;
        diagExtSqrt = diagSqrt;
        diagExtInvSqrt = diagInvSqrt;
    }
    return 0;
}

int TvxIpsIterateInfoDiagD::reset(TvxIpsContext*) {
    if (separateExt_)
        for (double** v : {&diagExt, &diagExtInv, &diagExtSqrt, &diagExtInvSqrt}) freeArray(*v);
    for (double** v : {&diag, &diagInv, &diagSqrt, &diagInvSqrt, &unitFreeCopy}) freeArray(*v);
    diagExt = diagExtInv = diagExtSqrt = diagExtInvSqrt = nullptr;
    separateExt_ = false;
    return 0;
}

namespace {

// inv = 1/d, sqrt(d), sqrt(inv) over from..to-1; inv = 0 before from.
void completeDiagonal(const double* d, double* inv, double* root, double* invRoot, int32_t from, int32_t to) {
    std::fill_n(inv, from, 0.0);
    vecInv(to - from, d + from, inv + from);
    vecSqrt(to - from, d + from, root + from);
    vecSqrt(to - from, inv + from, invRoot + from);
}

// The scaling value of a cone block: sqrt(det(z) / det(x)) with det as the cone defines it.
double coneScale(const double* x, const double* z, int32_t size, bool rotated) {
    if (rotated) {
        // The determinants as the cone scaling computes them (2u0u1 + u0² + u1² − u·u): the
        // scaling compares its own ratio with this one to 1e-8, and (u0 + u1)² − u·u rounds
        // differently enough near a cone's boundary to fail that comparison.
        auto det = [size](const double* u) { return 2.0 * u[0] * u[1] + u[0] * u[0] + u[1] * u[1] - dot(size, u, u); };
        return std::sqrt(det(z) / det(x));
    }
    return std::sqrt((2 * z[0] * z[0] - dot(size, z, z)) / (2 * x[0] * x[0] - dot(size, x, x)));
}

}  // namespace

int TvxIpsIterateInfoDiagD::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    int32_t sourceIndex = kInfoDualDivPrim;
    switch (s.formulation()) {
        case kIpsPrimal: sourceIndex = kInfoInvPrimSq; break;
        case kIpsPrimalDual:
        case kIpsSelfDual: break;
        default: infoFault(__LINE__);
    }
    TvxIpsIterateInfoFullVector* source = nullptr;
    const int code = request(this, sourceIndex, ctx, &source, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    const int32_t n = s.n, nub = s.nub, nfree = s.nfree;

    if (s.kind != kIpsModelConic) {
        if (nub > 0 || n != nfree) {
            copyDoublesIfDistinct(n, source->primalPart, diag);
            for (int32_t k = 0; k < nub; ++k) diag[s.boxedColumn(k)] += source->boundPart[k];
            std::fill_n(diag, nfree, 0.0);
            completeDiagonal(diag, diagInv, diagSqrt, diagInvSqrt, nfree, n);
        } else {
            blasFill(n, diag, 0.0);
            blasFill(n, diagInv, 0.0);
        }
        *status = kIpsStatusNormal;
        return 0;
    }

    const TvxIpsModelConic& cone = s.conic();
    const int32_t e = cone.orthantEnd;
    if (!(nub > 0 || s.nlo > 0 || cone.quadConeCount + cone.rotConeCount > 0)) {
        blasFill(n, diag, 0.0);
        blasFill(n, diagInv, 0.0);
        *status = kIpsStatusNormal;
        return 0;
    }
    copyDoublesIfDistinct(e, source->primalPart, diag);
    if (nub > 0) copyDoublesIfDistinct(e, source->primalPart, diagExt);
    for (int32_t k = 0; k < nub; ++k) diag[s.boxedColumn(k)] += source->boundPart[k];
    std::fill_n(diag, nfree, 0.0);
    std::fill(diag + e, diag + n, 0.0);
    if (separateExt_) {
        std::fill_n(diagExt, nfree, 0.0);
        std::fill(diagExt + e, diagExt + n + nub, 0.0);
    }
    auto scaleBlock = [&](int32_t first, int32_t size, bool rotated) {
        const double value = coneScale(owner->x + first, owner->z + first, size, rotated);
        std::fill_n(diag + first, size, value);
        if (separateExt_) std::fill_n(diagExt + first, size, value);
    };
    for (int32_t c = 0; c < cone.quadConeCount; ++c) scaleBlock(cone.quadConeFirst[c], cone.quadConeSizes[c], false);
    for (int32_t c = 0; c < cone.rotConeCount; ++c) scaleBlock(cone.rotConeFirst[c], cone.rotConeSizes[c], true);
    if (separateExt_) copyDoublesIfDistinct(nub, source->boundPart, diagExt + n);
    completeDiagonal(diag, diagInv, diagSqrt, diagInvSqrt, nfree, n);
    if (separateExt_) completeDiagonal(diagExt, diagExtInv, diagExtSqrt, diagExtInvSqrt, nfree, n + nub);
    *status = kIpsStatusNormal;
    return 0;
}

const double* TvxIpsIterateInfoDiagD::diagonalWithUnitFrees(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    if (s.nfree == 0) return diagInvSqrt;
    copyDoublesIfDistinct(s.n, diagInvSqrt, unitFreeCopy);
    std::fill_n(unitFreeCopy, s.nfree, 1.0);
    return unitFreeCopy;
}

// ---- DiagDMod -----------------------------------------------------------------------------

int TvxIpsIterateInfoDiagDMod::init(TvxIpsContext* ctx) {
    const int32_t n = iterateShape(ctx).n;
    if (allocZeroed(&diag, n) != 0 || allocZeroed(&diagInv, n) != 0) return -2;
    raisedCount = 0;
    ratio = ratioCap = kIpsUnset;
    return 0;
}

int TvxIpsIterateInfoDiagDMod::reset(TvxIpsContext*) {
    freeArray(diag);
    freeArray(diagInv);
    return 0;
}

int TvxIpsIterateInfoDiagDMod::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    if (!s.bothSides()) infoFault(__LINE__);
    TvxIpsIterateInfoFullVector* quotient = nullptr;
    int code = request(this, kInfoDualDivPrim, ctx, &quotient, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    TvxIpsIterateInfoDiagD* diagD = nullptr;
    if ((code = request(this, kInfoDiagD, ctx, &diagD, status)) != 0) return code;
    const double* d = diagD->diag;
    const int32_t n = s.n, nfree = s.nfree;
    copyDoublesIfDistinct(n, d, diag);
    copyDoublesIfDistinct(n, d, diagInv);
    if (s.nub > 0 || n != nfree) {
        TvxIpsIterateInfoIndicator* indicator = nullptr;
        if ((code = request(this, kInfoIndicator, ctx, &indicator, status)) != 0) return code;
        indicator->notAtBoundIndices(free_);
        // Only column positions address d: an upper-slack position n + k stands for a bound,
        // not for column k, and its own column is listed under the column's position.
        double g = 0.0, h = kIpsUnset;
        for (int32_t p : free_) {
            if (p >= n + s.nub) break;
            if (p < nfree || p >= n) continue;
            g = std::max(g, d[p]);
            h = std::min(h, d[p]);
        }
        ratio = g / h;
        if (ratioCap != kIpsUnset) {
            raisedCount = 0;
            const double floor = g / ratioCap;
            for (int32_t p : free_) {
                if (p >= n + s.nub) break;
                if (p < nfree || p >= n) continue;
                if (diag[p] < floor) {
                    diag[p] = floor;
                    ++raisedCount;
                }
            }
            const double t = dot(n, diag, d) / dot(n, diag, diag);
            cblas_dscal(n, t, diag, 1);
        }
        std::fill_n(diagInv, nfree, 0.0);
        vecInv(n - nfree, diag + nfree, diagInv + nfree);
    }
    *status = kIpsStatusNormal;
    return 0;
}

// ---- Qx -----------------------------------------------------------------------------------

int TvxIpsIterateInfoQx::init(TvxIpsContext* ctx) { return allocZeroed(&qx, iterateShape(ctx).n); }

int TvxIpsIterateInfoQx::reset(TvxIpsContext*) {
    freeArray(qx);
    return 0;
}

int TvxIpsIterateInfoQx::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    if (s.kind != kIpsModelQuadratic) infoFault(__LINE__);
    static_cast<const TvxIpsModelQuadratic*>(s.model)->multiplyQ(owner->x, qx);
    xQx = dot(s.n, owner->x, qx);
    *status = kIpsStatusNormal;
    return 0;
}

// ---- Indicator ----------------------------------------------------------------------------

int TvxIpsIterateInfoIndicator::init(TvxIpsContext* ctx) {
    length = iterateShape(ctx).N;
    if (allocZeroed(&atBound, length) != 0 || allocZeroed(&basic, length) != 0) return -2;
    return 0;
}

int TvxIpsIterateInfoIndicator::reset(TvxIpsContext*) {
    freeArray(atBound);
    freeArray(basic);
    return 0;
}

void TvxIpsIterateInfoIndicator::notAtBoundIndices(std::vector<int32_t>& list) const {
    list.clear();
    for (int32_t p = 0; p < length; ++p)
        if (atBound[p] == 0) list.push_back(p);
}

int TvxIpsIterateInfoIndicator::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    // The reference is the point the strategy last stepped from; before the first step there
    // is none, and nothing is classified.
    const TvxIpsStat* stat = ctx->solver->currentStat();
    const TvxIpsIterate* ref = stat ? stat->workIterate : nullptr;
    const TvxIpsIterate* it = owner;
    const bool hasRows = s.m > 0;
    if (!ref || !ref->x || !ref->assigned || ref->x[0] == it->x[0] || ref->z[0] == it->z[0] || (hasRows && ref->y[0] == it->y[0]) ||
        (ref->x[0] == 0 && ref->z[0] == 0) || (hasRows && ref->y[0] == 0)) {
        std::fill_n(atBound, s.N, 0);
        std::fill_n(basic, s.N, 0);
        *status = kIpsStatusNormal;
        return 0;
    }
    // (atBound, basic) of a variable from its relative changes against the reference.
    auto classify = [](double xv, double xr, double zv, double zr, int32_t& bound, int32_t& isBasic, bool freeColumn) {
        const double rp = std::fabs(xv - xr) / xr, rd = std::fabs(zv - zr) / zr;
        if (rp > 0.01 && rd > 0.01) {
            bound = isBasic = 0;
            return false;
        }
        const bool large = zv < 1e-14 || (rd >= rp && xv / zv > 10);
        bound = freeColumn || large ? 0 : 1;
        isBasic = freeColumn || large ? 1 : 0;
        return true;
    };
    for (int32_t j = 0; j < s.n; ++j) classify(it->x[j], ref->x[j], it->z[j], ref->z[j], atBound[j], basic[j], j < s.nfree);
    for (int32_t k = 0; k < s.nub; ++k) {
        const int32_t p = s.n + k, q = s.boxedColumn(k);
        if (classify(it->wView[k], ref->x[p], it->vView[k], ref->z[p], atBound[p], basic[p], false)) {
            atBound[q] = atBound[p];
            basic[q] = basic[p];
        }
    }
    if (s.selfDual()) atBound[s.N - 1] = 1;
    *status = kIpsStatusNormal;
    return 0;
}

// ---- Scalar measures ----------------------------------------------------------------------

int TvxIpsIterateInfoVarNorm::init(TvxIpsContext*) {
    primalNorm2 = primalNormInf = boundNorm2 = boundNormInf = kIpsUnset;
    dualNorm2 = dualNormInf = boundDualNorm2 = boundDualNormInf = kIpsUnset;
    return 0;
}

int TvxIpsIterateInfoVarNorm::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    primalNorm2 = norm2(s.n, owner->x);
    dualNorm2 = norm2(s.n, owner->z);
    primalNormInf = normInf(s.n, owner->x);
    dualNormInf = normInf(s.n, owner->z);
    if (s.nub > 0) {
        boundNorm2 = norm2(s.nub, owner->wView);
        boundNormInf = normInf(s.nub, owner->wView);
        boundDualNorm2 = norm2(s.nub, owner->vView);
        boundDualNormInf = normInf(s.nub, owner->vView);
    }
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoMu::init(TvxIpsContext*) {
    mu = kIpsUnset;
    return 0;
}

int TvxIpsIterateInfoMu::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    const int32_t pairs = s.N - s.nfree;
    if (pairs == 0) {
        mu = 0.0;
        *status = kIpsStatusNormal;
        return 0;
    }
    const int32_t formulation = s.formulation();
    if (formulation == kIpsPrimal) {
        TvxIpsIterateInfoObj* obj = nullptr;
        const int code = request(this, kInfoObj, ctx, &obj, status);
        if (code != 0 || *status != kIpsStatusNormal) return code;
        mu = std::fabs(obj->primalObjective - obj->dualObjective) / pairs;
    } else if (formulation == kIpsPrimalDual || formulation == kIpsSelfDual) {
        const double sum = dot(pairs, owner->x + s.nfree, owner->z + s.nfree);
        if (s.kind == kIpsModelConic) {
            const TvxIpsModelConic& cone = s.conic();
            mu = sum / double((cone.orthantEnd - s.nfree) + 1 + cone.quadConeCount + cone.rotConeCount);
        } else {
            mu = sum / pairs;
        }
    }
    if (mu < 1e-128) {
        mu = 1e-128;
        *status = kIpsStepFailedFloored;
    } else {
        *status = kIpsStatusNormal;
    }
    return 0;
}

int TvxIpsIterateInfoMerit::init(TvxIpsContext*) {
    merit = kIpsUnset;
    return 0;
}

int TvxIpsIterateInfoMerit::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    TvxIpsActionHolder* holder = ctx->solver ? ctx->solver->meritHolder : nullptr;
    auto* action = holder ? static_cast<TvxIpsMerit*>(holder->current()) : nullptr;
    // Without a merit action there is no value: the status stays neutral.
    if (!action) return 0;
    const int code = initIpsAction(action, ctx);
    if (code != 0) return code;
    return action->evaluate(ctx, owner, &merit, status);
}

int TvxIpsIterateInfoObj::init(TvxIpsContext*) {
    costDotPrimal = primalObjective = rhsDotDual = boundDotBoundDual = dualObjective = kIpsUnset;
    return 0;
}

int TvxIpsIterateInfoObj::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    const auto& model = *static_cast<const TvxIpsModelLinear*>(s.model);
    const double t = tauOf(owner);
    const double* x = owner->x;
    costDotPrimal = dot(s.n, model.c, x);
    double q = 0.0;
    if (s.kind == kIpsModelQuadratic) {
        TvxIpsIterateInfoQx* qx = nullptr;
        int32_t qxStatus = kIpsStatusNormal;
        const int code = request(this, kInfoQx, ctx, &qx, &qxStatus);
        if (code != 0) return code;
        q = 0.5 * qx->xQx / (t * t);
    }
    double k = 0.0;
    for (int32_t j = 0; j < s.n; ++j) k += (x[j] / t) * model.c[j];
    k += q;
    rhsDotDual = s.m >= 1 ? dot(s.m, model.b, owner->y) : 0.0;
    boundDotBoundDual = s.nub >= 1 ? dot(s.nub, owner->vView, model.u) : 0.0;
    double h = 0.0;
    for (int32_t i = 0; i < s.m; ++i) h += (owner->y[i] / t) * model.b[i];
    for (int32_t j = 0; j < s.nub; ++j) h -= (owner->vView[j] / t) * model.u[j];
    const double e = model.objConstant, f = model.objScale;
    if (model.objSense != 0) {
        primalObjective = (k + e) * f;
        dualObjective = (e + (h - q)) * f;
    } else {
        primalObjective = (e - k) * f;
        dualObjective = (e - (h - q)) * f;
    }
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoSumLogPrimMulDual::init(TvxIpsContext*) {
    sumLog = kIpsUnset;
    return 0;
}

int TvxIpsIterateInfoSumLogPrimMulDual::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    PoolVector work(ctx, s.N);
    if (work.code() != 0) return work.code();
    TvxIpsIterateInfoMu* mu = nullptr;
    int code = request(this, kInfoMu, ctx, &mu, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    TvxIpsIterateInfoPrimMulDual* products = nullptr;
    code = request(this, kInfoPrimMulDual, ctx, &products, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    double* logs = work.data();
    const int32_t columns = s.n - s.nfree;
    vecLn(columns, products->values + s.nfree, logs);
    vecLn(s.nub, products->boundPart, logs + columns);
    if (s.selfDual()) vecLn(1, products->homogeneousPart, logs + columns + s.nub);
    double sum = 0.0;
    for (int32_t k = 0; k < columns; ++k) sum += logs[k];
    if (s.nub > 0) {
        double bound = 0.0;
        for (int32_t k = 0; k < s.nub; ++k) bound += logs[columns + k];
        sum += bound;
    }
    if (s.selfDual()) sum += logs[columns + s.nub];
    sumLog = sum;
    if (!std::isfinite(sumLog)) sumLog = std::log(mu->mu) * double(s.N - s.nfree);
    *status = std::isfinite(sumLog) ? kIpsStatusNormal : kIpsMeritFailed;
    return 0;
}

// ---- Constraint evaluations and residuals -----------------------------------------------------

namespace {

// The iterate's kappa (1 outside the self-dual formulation).
double kappaOf(const TvxIpsIterate* it) { return it->kappaView ? *it->kappaView : 1.0; }

const TvxIpsModelLinear& linearOf(const IterateShape& s) { return *static_cast<const TvxIpsModelLinear*>(s.model); }
TvxIpsModelLinear& linearOf(IterateShape& s) { return *static_cast<TvxIpsModelLinear*>(s.model); }

// The first statistics record of the current statistics action, null when absent.
const TvxIpsStatData* firstStatRecord(const TvxIpsContext* ctx) {
    const TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    return stat && stat->history && stat->historyCount > 0 ? stat->history[0] : nullptr;
}

// An integer parameter of the run.
int32_t intParam(TvxIpsContext* ctx, const char* name) {
    int32_t value = 0;
    ctx->params->getInteger(name, value);
    return value;
}

// "YES" -> 1, "NO" -> 0.
int32_t yesNoParam(TvxIpsContext* ctx, const char* name) {
    int32_t value = 0;
    ctx->params->getBool(name, value);
    return value != 0 ? 1 : 0;
}

}  // namespace

int TvxIpsIterateInfoConsEvals::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    if (s.m > 0 && allocZeroed(&primalEval, s.m) != 0) return -2;
    return allocZeroed(&dualEval, s.n);
}

int TvxIpsIterateInfoConsEvals::reset(TvxIpsContext*) {
    freeArray(primalEval);
    freeArray(dualEval);
    return 0;
}

int TvxIpsIterateInfoConsEvals::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    const auto& model = linearOf(s);
    const double t = tauOf(owner);
    if (s.m > 0) {
        copyDoubleVector(s.m, model.b, 1, primalEval, 1);
        cblas_dscal(s.m, -t, primalEval, 1);
        model.multiplyA(1.0, owner->x, 1.0, primalEval);
    }
    if (s.n > 0) {
        PoolVector conic(ctx, s.n), cost(ctx, s.n);
        if (conic.code() != 0) return conic.code();
        if (cost.code() != 0) return cost.code();
        const double* zPrime = owner->z;
        if (s.nub > 0) {
            if (s.kind == kIpsModelLinear || s.kind == kIpsModelQuadratic) {
                TvxIpsIterateInfoColumnVector* reduced = nullptr;
                const int code = request(this, kInfoDualSubBound, ctx, &reduced, status);
                if (code != 0 || *status != kIpsStatusNormal) return code;
                zPrime = reduced->values;
            } else if (s.kind == kIpsModelConic) {
                double* w = conic.data();
                std::fill_n(w, s.nfree, 0.0);
                std::copy(owner->z + s.nfree, owner->z + s.n, w + s.nfree);
                for (int32_t k = 0; k < s.nub; ++k) w[s.boxedColumn(k)] -= owner->vView[k];
                zPrime = w;
            } else {
                infoFault(__LINE__);
            }
        }
        double* scaledCost = cost.data();
        copyDoubleVector(s.n, model.c, 1, scaledCost, 1);
        cblas_dscal(s.n, -t, scaledCost, 1);
        vecAdd(s.n, zPrime, scaledCost, dualEval);
        if (s.m > 0 && !blasIsZero(s.m, owner->y)) model.multiplyAt(1.0, owner->y, 1.0, dualEval);
        if (s.kind == kIpsModelQuadratic) {
            TvxIpsIterateInfoQx* qx = nullptr;
            const int code = request(this, kInfoQx, ctx, &qx, status);
            if (code != 0 || *status != kIpsStatusNormal) return code;
            vecSub(s.n, dualEval, qx->qx, dualEval);
        }
    }
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoConsResids::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    if (s.nub > 0 && allocZeroed(&boundResidual, s.nub) != 0) return -2;
    if (s.m > 0 && allocZeroed(&primalResidual, s.m) != 0) return -2;
    return allocZeroed(&dualResidual, s.n);
}

int TvxIpsIterateInfoConsResids::reset(TvxIpsContext*) {
    freeArray(boundResidual);
    freeArray(primalResidual);
    freeArray(dualResidual);
    return 0;
}

int TvxIpsIterateInfoConsResids::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    const auto& model = linearOf(s);
    const double t = tauOf(owner);
    boundResidualNorm2 = boundResidualNormInf = 0.0;
    if (s.nub >= 1) {
        vecAdd(s.nub, owner->x + s.boxedColumn(0), owner->wView, boundResidual);
        cblas_daxpy(s.nub, -t, model.u, 1, boundResidual, 1);
        boundResidualNorm2 = norm2(s.nub, boundResidual);
        boundResidualNormInf = normInf(s.nub, boundResidual);
    }
    TvxIpsIterateInfoConsEvals* evals = nullptr;
    primalResidualNorm2 = primalResidualNormInf = 0.0;
    if (s.m >= 1) {
        const int code = request(this, kInfoConsEvals, ctx, &evals, status);
        if (code != 0 || *status != kIpsStatusNormal) return code;
        copyDoubleVector(s.m, evals->primalEval, 1, primalResidual, 1);
        primalResidualNorm2 = norm2(s.m, primalResidual);
        primalResidualNormInf = normInf(s.m, primalResidual);
    }
    const int32_t formulation = s.formulation();
    if (formulation == kIpsDual) return -1;
    if (formulation != 0) {
        const int code = request(this, kInfoConsEvals, ctx, &evals, status);
        if (code != 0 || *status != kIpsStatusNormal) return code;
        copyDoubleVector(s.n, evals->dualEval, 1, dualResidual, 1);
    }
    dualResidualNorm2 = norm2(s.n, dualResidual);
    dualResidualNormInf = normInf(s.n, dualResidual);
    TvxIpsIterateInfoObj* obj = nullptr;
    int code = request(this, kInfoObj, ctx, &obj, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    double q = 0.0;
    if (s.kind == kIpsModelQuadratic) {
        TvxIpsIterateInfoQx* qx = nullptr;
        code = request(this, kInfoQx, ctx, &qx, status);
        if (code != 0 || *status != kIpsStatusNormal) return code;
        q = 0.5 * qx->xQx / (t * t);
    }
    gapResidual = obj->rhsDotDual - obj->boundDotBoundDual - obj->costDotPrimal - 2.0 * q;
    if (s.selfDual()) gapResidual -= kappaOf(owner);
    gapResidualAbs = std::fabs(gapResidual);
    *status = kIpsStatusNormal;
    return 0;
}

// ---- Feasibility measures -------------------------------------------------------------------

namespace {

// The data norm of the relative measures: v itself for the 2-norm type, raised to at least
// the largest matrix entry for the infinity-norm type.
double dataNorm(const IterateShape& s, int32_t normType, double v) {
    if (normType == 0) return v;
    if (normType != 1 || s.kind < kIpsModelLinear || s.kind > kIpsModelConic) infoFault(__LINE__);
    return std::max(v, static_cast<TvxIpsModelLinear*>(s.model)->matrixNormInf());
}

}  // namespace

int TvxIpsIterateInfoConsFeas::init(TvxIpsContext* ctx) {
    normType = intParam(ctx, "Ips/Model/IterateInfo/NormType");
    feasType = intParam(ctx, "Ips/Model/IterateInfo/FeasType");
    feasPrimAndUbd = yesNoParam(ctx, "Ips/Model/IterateInfo/FeasPrimAndUbd");
    return 0;
}

int TvxIpsIterateInfoConsFeas::compute(TvxIpsContext* ctx, int32_t* status) {
    int code = boundStep(ctx, status);
    if (code == 0) code = primalStep(ctx, status);
    if (code == 0) code = dualStep(ctx, status);
    if (code == 0) code = gapStep(ctx, status);
    return code;
}

int TvxIpsIterateInfoConsFeas::boundStep(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    if (s.nub == 0 || feasPrimAndUbd == 1) {
        boundFeas = boundFeasAbs = 0.0;
        *status = kIpsStatusNormal;
        return 0;
    }
    TvxIpsIterateInfoConsResids* r = nullptr;
    int code = request(this, kInfoConsResids, ctx, &r, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    const double t = tauOf(owner);
    const double rB = normType != 0 ? r->boundResidualNormInf : r->boundResidualNorm2;
    const TvxIpsStatData* first = firstStatRecord(ctx);
    double d = t;
    switch (feasType) {
        case 0: break;
        case 1: {
            TvxIpsIterateInfoVarNorm* norms = nullptr;
            code = request(this, kInfoVarNorm, ctx, &norms, status);
            if (code != 0 || *status != kIpsStatusNormal) return code;
            d = t * (1.0 + norms->boundNorm2);
            break;
        }
        case 2: d = t * (1.0 + dataNorm(s, normType, normType != 0 ? s.model->upperBoundNormInf() : s.model->upperBoundNorm())); break;
        case 3:
            if (first && s.kind > kIpsModelConic) return -1;
            d = first && first->boundFeasSet ? 1.0 + first->boundFeas : 1.0;
            break;
        default: return -1;
    }
    boundFeas = rB / d;
    boundFeasAbs = rB / t;
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoConsFeas::primalStep(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    TvxIpsIterateInfoConsResids* r = nullptr;
    int code = request(this, kInfoConsResids, ctx, &r, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    const double t = tauOf(owner);
    const bool folded = s.nub > 0 && feasPrimAndUbd == 1;
    double res = normType != 0 ? r->primalResidualNormInf : r->primalResidualNorm2;
    if (folded) {
        const double rB = normType != 0 ? r->boundResidualNormInf : r->boundResidualNorm2;
        res = normType == 0 ? std::sqrt(res * res + rB * rB) : std::max(res, rB);
    }
    const double sP = s.model->primalScale;
    const TvxIpsStatData* first = firstStatRecord(ctx);
    double g = t;
    switch (feasType) {
        case 0: break;
        case 1: {
            TvxIpsIterateInfoVarNorm* norms = nullptr;
            code = request(this, kInfoVarNorm, ctx, &norms, status);
            if (code != 0 || *status != kIpsStatusNormal) return code;
            const double p = norms->primalNorm2, w = norms->boundNorm2;
            g = t * (1.0 + (folded ? std::sqrt(p * p + w * w) : p));
            break;
        }
        case 2: g = t * (1.0 + dataNorm(s, normType, sP * s.model->primalDataNorm(normType))); break;
        case 3:
            if (first && s.kind > kIpsModelConic) return -1;
            if (!first) {
                g = 1.0;
            } else if (folded) {
                const double a = first->boundFeasSet ? first->boundFeas : 0.0;
                const double p = first->primalFeasSet ? first->primalFeas : 0.0;
                g = 1.0 + std::sqrt(a * a + p * p);
            } else {
                g = first->primalFeasSet ? 1.0 + first->primalFeas : 1.0;
            }
            break;
        default: return -1;
    }
    primalFeasAbs = res * sP;
    primalFeas = res * sP / g;
    *status = kIpsStatusNormal;
    return 0;
}

// Measured whether or not the model has rows: without them the dual residual (z - c, minus
// Q x for a QP) is all that tells a point from the optimum: a measure of 0 there would make the
// start of an unconstrained QP look optimal.
int TvxIpsIterateInfoConsFeas::dualStep(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    IterateShape s = iterateShape(ctx);
    TvxIpsIterateInfoConsResids* r = nullptr;
    int code = request(this, kInfoConsResids, ctx, &r, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    const double t = tauOf(owner);
    const double res = normType != 0 ? r->dualResidualNormInf : r->dualResidualNorm2;
    const double sD = s.model->dualScale;
    const TvxIpsStatData* first = firstStatRecord(ctx);
    double e = t;
    switch (feasType) {
        case 0: break;
        case 1: {
            TvxIpsIterateInfoVarNorm* norms = nullptr;
            code = request(this, kInfoVarNorm, ctx, &norms, status);
            if (code != 0 || *status != kIpsStatusNormal) return code;
            const double d = norms->dualNorm2, v = norms->boundDualNorm2;
            e = t * (1.0 + (s.nub == 0 ? d : std::sqrt(d * d + v * v)));
            break;
        }
        case 2: e = t * (1.0 + dataNorm(s, normType, sD * linearOf(s).costNorm(normType != 0 ? 1 : 0))); break;
        case 3:
            if (first && s.kind > kIpsModelConic) return -1;
            e = first && first->dualFeasSet ? 1.0 + first->dualFeas : 1.0;
            break;
        default: return -1;
    }
    dualFeas = res * sD / e;
    dualFeasAbs = res * sD / t;
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoConsFeas::gapStep(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    TvxIpsIterateInfoMu* mu = nullptr;
    int code = request(this, kInfoMu, ctx, &mu, status);
    // A floored mu (exact complementarity, as after a projection onto a vertex) is a value
    // like any other here.
    if (code != 0 || (*status != kIpsStatusNormal && *status != kIpsStepFailedFloored)) return code;
    TvxIpsIterateInfoObj* obj = nullptr;
    code = request(this, kInfoObj, ctx, &obj, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    const double sO = s.model->objScale, P = obj->primalObjective, D = obj->dualObjective;
    double complementarity = sO * mu->mu * double(s.N - s.nfree);
    if (s.selfDual()) {
        const double t = tauOf(owner);
        complementarity = (complementarity - sO * kappaOf(owner) * t) / (t * t);
    }
    const double objectiveGap = std::fabs(P - D);
    double l = objectiveGap;
    switch (intParam(ctx, "Model/Solver")) {
        case 0: l = objectiveGap / (std::fabs(D) + 1.0) > 0.1 ? objectiveGap : std::max(objectiveGap, complementarity); break;
        case 2:
        case 3: break;
        default: infoFault(__LINE__);
    }
    double q = 1.0;
    switch (feasType) {
        case 1:
        case 2: q = std::max(1.0, std::fabs(std::fabs(D) < std::fabs(P) ? D : P)); break;
        case 0:
        case 3: break;
        default: return -1;
    }
    gapFeas = l / q;
    gapAbs = objectiveGap;
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoConsInfeas::init(TvxIpsContext* ctx) {
    normType = intParam(ctx, "Ips/Model/IterateInfo/NormType");
    feasPrimAndUbd = yesNoParam(ctx, "Ips/Model/IterateInfo/FeasPrimAndUbd");
    return 0;
}

int TvxIpsIterateInfoConsInfeas::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    IterateShape s = iterateShape(ctx);
    TvxIpsModelLinear& model = linearOf(s);
    const bool infinity = normType != 0;
    const bool linearKinds = s.kind == kIpsModelLinear || s.kind == kIpsModelQuadratic;
    const double uNorm = infinity ? model.upperBoundNormInf() : model.upperBoundNorm();
    const double bNorm = infinity ? model.rhsNormInf() : model.rhsNorm2();
    const double cNorm = model.costNorm(infinity ? 1 : 0);
    auto combine = [&](double a, double b) { return infinity ? std::max(a, b) : std::sqrt(a * a + b * b); };
    auto den = [&](double a) { return infinity ? std::max(a, 1.0) : a + 1.0; };
    const double t = tauOf(owner);
    TvxIpsIterateInfoObj* obj = nullptr;
    int code = request(this, kInfoObj, ctx, &obj, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    // The rays are judged in the sense of the minimisation solved: a maximised model reports
    // its objectives negated.
    const double sense = model.objSense == 0 ? -1.0 : 1.0;
    const double P = sense * obj->primalObjective, D = sense * obj->dualObjective;

    // Step 1: boxed columns.
    boundRayMeasure = 0.0;
    if (s.nub != 0 && feasPrimAndUbd != 1) {
        boundRayMeasure = normInf(s.nub, owner->x + s.boxedColumn(0)) / (-P);
        if (linearKinds) boundRayMeasure *= uNorm / den(bNorm);
    }
    const double k = s.nub > 0 && feasPrimAndUbd == 1 ? combine(cNorm, uNorm) : cNorm;

    // Step 2: primal ray (A x).
    {
        PoolVector work(ctx, s.m);
        if (work.code() != 0) infoFault(__LINE__, work.code());
        TvxIpsIterateInfoConsEvals* evals = nullptr;
        code = request(this, kInfoConsEvals, ctx, &evals, status);
        if (code != 0) infoFault(__LINE__, code);
        if (*status != kIpsStatusNormal) return 0;
        double ax = 0.0;
        if (s.m > 0) {
            copyDoubleVector(s.m, evals->primalEval, 1, work.data(), 1);
            cblas_daxpy(s.m, t, model.b, 1, work.data(), 1);
            ax = normInf(s.m, work.data());
        }
        primalRayMeasure = -P > 0.0 ? ax / (-P) : kIpsInfiniteMeasure;
        if (linearKinds && k > 0.0 && bNorm > 0.0 && primalRayMeasure != kIpsInfiniteMeasure)
            primalRayMeasure *= k / den(bNorm);
    }
    // Step 3: dual ray (Aᵀy + z').
    {
        PoolVector work(ctx, s.n);
        if (work.code() != 0) infoFault(__LINE__, work.code());
        TvxIpsIterateInfoConsEvals* evals = nullptr;
        code = request(this, kInfoConsEvals, ctx, &evals, status);
        if (code != 0) infoFault(__LINE__, code);
        if (*status != kIpsStatusNormal) return 0;
        double aty = 0.0;
        if (s.n > 0) {
            copyDoubleVector(s.n, evals->dualEval, 1, work.data(), 1);
            cblas_daxpy(s.n, t, model.c, 1, work.data(), 1);
            aty = normInf(s.n, work.data());
        }
        dualRayMeasure = D > 0.0 ? aty / D : kIpsInfiniteMeasure;
        if (linearKinds && k > 0.0 && bNorm > 0.0 && dualRayMeasure != kIpsInfiniteMeasure)
            dualRayMeasure *= bNorm / den(k);
    }
    // Step 4: homogeneous gap.
    TvxIpsIterateInfoMu* mu = nullptr;
    code = request(this, kInfoMu, ctx, &mu, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    const double h = infinity ? std::max(std::max(1.0, model.rhsNormInf()), std::max(model.matrixNormInf(), model.upperBoundNormInf()))
                              : std::sqrt(model.upperBoundNorm() * model.upperBoundNorm() +
                                          model.rhsNorm2() * model.rhsNorm2() + 1.0);
    homogeneousGapMeasure = std::fabs((D - P) * t - kappaOf(owner)) / h;
    *status = kIpsStatusNormal;
    return 0;
}

// ---- The back-transformed solution ----------------------------------------------------------

int TvxIpsIterateInfoOrig::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    if (allocZeroed(&primal, s.n) != 0 || allocZeroed(&reducedCost, s.n) != 0 || allocZeroed(&dual, s.m) != 0)
        return -2;
    if (s.model->boundRowCount() > 0 && allocZeroed(&boundDual, s.n) != 0) return -2;
    return 0;
}

int TvxIpsIterateInfoOrig::reset(TvxIpsContext*) {
    freeArray(primal);
    freeArray(dual);
    freeArray(reducedCost);
    freeArray(boundDual);
    return 0;
}

int TvxIpsIterateInfoOrig::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModel& model = *s.model;
    PoolVector xWork(ctx, s.n), yWork(ctx, s.m), zWork(ctx, s.n);
    for (const PoolVector* v : {&xWork, &yWork, &zWork})
        if (v->code() != 0) return v->code();
    double* X = xWork.data();
    double* Y = yWork.data();
    double* Z = zWork.data();
    copyDoubleVector(s.n, owner->x, 1, X, 1);
    copyDoubleVector(s.m, owner->y, 1, Y, 1);
    std::fill_n(Z, s.n, 0.0);
    if (s.kind == kIpsModelConic) {
        const int32_t end = s.conic().orthantEnd;
        std::copy(owner->z + end, owner->z + s.n, Z + end);
    }
    for (int32_t row : model.flippedRows) Y[row] = -Y[row];
    for (const auto& [row, divisor] : model.rowScales) Y[row] /= divisor;
    if (model.columnPermutation) {
        for (int32_t j = 0; j < s.n; ++j) {
            primal[j] = X[model.columnPermutation[j]];
            reducedCost[j] = Z[model.columnPermutation[j]];
        }
    } else {
        copyDoubleVector(s.n, X, 1, primal, 1);
        copyDoubleVector(s.n, Z, 1, reducedCost, 1);
    }
    copyDoubleVector(s.m, Y, 1, dual, 1);
    for (const auto& [column, value] : model.shifts) primal[column] += value;
    for (int32_t column : model.negatedColumns) primal[column] = -primal[column];
    for (int32_t i = 0; i < model.splitFreeCount; ++i)
        primal[model.splitFreeFirst[i]] -= primal[model.splitFreeSecond[i]];
    const int32_t boundRows = model.boundRowCount();
    if (boundRows > 0) {
        std::fill_n(boundDual, s.n, 0.0);
        for (int32_t i = 0; i < boundRows; ++i) boundDual[model.boundRowColumns[size_t(i)]] = dual[s.m - boundRows + i];
    }
    for (int32_t column : model.noReducedCostColumns) reducedCost[column] = 0.0;
    *status = kIpsStatusNormal;
    return 0;
}

// ---- Creators -----------------------------------------------------------------------------

namespace {

template <class Info>
int createInfoOf(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index, int32_t clockKind) {
    Info* info = nullptr;
    const int code = createObject(&info, index, owner, clockKind);
    *out = info;
    return code;
}

}  // namespace

const TvxIpsIterateInfoCreator* iterateInfoCreators() {
    static const TvxIpsIterateInfoCreator kCreators[kIterateInfoCount] = {
        createInfoOf<TvxIpsIterateInfoDualDivPrim>,
        createInfoOf<TvxIpsIterateInfoPrimMulDual>,
        createInfoOf<TvxIpsIterateInfoInvPrimSq>,
        createInfoOf<TvxIpsIterateInfoInvPrimSubInvBound>,
        createInfoOf<TvxIpsIterateInfoDualSubBound>,
        createInfoOf<TvxIpsIterateInfoUbdMul>,
        createInfoOf<TvxIpsIterateInfoVarNorm>,
        createInfoOf<TvxIpsIterateInfoMu>,
        createInfoOf<TvxIpsIterateInfoMerit>,
        createInfoOf<TvxIpsIterateInfoOrig>,
        createInfoOf<TvxIpsIterateInfoConsEvals>,
        createInfoOf<TvxIpsIterateInfoObj>,
        createInfoOf<TvxIpsIterateInfoConsResids>,
        createInfoOf<TvxIpsIterateInfoConsFeas>,
        createInfoOf<TvxIpsIterateInfoConsInfeas>,
        createInfoOf<TvxIpsIterateInfoDiagD>,
        createInfoOf<TvxIpsIterateInfoDiagDMod>,
        createInfoOf<TvxIpsIterateInfoSumLogPrimMulDual>,
        createInfoOf<TvxIpsIterateInfoQx>,
        createInfoOf<TvxIpsIterateInfoIndicator>,
        createIpsIterateInfoConeW,
        createIpsIterateInfoConeQw,
        createIpsIterateInfoConeNtScalIter,
        createIpsIterateInfoConeMat,
    };
    return kCreators;
}

}  // namespace Tarvo
