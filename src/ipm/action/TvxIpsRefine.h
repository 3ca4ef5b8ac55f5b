#pragma once
// Base of the refinement actions (one per model kind: 0 linear, 1 quadratic, 2 conic; 3 =
// none): a refinement step run every iteration and a final refinement after an optimal
// end, both timed by the action's three clocks.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"
#include "ipm/misc/TvxClock.h"

namespace Tarvo {

class TvxIpsIterate;

inline constexpr const char* kTvxIpsRefineUnit = "src/Ips/Action/TvxIpsRefine";
inline constexpr int32_t kRefineKinds = 3;

class TvxIpsRefine : public TvxIpsAction {
public:
    // TvxFatalError with the creation code when the clocks cannot be had.
    TvxIpsRefine(TvxIpsActionHolder* holder, int32_t kind);

    virtual int hasRefine() { return ipsAnswerNo(); }
    virtual int refine(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t final, int32_t* status);
    virtual int hasFinalRefine() { return ipsAnswerNo(); }
    virtual int finalRefine(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t final, int32_t* status);

    void clearRunState() override;
    void startClocks(int32_t kind);
    void stopClocks();

    AlignedPtr<TvxMultiClock> clocks;
};

// When no refinement action is initialised: selects the action of the model kind (another
// kind: -1) and initialises it once. 0 or its init code.
int prepareIpsRefine(TvxIpsActionHolder* holder, TvxIpsContext* ctx);
// status := 10002; prepareIpsRefine; status := 10001; the refinement step (ctx, iterate, 0,
// status) timed and counted. 0 or the fault code.
int runIpsRefineAction(TvxIpsActionHolder* holder, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);

}  // namespace Tarvo
