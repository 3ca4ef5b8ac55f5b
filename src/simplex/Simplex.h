#pragma once
// Face of the simplex folder: work vectors, work pool, matrix operator, basis LU,
// solution history, iteration log and the marked index set.
#include "simplex/MarkedIndexSet.h"
#include "simplex/SimplexLogger.h"
#include "simplex/SolutionHistory.h"
#include "simplex/SolveStatistics.h"
#include "simplex/WorkVectors.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/lu/BasisSolverAdapter.h"
