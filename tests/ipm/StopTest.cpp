// The stopping-test base: the test chosen by model kind, its one-time initialisation and the
// check dispatched by formulation.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsStop.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// A test that provides the primal-dual formulation only and ends the run when asked.
class RecordingStop : public TvxIpsStop {
public:
    using TvxIpsStop::TvxIpsStop;
    int hasInit() override { return 1; }
    int init(TvxIpsContext*) override { return ++inits, 0; }
    int testPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t* status, int32_t* termination) override {
        ++tests;
        *status = 10002;
        if (endRun) *termination = 1;
        progressFlag = 1;
        return code;
    }
    int checkOptimality(TvxIpsContext*, TvxIpsIterate*, int32_t* accepted) override { return *accepted = 0, 0; }
    int inits = 0, tests = 0, code = 0;
    bool endRun = false;
};

template <int Kind>
int createRecordingStop(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
    return createIpsAction<RecordingStop>(slot, Kind, holder, clockKind);
}

struct StopRun : LoadedRun<FakeConic> {
    TvxIpsActionHolder* holder = nullptr;
    explicit StopRun(int32_t flags = 0x14) : LoadedRun(flags) {
        data.n = 1;
        data.m = 1;
        install();
        static const TvxIpsActionFactory factories[] = {createRecordingStop<0>, createRecordingStop<1>,
                                                        createRecordingStop<2>};
        EXPECT_EQ(createIpsStopHolder(&holder, &ctx, factories), 0);
    }
    ~StopRun() { freeIpsActionHolder(&holder, &ctx); }
    RecordingStop& at(int32_t kind) { return *static_cast<RecordingStop*>(holder->at(kind)); }
};

TEST(IpsStop, PreparedByModelKindOnce) {
    StopRun run;
    EXPECT_EQ(run.holder->kind, 3);
    EXPECT_EQ(run.holder->enabled, 0);
    ASSERT_EQ(prepareIpsStop(run.holder, &run.ctx), 0);
    EXPECT_EQ(run.holder->kind, 2);  // the conic model's test
    EXPECT_EQ(run.at(2).inits, 1);
    // The choice stands even when the model kind changes.
    run.solver.modelHolder->kind = kIpsModelLinear;
    ASSERT_EQ(prepareIpsStop(run.holder, &run.ctx), 0);
    EXPECT_EQ(run.holder->kind, 2);
    EXPECT_EQ(run.at(2).inits, 1);
    EXPECT_EQ(run.at(0).initialised, 0);
    // Without a current test another model kind changes nothing.
    run.holder->kind = 3;
    run.solver.modelHolder->kind = kIpsModelNone;
    EXPECT_EQ(prepareIpsStop(run.holder, &run.ctx), -1);
    EXPECT_EQ(run.holder->kind, 3);
    run.solver.modelHolder->kind = kIpsModelConic;
}

TEST(IpsStop, CheckRunsTheTestOfTheFormulation) {
    StopRun run;
    ASSERT_EQ(prepareIpsStop(run.holder, &run.ctx), 0);
    RecordingStop& stop = run.at(2);
    int32_t status = 10002, termination = 0;
    ASSERT_EQ(stop.check(&run.ctx, nullptr, &status, &termination), 0);
    EXPECT_EQ(termination, 0);
    stop.endRun = true;
    ASSERT_EQ(stop.check(&run.ctx, nullptr, &status, &termination), 0);
    EXPECT_EQ(termination, 1);
    EXPECT_EQ(stop.callCount, 2);
    EXPECT_EQ(stop.hasPrepareIteration(), 1);
    EXPECT_EQ(stop.prepareIteration(&run.ctx), 0);
    EXPECT_EQ(stop.progressFlag, 0);
    // A fault is passed on uncounted.
    stop.code = -8003;
    EXPECT_EQ(stop.check(&run.ctx, nullptr, &status, &termination), -8003);
    EXPECT_EQ(stop.callCount, 2);
    // The primal formulation reaches the base operation.
    run.solver.flags = 0x11;
    expectFatal([&] { stop.check(&run.ctx, nullptr, &status, &termination); }, kTvxIpsStopUnit, 0, -1);
    // The solver's reset clears the counters.
    run.solver.stopHolder = run.holder;
    EXPECT_EQ(run.solver.resetStop(), 0);
    run.solver.stopHolder = nullptr;
    EXPECT_EQ(stop.initialised, 0);
    EXPECT_EQ(stop.callCount, 0);
    EXPECT_EQ(run.holder->kind, 3);
}

}  // namespace
