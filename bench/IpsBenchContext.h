#pragma once
// The interior-point context a benchmark runs its actions in: a parameter registry with the
// given families declared, the run's parameter list, a messenger, a work buffer, wall clock.

#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/solver/TvxIpsBase.h"

struct IpsBenchContext {
    Tarvo::TvxParams registry;
    Tarvo::TvxParamsList params;
    Tarvo::TvxMessenger messenger;
    Tarvo::TvxIpsContext ctx;
    Tarvo::AlignedPtr<Tarvo::TvxIpsBuffer> pool;

    // Declares the families and wires the context. Returns 0, -1 when a declaration fails and
    // -2 when the work buffer cannot be made.
    int open(const Tarvo::TvxIpsParamFamilies& families) {
        if (Tarvo::declareIpsParams(registry, families) != 0) return -1;
        params.setDeclarations(&registry);
        params.setMessenger(&messenger);
        Tarvo::TvxIpsBuffer* made = nullptr;
        if (Tarvo::createIpsBuffer(&made) != 0) return -2;
        pool.reset(made);
        ctx.params = &params;
        ctx.messenger = &messenger;
        ctx.buffer = made;
        ctx.clockKind = Tarvo::kClockWall;
        return 0;
    }
};
