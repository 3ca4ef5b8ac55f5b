// The presolver-A stages on a run context: hand-over and restore around a simplex solve,
// outcomes presolve decides, restarts for room and giving up, the stage variants and the
// sampling that decides on the row-pattern stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../presolve/KktCheck.h"
#include "../presolve/PresolveRoundTrip.h"
#include "../presolve/PresolverATestSupport.h"
#include "SimplexTestSupport.h"
#include "core/Exceptions.h"
#include "io/MpsProblemData.h"
#include "model/ProblemFixtures.h"
#include "presolve/PostsolveSteps.h"
#include "solver/PresolveModulesA.h"

using namespace Tarvo;
using presolvetest::Entry;
using presolvetest::kInf;
using presolvetest::Lp;
using presolvetest::ModelCopy;
using simplextest::SimplexRun;

namespace {

// Forward, a simplex solve of what the run then holds ("Presolve" 0), backward.
void forwardSolveBackward(IModule& module, SimplexRun& run) {
    module.forward(run.ctx());
    *run.ctx().result = presolvetest::solveBySimplexFlow(run.current());
    module.backward(run.ctx());
}

// min x0 + x1 + x2 + x3 with x3 fixed at 2, a singleton row x0 >= 1 and
// x0 + x1 + x2 >= 4, x1 - x2 = 0, x2 + x3 <= 6.
Lp reducibleLp() {
    return Lp{{1, 1, 1, 1},
              {0, 0, 0, 2},
              {10, 10, 10, 2},
              {1, 4, 0, -kInf},
              {kInf, kInf, 0, 6},
              {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, -1}, {3, 2, 1}, {3, 3, 1}},
              5.0};
}

TEST(PresolveModulesA, NetlibThroughBothRoundSchedulesComesBackAtTheOptimum) {
    struct Known {
        const char* file;
        double optimum;
    } problems[] = {{"afiro.mps.gz", -4.6475314286e+02}, {"sc50a.mps.gz", -6.4575077059e+01},
                    {"adlittle.mps.gz", 2.2549496316e+05}, {"share2b.mps.gz", -4.1573224074e+02}};
    for (const Known& k : problems)
        for (bool second : {false, true}) {
            SCOPED_TRACE(std::string(k.file) + (second ? " base" : " full"));
            SimplexRun run(readMpsProblemData(tarvexBenchFile("netlib", k.file)));
            const ModelCopy before(*run.problem);
            std::unique_ptr<PresolveBase> module =
                second ? std::make_unique<PresolveBase>() : std::make_unique<PresolveFull>(31);
            module->forward(run.ctx());
            ASSERT_TRUE(module->handedOver());
            EXPECT_LT(run.current().numNonzeros(), run.problem->numNonzeros());
            EXPECT_EQ(run.current().objectiveConstant, run.problem->objectiveConstant - module->presolver->objectiveShift);
            *run.ctx().result = presolvetest::solveBySimplexFlow(run.current());
            ASSERT_EQ(run.result->status, ModelStatus::Optimal);
            module->backward(run.ctx());
            EXPECT_TRUE(run.objects.problemRestored());
            EXPECT_FALSE(module->handedOver());
            EXPECT_EQ(module->postsolveChain, nullptr);
            ASSERT_TRUE(run.result);
            EXPECT_EQ(run.result->status, ModelStatus::Unknown);  // a linear model is checked again
            const kkt::KktErrors e = kkt::checkKkt(*run.problem, *run.result);
            EXPECT_TRUE(e.within(1e-6)) << e.primal() << " " << e.dual();
            EXPECT_LE(kkt::relativeError(e.objective, k.optimum), 1e-6);
            EXPECT_TRUE(ModelCopy(*run.problem) == before);
        }
}

TEST(PresolveModulesA, StagesRoundTripASmallModel) {
    // Every stage gives back a solution of this model at its optimum c x = 6.
    std::vector<std::pair<const char*, std::unique_ptr<PresolveBase>>> stages;
    stages.emplace_back("base", std::make_unique<PresolveBase>());
    stages.emplace_back("full", std::make_unique<PresolveFull>(31));
    stages.emplace_back("fixed", std::make_unique<PresolveFixedAndEmpty>(31));
    stages.emplace_back("equality", std::make_unique<PresolveEqualityRounds>(31));
    stages.emplace_back("free", std::make_unique<PresolveFreeColumns>());
    stages.emplace_back("patterns", std::make_unique<PresolveRowPatterns>(31));
    for (auto& [name, module] : stages) {
        SCOPED_TRACE(name);
        SimplexRun run(reducibleLp().build());
        const ModelCopy before(*run.problem);
        forwardSolveBackward(*module, run);
        EXPECT_TRUE(run.objects.problemRestored());
        ASSERT_TRUE(run.result);
        const kkt::KktErrors e = kkt::checkKkt(*run.problem, *run.result);
        EXPECT_TRUE(e.within(1e-9)) << e.primal() << " " << e.dual();
        EXPECT_NEAR(e.costTimesX, 6.0, 1e-9);
        EXPECT_TRUE(ModelCopy(*run.problem) == before);
    }
}

TEST(PresolveModulesA, OutcomesThatLeaveTheModel) {
    // Nothing to reduce: the run is untouched and backward does nothing.
    {
        Lp lp{{-1, -1}, {0, 0}, {4, 4}, {-kInf, -kInf}, {3, 5}, {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {1, 1, 1}}};
        SimplexRun run(lp.build());
        run.makeResult(ModelStatus::Unknown);
        const ModelResult* result = run.result.get();
        PresolveFull module(31);
        module.forward(run.ctx());
        EXPECT_FALSE(module.handedOver());
        EXPECT_EQ(module.postsolveChain, nullptr);
        EXPECT_TRUE(run.objects.problemRestored());
        EXPECT_EQ(run.result.get(), result);
        module.backward(run.ctx());
        EXPECT_EQ(run.result.get(), result);
        EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    }
    // Infeasible (status 1): status 4 on a new result; a result with a status, or negative
    // option flags, stop forward before anything runs.
    {
        Lp lp{{1, 1}, {0, 0}, {1, 1}, {3}, {kInf}, {{0, 0, 1}, {0, 1, 1}}};
        SimplexRun run(lp.build());
        PresolveBase module;
        module.forward(run.ctx());
        EXPECT_FALSE(module.handedOver());
        EXPECT_TRUE(run.objects.problemRestored());
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->status, ModelStatus::InfeasibleOrUnbounded);
        module.backward(run.ctx());
        EXPECT_EQ(run.result->status, ModelStatus::InfeasibleOrUnbounded);
        PresolveBase again;
        again.forward(run.ctx());
        EXPECT_EQ(again.presolver, nullptr);
        SimplexRun fresh(lp.build());
        PresolveBase off(-1);
        off.forward(fresh.ctx());
        EXPECT_EQ(off.presolver, nullptr);
        EXPECT_FALSE(fresh.result);
    }
    // A status with both bits (3): the model stays and no result status is set.
    {
        SimplexRun run(reducibleLp().build());
        run.makeResult(ModelStatus::Unknown);
        PresolveFull module(31);
        module.afterPass = [](const char*, const LpPresolver& s) { const_cast<LpPresolver&>(s).presolveStatus = 3; };
        module.forward(run.ctx());
        EXPECT_FALSE(module.handedOver());
        EXPECT_TRUE(run.objects.problemRestored());
        EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    }
    // No model: ArgumentNullException; backward without a result after a hand-over likewise.
    {
        SimplexRun run(reducibleLp().build());
        PresolveFull module(31);
        module.forward(run.ctx());
        ASSERT_TRUE(module.handedOver());
        EXPECT_THROW(module.backward(run.ctx()), ArgumentNullException);
        *run.ctx().problem = nullptr;
        PresolveFull other(31);
        EXPECT_THROW(other.forward(run.ctx()), ArgumentNullException);
    }
}

TEST(PresolveModulesA, RunningOutOfRoomRestartsAndGivesUpWhenTheRoomCannotGrow) {
    // Out of room once: a second, larger state finishes the job.
    {
        SimplexRun run(reducibleLp().build());
        PresolveFull module(31);
        bool thrown = false;
        module.afterPass = [&](const char*, const LpPresolver&) {
            if (!thrown) {
                thrown = true;
                throw NoMemoryException();
            }
        };
        forwardSolveBackward(module, run);
        EXPECT_EQ(module.lastAttempts, 2);
        EXPECT_NEAR(kkt::checkKkt(*run.problem, *run.result).costTimesX, 6.0, 1e-9);
    }
    // Never enough room: the capacity doubles up to the cap, then presolve is given up and
    // model and result stay as they were.
    SimplexRun run(reducibleLp().build());
    run.makeResult(ModelStatus::Unknown);
    const ModelResult* result = run.result.get();
    const std::vector<double> primal = result->primal;
    PresolveFull module(31);
    module.capacityLimit = 100;
    std::vector<int32_t> capacities;
    module.afterPass = [&](const char*, const LpPresolver& s) {
        capacities.push_back(s.capacity);
        throw NoMemoryException();
    };
    module.forward(run.ctx());
    EXPECT_TRUE(module.lastGaveUp);
    // 8 entries and 4 columns: 2.5 * 8 + 4, then 5, 10 and 20 (capped) times 8, plus 4.
    EXPECT_EQ(capacities, (std::vector<int32_t>{24, 44, 84, 100}));
    EXPECT_FALSE(module.handedOver());
    EXPECT_EQ(module.presolver, nullptr);
    EXPECT_EQ(module.postsolveChain, nullptr);
    EXPECT_TRUE(run.objects.problemRestored());
    EXPECT_EQ(run.result.get(), result);
    EXPECT_EQ(run.result->primal, primal);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    module.backward(run.ctx());
    EXPECT_EQ(run.result.get(), result);
}

// x2 fixed at 1 leaves x0 + x1 = 2 and x0 - x1 <= 1 over [0, 2] each, with no bound to tighten.
Lp fixedColumnLp() {
    return Lp{{1, 1, 1},
              {0, 0, 1},
              {2, 2, 1},
              {3, -kInf},
              {3, 2},
              {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 1, -1}, {1, 2, 1}}};
}

TEST(PresolveModulesA, BackwardTurnsFixedCodesOfALinearResultIntoBoundCodes) {
    // Code 5 becomes 3 (at lower) for a positive dual and 2 otherwise, zero included; the
    // linear model's result then has status 0.
    SimplexRun run(fixedColumnLp().build());
    PresolveFixedAndEmpty module(31);
    module.forward(run.ctx());
    ASSERT_TRUE(module.handedOver());
    // Column 2 is left empty and fixed in the reduced model.
    ASSERT_EQ(run.current().numColumns(), 3);
    ASSERT_EQ(run.current().numRows(), 2);
    auto reduced = makeSlackBasisResult(run.current(), run.params);
    reduced->status = ModelStatus::Optimal;
    reduced->primal = {1.5, 0.5, 1.0, 2.0, 1.0};
    reduced->dual = {0.0, 0.5, 0.0, 1.0, -1.0};  // reduced costs, then row duals
    reduced->basis = {5, 5, 5, 5, 5};
    *run.ctx().result = std::move(reduced);
    module.backward(run.ctx());
    ASSERT_TRUE(run.objects.problemRestored());
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    EXPECT_EQ(run.result->basis[0], BasisStatus::AtUpper);  // dual 0
    EXPECT_EQ(run.result->basis[1], BasisStatus::AtLower);  // dual 0.5
    EXPECT_EQ(run.result->basis[3], BasisStatus::AtLower);  // row dual 1
    EXPECT_EQ(run.result->basis[4], BasisStatus::AtUpper);  // row dual -1
    EXPECT_EQ(run.result->primal[2], 1.0);
}

TEST(PresolveModulesA, QuadraticResultKeepsItsStatusWithRecomputedActivitiesAndReducedCosts) {
    // min x0^2 + x1 + x2 with x2 fixed at 1 and x0 + x1 + x2 >= 2: optimum x0 = x1 = 0.5 with
    // row dual 1, every reduced cost 0.
    fixtures::LinearParts parts;
    parts.n = 3;
    parts.m = 1;
    parts.objective = {0, 1, 1};
    parts.columnLower = {0, 0, 1};
    parts.columnUpper = {10, 10, 1};
    parts.rowLower = {2};
    parts.rowUpper = {fixtures::kInf};
    parts.values = {1, 1, 1};
    parts.starts = {0, 1, 2, 3};
    parts.rows = {0, 0, 0};
    SimplexRun run(parts.quadratic({2.0}, {0, 1, 1, 1}, {0}));
    PresolveFixedAndEmpty module(31);
    module.forward(run.ctx());
    ASSERT_TRUE(module.handedOver());
    ASSERT_EQ(run.current().modelType(), ModelType::Quadratic);
    ASSERT_EQ(run.current().numColumns(), 3);  // column 2 left empty
    ASSERT_EQ(run.current().numRows(), 1);
    auto reduced = makeSlackBasisResult(run.current(), run.params);
    reduced->status = ModelStatus::Optimal;
    reduced->primal = {0.5, 0.5, 1.0, 99.0};  // a stale activity
    reduced->dual = {7.0, 7.0, 7.0, 1.0};     // stale reduced costs
    *run.ctx().result = std::move(reduced);
    module.backward(run.ctx());
    ASSERT_TRUE(run.objects.problemRestored());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    const std::vector<double> primal{0.5, 0.5, 1.0, 2.0}, dual{0.0, 0.0, 0.0, 1.0};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(run.result->primal[k], primal[k], 1e-12) << k;
        EXPECT_NEAR(run.result->dual[k], dual[k], 1e-12) << k;
    }
}

TEST(PresolveModulesA, StageSwitchedOffAfterForwardGivesTheModelBackWithoutASolution) {
    SimplexRun run(reducibleLp().build());
    const ModelCopy before(*run.problem);
    PresolveFull module(31);
    module.forward(run.ctx());
    ASSERT_TRUE(module.handedOver());
    *run.ctx().result = presolvetest::solveBySimplexFlow(run.current());
    const int32_t iterations = run.result->simplexIterations;
    module.optionFlags = -1;
    module.backward(run.ctx());
    EXPECT_TRUE(run.objects.problemRestored());
    EXPECT_FALSE(module.handedOver());
    EXPECT_EQ(module.postsolveChain, nullptr);
    EXPECT_TRUE(ModelCopy(*run.problem) == before);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    EXPECT_EQ(run.result->primal.size(), size_t(run.problem->numColumns() + run.problem->numRows()));
    EXPECT_EQ(run.result->simplexIterations, iterations);
    const ModelResult* result = run.result.get();
    module.backward(run.ctx());  // nothing left to give back
    EXPECT_EQ(run.result.get(), result);
}

TEST(PresolveModulesA, PresolveOneMakesAtMostTwoRounds) {
    // One closing column-singleton pass per outer round.
    int32_t most[2] = {0, 0};
    for (const char* file : {"afiro.mps.gz", "sc50a.mps.gz", "adlittle.mps.gz", "share2b.mps.gz", "scagr7.mps.gz"})
        for (int presolve : {1, 2}) {
            SimplexRun run(readMpsProblemData(tarvexBenchFile("netlib", file)));
            run.params.setGeneralInt(GenInt::Presolve, presolve);
            PresolveFull module(31);
            int32_t rounds = 0;
            module.afterPass = [&](const char* pass, const LpPresolver&) {
                rounds += std::strcmp(pass, "removeColumnSingletons") == 0;
            };
            module.forward(run.ctx());
            most[presolve - 1] = std::max(most[presolve - 1], rounds);
        }
    EXPECT_EQ(most[0], 2);
    EXPECT_GT(most[1], 2);
    EXPECT_LE(most[1], 5);
}

}  // namespace
