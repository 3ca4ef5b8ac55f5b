#pragma once
// The face of the interior-point framework: the driver a solve runs it through, the view of
// the run it takes, the solver seam with its factory, and the model data handed to solvers.
#include "ipm/IpsRunView.h"
#include "ipm/action/TvxIpsStart.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/TvxSolverFactory.h"
#include "ipm/solver/TvxIpsBase.h"
