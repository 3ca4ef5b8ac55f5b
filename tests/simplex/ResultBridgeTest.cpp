#include <gtest/gtest.h>

#include "LuTestSupport.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SolutionHistory.h"
#include "simplex/lu/BasisSolverAdapter.h"

using namespace Tarvo;
using namespace lutest;

TEST(ResultBridge, FactorizeFromResultAndSolveThroughTheAdapter) {
    const int m = 80;
    RandomProblem p(m, 0, 21);
    BasisState state(p, 0.6, 22);
    std::vector<double> cost(m, 0.0), upper(m, 10.0), lower(m, 0.0);
    ProblemData problem(m, m, cost.data(), upper.data(), lower.data(), upper.data(), lower.data(),
                        int32_t(p.values.size()), p.values.data(), p.colStart.data(), p.rowIndex.data(), 0.0);
    ModelResult result(m, m);
    std::copy(state.status.begin(), state.status.end(), result.basis.begin());
    SimplexBasisFactor factor;
    UnpackedVector work;
    work.reserve(m + 10000);
    ASSERT_EQ(factorizeBasis(factor, work, problem, result, ParameterTable(), nullptr, 0), 0);
    std::vector<int32_t> head(result.basisHeader.begin(), result.basisHeader.begin() + m);

    BasisSolverAdapter adapter(factor);
    std::mt19937 rng(3);
    const std::vector<double> b = randomSparse(m, 5, rng);
    std::vector<double> x = b;
    adapter.solveDense(x.data());
    EXPECT_LT(ftranResidual(p, head, x, b), 1e-10);
    std::vector<int32_t> positions;
    for (int r = 0; r < m; ++r)
        if (b[r] != 0.0) positions.push_back(r);
    std::vector<double> y(m);
    adapter.solveTransposed(b.data(), positions.data(), int32_t(positions.size()), y.data());
    EXPECT_LT(btranResidual(p, head, y, b), 1e-10);

    // History and rejected marks on the result itself.
    SolutionHistory history(2 * m, 5, 2);
    result.primal[3] = 4.0;
    history.push(result);
    result.primal[3] = 5.0;
    history.restore(result);
    EXPECT_EQ(result.primal[3], 4.0);
    markVariableRejected(result, 2 * m - 1);
    markVariableRejected(result, 2 * m - 1);
    EXPECT_EQ(result.numMarks, 1);
    clearRejectedVariables(result);
    EXPECT_EQ(result.numMarks, 0);
    EXPECT_EQ(result.marks[2 * m - 1], 0);
}
