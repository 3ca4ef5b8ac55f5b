#include "ipm/TvxSolverFactory.h"

#include <atomic>

#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/solver/TvxIps.h"
#include "ipm/solver/TvxIpsBase.h"
#include "ipm/solver/TvxFirstOrderLinear.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {

const char* solverKindName(TvxSolverKind kind) {
    static const char* const kNames[kSolverKinds] = {"TvxIps",    "TvxIcs",    "TvxDrs",    "TvxSsn",
                                                     "TvxSdpIps", "TvxSdpSsn", "TvxSdpAls", "TvxSdpLrs"};
    const auto k = size_t(kind);
    return k < kSolverKinds ? kNames[k] : "unknown";
}

int TvxSolverFactory::create(TvxSolverKind kind, TvxIpsBase** out, TvxIpsContext* context) const {
    *out = nullptr;
    const auto k = size_t(kind);
    if (k >= kSolverKinds || !creators[k]) return kSolverNotBuilt;
    return creators[k](out, context);
}

const TvxSolverFactory& builtInSolverFactory() {
    // The solvers and their parameter families join here as they are built.
    static const TvxSolverFactory factory = [] {
        TvxSolverFactory f;
        f.set(TvxSolverKind::Ips, [](TvxIpsBase** out, TvxIpsContext* context) {
            return createIps(out, context, builtInIpsActionKinds());
        });
        f.set(TvxSolverKind::Ics, createIcs);
        f.set(TvxSolverKind::Drs, createDrs);
        f.set(TvxSolverKind::Ssn, createSsn);
        f.set(TvxSolverKind::SdpIps, createSdpIps);
        f.set(TvxSolverKind::SdpSsn, createSdpSsn);
        f.set(TvxSolverKind::SdpAls, createSdpAls);
        f.set(TvxSolverKind::SdpLrs, createSdpLrs);
        // The structure switch sends classes 3 and 7 to the augmented-Lagrangian solver and
        // 1, 2 and 6 to the low-rank solver.
        f.structureTargets[size_t(TvxSolverKind::SdpAls)] = true;
        f.structureTargets[size_t(TvxSolverKind::SdpLrs)] = true;
        f.declarers.push_back([](TvxParams& registry) {
            return declareIpsParams(registry, TvxIpsParamFamilies{declareIpsActionParams, declareIpsLinSysParameters});
        });
        return f;
    }();
    return factory;
}

namespace {
std::atomic<const TvxSolverFactory*> installedFactory{nullptr};
}  // namespace

const TvxSolverFactory& frameworkSolverFactory() {
    const TvxSolverFactory* installed = installedFactory.load();
    return installed ? *installed : builtInSolverFactory();
}

void installFrameworkSolverFactory(const TvxSolverFactory* factory) { installedFactory.store(factory); }

}  // namespace Tarvo
