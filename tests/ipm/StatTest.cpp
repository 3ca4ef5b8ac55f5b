// The statistics action base: preparation, the update with its history and logging, and the
// reset of everything the action holds.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// Primal-dual statistics whose statuses the test sets; records are plain records.
class RecordingStat : public TvxIpsStat {
public:
    RecordingStat(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStat(holder, 0, clockKind) {}
    int init(TvxIpsContext*) override { return ++inits, initCode; }
    int updateCurrentPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override {
        *status = currentStatus;
        return 0;
    }
    int updateBestPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override {
        *status = bestStatus;
        return 0;
    }
    int recordPrimalDual(TvxIpsStatData** entry, TvxIpsStatData*, TvxIpsContext*, TvxIpsIterate*, int32_t*) override {
        ++records;
        return *entry ? 0 : createObject(entry);
    }
    static int create(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
        return createIpsAction<RecordingStat>(slot, holder, clockKind);
    }
    int inits = 0, initCode = 0, records = 0;
    int32_t currentStatus = 10002, bestStatus = 10002;
};

struct StatRun : LoadedRun<FakeLinear> {
    TvxIpsActionHolder* holder = nullptr;
    explicit StatRun(int32_t flags = 0x14) : LoadedRun(flags) {
        data.n = 1;
        data.m = 1;
        install();
        static const TvxIpsActionFactory factories[] = {RecordingStat::create};
        EXPECT_EQ(createIpsActionHolder(&holder, &ctx, 1, factories, 1), 0);
    }
    ~StatRun() {
        if (stat().initialised) resetIpsStatAction(&stat(), &ctx);
        freeIpsActionHolder(&holder, &ctx);
    }
    RecordingStat& stat() { return *static_cast<RecordingStat*>(holder->at(0)); }
};

TEST(IpsStat, PreparationOnlyForMainLoops) {
    StatRun noLoop(0x04);
    EXPECT_EQ(selectIpsStatAction(noLoop.holder, &noLoop.ctx), -1);
    EXPECT_EQ(noLoop.holder->kind, 1);
    EXPECT_EQ(noLoop.stat().initialised, 0);
    // Never ran: the reset frees nothing and succeeds.
    EXPECT_EQ(resetIpsStatAction(&noLoop.stat(), &noLoop.ctx), 0);

    StatRun run;
    ASSERT_EQ(selectIpsStatAction(run.holder, &run.ctx), 0);
    EXPECT_EQ(run.holder->kind, 0);
    EXPECT_EQ(run.stat().historyCapacity, 401);
    EXPECT_EQ(run.stat().keepHistory, 1);
    ASSERT_EQ(selectIpsStatAction(run.holder, &run.ctx), 0);
    EXPECT_EQ(run.stat().inits, 1);
}

TEST(IpsStat, HistoryGrowsBy50AndFailedUpdatesAreLogged) {
    StatRun run;
    ASSERT_EQ(selectIpsStatAction(run.holder, &run.ctx), 0);
    RecordingStat& stat = run.stat();
    int32_t status = 0;
    for (int i = 0; i < 401; ++i) ASSERT_EQ(stat.update(&run.ctx, nullptr, &status), 0);
    EXPECT_EQ(stat.historyCapacity, 401);
    ASSERT_EQ(stat.update(&run.ctx, nullptr, &status), 0);  // the 402nd record
    EXPECT_EQ(stat.historyCapacity, 451);
    EXPECT_NE(stat.history[401], nullptr);
    for (int k = 402; k < 451; ++k) ASSERT_EQ(stat.history[k], nullptr);
    EXPECT_EQ(stat.iterationCount, 402);

    run.sink->text.clear();
    stat.currentStatus = 10001;
    stat.bestStatus = 10001;
    ASSERT_EQ(stat.update(&run.ctx, nullptr, &status), 0);
    EXPECT_EQ(run.sink->text, "Failed to update the current stat <10001>.\nFailed to update the best stat <10001>.\n");
    EXPECT_EQ(stat.iterationCount, 402);
    EXPECT_EQ(stat.records, 402);

    ASSERT_EQ(resetIpsStatAction(&stat, &run.ctx), 0);
    EXPECT_EQ(stat.history, nullptr);
    EXPECT_EQ(stat.iterationCount, 0);
    EXPECT_EQ(stat.initialised, 0);
}

TEST(IpsStat, DualFormulationReachesTheBaseOperation) {
    StatRun run(0x12);
    ASSERT_EQ(selectIpsStatAction(run.holder, &run.ctx), 0);
    int32_t status = 0;
    expectFatal([&] { run.stat().update(&run.ctx, nullptr, &status); }, kTvxIpsStatUnit, 0, -1);
}

}  // namespace
