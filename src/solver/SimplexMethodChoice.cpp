// The choice between the primal and the dual simplex method for the simplex flow.
#include <cmath>

#include "solver/SimplexFlow.h"
#include "core/ParameterTable.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

bool uniform(double smallest, double largest) {
    return std::fabs(smallest - largest) < 1e-13 * std::fabs(largest) + 1e-13;
}

// The rules on the problem statistics: 0 primal, 1 dual.
int chooseByRules(const ProblemData& problem, const ParameterTable& params, bool reducersApplied) {
    const ProblemStatistics s = problem.computeStatistics(params);
    const int64_t n = problem.numColumns(), m = problem.numRows(), nz = problem.numNonzeros();
    const int64_t free = s.numFreeColumns, boxed = s.numBoxedColumns, equalities = s.numEqualityRows;
    const bool costsUniform = uniform(s.minAbsCost, s.maxAbsCost);
    if (n < 9 * m) {
        const bool a = 10 * equalities < free && free > m / 4;
        const bool b = 10 * equalities < free && !a && costsUniform;
        const bool c = 30 * free > n && equalities == 0 && boxed == 0;
        const bool d = reducersApplied && double(boxed) < 0.1 * double(n) && double(free) < 0.1 * double(m) &&
                       (s.maxAbsBound > s.minAbsBound + 0.01 || boxed == 0);
        return a || b || c || d ? 0 : 1;
    }
    const bool r1 = 20 * m > n && equalities > 10 * free && 0.1 * double(m) > double(s.numUnboundedCostColumns);
    const bool r2 = 100 * m > n && free == 0 && m < 2000 && 5 * n > nz && costsUniform &&
                    uniform(s.minAbsMatrix, s.maxAbsMatrix);
    const bool r3 = 50 * m > n && equalities == m && equalities > 2 * free && uniform(s.minAbsBound, s.maxAbsBound);
    const bool r4 = m < 100 && n < 30000;
    return r1 || r2 || r3 || r4 ? 1 : 0;
}

}  // namespace

// The learned prediction of the embedded simplex-method model (general int 12) comes first
// once the library can run it; without a prediction the rules decide.
void selectSimplexMethod(const AutoSimplexFlow& flow, RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    const int method = params.intValue(kGeneralGroup, GenInt::Method);
    if (method == 0 || method == 1) return;
    params.setGeneralInt(GenInt::Method, chooseByRules(ctx.currentProblem(), params, flow.reducersApplied));
}

}  // namespace Tarvo
