#pragma once
// The face of the simplex presolver: settings and outcome exceptions, the shared postsolve
// action base (also the base of other presolvers' actions), the presolver state with its
// passes, the actions they record, and the postsolve.
#include "presolve/SimplexPostsolve.h"
#include "presolve/PresolveAction.h"
#include "presolve/PresolveActions.h"
#include "presolve/PresolveProblem.h"
#include "presolve/PresolveSettings.h"
#include "presolve/SimplexPresolveDriver.h"
#include "presolve/SimplexPresolver.h"
