// The presolver-C stage of the simplex flow: its option windows, forward and backward on a run
// context (nothing built, proved status, nothing reduced, the status rule of the backward,
// exhausted storage), and whole solves through the simplex flow with simplex int 71 = 1
// against presolver B.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "BenchData.h"
#include "PresolverCRoundTrip.h"
#include "PresolverCTestSupport.h"
#include "SimplexPresolverFixtures.h"
#include "core/Logging.h"
#include "core/Exceptions.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "io/MpsProblemData.h"
#include "solver/InteriorQpFlow.h"
#include "solver/LpPresolveModule.h"
#include "solver/PresolveModuleC.h"
#include "simplex/SimplexMatrix.h"
#include "solver/RunObjects.h"

using namespace presolvectest;
using presolvefixture::DenseLp;
namespace ModelStatus = Tarvo::ModelStatus;
using Tarvo::ParameterTable;
using Tarvo::PresolveModuleC;

namespace {

// A log that keeps its lines.
class KeptLines : public Tarvo::SolverLogger {
public:
    void writeLine(const std::string& text) override { lines += text + "\n"; }
    std::string lines;
};

// One run context around a problem, with its own parameters, control and log.
struct ContextRun {
    explicit ContextRun(ProblemData& problem) : objects(&problem, result, params, control, logger) {}
    Tarvo::RunContext& ctx() { return objects.context(); }
    ProblemData* problem() { return *ctx().problem; }

    Tarvo::ResultSlot result;
    ParameterTable params;
    Tarvo::RunControl control;
    KeptLines logger;
    Tarvo::RunObjects objects;
};

// min -x - y s.t. x + y + z = 4 (z a slack column), x - y <= 1, x <= 3, y <= 3: an optimum
// presolve can only partly reduce.
DenseLp smallLp() {
    DenseLp lp;
    lp.cost = {-1, -2, 0};
    lp.colLower = {0, 0, 0};
    lp.colUpper = {3, 3, 10};
    lp.rows = {{1, 1, 1}, {1, -1, 0}, {2, 1, 0}};
    lp.rowLower = {4, -kInf, 1};
    lp.rowUpper = {4, 1, kInf};
    return lp;
}

// Solves the problem through the simplex flow with presolver C (71 = 1) or B, with "Presolve" 1.
std::unique_ptr<Tarvo::ModelResult> solveWith(ProblemData& problem, int presolver) {
    return presolvetest::solveWithSimplexFlow(problem, [&](ParameterTable& params) {
        params.setGeneralInt(Tarvo::GenInt::Presolve, 1);
        params.setSpxInt(Tarvo::SpxInt::PresolverChoice, presolver);
    });
}

TEST(PresolverCModule, TheFlowPicksPresolverCBySimplexInt71) {
    ParameterTable params;
    EXPECT_EQ(dynamic_cast<PresolveModuleC*>(Tarvo::makeSimplexPresolveModule(params, 0).get()), nullptr);
    params.setSpxInt(Tarvo::SpxInt::PresolverChoice, 1);
    for (int flag : {1, 0}) {
        params.setGeneralInt(Tarvo::GenInt::PresolveModuleFlag, flag);
        Tarvo::ModulePtr module = Tarvo::makeSimplexPresolveModule(params, 0);
        auto* c = dynamic_cast<PresolveModuleC*>(module.get());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->recomputeSolution, flag);
        EXPECT_EQ(c->schedule.outerRounds, 5);
        EXPECT_EQ(c->schedule.fixedRoundBudget, 1);
    }
    // The four other slots hold presolver C too, each checking the status after postsolve.
    params.setGeneralInt(Tarvo::GenInt::PresolveModuleFlag, 0);
    for (int slot = 1; slot < Tarvo::kSimplexPresolveSlots; ++slot) {
        Tarvo::ModulePtr module = Tarvo::makeSimplexPresolveModule(params, slot);
        auto* c = dynamic_cast<PresolveModuleC*>(module.get());
        ASSERT_NE(c, nullptr) << slot;
        EXPECT_EQ(c->recomputeSolution, 1) << slot;
    }
    EXPECT_EQ(Tarvo::makeSimplexPresolveModule(params, Tarvo::kSimplexPresolveSlots), nullptr);
}

TEST(PresolverCModule, OptionWindows) {
    const struct Case {
        const char* name;
        int64_t m, n, z;
        double fillRatio, fillRatioFree;
        int32_t budget;
        uint8_t fixedRoundBudget;
    } cases[] = {
        {"window A", 190001, 380001, 2640001, 2.0, 0.66, 18, 0},
        {"window A, last sizes", 190001 + 4998, 380001 + 4998, 2640001 + 9998, 2.0, 0.66, 18, 0},
        {"190000 rows: none", 190000, 380001, 2640001, 2.0 / 3.0, 0.66, 3, 1},
        {"window B", 19501, 100001, 1310001, 3.5, 0.66, 20, 1},
        {"window C", 300001, 610001, 3300001, 0.1, 0.66, 3, 1},
        {"window D", 650000, 600000, 2100000, 1.0, 0.66, 3, 1},
        {"10 x 300: wide", 10, 300, 600, 2.0 / 3.0, 0.95, 3, 1},
        {"10 x 220: exactly 20", 10, 220, 600, 2.0 / 3.0, 0.66, 3, 1},
    };
    const ParameterTable params;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresolveOptionsC options;
        Tarvo::Tarvo018::PresolveScheduleC schedule;
        chooseOptionsC(options, schedule, c.m, c.n, c.z, params);
        EXPECT_DOUBLE_EQ(options.fillRatio, c.fillRatio);
        EXPECT_DOUBLE_EQ(options.fillRatioFree, c.fillRatioFree);
        EXPECT_EQ(options.substitutionBudget, c.budget);
        EXPECT_EQ(schedule.fixedRoundBudget, c.fixedRoundBudget);
        EXPECT_EQ(schedule.outerRounds, 5);
    }
    // The opening forcing-row and doubleton passes: 29/10 and 30/10 exactly on the limits, 59/20 inside.
    EXPECT_FALSE(Tarvo::Tarvo018::runsOpeningEquationPasses(29, 9));
    EXPECT_FALSE(Tarvo::Tarvo018::runsOpeningEquationPasses(30, 9));
    EXPECT_TRUE(Tarvo::Tarvo018::runsOpeningEquationPasses(59, 19));
    // Parameter overrides: the budget, both fill ratios and "Presolve" 1.
    ParameterTable set;
    set.setSpxInt(Tarvo::SpxInt::SubstitutionThreshold, 7);
    set.setSpxReal(Tarvo::SpxReal::SubstFillFactorBounded, 1.5);
    set.setSpxReal(Tarvo::SpxReal::SubstFillFactorFree, 2.5);
    set.setGeneralInt(Tarvo::GenInt::Presolve, 1);
    PresolveOptionsC options;
    Tarvo::Tarvo018::PresolveScheduleC schedule;
    chooseOptionsC(options, schedule, 10, 300, 600, set);
    EXPECT_EQ(options.substitutionBudget, 7);
    EXPECT_DOUBLE_EQ(options.fillRatio, 1.5);
    EXPECT_DOUBLE_EQ(options.fillRatioFree, 2.5);
    EXPECT_EQ(schedule.outerRounds, 2);
}

TEST(PresolverCModule, ResultWithAStatusBuildsNothing) {
    auto problem = smallLp().linear();
    ContextRun run(*problem);
    run.result = Tarvo::makeSlackBasisResult(*problem, run.params);
    run.result->status = ModelStatus::Optimal;
    PresolveModuleC module;
    module.forward(run.ctx());
    EXPECT_EQ(module.presolver, nullptr);
    EXPECT_FALSE(module.handedOver());
    EXPECT_EQ(run.problem(), problem.get());
}

TEST(PresolverCModule, StopRequestsEndTheStageAndLeaveTheModel) {
    // A finished peer of a race and a time limit already reached, as the solve installs them
    // for the thread that runs the flow.
    for (const bool peerFinished : {true, false}) {
        SCOPED_TRACE(peerFinished ? "peer finished" : "time limit");
        auto problem = smallLp().linear();
        const presolvetest::ModelCopy before(*problem);
        ContextRun run(*problem);
        Tarvo::RunControl control;
        if (peerFinished) control.requestStop(1);
        const Tarvo::RunStop stop(&control, peerFinished ? 1e100 : 0.0);
        PresolveModuleC module;
        if (peerFinished) EXPECT_THROW(module.forward(run.ctx()), Tarvo::ConOptimizationTeminationException);
        else EXPECT_THROW(module.forward(run.ctx()), Tarvo::TimeLimitException);
        EXPECT_FALSE(module.handedOver());
        EXPECT_EQ(run.problem(), problem.get());
        EXPECT_TRUE(presolvetest::ModelCopy(*problem) == before);
    }
}

TEST(PresolverCModule, ProvedInfeasibilityKeepsTheModel) {
    // x - y = 0 with x in [0, 1], y in [3, 5].
    DenseLp lp;
    lp.cost = {1, 1};
    lp.colLower = {0, 3};
    lp.colUpper = {1, 5};
    lp.rows = {{1, -1}, {1, 1}};
    lp.rowLower = {0, -kInf};
    lp.rowUpper = {0, 10};
    auto problem = lp.linear();
    const presolvetest::ModelCopy before(*problem);
    ContextRun run(*problem);
    *run.ctx().matrix = Tarvo::SimplexMatrixSlot(Tarvo::createSimplexMatrix(*problem).release());
    const Tarvo::SimplexMatrix* matrixBefore = run.ctx().matrix->get();
    PresolveModuleC module;
    module.forward(run.ctx());
    ASSERT_NE(run.result, nullptr);
    EXPECT_EQ(run.result->status, ModelStatus::InfeasibleOrUnbounded);
    EXPECT_EQ(run.problem(), problem.get());
    EXPECT_EQ(run.ctx().matrix->get(), matrixBefore);
    EXPECT_TRUE(presolvetest::ModelCopy(*problem) == before);
    module.backward(run.ctx());  // nothing to do
    EXPECT_EQ(run.result->status, ModelStatus::InfeasibleOrUnbounded);
}

TEST(PresolverCModule, NothingReducedLeavesTheRunAlone) {
    // Two dense rows of three bounded columns: nothing to remove.
    DenseLp lp;
    lp.cost = {-1, -1, -1};
    lp.colLower = {0, 0, 0};
    lp.colUpper = {4, 4, 4};
    lp.rows = {{1, 2, 3}, {3, 1, 2}};
    lp.rowLower = {-kInf, -kInf};
    lp.rowUpper = {6, 7};
    auto problem = lp.linear();
    ContextRun run(*problem);
    run.result = Tarvo::makeSlackBasisResult(*problem, run.params);
    *run.ctx().matrix = Tarvo::SimplexMatrixSlot(Tarvo::createSimplexMatrix(*problem).release());
    const Tarvo::ModelResult* resultBefore = run.result.get();
    const Tarvo::SimplexMatrix* matrixBefore = run.ctx().matrix->get();
    PresolveModuleC module;
    module.forward(run.ctx());
    EXPECT_FALSE(module.handedOver());
    EXPECT_EQ(run.problem(), problem.get());
    EXPECT_EQ(run.result.get(), resultBefore);
    EXPECT_EQ(run.ctx().matrix->get(), matrixBefore);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
}

// Forward, the reduced model solved by the simplex flow (or given the presolve-only mark when
// presolve left nothing), backward: the result for the model.
std::unique_ptr<Tarvo::ModelResult> forwardSolveBackward(ProblemData& problem, PresolveModuleC& module,
                                                         std::string* log = nullptr) {
    ContextRun run(problem);
    run.result = Tarvo::makeSlackBasisResult(problem, run.params);
    module.forward(run.ctx());
    if (module.handedOver()) {
        ProblemData& reduced = *run.problem();
        EXPECT_NE(&reduced, &problem);
        if (reduced.numRows() == 0 && reduced.numColumns() == 0) {
            run.result->status = ModelStatus::Optimal;
            run.result->auxCode = -9999;
        } else {
            run.result = presolvetest::solveBySimplexFlow(reduced);
        }
        module.backward(run.ctx());
        EXPECT_FALSE(module.handedOver());
    }
    EXPECT_EQ(run.problem(), &problem);
    if (log) *log = run.logger.lines;
    return std::move(run.result);
}

TEST(PresolverCModule, BackwardStatusRule) {
    for (uint8_t recompute : {1, 0}) {
        SCOPED_TRACE(int(recompute));
        auto problem = smallLp().linear();
        PresolveModuleC module;
        module.recomputeSolution = recompute;
        auto result = forwardSolveBackward(*problem, module);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->status, recompute ? ModelStatus::Unknown : ModelStatus::Optimal);
        result->status = ModelStatus::Optimal;
        const presolvebtest::Kkt k = presolvebtest::kktOf(*problem, *result);
        EXPECT_LE(k.largest(), 1e-9) << k.describe();
        EXPECT_EQ(k.basicCount(), problem->numRows());
    }
}

TEST(PresolverCModule, FullyPresolvedModelKeepsOptimalWithRecomputedActivities) {
    // x + y = 2 with y fixed at 1 and a bound on x: everything goes.
    DenseLp lp;
    lp.cost = {1, 2};
    lp.colLower = {0, 1};
    lp.colUpper = {5, 1};
    lp.rows = {{1, 1}};
    lp.rowLower = {2};
    lp.rowUpper = {2};
    auto problem = lp.linear();
    PresolveModuleC module;
    auto result = forwardSolveBackward(*problem, module);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, ModelStatus::Optimal);
    EXPECT_DOUBLE_EQ(result->primal[0], 1.0);
    EXPECT_DOUBLE_EQ(result->primal[2], 2.0);  // the row activity, recomputed
    EXPECT_DOUBLE_EQ(result->dual[0] + result->dual[2], 1.0);
}

// The model of the tripleton tests: x + y - z = 0 with z implied free, x + y + 2z + w <= 3 and
// z + w >= 0.5, so that substituting z brings fill-in; w costs costW.
DenseLp tripletonLp(double costW) {
    DenseLp lp;
    lp.cost = {-1, -2, 1, costW};
    lp.colLower = {0, 0, 0, 0};
    lp.colUpper = {1, 1, 2, 4};
    lp.rows = {{1, 1, -1, 0}, {1, 1, 2, 1}, {0, 0, 1, 1}};
    lp.rowLower = {0, -kInf, 0.5};
    lp.rowUpper = {0, 3, kInf};
    return lp;
}

TEST(PresolverCModule, ExhaustedStorageRestartsThenGivesUp) {
    const DenseLp lp = tripletonLp(1.0);
    {
        // No room at any attempt: the model stays as it is and the solve goes on without presolve.
        auto problem = lp.linear();
        const presolvetest::ModelCopy before(*problem);
        PresolveModuleC module;
        module.growthFactor = 0.0;
        module.growthStep = 1.0;
        std::string log;
        auto result = forwardSolveBackward(*problem, module, &log);
        EXPECT_FALSE(module.handedOver());
        EXPECT_EQ(module.actionHead, nullptr);
        EXPECT_EQ(module.presolver, nullptr);
        EXPECT_EQ(result->status, ModelStatus::Unknown);
        EXPECT_TRUE(presolvetest::ModelCopy(*problem) == before);
        EXPECT_NE(log.find("Presolve stopped: its working storage has no room left"), std::string::npos) << log;
    }
    {
        // The driver's run: every attempt out of room ends with no state and no chain; a first
        // attempt out of room and a second one with room give the second one's reduction.
        auto problem = lp.linear();
        const ParameterTable params;
        Tarvo::Tarvo018::PresolveRunC none = Tarvo::Tarvo018::presolveModelC(*problem, params, {}, {}, 0.0, 1.0, 3);
        EXPECT_EQ(none.attempts, 3);
        EXPECT_TRUE(none.outOfRoom);
        EXPECT_EQ(none.state, nullptr);
        EXPECT_EQ(none.head, nullptr);
        Tarvo::Tarvo018::PresolveRunC second = Tarvo::Tarvo018::presolveModelC(*problem, params, {}, {}, 1e-9, 2.5e9, 3);
        EXPECT_EQ(second.attempts, 2);
        EXPECT_FALSE(second.outOfRoom);
        ASSERT_NE(second.state, nullptr);
        EXPECT_NE(find<Tarvo::Tarvo018::PresolveTripletonAction0>(second.head), nullptr);
    }
    {
        // The first attempt runs out of room, the second has room: a clean reduction.
        auto problem = lp.linear();
        PresolveModuleC module;
        module.growthFactor = 0.0;
        module.growthStep = 1.0;
        module.attempts = 1;
        ContextRun probe(*problem);
        module.forward(probe.ctx());
        ASSERT_FALSE(module.handedOver());
        PresolveModuleC retried;
        retried.growthFactor = 1e-9;
        retried.growthStep = 2.5e9;
        auto result = forwardSolveBackward(*problem, retried);
        result->status = ModelStatus::Optimal;
        const presolvebtest::Kkt k = presolvebtest::kktOf(*problem, *result);
        EXPECT_LE(k.largest(), 1e-9) << k.describe();
        EXPECT_NEAR(k.errors.objective, -1.0, 1e-9);  // z = x + y, y = 1, w = 0
    }
}

// The simple passes alone (the schedule's switch): none of the substitution, equation,
// dual-side or dependent-row passes records anything, and the round trip is still a KKT point.
TEST(PresolverCModule, SimplePassesOnlySchedule) {
    for (const DenseLp& lp : {tripletonLp(0.0), smallLp()}) {
        const auto problem = lp.linear();
        auto full = stateOf(*problem);
        EXPECT_NE(runPassesC(*full, {}), nullptr);
        Tarvo::Tarvo018::PresolveScheduleC simple;
        simple.simplePassesOnly = 1;
        auto s = stateOf(*problem);
        const PresolveActionPtr head = Tarvo::Tarvo018::runPresolvePassesC(*s, {}, simple);
        for (const Tarvo::PresolveAction* a = head.get(); a; a = a->previous.get()) {
            using namespace Tarvo::Tarvo018;
            EXPECT_EQ(dynamic_cast<const PresolveDoubletonAction0*>(a), nullptr);
            EXPECT_EQ(dynamic_cast<const PresolveTripletonAction0*>(a), nullptr);
            EXPECT_EQ(dynamic_cast<const PresolveZeroCostColumnAction0*>(a), nullptr);
            EXPECT_EQ(dynamic_cast<const PresolveForcedRowAction0*>(a), nullptr);
            EXPECT_EQ(dynamic_cast<const PresolveFreeColSingletonAction0*>(a), nullptr);
            EXPECT_EQ(dynamic_cast<const PresolveColSubstitutionAction0*>(a), nullptr);
        }
        const presolvetest::RoundTrip trip = roundTripC(*problem, {}, simple);
        ASSERT_EQ(trip.presolveStatus, 0);
        ASSERT_TRUE(trip.restored);
        const presolvebtest::Kkt k = presolvebtest::kktOf(*problem, *trip.restored);
        EXPECT_LE(k.largest(), 1e-9) << k.describe();
        EXPECT_EQ(k.basicCount(), problem->numRows());
    }
}

// Whole solves through the simplex flow: presolver C gives the status and objective of
// presolver B, a KKT point and m basic entries.
TEST(PresolverCModule, FlowSolvesLikePresolverB) {
    DenseLp infeasible;
    infeasible.cost = {1, 1};
    infeasible.colLower = {0, 0};
    infeasible.colUpper = {kInf, kInf};
    infeasible.rows = {{1, 1}, {1, 1}};
    infeasible.rowLower = {-kInf, 3};
    infeasible.rowUpper = {2, kInf};
    DenseLp unbounded;
    unbounded.cost = {-1, 0, 1};
    unbounded.colLower = {0, 0, 0};
    unbounded.colUpper = {kInf, kInf, 1};
    unbounded.rows = {{1, -1, 0}, {0, 1, 1}, {1, 0, 1}};
    unbounded.rowLower = {-kInf, 0, 1};
    unbounded.rowUpper = {1, kInf, kInf};
    DenseLp degenerate;  // three rows tight at the optimum of a two-column problem
    degenerate.cost = {-1, -1};
    degenerate.colLower = {0, 0};
    degenerate.colUpper = {kInf, kInf};
    degenerate.rows = {{1, 0}, {0, 1}, {1, 1}, {1, 2}};
    degenerate.rowLower = {-kInf, -kInf, -kInf, -kInf};
    degenerate.rowUpper = {1, 1, 2, 3};
    const struct Case {
        const char* name;
        DenseLp lp;
    } cases[] = {{"feasible", smallLp()}, {"infeasible", infeasible}, {"unbounded", unbounded},
                 {"degenerate", degenerate}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto forB = c.lp.linear();
        auto forC = c.lp.linear();
        auto b = solveWith(*forB, 0);
        auto r = solveWith(*forC, 1);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, b->status);
        if (b->status != ModelStatus::Optimal) continue;
        const presolvebtest::Kkt k = presolvebtest::kktOf(*forC, *r);
        const presolvebtest::Kkt kb = presolvebtest::kktOf(*forB, *b);
        EXPECT_LE(k.largest(), 1e-7) << k.describe();
        EXPECT_EQ(k.basicCount(), forC->numRows());
        EXPECT_NEAR(k.errors.objective, kb.errors.objective, 1e-7);
        if (std::string(c.name) != "feasible") continue;
        // Its optimum x = 1, y = 3, z = 0 is unique and not degenerate: values and duals agree.
        for (size_t v = 0; v < b->primal.size(); ++v) {
            EXPECT_NEAR(r->primal[v], b->primal[v], 1e-7) << v;
            EXPECT_NEAR(r->dual[v], b->dual[v], 1e-7) << v;
        }
    }
}

// A convex QP (no QP flow is part of the library, so the reduced model is solved by hand):
// min x^2 - 2x + y over x + y <= 10, x in [0, 5], y fixed at 1. Presolve leaves x alone
// without rows; its optimum x = 1 comes back with y = 1, status OPTIMAL kept and the row
// activity recomputed from the model.
TEST(PresolverCModule, ConvexQuadraticModelComesBackOptimal) {
    DenseLp lp;
    lp.cost = {-2, 1};
    lp.colLower = {0, 1};
    lp.colUpper = {5, 1};
    lp.rows = {{1, 1}};
    lp.rowLower = {-kInf};
    lp.rowUpper = {10};
    auto problem = lp.parts().quadratic({2}, {0, 1, 1}, {0});
    ContextRun run(*problem);
    PresolveModuleC module;
    module.forward(run.ctx());
    ASSERT_TRUE(module.handedOver());
    const ProblemData& reduced = *run.problem();
    ASSERT_EQ(reduced.numColumns(), 1);
    ASSERT_EQ(reduced.numRows(), 0);
    run.result = Tarvo::makeSlackBasisResult(reduced, run.params);
    run.result->primal[0] = 1.0;
    run.result->dual[0] = 0.0;
    run.result->basis[0] = Tarvo::BasisStatus::Basic;
    run.result->status = ModelStatus::Optimal;
    module.backward(run.ctx());
    EXPECT_EQ(run.problem(), problem.get());
    ASSERT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_DOUBLE_EQ(run.result->primal[0], 1.0);
    EXPECT_DOUBLE_EQ(run.result->primal[1], 1.0);
    EXPECT_DOUBLE_EQ(run.result->primal[2], 2.0);
    EXPECT_NEAR(run.result->dual[0], 0.0, 1e-12);  // 2x - 2 - a y with y = 0
    EXPECT_NEAR(run.result->dual[1], 1.0, 1e-12);
}

}  // namespace

namespace {

// Convex QPs of the Maros-Meszaros set with presolver C around the interior QP flow (the
// library's solver of quadratic models): forward, the reduced model solved by the flow,
// backward. The restored point is checked from the model's data alone: bounds and rows,
// d = c + Qx - Aᵀy, and c0 + cᵀx + ½xᵀQx against the published optimum.
TEST(PresolverCModule, ConvexQuadraticModelsThroughTheInteriorFlow) {
    const struct {
        const char* file;
        double optimum;
    } cases[] = {{"QAFIRO.SIF", -1.5907818e+00}, {"QSC205.SIF", -5.8139518e-03},
                 {"QSCAGR7.SIF", 2.6865949e+07}, {"QSHARE1B.SIF", 7.2007832e+05}, {"QBEACONF.SIF", 1.6471206e+05},
                 {"QBORE3D.SIF", 3.1002008e+03}, {"QRECIPE.SIF", -2.6661600e+02}, {"QCAPRI.SIF", 6.6793293e+07},
                 {"QSCTAP1.SIF", 1.4158611e+03}};
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("maros-meszaros", cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto problem = Tarvo::readMpsProblemData(tarvexBenchFile("maros-meszaros", c.file));
        const auto& qp = dynamic_cast<const Tarvo::QpProblemData&>(*problem);
        const int32_t n = qp.numColumns(), m = qp.numRows();
        ContextRun run(*problem);
        run.logger.setMuted(true);
        run.params.setGeneralInt(Tarvo::GenInt::NumThreads, 2);
        PresolveModuleC module;
        module.forward(run.ctx());
        ASSERT_TRUE(module.handedOver());
        const ProblemData& reduced = *run.problem();
        EXPECT_LT(reduced.numColumns() + reduced.numRows(), n + m);
        Tarvo::InteriorFlowQpIps flow;
        static_cast<Tarvo::IModule&>(flow).backward(run.ctx());
        ASSERT_NE(run.result, nullptr);
        ASSERT_EQ(run.result->status, ModelStatus::Optimal);
        module.backward(run.ctx());
        ASSERT_EQ(run.problem(), problem.get());
        ASSERT_EQ(run.result->status, ModelStatus::Optimal);  // recomputed for a quadratic model
        const std::vector<double>& x = run.result->primal;
        const std::vector<double>& dual = run.result->dual;
        std::vector<double> ax(size_t(m), 0.0), stationarity(size_t(n), 0.0);
        for (int32_t j = 0; j < n; ++j) {
            stationarity[size_t(j)] = qp.objective()[j] - dual[size_t(j)];
            for (int32_t p = qp.columnStarts()[j]; p < qp.columnStarts()[j + 1]; ++p) {
                ax[size_t(qp.rowIndices()[p])] += qp.values()[p] * x[size_t(j)];
                stationarity[size_t(j)] -= qp.values()[p] * dual[size_t(n) + size_t(qp.rowIndices()[p])];
            }
        }
        double objective = -qp.objectiveConstant;
        for (int32_t j = 0; j < n; ++j) {
            objective += qp.objective()[j] * x[size_t(j)];
            for (int32_t p = qp.quadColumnStarts()[j]; p < qp.quadColumnStarts()[j + 1]; ++p) {
                const int32_t k = qp.quadRowIndices()[p];
                objective += 0.5 * qp.quadValues()[p] * x[size_t(j)] * x[size_t(k)];
                stationarity[size_t(k)] += qp.quadValues()[p] * x[size_t(j)];
            }
        }
        const auto scaled = [](double violation, double reference) {
            return violation / std::max(1.0, std::fabs(reference));
        };
        double primal = 0.0, dualError = 0.0;
        for (int32_t v = 0; v < n + m; ++v) {
            const double value = v < n ? x[size_t(v)] : ax[size_t(v - n)];
            if (qp.lower()[v] > -Tarvo::kProblemInfinity) primal = std::max(primal, scaled(qp.lower()[v] - value, qp.lower()[v]));
            if (qp.upper()[v] < Tarvo::kProblemInfinity) primal = std::max(primal, scaled(value - qp.upper()[v], qp.upper()[v]));
            if (v >= n) primal = std::max(primal, scaled(std::fabs(x[size_t(v)] - value), value));
        }
        for (int32_t j = 0; j < n; ++j) dualError = std::max(dualError, scaled(std::fabs(stationarity[size_t(j)]), qp.objective()[j]));
        EXPECT_LE(primal, 1e-6);
        EXPECT_LE(dualError, 1e-6);
        EXPECT_LE(kkt::relativeError(objective, c.optimum), 1e-6) << objective;
    }
}

}  // namespace
