#include "ipm/misc/TvxIpsContext.h"

#include "ipm/algebra/IpsObjects.h"

namespace Tarvo {

TvxIpsContext::TvxIpsContext()
    : driverFlag(0),
      matrixOwner(nullptr),
      alignment(0),
      params(nullptr),
      ctrlC(nullptr),
      messenger(nullptr),
      buffer(nullptr),
      solver(nullptr),
      clockKind(4),
      switch1(1),
      switch2(1),
      timeOffset(0.0),
      runControl(nullptr),
      logger(nullptr),
      infinity(1e100),
      zeroTolerance(1e-11),
      tolerance1(1e-6),
      tolerance2(1e-11),
      largeValue(1e15),
      paramSnapshot(nullptr),
      problemData(nullptr),
      answerCheck(nullptr) {
    alignment = getSimdAlignment();
}

BoundClass TvxIpsContext::classifyBounds(double lower, double upper) const {
    const double inf = infinity;
    if (lower == 0.0) return upper == inf ? kBoundLowerZero : upper < inf ? kBoundZeroToFinite : kBoundOther;
    if (lower == -inf) {
        if (upper == inf) return kBoundFree;
        if (upper == 0.0) return kBoundUpperZero;
        return upper < inf ? kBoundUpperOnly : kBoundOther;
    }
    if (lower > -inf) return upper == inf ? kBoundLowerOnly : upper < inf ? kBoundBoxed : kBoundOther;
    return kBoundOther;
}

int createIpsContext(TvxIpsContext** out) { return createObject(out); }

}  // namespace Tarvo
