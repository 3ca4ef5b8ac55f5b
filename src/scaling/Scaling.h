#pragma once
// The face of the scaling engine: the run slots it works on, the matrix scaler family
// owned by the scaling stages, and the stage of the LP flows.
#include "scaling/LpScalingStage.h"
#include "scaling/MatrixScaler.h"
#include "scaling/ScalingContext.h"
