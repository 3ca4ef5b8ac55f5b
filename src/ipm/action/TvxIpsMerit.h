#pragma once
// Base of the merit actions: the merit value of an iterate in the active formulation.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsIterate;

inline constexpr const char* kTvxIpsMeritUnit = "src/Ips/Action/TvxIpsMerit";

class TvxIpsMerit : public TvxIpsAction {
public:
    TvxIpsMerit(TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind)
        : TvxIpsAction(kTvxIpsMeritUnit, holder, kind, clockKind) {}

    // Writes 10002 and 1e99, then the merit value of the iterate, or -8280 into the status
    // when the value is not acceptable. 0 or a fault code.
    virtual int evaluate(TvxIpsContext* ctx, TvxIpsIterate* iterate, double* merit, int32_t* status);
};

}  // namespace Tarvo
