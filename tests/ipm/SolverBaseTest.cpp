// The solver base: parameters, thread counts, model loading, resets and the end of a run.
#include <gtest/gtest.h>
#include <omp.h>

#include "FrameworkTestSupport.h"
#include "core/platform/Platform.h"
#include "ipm/action/TvxIpsRefine.h"
#include "ipm/model/TvxIpsIterateInfo.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

TEST(IpsSolverBase, TerminationTexts) {
    const char* expected[] = {
        "Solver terminated with an unknown status.",
        "Solver terminated with a primal/dual optimal status.",
        "Solver terminated with an infeasible status.",
        "Solver terminated with an unbounded status.",
        "Solver terminated with a dual infeasible status.",
        "The problem is ill-posted.",
        "Solver reached iteration limit.",
        "Solver detected numerical instability.",
        "Solver converged slowly.",
        "Solver captured CTRL+C signal.",
        "Solver reached time limit.",
    };
    for (int code = 0; code <= 10; ++code) EXPECT_STREQ(TvxIpsBase::terminationText(code), expected[code]);
    EXPECT_STREQ(TvxIpsBase::terminationText(11), "Unknown optimization status.");
    EXPECT_STREQ(TvxIpsBase::terminationText(-1), "Unknown optimization status.");
}

TEST(IpsSolverBase, DeclarationsAndInitialValues) {
    FrameworkRun run;
    EXPECT_EQ(run.registry.getCurrentCategory(), "Ssn/Solver");
    EXPECT_EQ(run.params.setInteger("Ips/Solver/Type", 4, 1, 0), -1102);
    EXPECT_EQ(run.params.setInteger("Ips/Solver/SamplingSeed", 0, 1, 0), -1102);
    EXPECT_EQ(run.registry.findParam("Ips/Solver/Type")->getCategory(), "Ips/Solver");
    EXPECT_EQ(run.registry.findParam("Ips/Model/Model/MoveBound")->getCategory(), "Ips/Model/Model");
    EXPECT_EQ(run.registry.findParam("Ips/Model/IterateInfo/CenType")->getCategory(), "Ips/Model/Iterate");
    EXPECT_EQ(run.registry.findParam("Ips/Solver/Restart")->getDefaultString(), "NO");
    EXPECT_EQ(declareIpsParams(run.registry), -1);  // the first declaration that fails

    TestSolver solver(&run.ctx);
    EXPECT_EQ(solver.status, 10001);
    EXPECT_EQ(solver.resultClass, 6);
    EXPECT_EQ(solver.flags, -1);
    EXPECT_EQ(solver.iterations, -1);
    EXPECT_EQ(solver.timeLimit, 1e20);
    EXPECT_EQ(solver.currentLinSys(), nullptr);
    EXPECT_EQ(solver.currentStgy(), nullptr);
    expectFatal([&] { solver.copyUnavailable(nullptr); }, "src/Ips/Solver/TvxIpsBase", 0, -1);
}

TEST(IpsSolverBase, ReadSolverParamsFlagsAndThreads) {
    const int outer = omp_get_max_threads();
    {
        FrameworkRun run;
        TestSolver solver(&run.ctx);
        const int32_t expected[] = {0x11, 0x12, 0x14, 0x18};
        for (int32_t type = 0; type <= 3; ++type) {
            run.setInt("Ips/Solver/Type", type);
            run.setInt("Ips/Solver/NumThreads", 3);
            ASSERT_EQ(solver.readSolverParams(), 0);
            EXPECT_EQ(solver.flags, expected[type]);
            EXPECT_EQ(solver.numThreads, 3);
            // One thread outside the steps that choose their own team.
            EXPECT_EQ(omp_get_max_threads(), 1);
        }
        run.setInt("Ips/Model/LinSys/Approach", 4);  // block-bordered
        ASSERT_EQ(solver.readSolverParams(), 0);
        EXPECT_EQ(solver.numThreads, 3);
        EXPECT_EQ(omp_get_max_threads(), 1);
        run.setInt("Ips/Model/LinSys/Approach", -1);
        run.setInt("Ips/Solver/NumThreads", 0);
        run.setInt("Ips/Solver/SamplingSeed", 17);
        ASSERT_EQ(solver.readSolverParams(), 0);
        EXPECT_EQ(solver.numThreads, platform::countPhysicalCores());
        EXPECT_EQ(solver.samplingSeed, 17);
    }
    EXPECT_EQ(omp_get_max_threads(), outer);  // the solver gives the count back
}

// A model that records the set-up operations the loader runs.
class RecordingModel : public FakeLinear {
public:
    RecordingModel(TvxIpsModelHolder* holder, int32_t clockKind) : FakeLinear(0, holder, clockKind) {}
    static int create(TvxIpsModel** out, TvxIpsModelHolder* holder, int32_t clockKind) {
        RecordingModel* model = nullptr;
        const int code = createObject(&model, holder, clockKind);
        *out = model;
        if (model) model->install(data, 0x14);
        return code;
    }
    int load(TvxIpsContext*, const TvxIpsModelDataLinear*) override { return log += "load ", loadCode; }
    int hasPlaceFreeVarsInCone() override { return 0; }
    int hasMoveBoundsToRows() override { return 1; }
    int moveBoundsToRows(TvxIpsContext*, const int32_t* flags) override { return log += flags ? "rows? " : "rows ", 0; }
    int hasMakeEqualityForm() override { return 1; }
    int makeEqualityForm(TvxIpsContext*) override { return log += "equality ", 0; }
    int moveUpperBoundsToRows(TvxIpsContext*) override { return log += "move ", 0; }
    int hasSplitFreeVariables() override { return 1; }
    int splitFreeVariables(TvxIpsContext*, const int32_t*) override { return log += "split ", 0; }
    int hasApplyPseudoBounds() override { return 1; }
    int applyPseudoBounds(TvxIpsContext*, const int32_t*) override { return log += "pseudo ", 0; }
    int hasMakeStandardForm() override { return 1; }
    int makeStandardForm(TvxIpsContext*, const int32_t*) override { return log += "bounds ", 0; }
    int hasOrderVariables() override { return 1; }
    int orderVariables(TvxIpsContext*) override { return log += "permute ", 0; }
    int hasBuildTranspose() override { return 1; }
    int buildTranspose(TvxIpsContext*) override { return log += "finish ", finishCode; }
    int hasPartitionDenseColumns() override { return 1; }
    int partitionDenseColumns(TvxIpsContext*, const int32_t*) override { return log += "dense ", 0; }
    int hasDetectSingletons() override { return 1; }
    int detectSingletons(TvxIpsContext*) override { return log += "singletons ", 0; }
    int hasCheckData() override { return 1; }
    int checkData(TvxIpsContext*) override { return log += "summary", 0; }
    int hasRelease() override { return 1; }
    int release(TvxIpsContext*) override { return log += " reset", 0; }

    static inline FakeModelData data;
    static inline std::string log;
    static inline int loadCode = 0;
    static inline int finishCode = 0;
};

struct LoadFixture : FrameworkRun {
    TestSolver solver{&ctx};
    const TvxIpsModelFactory factories[3] = {RecordingModel::create, nullptr, nullptr};
    int dataToken = 0;
    const TvxIpsModelDataLinear* data = reinterpret_cast<const TvxIpsModelDataLinear*>(&dataToken);

    LoadFixture() {
        EXPECT_EQ(solver.createHolders(), 0);
        solver.modelFactories = factories;
        RecordingModel::data = FakeModelData{};
        RecordingModel::data.n = 4;
        RecordingModel::data.m = 2;
        RecordingModel::data.dense = {1, 0, 2, 0, 0, 3, 0, 4};
        RecordingModel::log.clear();
        RecordingModel::loadCode = RecordingModel::finishCode = 0;
    }
};

TEST(IpsSolverBase, LoadModelRunsTheSetupInOrder) {
    LoadFixture f;
    f.setInt("Ips/Model/LinSys/Approach", 1);
    f.setInt("Ips/Model/Model/FreeVariable", 0);
    ASSERT_EQ(f.solver.loadModel(0, f.data), 0);
    EXPECT_EQ(RecordingModel::log, "load rows equality split pseudo bounds permute finish dense singletons summary");
    EXPECT_EQ(f.solver.modelHolder->loaded, 1);
    EXPECT_EQ(f.solver.modelHolder->freeMode, 0);
    EXPECT_EQ(f.solver.modelHolder->model->initialised, 1);
    // The pool is sized for the model as it stands: A = m, B = n, C = 2n + m + 1.
    EXPECT_EQ(f.pool->lengthA(), 2);
    EXPECT_EQ(f.pool->lengthB(), 4);
    EXPECT_EQ(f.pool->lengthC(), 11);
    EXPECT_EQ(f.solver.loadModel(0, f.data), -1);  // a second load without release
    ASSERT_EQ(f.solver.releaseModel(), 0);
    EXPECT_EQ(RecordingModel::log.substr(RecordingModel::log.size() - 6), " reset");
    EXPECT_EQ(f.solver.modelHolder->model, nullptr);
    EXPECT_EQ(f.solver.modelHolder->loaded, 0);

    // Moved bounds, no split (mode 3), no dense step at DenseColumnTol 1.0.
    f.pool->release();
    RecordingModel::log.clear();
    f.solver.modelHolder->freeMode = 5;  // as after the linear systems were reset
    f.solver.modelHolder->approach = 5;
    f.setInt("Ips/Model/Model/FreeVariable", 3);
    f.setInt("Ips/Model/LinSys/Approach", 2);
    f.setInt("Ips/Model/Model/MoveBound", 1);
    f.setReal("Ips/Model/Model/DenseColumnTol", 1.0);
    ASSERT_EQ(f.solver.loadModel(0, f.data), 0);
    EXPECT_EQ(RecordingModel::log, "load rows equality move pseudo bounds permute finish singletons summary");
}

TEST(IpsSolverBase, LoadModelRefusals) {
    LoadFixture f;
    EXPECT_EQ(f.solver.loadModel(0, nullptr), -9004);
    EXPECT_EQ(f.solver.status, -9004);
    EXPECT_EQ(f.solver.loadModel(3, f.data), -1);
    f.solver.modelHolder->loaded = 0;
    EXPECT_EQ(f.solver.loadModel(1, f.data), -1);  // no factory for the kind
    RecordingModel::loadCode = -2;
    EXPECT_EQ(f.solver.loadModel(0, f.data), -2);
    EXPECT_NE(f.solver.modelHolder->model, nullptr);  // left for the release
    ASSERT_EQ(f.solver.releaseModel(), 0);
    RecordingModel::loadCode = 0;
    RecordingModel::finishCode = -17;
    f.setInt("Ips/Model/LinSys/Approach", 2);
    EXPECT_EQ(f.solver.loadModel(0, f.data), -17);
    EXPECT_EQ(RecordingModel::log.find("dense"), std::string::npos);
}

// A refinement whose final step can be made to fail.
class TestRefine : public TvxIpsRefine {
public:
    TestRefine(TvxIpsActionHolder* holder, int32_t kind) : TvxIpsRefine(holder, kind) {}
    int hasFinalRefine() override { return 1; }
    int finalRefine(TvxIpsContext*, TvxIpsIterate*, int32_t final, int32_t* status) override {
        ++finals;
        *status = kIpsStatusNeutral;
        return final == 1 ? code : -1;
    }
    int finals = 0;
    static inline int code = 0;
};

int refineFactory(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t) {
    return createIpsAction<TestRefine>(slot, holder, 0);
}

TEST(IpsSolverBase, FinishWithoutBestIterate) {
    FrameworkRun run;
    TestSolver solver(&run.ctx);
    ASSERT_EQ(solver.createHolders(), 0);
    solver.statHolder->kind = 0;
    solver.stat()->iterationCount = 5;
    solver.stat()->previousIterations = 2;
    solver.numThreads = 4;
    solver.terminationCode = 6;
    ASSERT_EQ(solver.finish(-8003), 0);
    EXPECT_EQ(solver.resultClass, 6);
    EXPECT_EQ(solver.status, -8003);
    EXPECT_EQ(solver.iterations, 6);
    EXPECT_EQ(run.sink->text,
              "Terminated.\n"
              " - Method             : Interior point method.\n"
              " - Num. threads       : 4\n"
              " - Num. iterations    : 6\n"
              " - Solver details     : Solver reached iteration limit.\n"
              "\n");
}

TEST(IpsSolverBase, FinishClassesFromTheBestIterate) {
    LoadedRun<FakeLinear> run(0x14);
    run.data.n = 2;
    run.data.m = 1;
    run.data.c = {1, 2};
    run.data.b = {3};
    run.data.dense = {1, 1};
    run.install();
    run.solver.statHolder->kind = 0;
    IterateOwner current(&run.ctx), best(&run.ctx);
    run.solver.stat()->currentIterate = current.it;
    current.set({1, 1}, {1, 1}, {1});
    struct Case {
        int32_t tag, resultClass;
    };
    for (const Case& c : {Case{4, 4}, Case{2, 2}, Case{9, 6}, Case{0, 6}}) {
        run.solver.stat()->bestIterate = best.it;
        best.it->tag = c.tag;
        ASSERT_EQ(run.solver.finish(0), 0);
        EXPECT_EQ(run.solver.resultClass, c.resultClass) << c.tag;
    }
    // Tag 1: the best iterate comes back into the current one, objectives are printed.
    best.set({2, 3}, {0.5, 0.5}, {4});
    best.it->tag = 1;
    run.sink->text.clear();
    ASSERT_EQ(run.solver.finish(0), 0);
    EXPECT_EQ(run.solver.resultClass, 1);
    EXPECT_EQ(current.it->x[1], 3.0);
    EXPECT_EQ(current.it->tag, 1);
    EXPECT_NE(run.sink->text.find(" - Primal objective   : 8.0000000000000E+00\n"
                                  " - Dual objective     : 1.2000000000000E+01\n"),
              std::string::npos);
}

TEST(IpsSolverBase, FinishOptimalRefinesAndIgnoresItsFailure) {
    LoadedRun<FakeLinear> run(0x14);
    run.data.n = 1;
    run.data.m = 1;
    run.data.c = {1};
    run.data.dense = {1};
    run.install();
    const TvxIpsActionFactory refineFactories[] = {refineFactory, refineFactory, refineFactory};
    ASSERT_EQ(createIpsActionHolder(&run.solver.refineHolder, &run.ctx, 3, refineFactories, 3), 0);
    run.solver.statHolder->kind = 0;
    IterateOwner current(&run.ctx);
    current.set({2}, {1}, {0});
    run.solver.stat()->currentIterate = current.it;
    run.solver.terminationCode = 1;
    for (int code : {0, -8003}) {
        TestRefine::code = code;
        ASSERT_EQ(run.solver.finish(-5), 0);
        EXPECT_EQ(run.solver.resultClass, 0);
        EXPECT_EQ(run.solver.status, 10001);  // the final refinement's status
    }
    EXPECT_EQ(static_cast<TestRefine*>(run.solver.refineHolder->at(0))->finals, 2);
    freeIpsActionHolder(&run.solver.refineHolder, &run.ctx);
}

}  // namespace
