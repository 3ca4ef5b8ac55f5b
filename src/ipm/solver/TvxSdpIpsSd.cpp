// The homogeneous self-dual iteration of the interior-point SDP solver.
#include "ipm/solver/TvxSdpIps.h"

namespace Tarvo {

int TvxSdpIps::runSelfDual() { return endWithoutIterations(); }

}  // namespace Tarvo
