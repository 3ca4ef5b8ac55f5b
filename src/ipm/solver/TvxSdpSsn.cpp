// The semi-smooth Newton class for semidefinite models: it loads and starts like the other
// SDP solvers and ends with the summary of its start.
#include "ipm/misc/TvxClock.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {

TvxSdpSsn::~TvxSdpSsn() {
    SdpEigenBlockMatrix::free(eigen);
    ipsFreeArray(eigenVector);
}

int TvxSdpSsn::loadModel(int32_t kind, const TvxIpsModelDataLinear* data) {
    (void)readSolverParams();
    startClock->startAll();
    return ipsStatusOf([&] { return loadConicModel(kind, data); });
}

int TvxSdpSsn::iterate() {
    printSummary(status);
    return 0;
}

int TvxSdpSsn::prepare() {
    if (const int code = TvxSdpBase::prepare()) return code;
    return allocateEigenWork(eigen, eigenVector);
}

int TvxSdpSsn::freeWork() {
    const int code = TvxSdpBase::freeWork();
    SdpEigenBlockMatrix::free(eigen);
    ipsFreeArray(eigenVector);
    return code;
}

}  // namespace Tarvo
