// The presolve stage of the simplex flow on a run context: hand-over, postsolve, outcomes
// that presolve decides, the settings it takes from the instance and the parameters, and
// Netlib through the whole flow with presolve on.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "BenchData.h"
#include "../../bench/NetlibOptima.h"
#include "../presolve/SimplexPresolverFixtures.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/RunControl.h"
#include "io/MpsProblemData.h"
#include "solver/LpPresolveModule.h"
#include "solver/RunObjects.h"
#include "solver/SimplexFlow.h"

using namespace Tarvo;
using presolvebtest::kktOf;
using presolvefixture::DenseLp;
using presolvefixture::kInf;

namespace {

// A log that keeps its lines.
class KeptLines : public SolverLogger {
public:
    void writeLine(const std::string& text) override { lines += text + "\n"; }
    std::string lines;
};

struct ContextRun {
    explicit ContextRun(const DenseLp& lp)
        : problem(lp.linear()), objects(problem.get(), result, params, control, logger) {}
    RunContext& ctx() { return objects.context(); }
    ProblemData& current() { return *ctx().problem[0]; }

    std::unique_ptr<ProblemData> problem;
    ResultSlot result;
    ParameterTable params;
    RunControl control;
    KeptLines logger;
    RunObjects objects;
};

TEST(LpPresolveModule, ModelSolvedByPresolveAloneComesBackWithItsSolution) {
    // min x + 2y + z with x + y >= 2 (x, y in [0, 1]) forcing both to 1, z in [0, 3] left alone.
    DenseLp lp{{1, 2, 1}, {0, 0, 0}, {1, 1, 3}, {{1, 1, 0}}, {2}, {kInf}};
    ContextRun run(lp);
    LpPresolveModule module;
    module.forward(run.ctx());
    ASSERT_TRUE(module.handedOver());
    EXPECT_EQ(run.current().numColumns(), 0);
    EXPECT_EQ(run.current().numRows(), 0);
    *run.ctx().result = presolvebtest::emptyReducedResult(run.current(), run.params);
    module.backward(run.ctx());
    EXPECT_TRUE(run.objects.problemRestored());
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_DOUBLE_EQ(run.result->primal[0], 1.0);
    EXPECT_DOUBLE_EQ(run.result->primal[1], 1.0);
    EXPECT_DOUBLE_EQ(run.result->primal[2], 0.0);
    EXPECT_DOUBLE_EQ(run.result->primal[3], 2.0);  // the row's activity
    EXPECT_LE(kktOf(*run.problem, *run.result).largest(), 1e-9);
    module.backward(run.ctx());  // nothing left to undo
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
}

TEST(LpPresolveModule, StorageWithoutRoomForFillInIsLoggedAndKeepsWhatWasReduced) {
    const DenseLp lp = presolvebtest::fillInBeyondItsStorage();
    ContextRun run(lp);
    LpPresolveModule module;
    module.storageFactor = 1.0;
    module.forward(run.ctx());
    EXPECT_EQ(run.logger.lines,
              "Presolve stopped early: its working storage has no room left for fill-in; the reductions made so far "
              "are kept.\n");
    ASSERT_TRUE(module.handedOver());
    EXPECT_EQ(run.current().numColumns(), 8);  // v is gone, z stays
    ContextRun plain(lp);
    LpPresolveModule roomy;
    roomy.forward(plain.ctx());
    EXPECT_EQ(plain.logger.lines, "");
}

TEST(LpPresolveModule, InfeasibilityFoundByPresolveLeavesTheModel) {
    // x + y >= 3 with x, y in [0, 1].
    DenseLp lp{{1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {3}, {kInf}};
    ContextRun run(lp);
    LpPresolveModule module;
    module.forward(run.ctx());
    EXPECT_FALSE(module.handedOver());
    EXPECT_TRUE(run.objects.problemRestored());
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::InfeasibleOrUnbounded);
    module.backward(run.ctx());
    EXPECT_EQ(run.result->status, ModelStatus::InfeasibleOrUnbounded);
}

TEST(LpPresolveModule, ResultWithAStatusIsLeftAlone) {
    DenseLp lp{{1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {1}, {kInf}};
    ContextRun run(lp);
    *run.ctx().result = makeSlackBasisResult(*run.problem, run.params);
    run.result->status = ModelStatus::Optimal;
    LpPresolveModule module;
    module.forward(run.ctx());
    EXPECT_FALSE(module.handedOver());
    EXPECT_TRUE(run.objects.problemRestored());
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
}

TEST(LpPresolveModule, NoModelIsRefused) {
    ResultSlot result;
    ParameterTable params;
    RunControl control;
    SolverLogger logger;
    RunObjects objects(nullptr, result, params, control, logger);
    LpPresolveModule module;
    EXPECT_THROW(module.forward(objects.context()), ArgumentNullException);
}

TEST(LpPresolveSettings, InstanceWindowsAndParameters) {
    PresolveSettings corner;
    tuneSettingsForInstance(corner, 190001, 380001, 2640001);
    EXPECT_EQ(corner.columnLengthLimit, 18);
    EXPECT_DOUBLE_EQ(corner.substFillFactorBounded, 2.3);
    EXPECT_EQ(corner.shortRounds, 0);
    PresolveSettings small;
    tuneSettingsForInstance(small, 100, 200, 1000);
    EXPECT_DOUBLE_EQ(small.substFillFactorFree, 0.2);
    PresolveSettings wide;
    tuneSettingsForInstance(wide, 10, 300, 1000);
    EXPECT_DOUBLE_EQ(wide.substFillFactorFree, 0.95);

    for (int64_t nonzeros : {2903, 3002}) EXPECT_TRUE(runsOpeningForcingPasses(nonzeros, 1000)) << nonzeros;
    for (int64_t nonzeros : {2902, 3003}) EXPECT_FALSE(runsOpeningForcingPasses(nonzeros, 1000)) << nonzeros;

    ParameterTable params;
    params.setGeneralInt(GenInt::Presolve, 1);
    params.setGeneralInt(GenInt::NumericFocus, 1);
    params.setSpxInt(SpxInt::SubstitutionThreshold, 7);
    params.setSpxReal(SpxReal::SubstFillFactorFree, 1.5);
    PresolveSettings s;
    applyPresolveParameters(s, params);
    EXPECT_EQ(s.roundLimit, 2);
    EXPECT_EQ(s.columnLengthLimit, 7);
    EXPECT_DOUBLE_EQ(s.substFillFactorFree, 1.5);
    EXPECT_DOUBLE_EQ(s.substFillFactorBounded, PresolveSettings{}.substFillFactorBounded);
    for (uint8_t flag : {s.enableDualImpliedFree, s.enableForcingRows, s.enableDoubletonSubstitution,
                         s.enableTripletonSubstitution, s.enableDualBoundReduction, s.relativeFixingTolerance,
                         s.enableDependentRows, s.enableOppositePairMerge})
        EXPECT_EQ(flag, 0);
}

// Solves a Netlib problem through the simplex flow ("Method" as given, the default when -1)
// and checks the model's final result: the model back in place, optimal, the KKT conditions
// to 1e-6 and the known optimum (published with or without the objective constant).
void expectFlowReachesOptimum(const std::string& file, double optimum, int method = -1) {
    std::unique_ptr<ProblemData> problem = readMpsProblemData(tarvexBenchFile("netlib", file));
    ResultSlot result;
    ParameterTable params;
    if (method != -1) params.setGeneralInt(GenInt::Method, method);
    RunControl control;
    SolverLogger logger;
    logger.setMuted(true);
    RunObjects objects(problem.get(), result, params, control, logger);
    AutoSimplexFlow flow;
    static_cast<IModule&>(flow).backward(objects.context());
    EXPECT_TRUE(objects.problemRestored());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, ModelStatus::Optimal);
    EXPECT_LE(kktOf(*problem, *result).largest(), 1e-6);
    double cx = 0.0;
    for (int32_t j = 0; j < problem->numColumns(); ++j) cx += problem->objective()[j] * result->primal[size_t(j)];
    const double error = std::min(std::fabs(cx - problem->objectiveConstant - optimum), std::fabs(cx - optimum));
    EXPECT_LE(error, 1e-6 * std::max(1.0, std::fabs(optimum)));
}

// The five presolver-B slots of the simplex flow: the main presolve (slot 0) merges opposite
// pairs, fixes columns by the relative tolerance and takes simplex int 68 and general int 22;
// the presolve after the second reducer C (slot 3) substitutes more eagerly; the others keep
// the defaults. No module past the slots.
TEST(LpPresolveSettings, SimplexFlowSlots) {
    ParameterTable params;
    params.setSpxInt(SpxInt::PresolveOppositeOneSided, 1);
    params.setGeneralInt(GenInt::PresolveModuleFlag, 0);
    const PresolveSettings defaults;
    for (int slot = 0; slot < kSimplexPresolveSlots; ++slot) {
        SCOPED_TRACE(slot);
        ModulePtr module = makeSimplexPresolveModule(params, slot);
        auto* b = dynamic_cast<LpPresolveModule*>(module.get());
        ASSERT_NE(b, nullptr);
        const PresolveSettings& s = b->settings;
        EXPECT_EQ(s.enableOppositePairMerge, slot == 0 ? 1 : defaults.enableOppositePairMerge);
        EXPECT_EQ(s.relativeFixingTolerance, slot == 0 ? 1 : defaults.relativeFixingTolerance);
        EXPECT_EQ(s.oppositePairsAcrossOneSidedRows, slot == 0 ? 1 : defaults.oppositePairsAcrossOneSidedRows);
        EXPECT_EQ(s.postsolveStatusCheck, slot == 0 ? 0 : defaults.postsolveStatusCheck);
        EXPECT_EQ(s.substFillFactorBounded, slot == 3 ? 0.9 : defaults.substFillFactorBounded);
        EXPECT_EQ(s.substFillFactorFree, slot == 3 ? 0.9 : defaults.substFillFactorFree);
        EXPECT_EQ(s.impliedFreeColumnLengthLimit, slot == 3 ? 30 : defaults.impliedFreeColumnLengthLimit);
        EXPECT_EQ(s.impliedFreeFillFactor, slot == 3 ? 1.8 : defaults.impliedFreeFillFactor);
        EXPECT_EQ(s.impliedFreeFillFactorFree, slot == 3 ? 1.8 : defaults.impliedFreeFillFactorFree);
        EXPECT_EQ(s.enableDependentRows, slot == 3 ? 0 : defaults.enableDependentRows);
    }
    EXPECT_EQ(makeSimplexPresolveModule(params, kSimplexPresolveSlots), nullptr);
    EXPECT_EQ(makeSimplexPresolveModule(params, -1), nullptr);
}


// A presolve module that counts the forward steps in which it handed a reduced model over.
class CountingPresolve : public IModule {
public:
    CountingPresolve(ModulePtr inner, int& handedOver) : inner_(std::move(inner)), handedOver_(handedOver) {}
    void forward(RunContext& ctx) override {
        const ProblemData* before = ctx.problem[0];
        inner_->forward(ctx);
        if (ctx.problem[0] != before) ++handedOver_;
    }
    void backward(RunContext& ctx) override { inner_->backward(ctx); }

private:
    ModulePtr inner_;
    int& handedOver_;
};


// The presolve of the solve paths runs: on pilot4 the dual path's bound tightening changes
// bounds and its presolve reduces the model once more; the model's result still satisfies
// the KKT conditions and reaches the optimum.
TEST(LpPresolveFlow, PathPresolveRunsOnPilot4) {
    int handedOver = 0;
    SimplexFlowParts parts = currentSimplexFlowParts();
    parts.presolveModule = [&handedOver](const ParameterTable& params, int slot) -> ModulePtr {
        ModulePtr module = makeSimplexPresolveModule(params, slot);
        if (slot != 4 || !module) return module;
        return std::make_unique<CountingPresolve>(std::move(module), handedOver);
    };
    struct Restore {
        ~Restore() { setSimplexFlowParts(std::move(saved)); }
        SimplexFlowParts saved;
    } restore{setSimplexFlowParts(std::move(parts))};

    expectFlowReachesOptimum("pilot4.mps.gz", -2.5811392641e+03, 1);
    EXPECT_EQ(handedOver, 1);
}

// The mid-size Netlib problems through the simplex flow with presolve on: the final result
// of the file's model is optimal, satisfies the KKT conditions and reaches the optimum.
TEST(LpPresolveFlow, NetlibReachesTheKnownOptimaWithPresolve) {
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib", kMidSizeNetlib));
    for (const KnownOptimum& known : kMidSizeNetlib) {
        SCOPED_TRACE(known.file);
        expectFlowReachesOptimum(known.file, known.optimum);
    }
}

}  // namespace
