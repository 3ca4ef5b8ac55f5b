// The interior-point SDP solver: its start choice and the dispatch to the primal-dual or the
// homogeneous self-dual iterations.
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {

int TvxSdpIps::iterate() {
    if (flags <= 0 || !(flags & kIpsMainLoop)) ipsFatal(kTvxSdpIpsUnit, __LINE__, -1);
    if (flags & kIpsPrimalDual) return runPrimalDual();
    if (flags & kIpsSelfDual) return runSelfDual();
    ipsFatal(kTvxSdpIpsUnit, __LINE__, -1);
}

int32_t TvxSdpIps::startKind(int32_t type) {
    if (type != -1) return type;
    switch (problemClass) {
        case kSdpClassMaxCut: return constraintCount >= 1 && rhs[1] >= 0.1 ? kSdpStartMaxCut : kSdpStartTrivial;
        case kSdpClassBisection: return constraintCount >= 2 && rhs[2] >= 0.1 ? kSdpStartBisection : kSdpStartTrivial;
        case kSdpClassBoundedOffDiagonal:
        case kSdpClassUnitTrace:
        case kSdpClassUnitTraceDenseC: return kSdpStartTrivial;
        default: return denseBlockCount != 1 ? kSdpStartAggressive : kSdpStartTrivial;
    }
}

int TvxSdpIps::runPrimalDual() { return endWithoutIterations(); }
int TvxSdpIps::runSelfDual() { return endWithoutIterations(); }

}  // namespace Tarvo
