// The free-variable family: the shift of split free pairs towards their target, the raise of
// small duals, and the run with its interiority check.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsFree.h"
#include "ipm/model/TvxIpsIterateInfo.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// Columns 0 and 2 are the parts of one split free column; column 1 is ordinary.
struct ShiftRun : LoadedRun<FakeLinear> {
    int32_t first[1] = {0}, second[1] = {2};
    TvxIpsActionHolder* holder = nullptr;
    explicit ShiftRun(int32_t columns = 3, int32_t flags = 0x14) : LoadedRun(flags) {
        data = {columns, 1, 0, columns, 0, std::vector<double>(size_t(columns), 1.0), {1}, {}, {}, {},
                std::vector<double>(size_t(columns), 1.0)};
        install();
        second[0] = columns - 1;
        model->splitFreeCount = 1;
        model->splitFreeFirst = first;
        model->splitFreeSecond = second;
        EXPECT_EQ(createIpsFreeHolder(&holder, &ctx), 0);
    }
    ~ShiftRun() {
        freeIpsActionHolder(&holder, &ctx);
        model->splitFreeCount = 0;
        model->splitFreeFirst = model->splitFreeSecond = nullptr;
    }
    TvxIpsFreeShift& shift() {
        auto* s = static_cast<TvxIpsFreeShift*>(holder->at(0));
        EXPECT_EQ(initIpsAction(s, &ctx), 0);
        return *s;
    }
};

TEST(IpsFreeShift, PairsMoveToTheClampedTarget) {
    struct Case {
        double a, xbar, b, a2, b2;
    };
    for (const Case c : {Case{5, 1, 1000, 10, 1005}, Case{5, 1000, 1000, 100, 1095}, Case{500, 20, 800, 10, 310}}) {
        ShiftRun run;
        IterateOwner o(&run.ctx);
        o.set({c.a, c.xbar, c.b}, {1, 1, 1}, {0});
        int32_t status = 0;
        ASSERT_EQ(run.shift().run(&run.ctx, o.it, &status), 0);
        EXPECT_EQ(status, 10002);
        EXPECT_DOUBLE_EQ(o.it->x[0], c.a2) << c.xbar;
        EXPECT_DOUBLE_EQ(o.it->x[2], c.b2) << c.xbar;
        EXPECT_EQ(o.it->x[1], c.xbar);
        EXPECT_EQ(run.shift().callCount, 1);
    }
}

TEST(IpsFreeShift, SmallDualsAreRaised) {
    ShiftRun run;
    IterateOwner o(&run.ctx);
    // The pair already sits at its target (10 with xbar = 1); the ordinary product 1000 gives
    // mubar * goal = 10, above the pair product 10 * 0.5 but not 20 * 1.
    o.set({10, 1, 20}, {0.5, 1000, 1}, {0});
    int32_t status = 0;
    ASSERT_EQ(run.shift().run(&run.ctx, o.it, &status), 0);
    EXPECT_EQ(status, 10002);
    EXPECT_DOUBLE_EQ(o.it->z[0], 1.0);  // 10 / 10
    EXPECT_EQ(o.it->z[2], 1.0);         // 20 >= 10: unchanged
}

TEST(IpsFreeShift, NothingToDo) {
    {
        // Every entry belongs to a pair: no average to aim at, nothing moves.
        ShiftRun run(2);
        IterateOwner o(&run.ctx);
        o.set({5, 1000}, {1, 1}, {0});
        int32_t status = 0;
        ASSERT_EQ(run.shift().run(&run.ctx, o.it, &status), 0);
        EXPECT_EQ(status, 10001);
        EXPECT_EQ(o.it->x[0], 5.0);
    }
    {
        // No split pairs: 10001 and the informations stay valid.
        ShiftRun run;
        run.model->splitFreeCount = 0;
        IterateOwner o(&run.ctx);
        o.set({5, 1, 1000}, {1, 1, 1}, {0});
        o.info<TvxIpsIterateInfoMu>(kInfoMu);
        int32_t status = 0;
        ASSERT_EQ(run.shift().run(&run.ctx, o.it, &status), 0);
        EXPECT_EQ(status, 10001);
        EXPECT_EQ(o.it->infos[kInfoMu]->computed, 1);
    }
    {
        // Switched off: the caller's status passes and nothing is counted.
        ShiftRun run;
        ASSERT_EQ(run.params.setString("Ips/Action/FreeShift/Enable", "NO", 1, 0), 0);
        IterateOwner o(&run.ctx);
        o.set({5, 1, 1000}, {1, 1, 1}, {0});
        int32_t status = 12345;
        ASSERT_EQ(run.shift().run(&run.ctx, o.it, &status), 0);
        EXPECT_EQ(status, 12345);
        EXPECT_EQ(o.it->x[0], 5.0);
        EXPECT_EQ(run.shift().callCount, 0);
    }
    {
        // Outside the main loop nothing moves.
        ShiftRun run(3, 0x04);
        IterateOwner o(&run.ctx);
        o.set({5, 1, 1000}, {1, 1, 1}, {0});
        int32_t status = 0;
        ASSERT_EQ(run.shift().run(&run.ctx, o.it, &status), 0);
        EXPECT_EQ(status, 10001);
        EXPECT_EQ(o.it->x[0], 5.0);
    }
}

}  // namespace
