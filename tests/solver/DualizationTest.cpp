#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/Dualization.h"
#include "solver/SimplexModules.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

constexpr double kInf = DBL_MAX;

// min x0 + 2 x1 + 3 x2 + 10 (constant in the stored form: objective minus 10)
// r0: x0 + x1 + x2 >= 6; r1: -2 <= x0 - x1 <= 2; r2: x1 + x2 free;
// x0 in [-5, 10], x1 in [0, 4], x2 in [1, 100].
// Optimum x = (3.5, 1.5, 1), value 9.5 + 10; row duals 1.5, -0.5, 0 (x0, x1 basic).
fixtures::LinearParts threeByThree() {
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 3;
    p.objective = {1.0, 2.0, 3.0};
    p.columnLower = {-5.0, 0.0, 1.0};
    p.columnUpper = {10.0, 4.0, 100.0};
    p.rowLower = {6.0, -2.0, -kInf};
    p.rowUpper = {kInf, 2.0, kInf};
    p.starts = {0, 2, 5, 7};
    p.rows = {0, 1, 0, 1, 2, 0, 2};
    p.values = {1.0, 1.0, 1.0, -1.0, 1.0, 1.0, 1.0};
    p.constant = -10.0;
    return p;
}

double objectiveOf(const ProblemData& p, const ModelResult& r) {
    double value = -p.objectiveConstant;
    for (int32_t j = 0; j < p.numColumns(); ++j) value += p.objective()[j] * r.primal[j];
    return value;
}

TEST(Dualization, GateBySizeAndSetting) {
    struct Case {
        int setting;
        int64_t columns, rows;
        bool passes;
    } cases[] = {
        {0, 100, 1000, false},  {-1, 100, 599, false}, {-1, 5001, 1000, false}, {-1, 5000, 1000, true},
        {-1, 100, 600, true},   {1, 5001, 1, true},    {1, 0, 10, false},       {1, 10, 0, false},
    };
    for (const Case& c : cases) {
        ParameterTable params;
        params.setGeneralInt(GenInt::Dualization, c.setting);
        EXPECT_EQ(dualizationGatePasses(c.columns, c.rows, params), c.passes)
            << c.setting << " " << c.columns << "x" << c.rows;
    }
    // The factory follows the gate: the default refuses a small model, 1 builds its dual.
    SimplexRun run(threeByThree().linear());
    EXPECT_EQ(createDualizationModuleForSimplex(run.ctx()), nullptr);
    run.params.setGeneralInt(GenInt::Dualization, 1);
    EXPECT_NE(createDualizationModuleForSimplex(run.ctx()), nullptr);
    ParameterTable params;
    RunContext empty;
    empty.params = &params;
    ProblemData* none = nullptr;
    empty.problem = &none;
    EXPECT_THROW(createDualizationModuleForSimplex(empty), ArgumentNullException);
}

TEST(Dualization, ShiftAndDualShape) {
    // Column 0 in [-5, 10] is shifted by -5; column 1 is fixed at 2; row 0 is a range row,
    // row 1 an equality and row 2 free.
    fixtures::LinearParts p;
    p.n = 2;
    p.m = 3;
    p.objective = {4.0, 1.0};
    p.columnLower = {-5.0, 2.0};
    p.columnUpper = {10.0, 2.0};
    p.rowLower = {1.0, 3.0, -kInf};
    p.rowUpper = {8.0, 3.0, kInf};
    p.starts = {0, 3, 5};
    p.rows = {0, 1, 2, 0, 1};
    p.values = {2.0, 1.0, 1.0, 1.0, -1.0};
    p.constant = 7.0;
    auto primal = p.linear();
    DualizationModule module;
    auto shifted = module.shiftSmallBounds(*primal);
    EXPECT_EQ(module.shift, (std::vector<double>{-5.0, 0.0, -10.0, -5.0, -5.0}));
    EXPECT_DOUBLE_EQ(shifted->lower()[0], 0.0);
    EXPECT_DOUBLE_EQ(shifted->upper()[0], 15.0);
    EXPECT_DOUBLE_EQ(shifted->lower()[2], 11.0);  // 1 + 5 x 2
    EXPECT_DOUBLE_EQ(shifted->upper()[2], 18.0);
    EXPECT_DOUBLE_EQ(shifted->lower()[3], 8.0);   // 3 + 5 x 1
    EXPECT_GT(shifted->upper()[4], 1e100);        // infinite sides stay infinite
    EXPECT_DOUBLE_EQ(shifted->objectiveConstant, 7.0 + 5.0 * 4.0);

    auto dual = module.buildDualProblem(*shifted);
    // Range row: two columns; equality: one free column; free row: none; column 0 boxed:
    // two columns; fixed column 1: one free column.
    EXPECT_EQ(module.dualColumnOrigin, (std::vector<int32_t>{2, 2, 3, 0, 0, 1}));
    EXPECT_EQ(module.dualColumnSign, (std::vector<int32_t>{1, -1, 1, 1, -1, 1}));
    ASSERT_EQ(dual->numColumns(), 6);
    ASSERT_EQ(dual->numRows(), 2);
    EXPECT_EQ(std::vector<double>(dual->objective(), dual->objective() + 6),
              (std::vector<double>{-11.0, 18.0, -8.0, -0.0, 15.0, -2.0}));
    EXPECT_EQ(dual->lower()[0], 0.0);
    EXPECT_EQ(dual->lower()[2], -DBL_MAX);
    EXPECT_EQ(dual->lower()[5], -DBL_MAX);
    // Rows of the dual: equalities at the costs.
    EXPECT_EQ(dual->lower()[6], 4.0);
    EXPECT_EQ(dual->upper()[6], 4.0);
    EXPECT_EQ(dual->lower()[7], 1.0);
    // The -1 column of the range row carries -a; the bound columns carry +-1.
    const std::vector<double> values(dual->values(), dual->values() + dual->numNonzeros());
    EXPECT_EQ(values, (std::vector<double>{2.0, 1.0, -2.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0}));
    EXPECT_DOUBLE_EQ(dual->objectiveConstant, -27.0);
    EXPECT_EQ(dual->maximise, 1);
}

TEST(Dualization, ShiftPicksTheBoundNearestZero) {
    struct Case {
        double lower, upper, shift;
    } cases[] = {{-5, 10, -5}, {-5, 3, 3}, {2, 10, 0}, {-200, 10, 10}, {-200, 200, 0}, {-5, kInf, 0}, {-1, 1, -1}};
    for (const Case& c : cases) {
        fixtures::LinearParts p = oneRow(0.0, 5.0);
        p.columnLower = {c.lower, 0.0};
        p.columnUpper = {c.upper, 1.0};
        DualizationModule module;
        module.shiftSmallBounds(*p.linear());
        EXPECT_EQ(module.shift[0], c.shift) << c.lower << " " << c.upper;
    }
}

// The dual solved by the library's simplex maps back onto the primal optimum; the free row
// gets its activity A x.
TEST(Dualization, RoundTripReproducesThePrimalOptimum) {
    for (int target : {0, 1}) {
        SimplexRun run(threeByThree().linear());
        run.params.setGeneralInt(GenInt::Dualization, 1);
        run.params.setGeneralInt(GenInt::SolutionTarget, target);
        auto module = createDualizationModuleForSimplex(run.ctx());
        ASSERT_NE(module, nullptr);
        module->forward(run.ctx());
        EXPECT_NE(&run.current(), run.problem.get());
        PrimalSimplex().backward(run.ctx());
        ASSERT_EQ(run.result->status, ModelStatus::Optimal);
        module->backward(run.ctx());
        EXPECT_EQ(&run.current(), run.problem.get());
        const ModelResult& r = *run.result;
        const std::vector<double> x{3.5, 1.5, 1.0};
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.primal[j], x[j], 1e-9) << target << " " << j;
        EXPECT_NEAR(r.primal[3], 6.0, 1e-9);
        EXPECT_NEAR(r.primal[4], 2.0, 1e-9);
        EXPECT_NEAR(r.primal[5], 2.5, 1e-9);  // the free row
        EXPECT_NEAR(r.dual[3], 1.5, 1e-9);
        EXPECT_NEAR(r.dual[4], -0.5, 1e-9);
        EXPECT_EQ(r.dual[5], 0.0);
        EXPECT_NEAR(objectiveOf(*run.problem, r), 19.5, 1e-9);
        if (target == 1) {
            EXPECT_EQ(r.status, ModelStatus::Optimal);
            for (uint8_t code : r.basis) EXPECT_EQ(code, BasisStatus::Basic);
        } else {
            EXPECT_EQ(r.status, ModelStatus::Unknown);
            // x0, x1 and the free row basic; x2 at its lower bound, r0 at its lower side,
            // r1 at its upper side.
            EXPECT_EQ(r.basis, (std::vector<uint8_t>{1, 1, 3, 3, 2, 1}));
            // The primal simplex from the mapped basis needs no iteration.
            PrimalSimplex().backward(run.ctx());
            EXPECT_EQ(run.result->status, ModelStatus::Optimal);
            EXPECT_NEAR(objectiveOf(*run.problem, *run.result), 19.5, 1e-9);
        }
    }
}

// min 6 xp + 20 xt, xp free, xt >= 0; rows 0..2: xp + 2 xt >= 1, 2, 3; row 3: xt >= 0.5.
// Its dual holds the equality y0 + y1 + y2 = 6 (the free column) beside 2 y0 + 2 y1 + 2 y2 + y3
// <= 20: a pivot row and a target that uniform-row subtraction sparsifies.
// Optimum xp = 2, xt = 0.5, value 22; row duals 0, 0, 6, 8.
fixtures::LinearParts uniformDualRows() {
    fixtures::LinearParts p;
    p.n = 2;
    p.m = 4;
    p.objective = {6.0, 20.0};
    p.columnLower = {-kInf, 0.0};
    p.columnUpper = {kInf, kInf};
    p.rowLower = {1.0, 2.0, 3.0, 0.5};
    p.rowUpper = {kInf, kInf, kInf, kInf};
    p.starts = {0, 3, 7};
    p.rows = {0, 1, 2, 0, 1, 2, 3};
    p.values = {1.0, 1.0, 1.0, 2.0, 2.0, 2.0, 1.0};
    return p;
}

// Both flows' builders run the uniform-row reducer on the dual before its presolve, and undo it
// on the way back.
TEST(Dualization, BothBuildersReduceTheDualAndUndoIt) {
    using Factory = std::unique_ptr<DualizationModule> (*)(RunContext&);
    const std::pair<const char*, Factory> factories[] = {{"simplex", &createDualizationModuleForSimplex},
                                                         {"interior", &createDualizationModuleForInterior}};
    for (const auto& [name, factory] : factories) {
        SCOPED_TRACE(name);
        SimplexRun run(uniformDualRows().linear());
        run.params.setGeneralInt(GenInt::Dualization, 1);
        run.params.setGeneralInt(GenInt::SolutionTarget, 1);
        auto module = factory(run.ctx());
        ASSERT_NE(module, nullptr);
        EXPECT_NE(module->dualReducer, nullptr);
        module->forward(run.ctx());
        PrimalSimplex().backward(run.ctx());
        ASSERT_EQ(run.result->status, ModelStatus::Optimal);
        module->backward(run.ctx());
        ASSERT_EQ(&run.current(), run.problem.get());
        const ModelResult& r = *run.result;
        EXPECT_EQ(r.status, ModelStatus::Optimal);
        EXPECT_NEAR(r.primal[0], 2.0, 1e-9);
        EXPECT_NEAR(r.primal[1], 0.5, 1e-9);
        const std::vector<double> y{0.0, 0.0, 6.0, 8.0};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.dual[2 + i], y[i], 1e-9) << i;
        EXPECT_NEAR(objectiveOf(*run.problem, r), 22.0, 1e-9);
    }
}

TEST(Dualization, StatusesOfTheDualMapToThePrimal) {
    struct Case {
        int dualStatus, primalStatus;
    } cases[] = {{ModelStatus::Unbounded, ModelStatus::Infeasible},
                 {ModelStatus::Infeasible, ModelStatus::InfeasibleOrUnbounded},
                 {ModelStatus::InfeasibleOrUnbounded, ModelStatus::InfeasibleOrUnbounded}};
    for (const Case& c : cases) {
        SimplexRun run(threeByThree().linear());
        run.params.setGeneralInt(GenInt::Dualization, 1);
        run.params.setGeneralInt(GenInt::SolutionTarget, 1);
        auto module = createDualizationModuleForSimplex(run.ctx());
        ASSERT_NE(module, nullptr);
        module->forward(run.ctx());
        // A solver double: the dual's result with the given status.
        run.result = makeSlackBasisResult(run.current(), run.params);
        run.result->status = c.dualStatus;
        run.result->simplexIterations = 7;
        module->backward(run.ctx());
        EXPECT_EQ(run.result->status, c.primalStatus) << c.dualStatus;
        EXPECT_EQ(run.result->simplexIterations, 7);
        EXPECT_EQ(run.result->numColumns(), 3);
    }
}

TEST(Dualization, DecidedRunIsLeftAlone) {
    SimplexRun run(threeByThree().linear());
    run.params.setGeneralInt(GenInt::Dualization, 1);
    auto module = createDualizationModuleForSimplex(run.ctx());
    ASSERT_NE(module, nullptr);
    run.makeResult(ModelStatus::Optimal);
    module->forward(run.ctx());
    EXPECT_EQ(&run.current(), run.problem.get());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    module->backward(run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_FALSE(module->dualInRun());
}

}  // namespace
