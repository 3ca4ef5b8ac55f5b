#include "ipm/model/TvxIpsIterateInfoConic.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"

namespace Tarvo {
namespace {

constexpr double kInvSqrt2 = 0.7071067811865476;

[[noreturn]] void conicFault(int line, int code = -1) { ipsFatal(kTvxIpsIterateInfoConicUnit, line, code); }

double dot(int32_t n, const double* x, const double* y) { return n > 0 ? cblas_ddot(n, x, 1, y, 1) : 0.0; }

bool allZero(int32_t n, const double* p) {
    for (int32_t i = 0; i < n; ++i)
        if (p[i] != 0.0) return false;
    return true;
}

// The conic model of the run (TvxFatalError -1 for another kind).
const TvxIpsModelConic& conicOf(const IterateShape& s) {
    if (s.kind != kIpsModelConic) conicFault(__LINE__);
    return s.conic();
}

// Calls f(first, size, rotated) for every quadratic cone, then every rotated cone.
template <class F>
void forEachCone(const TvxIpsModelConic& c, F&& f) {
    for (int32_t i = 0; i < c.quadConeCount; ++i) f(c.quadConeFirst[i], c.quadConeSizes[i], false);
    for (int32_t i = 0; i < c.rotConeCount; ++i) f(c.rotConeFirst[i], c.rotConeSizes[i], true);
}

// q = p over the orthant part and, when len covers it, the bound part.
void copyOutsideCones(const IterateShape& s, int32_t end, int32_t len, const double* p, double* q) {
    if (p == q) return;
    std::copy(p, p + end, q);
    if (len == s.n + s.nub) std::copy(p + s.n, p + s.n + s.nub, q + s.n);
}

// q[i] = op(p[i]) (or op(p[i], v[i])) over the orthant part and, with len = n + nub, the bound part.
template <class Op>
void entryWise(const IterateShape& s, int32_t end, int32_t len, Op&& op) {
    for (int32_t i = 0; i < end; ++i) op(i);
    if (len == s.n + s.nub)
        for (int32_t i = s.n; i < s.n + s.nub; ++i) op(i);
}

// Block reflection J in place (q may be p).
void reflectBlock(const double* p, double* q, int32_t size, bool rotated) {
    if (rotated) {
        const double a = p[0], b = p[1];
        q[0] = b;
        q[1] = a;
        for (int32_t k = 2; k < size; ++k) q[k] = -p[k];
    } else {
        q[0] = p[0];
        for (int32_t k = 1; k < size; ++k) q[k] = -p[k];
    }
}

// An information of the same iterate as the caller's; its status other than 10002 becomes
// the result.
template <class Info>
int sibling(TvxIpsIterate* owner, int32_t index, TvxIpsContext* ctx, Info** out) {
    int32_t status = kIpsStatusNormal;
    const int code = owner->getInfoAs(index, out, ctx, &status);
    if (code != 0) return code;
    return status == kIpsStatusNormal ? 0 : status;
}

}  // namespace

// ---- ConeW, ConeQw ---------------------------------------------------------------------------

int TvxIpsIterateInfoConeVector::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    const int64_t len = int64_t(s.n) + s.nub;
    values = ipsAllocArray<double>(std::max<int64_t>(len, 1));
    if (!values) return -2;
    std::fill_n(values, std::max<int64_t>(len, 1), 0.0);
    return 0;
}

int TvxIpsIterateInfoConeVector::reset(TvxIpsContext*) {
    ipsAlignedFree(values);
    values = nullptr;
    return 0;
}

int TvxIpsIterateInfoConeW::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModelConic& cone = conicOf(s);
    TvxIpsIterateInfoDiagD* diag = nullptr;
    int code = owner->getInfoAs(kInfoDiagD, &diag, ctx, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    *status = kIpsStatusNeutral;
    const double* x = owner->x;
    const double* z = owner->z;
    std::fill_n(values, cone.orthantEnd, 1.0);
    int failure = 0;
    forEachCone(cone, [&](int32_t f, int32_t d, bool rotated) {
        if (failure != 0) return;
        const double* xh = x + f;
        const double* zh = z + f;
        double* w = values + f;
        const double eta = diag->diagExtSqrt[f];
        const double xx = dot(d, xh, xh), zz = dot(d, zh, zh), g = dot(d, xh, zh);
        double dx, dz;
        if (rotated) {
            dx = 2.0 * xh[0] * xh[1] + xh[0] * xh[0] + xh[1] * xh[1] - xx;
            dz = 2.0 * zh[0] * zh[1] + zh[0] * zh[0] + zh[1] * zh[1] - zz;
            w[0] = eta * xh[1] + zh[0] / eta;
            w[1] = zh[1] / eta + eta * xh[0];
            for (int32_t k = 2; k < d; ++k) w[k] = zh[k] / eta - eta * xh[k];
            const double c = std::sqrt(dz / dx), e2 = eta * eta;
            const double big = std::max(std::fabs(c), std::fabs(e2));
            const double scale = big > 1.0 ? big : 1.0;
            const double gap = std::fabs(e2 - c) / scale;
            if (!(gap <= 1e-8)) {
                failure = kIpsConeScalingFailed;
                return;
            }
        } else {
            dx = 2.0 * xh[0] * xh[0] - xx;
            dz = 2.0 * zh[0] * zh[0] - zz;
            w[0] = eta * xh[0] + zh[0] / eta;
            for (int32_t k = 1; k < d; ++k) w[k] = zh[k] / eta - eta * xh[k];
        }
        const double r = std::sqrt(std::sqrt(dx * dz) + g) * std::sqrt(2.0);
        if (!std::isfinite(r) || r < 1e-30) {
            failure = kIpsConeScalingFailed;
            return;
        }
        for (int32_t k = 0; k < d; ++k) w[k] /= r;
    });
    if (failure != 0) return failure;
    std::fill_n(values + s.n, s.nub, 1.0);
    for (int32_t i = 0; i < s.n + s.nub; ++i)
        if (!std::isfinite(values[i])) return kIpsConeScalingFailed;
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoConeQw::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    conicOf(s);
    TvxIpsIterateInfoConeW* w = nullptr;
    const int code = owner->getInfoAs(kInfoConeW, &w, ctx, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    (void)applyConeReflection(ctx, s.n + s.nub, w->values, values);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsIterateInfoConeW::applyRootScaling(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModelConic& cone = conicOf(s);
    copyOutsideCones(s, cone.orthantEnd, len, p, q);
    forEachCone(cone, [&](int32_t f, int32_t d, bool rotated) {
        const double* ph = p + f;
        double* qh = q + f;
        const double* w = values + f;
        if (allZero(d, ph)) {
            std::fill_n(qh, d, 0.0);
            return;
        }
        const double wp = dot(d, w, ph);
        if (rotated) {
            const double p0 = ph[0], p1 = ph[1];
            const double a = (p0 + p1) * kInvSqrt2;
            const double l = (wp + a) / ((w[0] + w[1]) * kInvSqrt2 + 1.0);
            qh[0] = -p1 + l * kInvSqrt2 + l * w[0];
            qh[1] = -p0 + l * kInvSqrt2 + l * w[1];
            for (int32_t k = 2; k < d; ++k) qh[k] = ph[k] + l * w[k];
        } else {
            const double p0 = ph[0];
            const double g = (wp + p0) / (w[0] + 1.0);
            qh[0] = -p0 + g + g * w[0];
            for (int32_t k = 1; k < d; ++k) qh[k] = ph[k] + g * w[k];
        }
    });
    return 0;
}

int TvxIpsIterateInfoConeW::applySquaredScaling(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModelConic& cone = conicOf(s);
    if (cone.quadConeCount + cone.rotConeCount == 0 || allZero(len, p)) {
        if (allZero(len, p))
            std::fill_n(q, len, 0.0);
        else if (p != q)
            std::copy(p, p + len, q);
        return 0;
    }
    copyOutsideCones(s, cone.orthantEnd, len, p, q);
    forEachCone(cone, [&](int32_t f, int32_t d, bool rotated) {
        const double* ph = p + f;
        double* qh = q + f;
        const double* w = values + f;
        if (allZero(d, ph)) {
            std::fill_n(qh, d, 0.0);
            return;
        }
        const double t = 2.0 * dot(d, w, ph);
        const double p0 = ph[0], p1 = d > 1 ? ph[1] : 0.0;
        if (rotated) {
            qh[0] = -p1 + t * w[0];
            qh[1] = -p0 + t * w[1];
            for (int32_t k = 2; k < d; ++k) qh[k] = ph[k] + t * w[k];
        } else {
            qh[0] = -p0 + t * w[0];
            for (int32_t k = 1; k < d; ++k) qh[k] = ph[k] + t * w[k];
        }
    });
    return 0;
}

int TvxIpsIterateInfoConeW::applyInverseRootScaling(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    int code = applyConeReflection(ctx, len, p, q);
    if (code == 0) code = applyRootScaling(ctx, len, q, q);
    if (code == 0) code = applyConeReflection(ctx, len, q, q);
    return code;
}

int TvxIpsIterateInfoConeW::applyScaling(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    int code = applyConeReflection(ctx, len, p, q);
    if (code == 0) code = applySquaredScaling(ctx, len, q, q);
    if (code == 0) code = applyConeReflection(ctx, len, q, q);
    return code;
}

// ---- Free operations --------------------------------------------------------------------------

int applyConeReflection(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModelConic& cone = conicOf(s);
    if (cone.quadConeCount + cone.rotConeCount == 0) {
        if (p != q) std::copy(p, p + len, q);
        return 0;
    }
    copyOutsideCones(s, cone.orthantEnd, len, p, q);
    forEachCone(cone, [&](int32_t f, int32_t d, bool rotated) {
        if (allZero(d, p + f))
            std::fill_n(q + f, d, 0.0);
        else
            reflectBlock(p + f, q + f, d, rotated);
    });
    return 0;
}

int coneInverse(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModelConic& cone = conicOf(s);
    entryWise(s, cone.orthantEnd, len, [&](int32_t i) { q[i] = 1.0 / p[i]; });
    forEachCone(cone, [&](int32_t f, int32_t d, bool) {
        const double* ph = p + f;
        double* qh = q + f;
        const double det = ph[0] * ph[0] - (dot(d, ph, ph) - ph[0] * ph[0]);
        qh[0] = ph[0] / det;
        for (int32_t k = 1; k < d; ++k) qh[k] = -ph[k] / det;
    });
    return 0;
}

int coneDivide(TvxIpsContext* ctx, int32_t len, const double* p, const double* v, double* out) {
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModelConic& cone = conicOf(s);
    // The orthant quotients read p and v entry by entry before writing: aliasing is safe.
    entryWise(s, cone.orthantEnd, len, [&](int32_t i) { out[i] = v[i] / p[i]; });
    forEachCone(cone, [&](int32_t f, int32_t d, bool) {
        const double* ph = p + f;
        const double* vh = v + f;
        double* oh = out + f;
        const double p0 = ph[0], v0 = vh[0];
        const double delta = 2.0 * p0 * p0 - dot(d, ph, ph);
        const double sigma = dot(d - 1, ph + 1, vh + 1);
        // Later entries read p_k and v_k of their own index only: in place is safe once the
        // block's scalars are taken.
        for (int32_t k = 1; k < d; ++k) oh[k] = ((delta / p0) * vh[k] - v0 * ph[k] + (sigma / p0) * ph[k]) / delta;
        oh[0] = (p0 * v0 - sigma) / delta;
    });
    return 0;
}

int coneCopy(TvxIpsContext*, int32_t len, const double* p, double* q) {
    if (p != q) std::copy(p, p + len, q);
    return 0;
}

// ---- ConeNtScalIter --------------------------------------------------------------------------

int TvxIpsIterateInfoConeNtScalIter::init(TvxIpsContext* ctx) {
    const IterateShape s = iterateShape(ctx);
    const int64_t N = std::max<int32_t>(s.N, 1);
    for (double** v : {&scaledPrimal, &lambda, &lambdaDual}) {
        *v = ipsAllocArray<double>(N);
        if (!*v) return -2;
        std::fill_n(*v, N, 0.0);
    }
    return 0;
}

int TvxIpsIterateInfoConeNtScalIter::reset(TvxIpsContext*) {
    for (double** v : {&scaledPrimal, &lambda, &lambdaDual}) {
        ipsAlignedFree(*v);
        *v = nullptr;
    }
    return 0;
}

int TvxIpsIterateInfoConeNtScalIter::toStandardCones(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModelConic& cone = conicOf(s);
    copyOutsideCones(s, cone.orthantEnd, len, p, q);
    forEachCone(cone, [&](int32_t f, int32_t d, bool rotated) {
        const double* ph = p + f;
        double* qh = q + f;
        if (allZero(d, ph)) {
            std::fill_n(qh, d, 0.0);
            return;
        }
        if (ph != qh) std::copy(ph, ph + d, qh);
        if (!rotated) return;
        const double a = ph[0], b = ph[1];
        qh[0] = (a + b) * kInvSqrt2;
        qh[1] = (a - b) * kInvSqrt2;
    });
    return 0;
}

namespace {

// q = factor ∘ q over len entries.
void multiplyBy(int32_t len, const double* factor, double* q) {
    for (int32_t i = 0; i < len; ++i) q[i] *= factor[i];
}

}  // namespace

// q = the DiagD vector chosen by `diagonal` ∘ (the ConeW operation on p).
int TvxIpsIterateInfoConeNtScalIter::scaleWith(TvxIpsContext* ctx, int32_t len, const double* p, double* q,
                                               ConeOperation operation, double* TvxIpsIterateInfoDiagD::*diagonal) {
    TvxIpsIterateInfoConeW* w = nullptr;
    TvxIpsIterateInfoDiagD* d = nullptr;
    int code = sibling(owner, kInfoConeW, ctx, &w);
    if (code == 0) code = sibling(owner, kInfoDiagD, ctx, &d);
    if (code == 0) code = (w->*operation)(ctx, len, p, q);
    if (code == 0) multiplyBy(len, d->*diagonal, q);
    return code;
}

int TvxIpsIterateInfoConeNtScalIter::scalePrimal(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    return scaleWith(ctx, len, p, q, &TvxIpsIterateInfoConeW::applyRootScaling, &TvxIpsIterateInfoDiagD::diagExtSqrt);
}

int TvxIpsIterateInfoConeNtScalIter::scaleDual(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    return scaleWith(ctx, len, p, q, &TvxIpsIterateInfoConeW::applyInverseRootScaling,
                     &TvxIpsIterateInfoDiagD::diagExtInvSqrt);
}

int TvxIpsIterateInfoConeNtScalIter::scaleSquared(TvxIpsContext* ctx, int32_t len, const double* p, double* q) {
    return scaleWith(ctx, len, p, q, &TvxIpsIterateInfoConeW::applySquaredScaling, &TvxIpsIterateInfoDiagD::diagExt);
}

int TvxIpsIterateInfoConeNtScalIter::scalePrimalStandard(TvxIpsContext* ctx, int32_t len, const double* p,
                                                          double* q) {
    int code = toStandardCones(ctx, len, p, q);
    if (code == 0) code = scalePrimal(ctx, len, q, q);
    return code;
}

int TvxIpsIterateInfoConeNtScalIter::compute(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    conicOf(s);
    const int32_t K = s.n + s.nub;
    int code = scalePrimal(ctx, K, owner->x, scaledPrimal);
    if (code == 0) code = toStandardCones(ctx, K, scaledPrimal, lambda);
    if (code == 0) code = scaleDual(ctx, K, owner->z, lambdaDual);
    if (code == 0) code = toStandardCones(ctx, K, lambdaDual, lambdaDual);
    if (code != 0) return code;
    auto differ = [&](int32_t i) { return !(std::fabs(lambdaDual[i] - lambda[i]) <= 1e-4); };
    for (int32_t i = s.n - 1; i >= 0; --i) {
        if (!differ(i)) continue;
        for (int32_t k = 0; k < K; ++k) lambda[k] = (lambda[k] + lambdaDual[k]) * 0.5;
        std::copy(lambda, lambda + K, lambdaDual);
        for (int32_t j = 0; j < s.n; ++j)
            if (differ(j)) return kIpsConeScalingFailed;
        break;
    }
    *status = kIpsStatusNormal;
    return 0;
}

int coneScaledPoint(TvxIpsIterate* it, TvxIpsContext* ctx, TvxIpsIterateInfoConeNtScalIter** out, int32_t* status) {
    *status = kIpsStatusNormal;
    int code = it->getInfoAs(kInfoConeNtScalIter, out, ctx, status);
    if (code != 0 || *status != kIpsStatusNormal) return code;
    TvxIpsIterateInfoConeMat* mat = nullptr;
    return it->getInfoAs(kInfoConeMat, &mat, ctx, status);
}

// ---- Creators --------------------------------------------------------------------------------

namespace {

template <class Info>
int createConeInfo(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index, int32_t clockKind) {
    Info* info = nullptr;
    const int code = createObject(&info, index, owner, clockKind);
    *out = info;
    return code;
}

}  // namespace

int createIpsIterateInfoConeW(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index, int32_t clockKind) {
    return createConeInfo<TvxIpsIterateInfoConeW>(out, owner, index, clockKind);
}
int createIpsIterateInfoConeQw(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index, int32_t clockKind) {
    return createConeInfo<TvxIpsIterateInfoConeQw>(out, owner, index, clockKind);
}
int createIpsIterateInfoConeNtScalIter(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index,
                                       int32_t clockKind) {
    return createConeInfo<TvxIpsIterateInfoConeNtScalIter>(out, owner, index, clockKind);
}
int createIpsIterateInfoConeMat(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index, int32_t clockKind) {
    return createConeInfo<TvxIpsIterateInfoConeMat>(out, owner, index, clockKind);
}

}  // namespace Tarvo
