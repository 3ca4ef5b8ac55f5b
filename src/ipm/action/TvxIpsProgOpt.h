#pragma once
// The progress watch: when the run had reached an iterate feasible to 1e-6 and has drifted
// above 1e-5 since, it changes the numerical set-up (the Kolm factorisation rebuilt, the
// strategy's mode switched, the regularisation raised or revised) and restarts from a saved
// iterate; with nothing to change it stops with slow convergence. Restarts are at least 20
// statistics updates apart.
#include <cstdint>

#include "ipm/solver/TvxIps.h"

namespace Tarvo {

class TvxIpsProgOpt : public TvxIpsProg {
public:
    TvxIpsProgOpt(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsProg(holder, 0, clockKind) {}

    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext*) override {
        lastRestartIteration = restartCount = 0;
        return 0;
    }
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext*) override { return 0; }
    int hasProgress() override { return ipsAnswerYes(); }
    // Status 10000 when nothing is due, 10005 with the restart iterate copied in, 10004 with
    // termination 8 when nothing could be changed. 0 or a code.
    int progress(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status) override;

    int32_t lastRestartIteration = 0;  // statistics updates at the last restart; 0 none
    int32_t restartCount = 0;
};

// Factory of the Prog holder's kind 0.
int createIpsProgOpt(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);

}  // namespace Tarvo
