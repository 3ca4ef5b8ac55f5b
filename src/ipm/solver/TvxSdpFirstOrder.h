#pragma once
// What the augmented-Lagrangian and low-rank SDP loops share: the keeping of their best
// iterate by the measures relative to the tolerances.
#include <algorithm>
#include <cstdint>

#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {

// With rG, rU, rV the gap and the infeasibilities over their tolerances: a problem with both
// sides keeps (X, Z, y) when all three are below beta (beta := their largest); a pure primal
// feasibility problem keeps X with y = 0 and Z = (0.005 gapTol / trace X) I when rU is below
// beta; a pure dual one keeps (1e-40 I, Z, y) when rV is. scratch (C's layout) holds I. The
// saved tau is 1, kappa the loop's. Prints "New best solution" with the new beta.
inline void keepBestFirstOrderIterate(TvxSdpBase& s, double& beta, double G, double U, double V, double kappa,
                                      SdpBlockStructure& scratch) {
    const TvxSdpIpsParams& p = s.sdpParams;
    const double rG = G / p.gapFeasTol, rU = U / p.primalFeasTol, rV = V / p.dualFeasTol;
    if (!s.purePrimalFeasibility && !s.pureDualFeasibility && beta > rG && beta > rU && beta > rV) {
        beta = std::max({rG, rU, rV});
        s.saveBestIterate(s.X, s.Z, s.y, 1.0, kappa);
    } else if (s.purePrimalFeasibility && beta > rU) {
        beta = rU;
        sdpMatIdentity(scratch);
        sdpMatScale(scratch, 0.005 * p.gapFeasTol / sdpMatDot(s.X, scratch));
        s.saveBestIterate(s.X, scratch, s.y, 1.0, kappa);
        for (int32_t i = 1; i <= s.constraintCount; ++i) s.bestY[i] = 0.0;
    } else if (s.pureDualFeasibility && beta > rV) {
        beta = rV;
        sdpMatIdentity(scratch);
        sdpMatScale(scratch, 1e-40);
        s.saveBestIterate(scratch, s.Z, s.y, 1.0, kappa);
    } else {
        return;
    }
    if (s.ctx->messenger) s.ctx->messenger->printf(4, 6, "New best solution, %.10e \n", beta);
}

}  // namespace Tarvo
