#pragma once
// Helpers of the reduced KKT system's files: the normal-equations helpers, with failures
// raised under this system's own source name.
#include <cstdint>

#include "ipm/model/TvxIpsLinSysKkt.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo::kkt {

[[noreturn]] inline void fault(int line, int code = -1) { ipsFatal(kTvxIpsLinSysKktUnit, line, code); }

using spd::iterateInfo;
using spd::linearModel;
using spd::readInt;
using spd::readReal;

// A pooled double vector; TvxFatalError with the pool's code under this system's name.
struct Work : spd::Work {
    Work(TvxIpsContext* ctx, int64_t length) : spd::Work(ctx, length, kPlain, kTvxIpsLinSysKktUnit) {}
};

}  // namespace Tarvo::kkt
