#include "ipm/action/TvxIpsMerit.h"

namespace Tarvo {

int TvxIpsMerit::evaluate(TvxIpsContext*, TvxIpsIterate*, double*, int32_t*) { notProvided(__LINE__); }

}  // namespace Tarvo
