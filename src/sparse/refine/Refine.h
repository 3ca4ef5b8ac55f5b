#pragma once
// Refined solves: refineSolve is the library's solve entry for a factorised matrix. It solves
// directly with the Factor and, for the full system, improves the solution by one of four
// iterative refinements (simple, greedy step length, conjugate gradients, conjugate
// gradients preconditioned by the factor), which share one control loop: a residual measure
// per step, the best solution kept, and stops on reaching the target, stalling, growth or
// time. The result's solution belongs to the caller (freeDense).
#include <cfloat>
#include <cstdint>
#include <string>

#include "sparse/core/Records.h"
#include "sparse/solve/Solve.h"

namespace Tarvo::quarn {

// Refinement statuses (RefineSolveReturn::status).
enum RefineStatus : int32_t {
    REFINE_UNKNOWN_RETURN = -1,
    REFINE_BEYOND_LIMIT_ITER_NUM = 0,
    REFINE_REACH_RESIDUAL_BAR = 1,
    REFINE_RESIDUAL_LARGE = 2,
    REFINE_RESIDUAL_EXPLODE = 3,
    REFINE_TIME_OUT = 4,
};

// The settings of one client's refinement. The progress fields (and rhsNorm, which the
// simple, greedy and preconditioned methods fill in when it is not positive) are written by
// every call through a const reference: one record must not serve two concurrent calls.
struct RefineSolveParameter {
    mutable uint8_t progressFlag = 0;   // cleared at the start of each refinement
    double residualBar = 1e-15;         // target of the residual measure
    int32_t baseIterations = 10;        // lower bound of the simple/greedy iteration limit
    int32_t cgIterations = 5;           // iteration limit of the conjugate-gradient methods
    double iterationsPerRow = 0.3;      // simple/greedy iteration limit per matrix row
    double maxGrowth = 100.0;           // a measure above maxGrowth * bestResidual ends it
    double improveRatio = 0.95;         // below improveRatio * bestResidual counts as progress
    double xNormWeight = 0.0;           // weight of ||x||_2 in the measure
    mutable double rhsNorm = 0.0;       // ||b|| of the measure (caller sets ||b||_inf)
    int32_t verbosity = 4;              // nothing is printed at any level
    int32_t stallLimit = 4;             // consecutive steps without progress that end it
    mutable int32_t stallCount = 0;
    int32_t spareInt1 = 7;
    bool spareFlag = false;
    bool useFullProduct = false;        // residuals through the full copy A2 when given
    int32_t maxIterations = 15;         // cap of the simple/greedy iteration limit
    int32_t kind = -1;                  // -1, 4 greedy; 0 simple; 1 CG; 2, 3 PCG
    int32_t spareInt2 = 1;
    bool solveOnly = false;             // plain solve without refinement
    mutable double bestResidual = DBL_MAX;

    void resetProgress() const;
    // Records rho as the new best when it is below improveRatio * bestResidual (stall count
    // reset), else counts a stall; true while rho <= maxGrowth * bestResidual and the stall
    // count is below stallLimit.
    bool isStillImproving(double rho) const;
    // NaN, above 0.01 rhsNorm (when rhsNorm > 0) or above twice bestResidual.
    bool hasResidualExploded(double rho) const;
    // Above sqrt(residualBar) when residualBar < 1e-8, else above 1000 residualBar.
    bool isResidualLarge(double rho) const;
    // Methods 1 and 3: cgIterations; otherwise min(maxIterations, max(baseIterations,
    // trunc(A's rows * iterationsPerRow))).
    int32_t iterationLimit(int32_t method, const CSCMatrix* A) const;
    // ||r||_2 / D, D = xNormWeight ||x||_2 + rhsNorm, with bNorm in place of D when both
    // weight and rhsNorm are 0 (a NaN weight counts as non-zero). Norms over all entries;
    // above 10000 rows the two norms are taken in parallel sections.
    double residualMeasure(double bNorm, const DenseMatrix* x, const DenseMatrix* r, MatrixCommon& common) const;
    double residualMeasureFromNorms(double bNorm, double xNorm, double rNorm) const;
};

struct RefineSolveReturn {
    DenseMatrix* x = nullptr;   // the solution (caller frees); null only when none was made
    int32_t iterations = 0;     // refinement steps plus one; 0 for a plain solve
    int32_t kind = -1;          // 1 CG, 3 PCG, 4 greedy; -1 simple or plain solve
    double residual = DBL_MAX;  // final residual measure
    int32_t status = REFINE_UNKNOWN_RETURN;
    double quality = 1.0;       // quality of the first refinement step (1, 0.9, 0.8, 0.5, 0, -1)

    // "BEYOND_LIMIT_ITER_NUM", "REACH_RESIDUAL_BAR", "RESIDUAL_LARGE", "RESIDUAL_EXPLODE",
    // "TIME_OUT", otherwise "UNKNOWN_RETURN".
    std::string statusName() const;
};

// Solves system sys with the numeric factor L of A (symmetric storage; A2 its full copy or
// null) for b. Without a valid numeric factor (numericState != 2): the zero solution, status
// -1. Systems other than SOLVE_A and SOLVE_LDLT, and solveOnly: a plain solve, status 1.
// Otherwise the method of param.kind, then the greedy method as fallback when a method other
// than the greedy one ends without reaching the target and with a residual above 1e5 times
// it. A failed direct solve gives status -1 and no solution. L's solveSeconds is set.
RefineSolveReturn refineSolve(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L, const DenseMatrix* b,
                              const RefineSolveParameter& param, MatrixCommon& common);

// The methods (x0: a starting solution or null). The greedy and preconditioned methods take
// ownership of x0; the simple and CG methods take it as well (it becomes the result's x or
// is freed).
RefineSolveReturn simpleRefineSolve(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L,
                                    const DenseMatrix* b, DenseMatrix* x0, const RefineSolveParameter& param,
                                    MatrixCommon& common);
RefineSolveReturn simpleRefineSolveGreedy(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L,
                                          const DenseMatrix* b, DenseMatrix* x0, const RefineSolveParameter& param,
                                          MatrixCommon& common);
RefineSolveReturn CGRefineSolve(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L,
                                const DenseMatrix* b, DenseMatrix* x0, const RefineSolveParameter& param,
                                MatrixCommon& common);
// Note the order of x0 and b.
RefineSolveReturn PCGRefineSolve(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L, DenseMatrix* x0,
                                 const DenseMatrix* b, const RefineSolveParameter& param, MatrixCommon& common);

}  // namespace Tarvo::quarn
