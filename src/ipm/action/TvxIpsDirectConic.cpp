#include "ipm/action/TvxIpsDirectConic.h"

#include <algorithm>

#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfoConic.h"

namespace Tarvo {
namespace {

constexpr const char* kDirectConicUnit = "src/Ips/Action/TvxIpsDirect";

void fatalOn(int code, int line) {
    if (code != 0) ipsFatal(kDirectConicUnit, line, code);
}

}  // namespace

int conicDirectionProducts(TvxIpsContext* ctx, const TvxIpsDirect* d, double* product, double* scaledProduct,
                           int32_t* status) {
    *status = kIpsStatusNeutral;
    const IterateShape s = iterateShape(ctx);
    const TvxIpsModelConic& cone = s.conic();
    TvxIpsStat* stat = ctx->solver->currentStat();
    if (!stat || !stat->currentIterate) ipsFatal(kDirectConicUnit, __LINE__, -1);
    TvxIpsIterate* it = stat->currentIterate;
    PoolVector t1(ctx, std::max(s.n, 1)), t2(ctx, std::max(s.n, 1)), t3(ctx, std::max(s.n, 1));
    for (const PoolVector* v : {&t1, &t2, &t3}) fatalOn(v->code(), __LINE__);
    TvxIpsIterateInfoConeNtScalIter* nt = nullptr;
    int32_t infoStatus = kIpsStatusNormal;
    fatalOn(coneScaledPoint(it, ctx, &nt, &infoStatus), __LINE__);
    if (infoStatus != kIpsStatusNormal) {
        *status = infoStatus;
        return 0;
    }
    int code = nt->scalePrimal(ctx, s.n, d->dxView, t2.data());
    if (code == 0) code = nt->toStandardCones(ctx, s.n, t2.data(), t2.data());
    if (code == 0) code = nt->scaleDual(ctx, s.n, d->dzView, t3.data());
    if (code == 0) code = nt->toStandardCones(ctx, s.n, t3.data(), t3.data());
    if (code != 0) return code;
    const double* x = it->x;
    auto ordinary = [&](int32_t from, int32_t to) {
        for (int32_t j = from; j < to; ++j) {
            product[j] = d->dx[j] * d->dz[j];
            scaledProduct[j] = product[j] / x[j];
        }
    };
    ordinary(s.nfree, cone.orthantEnd);
    auto jordan = [&](int32_t first, int32_t size) {
        jordanProduct(size, t2.data() + first, t3.data() + first, scaledProduct + first);
    };
    for (int32_t i = 0; i < cone.quadConeCount; ++i) jordan(cone.quadConeFirst[i], cone.quadConeSizes[i]);
    for (int32_t i = 0; i < cone.rotConeCount; ++i) jordan(cone.rotConeFirst[i], cone.rotConeSizes[i]);
    fatalOn(coneDivide(ctx, s.n, nt->lambda, scaledProduct, t1.data()), __LINE__);
    fatalOn(nt->scalePrimalStandard(ctx, s.n, t1.data(), scaledProduct), __LINE__);
    ordinary(s.nfree, cone.orthantEnd);
    ordinary(s.n, s.N);
    std::fill_n(scaledProduct, s.nfree, 0.0);
    *status = kIpsStatusNormal;
    return 0;
}

int conicDualCompletion(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* d, double q, bool affine,
                        const double* second, int32_t* status) {
    const IterateShape s = iterateShape(ctx);
    const int32_t n = s.n, e = s.conic().orthantEnd;
    TvxIpsIterateInfoConeNtScalIter* nt = nullptr;
    int32_t infoStatus = kIpsStatusNormal;
    int code = coneScaledPoint(iterate, ctx, &nt, &infoStatus);
    if (code != 0) return code;
    if (infoStatus != kIpsStatusNormal) {
        *status = infoStatus;
        return 0;
    }
    PoolVector a(ctx, std::max(n, 1)), b(ctx, std::max(n, 1)), p(ctx, std::max(n, 1));
    for (const PoolVector* v : {&a, &b, &p})
        if (v->code() != 0) return v->code();
    double* av = a.data();
    double* bv = b.data();
    code = coneInverse(ctx, n, nt->lambda, av);
    if (code != 0) return code;
    for (int32_t j = 0; j < n; ++j) av[j] *= q;
    if (affine)
        code = coneCopy(ctx, n, nt->lambdaDual, bv);
    else
        std::fill_n(bv, n, 0.0);
    if (code == 0) code = nt->scaleSquared(ctx, n, d->dxView, p.data());
    if (code != 0) return code;
    if (e > 0 && affine) {
        // The ordinary columns take z itself in place of the scaled dual point.
        code = nt->scalePrimalStandard(ctx, n, av, av);
        if (code == 0) code = nt->scalePrimalStandard(ctx, n, bv, bv);
        if (code != 0) return code;
        std::copy(iterate->z, iterate->z + e, bv);
        for (int32_t j = 0; j < n; ++j) av[j] -= bv[j];
    } else {
        for (int32_t j = 0; j < n; ++j) bv[j] = av[j] - bv[j];
        code = nt->scalePrimalStandard(ctx, n, bv, av);
        if (code != 0) return code;
    }
    for (int32_t j = 0; j < n; ++j) d->dzView[j] = av[j] - p.data()[j] - (second ? second[j] : 0.0);
    std::fill_n(d->dzView, s.nfree, 0.0);
    *status = kIpsStatusNormal;
    return 0;
}

}  // namespace Tarvo
