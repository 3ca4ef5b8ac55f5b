#pragma once
// quarn, the sparse direct solver library behind the interior-point linear systems: plain
// records (CSCMatrix, DenseMatrix, Factor) with a context record (MatrixCommon) that carries
// the parameters, the workspace, the status word and the tracked allocator; the FACTOR
// options and factorisation parameters; named timers; matrix operations, transposes, dense
// routines and sparse products; factor conversion; the fill-reducing orderings and the
// symbolic analysis from the ordering to the parallel level schedule; the numeric
// factorisation with its regularisation; and the solves.
//
// Conventions: each routine takes its MatrixCommon last; argument checks come first and
// refuse quietly (false, null or -1, status untouched); failures inside (size overflow,
// workspace, allocation) return false or null with a negative status. Nothing is thrown.
// Indices are 32-bit signed, arrays hold fewer than 2^31 - 1 elements, sizes are 64-bit
// and computed with overflow checks. Permutations: row k of the permuted system is row
// perm[k] of the original.
#include "sparse/analysis/Analysis.h"
#include "sparse/analysis/AnalyzeParameter.h"
#include "sparse/core/Common.h"
#include "sparse/core/DenseOps.h"
#include "sparse/core/FactorConversion.h"
#include "sparse/core/FactorParameter.h"
#include "sparse/core/MatrixOps.h"
#include "sparse/core/NamedTimers.h"
#include "sparse/core/Options.h"
#include "sparse/core/Records.h"
#include "sparse/core/Transpose.h"
#include "sparse/factor/Factorize.h"
#include "sparse/ordering/Ordering.h"
#include "sparse/refine/Refine.h"
#include "sparse/core/FactorSolveHistory.h"
#include "sparse/solve/Solve.h"
