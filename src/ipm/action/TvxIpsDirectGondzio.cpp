// The Gondzio multiple-corrector direction: its parameters.
#include "ipm/action/TvxIpsDirectKinds.h"
#include "ipm/misc/TvxParamSet.h"

namespace Tarvo {

int declareGondzioParams(TvxParams& params) {
    const std::string p = "Ips/Action/DirectGondzio/";
    int code = params.declareIntegerRange(p + "QualityType", "", -1, 1, -1, "");
    if (code == 0) code = params.declareIntegerLower(p + "MaxCorrections", "", -1, -1, "");
    if (code == 0) code = params.declareNumberRange(p + "CentralityLower", "", 0.0, 0, 1.0, 0, 0.1, "");
    if (code == 0) code = params.declareNumberLower(p + "CentralityUpper", "", 1.0, 0, 10.0, "");
    if (code == 0) code = params.declareNumberLower(p + "StepImprovement", "", 0.1, 0, 1.01, "");
    if (code == 0) code = params.declareNumberUpper(p + "MuImprovement", "", 1.0, 0, 0.9, "");
    return code;
}

}  // namespace Tarvo
