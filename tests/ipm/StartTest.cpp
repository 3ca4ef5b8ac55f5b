// The starting-point base: the kind chosen by formulation, the dual slacks of a start, the
// plain dual guess kept only when much better, and the run of a build with its check.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsStart.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// A start whose primal-dual build fills nothing and reports 10002.
class PlainStart : public TvxIpsStart {
public:
    PlainStart(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsStart(holder, 0, clockKind) {}
    int buildPrimalDual(TvxIpsContext*, TvxIpsIterate*, int32_t* status) override { return *status = 10002, 0; }
};

// A work iterate without vectors, freed at the end.
struct WorkIterate {
    TvxIpsContext* ctx;
    TvxIpsIterate* it = nullptr;
    explicit WorkIterate(TvxIpsContext* c) : ctx(c) { EXPECT_EQ(createIpsIterate(&it, ctx), 0); }
    ~WorkIterate() {
        it->resetInfos(ctx);
        it->freeVectors();
        freeIpsIterate(&it, ctx);
    }
};

TEST(IpsStart, KindByFormulation) {
    struct Case {
        int32_t flags, type, kind;
    };
    for (const Case c : {Case{0x14, -1, 1}, Case{0x18, -1, 3}, Case{0x11, -1, 0}, Case{0x12, -1, 0}, Case{0x14, 2, 2}}) {
        LoadedRun<FakeLinear> run(c.flags);
        run.data.n = run.data.m = 1;
        run.install();
        run.setInt("Ips/Action/Start/Type", c.type);
        TvxIpsActionHolder holder{0, 5, 5, nullptr};
        ASSERT_EQ(readIpsStartType(&holder, &run.ctx), 0);
        EXPECT_EQ(holder.kind, c.kind) << c.flags << " " << c.type;
        EXPECT_EQ(holder.enabled, 1);
    }
}

TEST(IpsStart, DualSlacksOfAStart) {
    // Column 0 free, 1 lower-bounded, 2 boxed (u = 4); A = [1 1 1], c = (5, 1, -2), y = 3:
    // t = c - Aᵀy = (2, -2, -5).
    LoadedRun<FakeLinear> run;
    run.data = {3, 1, 1, 1, 1, {5, 1, -2}, {1}, {4}, {}, {}, {1, 1, 1}};
    run.install();
    IterateOwner o(&run.ctx);
    WorkIterate work(&run.ctx);
    o.set({1, 1, 1, 1}, {9, 9, 9, 9}, {3});
    PlainStart start(nullptr, kClockWall);
    int32_t status = 0;
    ASSERT_EQ(buildStartingIterate(&start, &run.ctx, o.it, work.it, &status), 0);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(std::vector<double>(o.it->z, o.it->z + 4), (std::vector<double>{9, 0, 0, 5}));
    o.set({1, 1, 1, 1}, {9, 9, 9, 9}, {0});  // t = c: z = 1 and, boxed, z = 0, v = 2
    ASSERT_EQ(buildStartingIterate(&start, &run.ctx, o.it, work.it, &status), 0);
    EXPECT_EQ(std::vector<double>(o.it->z, o.it->z + 4), (std::vector<double>{9, 1, 0, 2}));
    EXPECT_EQ(work.it->x, nullptr);  // the work vectors went back to the pool

    // Without boxed columns every non-free column gets max(t, 0).
    LoadedRun<FakeLinear> plain;
    plain.data = {2, 1, 0, 2, 0, {1, -1}, {1}, {}, {}, {}, {1, 1}};
    plain.install();
    IterateOwner p(&plain.ctx);
    WorkIterate work2(&plain.ctx);
    p.set({1, 1}, {7, 7}, {0});
    ASSERT_EQ(buildStartingIterate(&start, &plain.ctx, p.it, work2.it, &status), 0);
    EXPECT_EQ(std::vector<double>(p.it->z, p.it->z + 2), (std::vector<double>{1, 0}));
}

TEST(IpsStart, PlainDualGuess) {
    // b = (2, -1, 0), one boxed column with u = 6: y = (1.5, -3, 0) makes bᵀy - uᵀv = 0 with
    // v = 1; from y = (500, 0, 0) the objective gap falls from 1000 to 0 and the guess stays.
    LoadedRun<FakeLinear> run;
    run.data = {3, 3, 0, 2, 1, {0, 0, 0}, {2, -1, 0}, {6}, {}, {}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    run.install();
    IterateOwner o(&run.ctx);
    WorkIterate work(&run.ctx);
    ASSERT_EQ(work.it->allocateVectors(&run.ctx), 0);
    PlainStart start(nullptr, kClockWall);
    o.set({1, 1, 1, 1}, {2, 2, 2, 0}, {500, 0, 0});
    ASSERT_EQ(centerStartingIterate(&start, &run.ctx, o.it, work.it), 0);
    EXPECT_EQ(std::vector<double>(o.it->y, o.it->y + 3), (std::vector<double>{1.5, -3, 0}));
    EXPECT_EQ(std::vector<double>(o.it->z, o.it->z + 4), (std::vector<double>{1, 1, 1, 1}));

    // Without finite upper bounds the guess is y = 0; a guess that changes neither the gap
    // nor brings mu closer to 1 is dropped and the iterate is the saved one bit for bit.
    LoadedRun<FakeLinear> plain;
    plain.data = {2, 1, 0, 2, 0, {0, 0}, {2}, {}, {}, {}, {1, 1}};
    plain.install();
    IterateOwner p(&plain.ctx);
    WorkIterate work2(&plain.ctx);
    ASSERT_EQ(work2.it->allocateVectors(&plain.ctx), 0);
    p.set({1, 1}, {0.5, 2}, {0});
    ASSERT_EQ(centerStartingIterate(&start, &plain.ctx, p.it, work2.it), 0);
    EXPECT_EQ(std::vector<double>(p.it->z, p.it->z + 2), (std::vector<double>{0.5, 2}));
    EXPECT_EQ(p.it->y[0], 0.0);
    p.set({1, 1}, {0.5, 2}, {500});  // gap 1000 -> 0 with y = 0: kept
    ASSERT_EQ(centerStartingIterate(&start, &plain.ctx, p.it, work2.it), 0);
    EXPECT_EQ(p.it->y[0], 0.0);
    EXPECT_EQ(std::vector<double>(p.it->z, p.it->z + 2), (std::vector<double>{1, 1}));
}

TEST(IpsStart, RunChecksTheStart) {
    LoadedRun<FakeLinear> run;
    run.data = {2, 1, 0, 2, 0, {1, 1}, {2}, {}, {}, {}, {1, 1}};
    run.install();
    IterateOwner o(&run.ctx);
    PlainStart start(nullptr, kClockWall);
    int32_t status = 0;
    o.set({1, 1}, {1, 1}, {0});
    ASSERT_EQ(start.run(&run.ctx, o.it, &status), 0);
    EXPECT_EQ(status, 10002);
    o.set({1, 0}, {1, 1}, {0});  // not interior
    ASSERT_EQ(start.run(&run.ctx, o.it, &status), 0);
    EXPECT_EQ(status, -8207);
    run.solver.flags = 0x12;  // no dual build
    expectFatal([&] { start.run(&run.ctx, o.it, &status); }, kTvxIpsStartUnit, 0, -1);
}

}  // namespace
