// The refined-solve dispatcher: plain solves for partial systems and on request, the method
// of the parameter's kind for the full system, and the greedy method as fallback.
#include "sparse/core/DenseOps.h"
#include "sparse/core/NamedTimers.h"
#include "sparse/refine/Refine.h"

namespace Tarvo::quarn {

RefineSolveReturn refineSolve(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L, const DenseMatrix* b,
                              const RefineSolveParameter& param, MatrixCommon& common) {
    RefineSolveReturn result;
    result.quality = 1.0;
    if (!A || !b) return result;
    double unused = 0;
    ScopedTimer timer("refineSolve", L ? &L->solveSeconds : &unused);
    if (!L || L->numericState != 2) {
        result.x = zerosDense(A->nrow, b->ncol, A->xtype ? A->xtype : 1, common);
        return result;
    }
    // A plain solve; a failed one leaves status -1 and no solution.
    auto plainSolve = [&](bool partial) {
        result.x = solve(sys, L, b, common);
        if (!result.x) return result;
        result.status = REFINE_REACH_RESIDUAL_BAR;
        if (partial) result.residual = param.residualBar;
        return result;
    };
    if (sys >= SOLVE_LD) return plainSolve(true);
    if (param.solveOnly) return plainSolve(false);

    switch (param.kind) {
        case -1:
        case 4: result = simpleRefineSolveGreedy(sys, A, A2, L, b, nullptr, param, common); break;
        case 0: result = simpleRefineSolve(sys, A, A2, L, b, nullptr, param, common); break;
        case 1: {
            DenseMatrix* x0 = solve(sys, L, b, common);
            if (!x0) return result;
            result = CGRefineSolve(sys, A, A2, L, b, x0, param, common);
            break;
        }
        case 2:
        case 3: result = PCGRefineSolve(sys, A, A2, L, nullptr, b, param, common); break;
        default: break;
    }
    if (result.kind != 4 && result.status != REFINE_REACH_RESIDUAL_BAR && result.residual > 1e5 * param.residualBar)
        result = simpleRefineSolveGreedy(sys, A, A2, L, b, result.x, param, common);
    return result;
}

}  // namespace Tarvo::quarn
