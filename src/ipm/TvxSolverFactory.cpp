#include "ipm/TvxSolverFactory.h"

#include "ipm/solver/TvxIpsBase.h"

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
        f.declarers.push_back(static_cast<TvxParamDeclarer>(declareIpsParams));
        return f;
    }();
    return factory;
}

}  // namespace Tarvo
