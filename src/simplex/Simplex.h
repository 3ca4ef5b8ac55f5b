#pragma once
// Face of the simplex folder: kernel profile, work vectors, work pool, matrix operator, basis LU,
// solution history, iteration log, the marked index set, the block partition and the LU
// column selector, the primal and dual engines with their pricing strategies, the warm-start
// engines, the penalty
// crash start with its polishing drivers and the dual engine's switch, and the crossover.
#include "simplex/BlockPartition.h"
#include "simplex/KernelProfile.h"
#include "simplex/LuColumnSelector.h"
#include "simplex/MarkedIndexSet.h"
#include "simplex/SimplexLogger.h"
#include "simplex/SolutionHistory.h"
#include "simplex/SolveStatistics.h"
#include "simplex/WorkVectors.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/lu/BasisFactor.h"
#include "simplex/lu/BasisSolverAdapter.h"
#include "simplex/DualColumnSubset.h"
#include "simplex/DualSimplexEngine.h"
#include "simplex/PrimalSimplexEngine.h"
#include "simplex/SimplexEngine.h"
#include "simplex/WarmStartEngines.h"
#include "simplex/crash/CrashPolishing.h"
#include "simplex/crash/CrashSwitch.h"
#include "simplex/crash/PenaltyCrash.h"
#include "simplex/crossover/CrossoverEngine.h"
#include "simplex/pricing/DualPricing.h"
#include "simplex/pricing/PrimalPartialPricing.h"
#include "simplex/pricing/PrimalPricing.h"
#include "simplex/pricing/RowCostBias.h"
#include "simplex/pricing/SuperbasicPricing.h"
