// The presolver-A stages that run the side passes (uniform equality rows, row patterns,
// ordering chains), the cone guard of the semidefinite flow's stages, and the sampling that
// decides on the row-pattern stage.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../presolve/KktCheck.h"
#include "../presolve/PresolveRoundTrip.h"
#include "../presolve/PresolverATestSupport.h"
#include "SimplexTestSupport.h"
#include "core/ParameterTable.h"
#include "presolve/PostsolveSteps.h"
#include "solver/PresolveModulesA.h"

using namespace Tarvo;
using presolvetest::kInf;
using presolvetest::Lp;
using simplextest::SimplexRun;

namespace {

// Blocks of rows over 20 columns of their own: in a paired block the first two rows are the
// same equality row of ones (the second one is cancelled by the first); every other row has
// the values 2 .. 21, so it neither leads nor follows a pair.
Lp patternBlocks(int32_t blocks, int32_t rowsPerBlock, int32_t pairedBlocks) {
    Lp lp;
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t c = 0; c < 20; ++c) {
            const int32_t j = b * 20 + c;
            lp.cost.push_back(1.0);
            lp.colLower.push_back(0.0);
            lp.colUpper.push_back(1.0);
            for (int32_t k = 0; k < rowsPerBlock; ++k) {
                const bool ones = k == 0 || (k == 1 && b < pairedBlocks);
                lp.entries.push_back({b * rowsPerBlock + k, j, ones ? 1.0 : 2.0 + c});
            }
        }
        for (int32_t k = 0; k < rowsPerBlock; ++k) {
            const bool ones = k == 0 || (k == 1 && b < pairedBlocks);
            lp.rowLower.push_back(ones ? 1.0 : -kInf);
            lp.rowUpper.push_back(ones ? 1.0 : 1000.0);
        }
    }
    return lp;
}

TEST(InteriorPresolveModuleA, SamplingDecidesOnTheRowPatternStage) {
    struct Case {
        int32_t blocks, rowsPerBlock;
        bool expected;
    } cases[] = {
        {200, 5, false},  // 1000 rows: too small to sample
        {201, 5, false},  // 1005 rows, 201 reducible: exactly 20 %
        {252, 4, true},   // 1008 rows, 252 reducible: 25 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        SimplexRun run(patternBlocks(c.blocks, c.rowsPerBlock, c.blocks).build());
        ModulePtr module = createInteriorPresolveModuleA(run.ctx(), 0);
        EXPECT_TRUE(run.objects.problemRestored());
        EXPECT_FALSE(run.result);
        if (!c.expected) {
            EXPECT_EQ(module, nullptr);
            continue;
        }
        auto* patterns = dynamic_cast<PresolveRowPatterns*>(module.get());
        ASSERT_NE(patterns, nullptr);
        EXPECT_EQ(patterns->optionFlags, 31);
        // The stage itself empties every partner row and restores a solution of the model.
        patterns->forward(run.ctx());
        ASSERT_TRUE(patterns->handedOver());
        EXPECT_EQ(run.current().numNonzeros(), run.problem->numNonzeros() - 252 * 20);
        *run.ctx().result = presolvetest::solveBySimplexFlow(run.current());
        patterns->backward(run.ctx());
        EXPECT_TRUE(run.objects.problemRestored());
        const kkt::KktErrors e = kkt::checkKkt(*run.problem, *run.result);
        EXPECT_TRUE(e.within(1e-9)) << e.primal() << " " << e.dual();
        EXPECT_NEAR(e.costTimesX, 252.0, 1e-9);
    }
    SimplexRun decided(patternBlocks(252, 4, 252).build());
    decided.makeResult(ModelStatus::Optimal);
    EXPECT_EQ(createInteriorPresolveModuleA(decided.ctx(), 0), nullptr);
}

TEST(InteriorPresolveModuleA, ALimitOfThreeThousandOnThirtyThousandRowsPivotsOnEveryTenthRow) {
    const auto problem = patternBlocks(3000, 10, 3000).build();
    ParameterTable params;
    auto state = buildLpPresolver(*problem, nullptr, params, 2.5);
    state->collectActiveRows();
    state->collectActiveColumns();
    int32_t changed = 0;
    StepPtr chain = state->matchRowPatternPairs(nullptr, changed, 3000);
    EXPECT_EQ(changed, 3000);
    auto* step = dynamic_cast<RowPatternStep*>(chain.get());
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->records.size(), 3000u);
    for (size_t k = 0; k < step->records.size(); ++k) {
        const auto& rows = step->records[k].rows;  // partners, then the pivot
        ASSERT_EQ(rows, (std::vector<int32_t>{int32_t(10 * k + 1), int32_t(10 * k)})) << k;
    }
}

TEST(PresolveSideStages, UniformEqualityRowsAndTheTinyValueGuard) {
    // x1 + x2 + x3 = 1 and 2x1 + 2x2 + 2x3 + x4 <= 5: x4 <= 3 once the uniform row is
    // subtracted; min -x4 + x1 + x2 + x3 has the optimum -2 (x4 = 3, one unit on x1..x3).
    auto build = [](double extraUpper) {
        Lp lp{{1, 1, 1, -1, 0},
              {0, 0, 0, 0, 0},
              {1, 1, 1, 10, extraUpper},
              {1, -kInf},
              {1, 5},
              {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 2}, {1, 1, 2}, {1, 2, 2}, {1, 3, 1}, {1, 4, 1}}};
        return lp.build();
    };
    for (const bool equalityRounds : {false, true})
        for (const double extraUpper : {1.0, 1e-9}) {
            SCOPED_TRACE(std::to_string(equalityRounds) + " " + std::to_string(extraUpper));
            SimplexRun run(build(extraUpper));
            std::unique_ptr<PresolveBase> module =
                equalityRounds ? std::unique_ptr<PresolveBase>(std::make_unique<PresolveEqualityRounds>(31))
                               : std::unique_ptr<PresolveBase>(std::make_unique<PresolveEqualitySubstitution>(31));
            module->forward(run.ctx());
            // A bound of 1e-9 keeps the equality rounds from the rows (the substitution stage has no such guard).
            const bool reduces = !equalityRounds || extraUpper == 1.0;
            EXPECT_EQ(module->handedOver(), reduces);
            if (reduces) {
                EXPECT_LT(run.current().numNonzeros(), run.problem->numNonzeros());
            } else {
                EXPECT_TRUE(run.objects.problemRestored());
            }
            *run.ctx().result = presolvetest::solveBySimplexFlow(run.current());
            module->backward(run.ctx());
            EXPECT_TRUE(run.objects.problemRestored());
            const kkt::KktErrors e = kkt::checkKkt(*run.problem, *run.result);
            EXPECT_TRUE(e.within(1e-9)) << e.primal() << " " << e.dual();
            EXPECT_NEAR(e.costTimesX, -2.0, 1e-9);
        }
    // No uniform row to use: the substitution stage drops its state and reports nothing.
    Lp plain{{1, 1}, {0, 0}, {1, 1}, {-kInf}, {1}, {{0, 0, 1}, {0, 1, 2}}};
    SimplexRun run(plain.build());
    PresolveEqualitySubstitution stage(31);
    stage.forward(run.ctx());
    EXPECT_FALSE(stage.handedOver());
    EXPECT_EQ(stage.presolver, nullptr);
    EXPECT_FALSE(run.result);
}

TEST(PresolveSideStages, OrderingChainStageKeepsTheOrderAfterRestore) {
    // x_j (column 1, cost 0, bounds [0, 10]) between x_m (column 0, [0, 5], cost -1) and
    // x_o (column 2, [0, 3], cost 1): x_j - x_m >= 0 and x_o - x_j >= 0.
    struct Case {
        double magnitude, cost;
        bool contracted;
    } cases[] = {{1.0, 0.0, true}, {2.0, 0.0, false}, {1.0, 1e-30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnitude);
        const double a = c.magnitude;
        Lp lp{{-1, c.cost, 1}, {0, 0, 0}, {5, 10, 3}, {0, 0}, {kInf, kInf},
              {{0, 1, a}, {0, 0, -a}, {1, 1, -a}, {1, 2, a}}};
        SimplexRun run(lp.build());
        PresolvePairedRows stage(31);
        stage.forward(run.ctx());
        EXPECT_EQ(stage.handedOver(), c.contracted);
        *run.ctx().result = presolvetest::solveBySimplexFlow(run.current());
        stage.backward(run.ctx());
        EXPECT_TRUE(run.objects.problemRestored());
        ASSERT_TRUE(run.result);
        const std::vector<double>& x = run.result->primal;
        EXPECT_LE(x[0], x[1] + 1e-9);
        EXPECT_LE(x[1], x[2] + 1e-9);
        const kkt::KktErrors e = kkt::checkKkt(*run.problem, *run.result);
        EXPECT_TRUE(e.within(1e-9)) << e.primal() << " " << e.dual();
        EXPECT_NEAR(e.costTimesX, 0.0, 1e-9);
        if (c.contracted) { EXPECT_EQ(run.result->status, ModelStatus::Unknown); }  // restored: checked again
    }
}

TEST(PresolveSideStages, SemidefiniteFlowStagesNeverRemoveOrSubstituteConeColumns) {
    // x0 + x1 + x2 + x3 >= 5 and x0 - x3 = 0, with the cone member x1 and the ordinary x2 both
    // fixed: x2 leaves its row (whose side drops to 4) while x1 keeps its entry and bounds,
    // and the doubleton row over the cone head x0 is not used to substitute either column
    // (which would give x0 the bound 4). Row operations may still change x0's other entries.
    // A structured model is left alone.
    Lp lp{{1, 1, 1, 1},
          {0, 2, 1, 0},
          {kInf, 2, 1, 4},
          {5, 0},
          {kInf, 0},
          {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 0, 1}, {1, 3, -1}}};
    std::vector<ColumnCone> cones(4);
    cones[0] = {ConeKind::Quadratic, 0, 0, 3};
    cones[1] = {ConeKind::Quadratic, 0, 1, 3};
    for (const int32_t code : {0, 3})
        for (const bool rounds : {false, true}) {
            SCOPED_TRACE(std::to_string(code) + " " + std::to_string(rounds));
            auto model = lp.buildConic(cones);
            static_cast<ConicProblemData&>(*model).structureCode = code;
            SimplexRun run(std::move(model));
            std::unique_ptr<PresolveBase> stage =
                rounds ? std::unique_ptr<PresolveBase>(std::make_unique<PresolveEqualityRounds>(0x4000))
                       : std::unique_ptr<PresolveBase>(std::make_unique<PresolveFixedAndEmpty>(0x4000));
            stage->forward(run.ctx());
            if (code != 0) {
                EXPECT_EQ(stage->presolver, nullptr);
                EXPECT_TRUE(run.objects.problemRestored());
                continue;
            }
            ASSERT_TRUE(stage->handedOver());
            const ProblemData& reduced = run.current();
            ASSERT_EQ(reduced.modelType(), ModelType::Conic);
            ASSERT_EQ(reduced.numColumns(), 4);
            ASSERT_EQ(reduced.numRows(), 2);
            const auto entries = [&](int32_t j) { return reduced.columnStarts()[j + 1] - reduced.columnStarts()[j]; };
            EXPECT_GE(entries(0), 1);
            EXPECT_EQ(entries(1), 1);
            EXPECT_EQ(entries(2), 0);
            EXPECT_EQ(entries(3), 2);
            EXPECT_EQ(reduced.lower()[0], 0.0);
            EXPECT_EQ(reduced.upper()[0], kInf);
            EXPECT_EQ(reduced.lower()[1], 2.0);
            EXPECT_EQ(reduced.upper()[1], 2.0);
            EXPECT_EQ(reduced.lower()[4], 4.0);
            EXPECT_EQ(reduced.lower()[5], 0.0);
            EXPECT_EQ(reduced.upper()[5], 0.0);
            const auto& kept = static_cast<const ConicProblemData&>(reduced).columnCones;
            EXPECT_EQ(kept[0], (ColumnCone{ConeKind::Quadratic, 0, 0, 3}));
            EXPECT_EQ(kept[1], (ColumnCone{ConeKind::Quadratic, 0, 1, 3}));
        }
}

TEST(PresolveSideStages, SemidefiniteFlowStagesOnAModelAllInConesKeepNoRoomForFill) {
    // x0 + x1 + x2 = 2, twice that row, and an empty row, every column in one cone (a
    // quadratic cone, or the three entries of a 2 x 2 matrix): no pass may change a column,
    // so the state holds the six entries and the end slot only, and for matrix entries no
    // cone records either. The empty row goes (the rounds also drop the repeated row), the
    // reduced model keeps every column's record, and backward gives the model's result back
    // with every row's activity.
    Lp lp{{1, 0, 0},
          {0, -kInf, -kInf},
          {kInf, kInf, kInf},
          {2, 4, -1},
          {2, 4, 1},
          {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 2}, {1, 1, 2}, {1, 2, 2}}};
    const std::vector<ColumnCone> quadratic{{ConeKind::Quadratic, 0, 0, 3}, {ConeKind::Quadratic, 0, 1, 3},
                                            {ConeKind::Quadratic, 0, 2, 3}};
    const std::vector<ColumnCone> matrix{{ConeKind::SymMatEntry, 0, 0, 0}, {ConeKind::SymMatEntry, 0, 1, 0},
                                         {ConeKind::SymMatEntry, 0, 1, 1}};
    for (const auto* cones : {&quadratic, &matrix})
        for (const bool rounds : {false, true}) {
            const bool entries = cones == &matrix;
            SCOPED_TRACE(std::to_string(entries) + " " + std::to_string(rounds));
            SimplexRun run(lp.buildConic(*cones));
            std::unique_ptr<PresolveBase> stage =
                rounds ? std::unique_ptr<PresolveBase>(std::make_unique<PresolveEqualityRounds>(0x4000))
                       : std::unique_ptr<PresolveBase>(std::make_unique<PresolveFixedAndEmpty>(0x4000));
            stage->forward(run.ctx());
            ASSERT_TRUE(stage->handedOver());
            EXPECT_EQ(stage->lastAttempts, 1);
            EXPECT_EQ(stage->presolver->capacity, 7);
            EXPECT_EQ(stage->presolver->allMatrixEntries, entries);
            const ProblemData& reduced = run.current();
            ASSERT_EQ(reduced.modelType(), entries ? ModelType::Semidefinite : ModelType::Conic);
            ASSERT_EQ(reduced.numColumns(), 3);
            EXPECT_EQ(reduced.numRows(), rounds ? 1 : 2);
            EXPECT_EQ(reduced.lower()[3], rounds ? 4.0 : 2.0);  // the rounds keep the doubled row
            EXPECT_EQ(static_cast<const ConicProblemData&>(reduced).columnCones, *cones);
            *run.ctx().result = makeSlackBasisResult(reduced, run.params);
            ModelResult& solved = **run.ctx().result;
            solved.primal[0] = 1.0;
            solved.primal[1] = 0.5;
            solved.primal[2] = 0.5;
            solved.status = ModelStatus::Optimal;
            stage->backward(run.ctx());
            ASSERT_EQ(&run.current(), run.problem.get());
            const ModelResult& restored = **run.ctx().result;
            ASSERT_EQ(restored.numColumns(), 3);
            ASSERT_EQ(restored.numRows(), 3);
            EXPECT_EQ(restored.status, ModelStatus::Optimal);
            EXPECT_EQ(restored.primal[0], 1.0);
            EXPECT_EQ(restored.primal[3], 2.0);
            EXPECT_EQ(restored.primal[4], 4.0);
            EXPECT_EQ(restored.primal[5], 0.0);
        }
}

}  // namespace
