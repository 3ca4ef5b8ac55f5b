// The augmented-Lagrangian SDP solver: its start (the identity) and its loop.
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {

TvxSdpAls::~TvxSdpAls() {
    SdpEigenBlockMatrix::free(eigen);
    ipsFreeArray(eigenVector);
}

int TvxSdpAls::iterate() {
    if (flags <= 0 || !(flags & kIpsMainLoop)) ipsFatal(kTvxSdpAlsUnit, __LINE__, -1);
    return runLoop();
}

int32_t TvxSdpAls::startKind(int32_t type) { return firstOrderStartKind(type, kTvxSdpAlsUnit); }

int TvxSdpAls::prepare() {
    if (const int code = TvxSdpBase::prepare()) return code;
    return allocateEigenWork(eigen, eigenVector);
}

int TvxSdpAls::freeWork() {
    const int code = TvxSdpBase::freeWork();
    SdpEigenBlockMatrix::free(eigen);
    ipsFreeArray(eigenVector);
    return code;
}

void TvxSdpAls::makeStartingPoint(int32_t) { identityStart(); }

int TvxSdpAls::runLoop() { return endWithoutIterations(); }

}  // namespace Tarvo
