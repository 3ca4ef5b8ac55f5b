#include "ipm/action/TvxIpsUpdate.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsUpdateToBoundary.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"

namespace Tarvo {
namespace {

void setStepValues(TvxIpsStepVectors& d, double value) {
    d.stepX = d.stepZ = d.stepW = d.stepV = d.stepTau = d.stepKappa = d.stepY = value;
}

// The ratio test on a range, folded into a running minimum (the earlier block wins ties).
int foldRatio(int32_t count, int32_t start, const double* v, const double* d, double* bound, int32_t* index) {
    double step = *bound;
    int32_t at = -1;
    const int code = ratioTestToBoundary(count, start, v, d, &step, &at);
    if (code == 0 && at >= 0 && step < *bound) {
        *bound = step;
        *index = at;
    }
    return code;
}

// The limit of a homogeneous scalar: -value / direction when that is below 1, else 1.
double homogeneousLimit(double value, double direction) {
    if (!(direction < 0.0)) return 1.0;
    const double r = -value / direction;
    return r < 1.0 ? r : 1.0;
}

// The largest step a in (0, 1] keeping v + a d inside one cone (its heads not negative and
// its determinant not negative): the smallest positive root of the determinant, a quadratic in
// a; 1 when the cone is never left within a full step.
double coneBoundaryStep(const double* v, const double* d, int32_t size, bool rotated) {
    double a, b, c;
    const int32_t tail = rotated ? 2 : 1;
    double vd = 0.0, dd = 0.0, vv = 0.0;
    for (int32_t k = tail; k < size; ++k) {
        vd += v[k] * d[k];
        dd += d[k] * d[k];
        vv += v[k] * v[k];
    }
    if (rotated) {
        a = 2.0 * d[0] * d[1] - dd;
        b = v[0] * d[1] + v[1] * d[0] - vd;
        c = 2.0 * v[0] * v[1] - vv;
    } else {
        a = d[0] * d[0] - dd;
        b = v[0] * d[0] - vd;
        c = v[0] * v[0] - vv;
    }
    double step = 1.0;
    // det(v + a d) = a t² + 2 b t + c; c > 0 inside the cone.
    if (a == 0.0) {
        if (b < 0.0) step = std::min(step, -c / (2.0 * b));
    } else {
        const double disc = b * b - a * c;
        if (disc >= 0.0) {
            const double root = std::sqrt(disc);
            // The two roots without cancellation.
            const double q = b >= 0.0 ? -(b + root) : -(b - root);
            for (const double t : {q / a, q != 0.0 ? c / q : -1.0})
                if (t > 0.0) step = std::min(step, t);
        }
    }
    for (int32_t k = 0; k < tail; ++k)
        if (d[k] < 0.0) step = std::min(step, -v[k] / d[k]);
    return step;
}

// The cone boundaries of one vector pair folded into a step bound: a cone whose boundary (not
// only its heads) blocks earlier bounds the step at its first member.
void foldConeBoundaries(const IterateShape& s, const double* v, const double* d, double* bound, int32_t* index) {
    const TvxIpsModelConic& cone = s.conic();
    auto fold = [&](int32_t first, int32_t size, bool rotated) {
        const double step = coneBoundaryStep(v + first, d + first, size, rotated);
        if (step < *bound) {
            *bound = step;
            *index = first;
        }
    };
    for (int32_t i = 0; i < cone.quadConeCount; ++i) fold(cone.quadConeFirst[i], cone.quadConeSizes[i], false);
    for (int32_t i = 0; i < cone.rotConeCount; ++i) fold(cone.rotConeFirst[i], cone.rotConeSizes[i], true);
}

// The side of one vector pair: orthant (or non-free) range, then cone heads.
int sideBound(const IterateShape& s, int32_t end, const double* v, const double* d, double* bound, int32_t* index) {
    int code = foldRatio(end - s.nfree, s.nfree, v, d, bound, index);
    if (code != 0 || s.kind != kIpsModelConic) return code;
    const TvxIpsModelConic& cone = s.conic();
    for (int32_t i = 0; i < cone.quadConeCount && code == 0; ++i)
        code = foldRatio(1, cone.quadConeFirst[i], v, d, bound, index);
    for (int32_t i = 0; i < cone.rotConeCount && code == 0; ++i)
        code = foldRatio(2, cone.rotConeFirst[i], v, d, bound, index);
    return code;
}

double clampFraction(double s) {
    if (std::isnan(s)) return 0.0;
    return std::clamp(s, 0.0, 1.0);
}

}  // namespace

int ratioTestToBoundary(int32_t count, int32_t start, const double* v, const double* d, double* step,
                        int32_t* index) {
    if (count < 0) return -1;
    if (count == 0) return 0;
    double best = 1.0;
    int32_t at = -1;
    for (int32_t i = start; i < start + count; ++i) {
        if (!(d[i] < 0.0)) continue;
        const double r = -v[i] / d[i];
        if (r < best) {
            best = r;
            at = i;
        }
    }
    *step = best;
    *index = at;
    return 0;
}

int maxStepsToBoundary(TvxIpsAction*, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsStepVectors& direction,
                       double* primalBound, double* dualBound, int32_t* primalIndex, int32_t* dualIndex,
                       double* tauLimit, double* kappaLimit) {
    *primalBound = *dualBound = *tauLimit = *kappaLimit = 1.0;
    *primalIndex = *dualIndex = -1;
    setStepValues(direction, 1.0);
    const IterateShape s = iterateShape(ctx);
    const int32_t formulation = s.formulation();
    const bool selfDual = formulation == kIpsSelfDual;
    int32_t end = -1;
    if (s.kind == kIpsModelConic)
        end = s.conic().orthantEnd;
    else if (formulation == kIpsPrimalDual || selfDual)
        end = selfDual ? s.N - 1 : s.N;
    if (end >= 0) {
        int code = sideBound(s, end, iterate->x, direction.dx, primalBound, primalIndex);
        if (code == 0) code = sideBound(s, end, iterate->z, direction.dz, dualBound, dualIndex);
        if (code != 0) return code;
        if (selfDual) {
            *tauLimit = homogeneousLimit(*iterate->tauView, *direction.dtauView);
            *kappaLimit = homogeneousLimit(*iterate->kappaView, *direction.dkappaView);
        }
    }
    setStepValues(direction, kIpsUnset);
    return 0;
}

int computeStepLengths(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsStepVectors& direction,
                       double* primalStep, double* dualStep, double lower, double upper) {
    *primalStep = *dualStep = kIpsUnset;
    double pmax = 1.0, dmax = 1.0, tauLimit = 1.0, kappaLimit = 1.0;
    int32_t p = -1, d = -1;
    int code = maxStepsToBoundary(action, ctx, iterate, direction, &pmax, &dmax, &p, &d, &tauLimit, &kappaLimit);
    if (code != 0) return code;
    // The ratio test sees only the heads of the cones; a step that a cone's boundary blocks
    // earlier would leave the cone, so the step lengths also respect the boundaries.
    if (const IterateShape s = iterateShape(ctx); s.kind == kIpsModelConic) {
        foldConeBoundaries(s, iterate->x, direction.dx, &pmax, &p);
        foldConeBoundaries(s, iterate->z, direction.dz, &dmax, &d);
    }
    setStepValues(direction, 1.0);
    code = ipsStatusOf([&] {
        double fp = (lower + upper) * 0.5, fd = fp;
        if (lower != upper && p != -1 && d != -1) {
            const TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
            TvxIpsIterate* scratch = stat ? stat->scratchIterate : nullptr;
            if (!scratch) ipsFatal(kTvxIpsUpdateUnit, __LINE__, -1);
            int c = scratch->assign(iterate, ctx);
            if (c == 0) c = scratch->addStep(direction, ctx);
            if (c != 0) ipsFatal(kTvxIpsUpdateUnit, __LINE__, c);
            int32_t status = kIpsStatusNormal;
            TvxIpsIterateInfoMu* mu = nullptr;
            if ((c = scratch->getInfoAs(kInfoMu, &mu, ctx, &status)) != 0) ipsFatal(kTvxIpsUpdateUnit, __LINE__, c);
            if (status == kIpsStatusNormal) {
                const double* x = iterate->x;
                const double* z = iterate->z;
                const double t = mu->mu / (1.0 / (1.0 - lower));
                const double sp = (t / (z[p] + direction.dz[p]) - x[p]) / direction.dx[p];
                const double sd = (t / (x[d] + direction.dx[d]) - z[d]) / direction.dz[d];
                fp = lower + (upper - lower) * clampFraction(sp);
                fd = lower + (upper - lower) * clampFraction(sd);
            }
        }
        const int32_t formulation = iterateShape(ctx).formulation();
        if (formulation == kIpsPrimalDual) {
            *primalStep = fp * pmax;
            *dualStep = fd * dmax;
        } else if (formulation == kIpsSelfDual) {
            const double h = std::min(tauLimit, kappaLimit);
            *primalStep = fp * std::min(pmax, h);
            *dualStep = fd * std::min(dmax, h);
        } else {
            ipsFatal(kTvxIpsUpdateUnit, __LINE__, -1);
        }
        return 0;
    });
    setStepValues(direction, kIpsUnset);
    return code;
}

int scaleHomogeneousStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, const TvxIpsStepVectors& direction,
                         TvxIpsIterate* trial, double primalStep, double dualStep) {
    const IterateShape s = iterateShape(ctx);
    if (s.formulation() != kIpsSelfDual) return 0;
    const double tau = *iterate->tauView, kappa = *iterate->kappaView;
    const double dtau = *direction.dtauView, dkappa = *direction.dkappaView;
    const double tauP = tau + primalStep * dtau, tauD = tau + dualStep * dtau;
    if (tauD > tauP) {
        *trial->kappaView = kappa + dualStep * dkappa;
        if (s.m > 0) cblas_dscal(s.m, tauP / tauD, trial->y, 1);
        cblas_dscal(s.N - 1, tauP / tauD, trial->z, 1);
    } else if (tauD < tauP) {
        *trial->tauView = tauD;
        *trial->kappaView = kappa + primalStep * dkappa;
        cblas_dscal(s.N - 1, tauD / tauP, trial->x, 1);
    }
    return 0;
}

// ---- The routines on a direction ------------------------------------------------------------

int maxStepsToBoundary(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                       double* primalBound, double* dualBound, int32_t* primalIndex, int32_t* dualIndex,
                       double* tauLimit, double* kappaLimit) {
    TvxIpsStepVectors v = direction->stepVectors();
    const int code =
        maxStepsToBoundary(action, ctx, iterate, v, primalBound, dualBound, primalIndex, dualIndex, tauLimit, kappaLimit);
    direction->takeStepValues(v);
    return code;
}

int computeStepLengths(TvxIpsAction* action, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                       double* primalStep, double* dualStep, double lower, double upper) {
    TvxIpsStepVectors v = direction->stepVectors();
    const int code = computeStepLengths(action, ctx, iterate, v, primalStep, dualStep, lower, upper);
    direction->takeStepValues(v);
    return code;
}

int scaleHomogeneousStep(TvxIpsContext* ctx, TvxIpsIterate* iterate, const TvxIpsDirect* direction,
                         TvxIpsIterate* trial, double primalStep, double dualStep) {
    return scaleHomogeneousStep(ctx, iterate, direction->stepVectors(), trial, primalStep, dualStep);
}

int checkUpdateStep(TvxIpsAction*, TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, int32_t* status,
                    double threshold) {
    const IterateShape s = iterateShape(ctx);
    const int32_t formulation = s.formulation();
    double smallest = kIpsUnset;
    auto fold = [&](double v) { smallest = std::min(smallest, v); };
    if (formulation != kIpsPrimal) {
        fold(direction->stepX);
        if (s.nub > 0) fold(direction->stepW);
        fold(direction->stepY);
    }
    if (formulation != kIpsDual) {
        fold(direction->stepZ);
        if (s.nub > 0) fold(direction->stepV);
    }
    if (formulation == kIpsSelfDual) {
        fold(direction->stepTau);
        fold(direction->stepKappa);
    }
    if (threshold > smallest) {
        if (direction->hasPrint() == 1) (void)direction->print(ctx, ctx->messenger, 6, 7);
        *status = kIpsUpdateFailed;
        return 0;
    }
    if (*status != kIpsStatusNormal || s.kind != kIpsModelConic) {
        *status = kIpsStatusNormal;
        return 0;
    }
    return ipsStatusOf([&] {
        *status = conicStepStaysInside(ctx, iterate, direction) ? kIpsStatusNormal : kIpsUpdateFailed2;
        return 0;
    });
}

bool conicStepStaysInside(TvxIpsContext* ctx, const TvxIpsIterate* iterate, const TvxIpsDirect* direction) {
    const IterateShape s = iterateShape(ctx);
    TvxIpsStat* stat = ctx->solver->currentStat();
    TvxIpsIterate* scratch = stat ? stat->scratchIterate : nullptr;
    if (!scratch) ipsFatal(kTvxIpsUpdateUnit, __LINE__, -1);
    int code = scratch->assign(iterate, ctx);
    if (code == 0) code = scratch->addStep(direction->stepVectors(), ctx);
    if (code != 0) ipsFatal(kTvxIpsUpdateUnit, __LINE__, code);
    const TvxIpsModelConic& cone = s.conic();
    const double tol = ctx->zeroTolerance;
    auto inside = [&](const double* v, int32_t f, int32_t k, bool rotated) {
        const double s2 = cblas_ddot(k, v + f, 1, v + f, 1);
        const double value = rotated ? 2.0 * v[f] * v[f + 1] + v[f] * v[f] + v[f + 1] * v[f + 1] - s2
                                     : 2.0 * v[f] * v[f] - s2;
        return value > tol;
    };
    for (int32_t i = 0; i < cone.quadConeCount; ++i)
        for (const double* v : {scratch->x, scratch->z})
            if (!inside(v, cone.quadConeFirst[i], cone.quadConeSizes[i], false)) return false;
    for (int32_t i = 0; i < cone.rotConeCount; ++i)
        for (const double* v : {scratch->x, scratch->z})
            if (!inside(v, cone.rotConeFirst[i], cone.rotConeSizes[i], true)) return false;
    return true;
}

// ---- Update base ---------------------------------------------------------------------------

TvxIpsUpdate::TvxIpsUpdate(TvxIpsActionHolder* holder, int32_t updateKind)
    : TvxIpsAction(kTvxIpsUpdateUnit, holder, updateKind, -1) {
    const int code = createMultiClock(&clocks);
    if (code != 0) ipsFatal(kTvxIpsUpdateUnit, __LINE__, code);
}

TvxIpsUpdate::~TvxIpsUpdate() { destroyAndFreeObject(&clocks); }

int TvxIpsUpdate::clear() { notProvided(__LINE__); }
int TvxIpsUpdate::print() { notProvided(__LINE__); }
int TvxIpsUpdate::adjustStepPrimal(TvxIpsContext*, TvxIpsIterate*, TvxIpsDirect*, int32_t*) { notProvided(__LINE__); }
int TvxIpsUpdate::adjustStepDual(TvxIpsContext*, TvxIpsIterate*, TvxIpsDirect*, int32_t*) { notProvided(__LINE__); }
int TvxIpsUpdate::adjustStepPrimalDual(TvxIpsContext*, TvxIpsIterate*, TvxIpsDirect*, int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsUpdate::adjustStepSelfDual(TvxIpsContext*, TvxIpsIterate*, TvxIpsDirect*, int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsUpdate::updatePrimal(TvxIpsContext*, TvxIpsIterate*, TvxIpsDirect*, TvxIpsIterate*, int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsUpdate::updateDual(TvxIpsContext*, TvxIpsIterate*, TvxIpsDirect*, TvxIpsIterate*, int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsUpdate::updatePrimalDual(TvxIpsContext*, TvxIpsIterate*, TvxIpsDirect*, TvxIpsIterate*, int32_t*) {
    notProvided(__LINE__);
}
int TvxIpsUpdate::updateSelfDual(TvxIpsContext*, TvxIpsIterate*, TvxIpsDirect*, TvxIpsIterate*, int32_t*) {
    notProvided(__LINE__);
}

void TvxIpsUpdate::clearRunState() {
    clocks->resetAll();
    updateCount = 0;
    callCount = 0;
    equalStep = nearFeasible = useLineSearch = useMaxScalar = 0;
}

void TvxIpsUpdate::saveFlags() {
    savedFlags[0] = equalStep;
    savedFlags[1] = nearFeasible;
    savedFlags[2] = useLineSearch;
    savedFlags[3] = useMaxScalar;
}

void TvxIpsUpdate::restoreFlags() {
    equalStep = savedFlags[0];
    nearFeasible = savedFlags[1];
    useLineSearch = savedFlags[2];
    useMaxScalar = savedFlags[3];
}

int TvxIpsUpdate::ensureInitialized(TvxIpsContext* ctx) { return initIpsAction(this, ctx); }

int TvxIpsUpdate::runUpdate(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction,
                            TvxIpsIterate* trial, int32_t* status) {
    *status = kIpsStatusNeutral;
    clocks->startAll();
    const int code = byFormulation(
        ctx->solver->flags, kTvxIpsUpdateUnit, __LINE__,
        [&] { return updatePrimal(ctx, iterate, direction, trial, status); },
        [&] { return updateDual(ctx, iterate, direction, trial, status); },
        [&] { return updatePrimalDual(ctx, iterate, direction, trial, status); },
        [&] { return updateSelfDual(ctx, iterate, direction, trial, status); });
    if (code != 0) return code;
    ++updateCount;
    clocks->stopRunning();
    return 0;
}

int createIpsUpdateHolder(TvxIpsActionHolder** out, TvxIpsContext* ctx) {
    static const TvxIpsActionFactory kUpdateFactories[] = {
        [](TvxIpsAction** slot, TvxIpsContext* c, TvxIpsActionHolder* h, int32_t) {
            return createIpsUpdateToBoundary(slot, c, h);
        }};
    return createIpsActionHolder(out, ctx, 1, kUpdateFactories, 0);
}

int runIpsUpdateAction(TvxIpsActionHolder* holder, int32_t kind, TvxIpsContext* ctx, TvxIpsIterate* iterate,
                       TvxIpsDirect* direction, TvxIpsIterate* trial, int32_t* flag) {
    *flag = 0;
    int32_t status = kIpsStatusNormal;
    auto* action = static_cast<TvxIpsUpdate*>(holder->at(kind));
    if (!action) return -1;
    int code = action->ensureInitialized(ctx);
    if (code != 0) return code;
    code = ipsStatusOf([&] { return action->runUpdate(ctx, iterate, direction, trial, &status); });
    if (code != 0) return code;
    trial->markInfosStale();
    if (status != kIpsStatusNormal) return status;
    *flag = 1;
    return 0;
}

int resetIpsUpdateHolder(TvxIpsActionHolder* holder, TvxIpsContext* ctx) {
    const int code = resetIpsActionHolder(holder, ctx, holder ? holder->kind : 0);
    for (int32_t k = 0; code == 0 && holder && k < holder->count; ++k)
        if (auto* update = static_cast<TvxIpsUpdate*>(holder->at(k))) {
            update->savedFlags[0] = update->savedFlags[1] = update->savedFlags[2] = update->savedFlags[3] = 0;
        }
    return code;
}

}  // namespace Tarvo
