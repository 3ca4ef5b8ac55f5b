// The low-rank SDP solver: its lighter set-up, its start (the identity) and its loop.
#include <algorithm>

#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {

int TvxSdpLrs::iterate() {
    if (flags <= 0 || !(flags & kIpsMainLoop)) ipsFatal(kTvxSdpLrsUnit, __LINE__, -1);
    return runLoop();
}

int TvxSdpLrs::resume() { ipsFatal(kTvxSdpLrsUnit, __LINE__, -1); }

int32_t TvxSdpLrs::startKind(int32_t type) { return firstOrderStartKind(type, kTvxSdpLrsUnit); }

int TvxSdpLrs::prepare() {
    BlasThreadGuard threads(numThreads);
    for (int32_t w = 0; w < 3; ++w)
        if (SdpBlockStructure::allocateLike(objectiveMatrix, workMatrices[w]) != 0) return -2;
    for (SdpBlockStructure* packed : {&bestX, &bestZ})
        if (allocatePackedLike(objectiveMatrix, *packed) != 0) return -2;
    int32_t solverChoice = 0;
    ctx->params->getInteger("Model/Solver", solverChoice);
    const int32_t extra = solverChoice == 5 ? 1 : 0, m = constraintCount;
    constraintListCount = m + extra;
    bestY = ipsAllocArray<double>(int64_t(m) + 1);
    if (!bestY) return -2;
    const int64_t length = extra + int64_t(std::max(totalOrder, m)) + 1;
    for (int32_t v = 0; v < 2; ++v)
        if (!(workVectors[v] = ipsAllocArray<double>(length))) return -2;
    schurOrder = m + extra;
    bestSaved = 0;
    if (const int code = analyseAndCheck(false)) return code;
    computeDataNorms();
    tau = kappa = 1.0;
    return 0;
}

void TvxSdpLrs::makeStartingPoint(int32_t) { identityStart(); }

int TvxSdpLrs::runLoop() { return endWithoutIterations(); }

}  // namespace Tarvo
