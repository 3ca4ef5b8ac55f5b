// The iterate: information cache, step update, normalisation, interior and neighbourhood
// tests.
#include <gtest/gtest.h>

#include <functional>

#include "FrameworkTestSupport.h"
#include "ipm/model/TvxIpsIterateInfo.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// An information that counts its steps and reports a chosen status.
class CountingInfo : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return 1; }
    int init(TvxIpsContext*) override { return ++inits, 0; }
    int hasCompute() override { return 1; }
    int compute(TvxIpsContext*, int32_t* status) override {
        ++computes;
        *status = reported;
        return 0;
    }
    int hasReset() override { return 1; }
    int reset(TvxIpsContext*) override { return ++resets, resetCode; }
    int inits = 0, computes = 0, resets = 0, resetCode = 0;
    int32_t reported = kIpsStatusNeutral;
};

// n = 3 columns (one free, one lower-bounded, one boxed with u = 4), m = 2 rows.
struct BoxedRun : LoadedRun<FakeLinear> {
    explicit BoxedRun(int32_t flags = 0x14) : LoadedRun(flags) {
        data.n = 3;
        data.m = 2;
        data.nfree = 1;
        data.nlo = 1;
        data.nub = 1;
        data.u = {4};
        data.c = {1, 2, 3};
        data.b = {1, 2};
        data.dense = {1, 1, 0, 0, 1, 1};
        install();
    }
};

CountingInfo* plantCounter(TvxIpsIterate* it, int32_t index) {
    destroyAndFreeObject(&it->infos[index]);
    CountingInfo* info = nullptr;
    EXPECT_EQ(createObject(&info, index, it, kClockWall), 0);
    it->infos[index] = info;
    return info;
}

TEST(IpsIterate, CreationAndInfoSlots) {
    BoxedRun run;
    IterateOwner owner(&run.ctx);
    EXPECT_EQ(owner.it->tag, 6);
    EXPECT_EQ(owner.it->createInfo(3, &run.ctx, kClockWall), -1);   // filled
    EXPECT_EQ(owner.it->createInfo(24, &run.ctx, kClockWall), -1);  // outside 0..23
    EXPECT_EQ(owner.it->createInfo(-1, &run.ctx, kClockWall), -1);
    EXPECT_EQ(owner.it->wView, owner.it->x + 3);
    EXPECT_EQ(owner.it->tauView, nullptr);
    TvxIpsIterate* none = nullptr;
    freeIpsIterate(&none, &run.ctx);
    TvxIpsIterate* failed = reinterpret_cast<TvxIpsIterate*>(&run);
    {
        AllocationFailures failures(0);
        EXPECT_EQ(createIpsIterate(&failed, &run.ctx), -2);
    }
    EXPECT_EQ(failed, nullptr);
    {
        AllocationFailures failures(5);  // part of the informations
        EXPECT_EQ(createIpsIterate(&failed, &run.ctx), -2);
    }
    EXPECT_EQ(failed, nullptr);
}

TEST(IpsIterate, InformationComputedOncePerPoint) {
    BoxedRun run;
    IterateOwner owner(&run.ctx);
    owner.set({1, 2, 3, 1}, {1, 1, 1, 1}, {0, 0});
    CountingInfo* info = plantCounter(owner.it, 10);
    TvxIpsIterateInfo* out = nullptr;
    int32_t status = 0;
    ASSERT_EQ(owner.it->getInfo(10, &out, &run.ctx, &status), 0);
    EXPECT_EQ(status, 10001);
    ASSERT_EQ(owner.it->getInfo(10, &out, &run.ctx, &status), 0);
    EXPECT_EQ(status, 10002);  // the second request at the same point runs nothing
    EXPECT_EQ(info->inits, 1);
    EXPECT_EQ(info->computes, 1);
    EXPECT_EQ(info->callCount, 1);

    IterateOwner other(&run.ctx);
    other.set({2, 2, 2, 2}, {1, 1, 1, 1}, {1, 1});
    TvxIpsStepVectors step;  // all step values 0: the point stays, the cache does not
    step.dx = step.dz = other.it->x;
    step.dy = other.it->y;
    const std::function<void()> changes[] = {
        [&] { owner.it->assign(other.it, &run.ctx); },
        [&] { owner.it->addStep(step, &run.ctx); },
        [&] { owner.it->normalizeHomogeneous(&run.ctx); },
        [&] { owner.it->markInfosStale(); },
    };
    int expected = 1;
    for (const auto& change : changes) {
        change();
        ASSERT_EQ(owner.it->getInfo(10, &out, &run.ctx, &status), 0);
        EXPECT_EQ(info->computes, ++expected);
    }
    EXPECT_EQ(owner.it->x[0], 2.0);  // the zero step left the assigned point
    EXPECT_EQ(info->inits, 1);
}

TEST(IpsIterate, ResetInfosStopsAtAFailingReset) {
    BoxedRun run;
    IterateOwner owner(&run.ctx);
    owner.set({1, 2, 3, 1}, {1, 1, 1, 1}, {0, 0});
    CountingInfo* first = plantCounter(owner.it, 10);
    CountingInfo* second = plantCounter(owner.it, 12);
    int32_t status = 0;
    TvxIpsIterateInfo* out = nullptr;
    owner.it->getInfo(10, &out, &run.ctx, &status);
    owner.it->getInfo(12, &out, &run.ctx, &status);
    owner.info<TvxIpsIterateInfoMu>(kInfoMu);
    second->resetCode = -3;
    EXPECT_EQ(owner.it->resetInfos(&run.ctx), -3);
    EXPECT_EQ(owner.it->infos[kInfoMu]->initialised, 0);
    EXPECT_EQ(first->initialised, 0);
    EXPECT_EQ(second->initialised, 1);
    second->resetCode = 0;
    EXPECT_EQ(owner.it->resetInfos(&run.ctx), 0);
    EXPECT_EQ(second->initialised, 0);
}

TEST(IpsIterate, PoolVectorsAndRelease) {
    BoxedRun run;
    TvxIpsIterate* it = nullptr;
    ASSERT_EQ(createIpsIterate(&it, &run.ctx), 0);
    ASSERT_EQ(it->acquireVectors(&run.ctx), 0);
    EXPECT_EQ(run.pool->slotInUse(TvxIpsBuffer::kADouble, 0), 1);  // y: m = 2 entries
    std::fill_n(it->x, 4, 1.0);
    std::fill_n(it->z, 4, 2.0);
    it->y[0] = it->y[1] = 0.0;
    int32_t status = 0;
    TvxIpsIterateInfoMu* mu = nullptr;
    ASSERT_EQ(it->getInfoAs(kInfoMu, &mu, &run.ctx, &status), 0);
    ASSERT_EQ(it->releaseVectors(&run.ctx), 0);
    EXPECT_EQ(it->x, nullptr);
    EXPECT_EQ(it->wView, nullptr);
    EXPECT_EQ(mu->computed, 0);
    EXPECT_EQ(run.pool->slotInUse(TvxIpsBuffer::kADouble, 0), 0);
    it->resetInfos(&run.ctx);
    freeIpsIterate(&it, &run.ctx);
}

TEST(IpsIterate, AddStepByFormulation) {
    std::vector<double> dx = {1, 2, 3, 4}, dz = {4, 3, 2, 1}, dy = {1, -1};
    auto stepOf = [&](double sx, double sw, double sz, double sv) {
        TvxIpsStepVectors s;
        s.dx = s.dxView = dx.data();
        s.dwView = dx.data() + 3;
        s.dz = s.dzView = dz.data();
        s.dvView = dz.data() + 3;
        s.dy = dy.data();
        s.stepX = sx;
        s.stepW = sw;
        s.stepZ = sz;
        s.stepV = sv;
        s.stepY = 2.0;
        return s;
    };
    {
        BoxedRun run(0x14);
        IterateOwner owner(&run.ctx);
        owner.set({1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0});
        ASSERT_EQ(owner.it->addStep(stepOf(0.5, 0.25, 1.0, 0.5), &run.ctx), 0);
        EXPECT_EQ(std::vector<double>(owner.it->x, owner.it->x + 4), (std::vector<double>{1.5, 2, 2.5, 2}));
        EXPECT_EQ(std::vector<double>(owner.it->z, owner.it->z + 4), (std::vector<double>{5, 4, 3, 1.5}));
        EXPECT_EQ(owner.it->y[1], -2.0);
    }
    {
        BoxedRun run(0x12);  // dual formulation: x stays
        IterateOwner owner(&run.ctx);
        owner.set({1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0});
        ASSERT_EQ(owner.it->addStep(stepOf(0.5, 0.5, 1.0, 1.0), &run.ctx), 0);
        EXPECT_EQ(owner.it->x[3], 1.0);
        EXPECT_EQ(owner.it->z[3], 2.0);
    }
    {
        LoadedRun<FakeLinear> run(0x14);  // nub = 0: whole vectors whatever stepW holds
        run.data.n = 4;
        run.data.m = 2;
        run.install();
        IterateOwner owner(&run.ctx);
        owner.set({1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0});
        ASSERT_EQ(owner.it->addStep(stepOf(0.5, 7.0, 1.0, 7.0), &run.ctx), 0);
        EXPECT_EQ(owner.it->x[3], 3.0);
        EXPECT_EQ(owner.it->z[3], 2.0);
    }
    {
        BoxedRun run(0x18);  // self-dual: tau and kappa with their own steps
        IterateOwner owner(&run.ctx);
        std::vector<double> dx5 = {1, 2, 3, 4, 10}, dz5 = {4, 3, 2, 1, 20};
        owner.set({1, 1, 1, 1, 2}, {1, 1, 1, 1, 3}, {0, 0});
        TvxIpsStepVectors s = stepOf(0.5, 0.5, 1.0, 1.0);
        s.dx = s.dxView = dx5.data();
        s.dz = s.dzView = dz5.data();
        s.dtauView = dx5.data() + 4;
        s.dkappaView = dz5.data() + 4;
        s.stepTau = 0.1;
        s.stepKappa = 0.01;
        ASSERT_EQ(owner.it->addStep(s, &run.ctx), 0);
        EXPECT_EQ(owner.it->x[3], 3.0);
        EXPECT_DOUBLE_EQ(owner.it->x[4], 3.0);
        EXPECT_DOUBLE_EQ(owner.it->z[4], 3.2);
    }
    {
        BoxedRun run(0x10);  // no formulation bit
        IterateOwner owner(&run.ctx);
        expectFatal([&] { owner.it->addStep(stepOf(1, 1, 1, 1), &run.ctx); }, "src/Ips/Model/TvxIpsIterate", 0, -1);
    }
}

TEST(IpsIterate, NormalizeHomogeneous) {
    BoxedRun run(0x18);
    IterateOwner owner(&run.ctx);
    owner.set({2, 4, 6, 8, 2}, {1, 3, 5, 7, 4}, {2, -2});
    ASSERT_EQ(owner.it->normalizeHomogeneous(&run.ctx), 0);
    EXPECT_EQ(std::vector<double>(owner.it->x, owner.it->x + 5), (std::vector<double>{1, 2, 3, 4, 1}));
    EXPECT_EQ(owner.it->z[4], 2.0);  // kappa scaled with z
    EXPECT_EQ(owner.it->y[1], -1.0);
    owner.set({3, 3, 3, 3, 3}, {1, 1, 1, 1, 1}, {1, 1});
    ASSERT_EQ(owner.it->normalizeHomogeneous(&run.ctx), 0);
    EXPECT_EQ(owner.it->x[4], 1.0);  // exactly 1 however 3 * (1/3) rounds
}

TEST(IpsIterate, InteriorTest) {
    BoxedRun run(0x14);
    IterateOwner owner(&run.ctx);
    owner.set({-5, 1e-50, 1, 1}, {0, 1, 1, 1}, {0, 0});  // the free entry is skipped
    EXPECT_EQ(isIterateInterior(owner.it, &run.ctx), 1);
    owner.it->z[1] = 1e-96;  // not above min(1e-11, 1e-96)
    EXPECT_EQ(isIterateInterior(owner.it, &run.ctx), 0);
    run.solver.flags = 0x11;  // primal: only x
    EXPECT_EQ(isIterateInterior(owner.it, &run.ctx), 1);
    owner.it->x[3] = 0.0;  // the bound slack counts
    EXPECT_EQ(isIterateInterior(owner.it, &run.ctx), 0);
    run.solver.flags = 0x10;
    expectFatal([&] { isIterateInterior(owner.it, &run.ctx); }, "src/Ips/Model/TvxIpsIterate", 0, -1);
}

// A conic model: column 0 free, 1 ordinary, cones: quadratic (2, 3, 4), rotated (5, 6, 7).
struct ConeRun : LoadedRun<FakeConic> {
    int32_t qFirst[1] = {2}, qSize[1] = {3}, rFirst[1] = {5}, rSize[1] = {3};
    explicit ConeRun(int32_t flags = 0x14) : LoadedRun(flags) {
        data.n = 8;
        data.m = 1;
        data.nfree = 1;
        data.nlo = 1;
        data.dense = {1, 1, 1, 1, 1, 1, 1, 1};
        install();
        model->orthantEnd = 2;
        model->quadConeCount = 1;
        model->quadConeFirst = qFirst;
        model->quadConeSizes = qSize;
        model->rotConeCount = 1;
        model->rotConeFirst = rFirst;
        model->rotConeSizes = rSize;
    }
};

TEST(IpsIterate, InteriorTestOfCones) {
    ConeRun run;
    IterateOwner owner(&run.ctx);
    owner.set({0, 1, 2, 1, 1, 1, 1, 1}, {0, 1, 2, 1, -1, 1, 2, 1}, {0});
    EXPECT_EQ(isIterateInterior(owner.it, &run.ctx), 1);
    owner.it->x[2] = 1e-12;  // a cone head must exceed the tolerance itself
    owner.it->x[3] = owner.it->x[4] = 0.0;
    EXPECT_EQ(isIterateInterior(owner.it, &run.ctx), 0);
    owner.it->x[2] = 1.4;  // 1.4² - 1 - 1 < 0: outside the cone
    owner.it->x[3] = owner.it->x[4] = 1.0;
    EXPECT_EQ(isIterateInterior(owner.it, &run.ctx), 0);
    owner.it->x[2] = 2.0;
    owner.it->x[7] = 2.0;  // rotated: 2 * 1 * 1 - 4 < 0
    EXPECT_EQ(isIterateInterior(owner.it, &run.ctx), 0);
    run.solver.flags = 0x11;
    expectFatal([&] { isIterateInterior(owner.it, &run.ctx); }, "src/Ips/Model/TvxIpsIterate", 0, -1);
}

TEST(IpsIterate, NeighbourhoodAndCentrality) {
    BoxedRun run(0x14);
    IterateOwner owner(&run.ctx);
    owner.set({9, 1, 2, 4}, {9, 1, 1, 1}, {0, 0});  // products 1, 2, 4 on the non-free pairs
    EXPECT_EQ(isIterateInNeighbourhood(owner.it, &run.ctx, 0.0), 1);
    EXPECT_EQ(owner.it->infos[kInfoMu]->initialised, 0);  // gamma 0 asks for nothing
    // mu = 7/3: gamma 0.4 needs 0.933 <= 1, gamma 0.5 needs 1.167 > 1.
    EXPECT_EQ(isIterateInNeighbourhood(owner.it, &run.ctx, 0.4), 1);
    EXPECT_EQ(isIterateInNeighbourhood(owner.it, &run.ctx, 0.5), 0);
    double meanSquare = -1, maxAbs = -1;
    computeCentralityDeviation(owner.it, &run.ctx, &meanSquare, &maxAbs);
    const double mu = 7.0 / 3.0;
    EXPECT_DOUBLE_EQ(maxAbs, 4 - mu);
    EXPECT_DOUBLE_EQ(meanSquare, ((1 - mu) * (1 - mu) + (2 - mu) * (2 - mu) + (4 - mu) * (4 - mu)) / 3);
    run.solver.flags = 0x11;
    expectFatal([&] { isIterateInNeighbourhood(owner.it, &run.ctx, 0.1); }, "src/Ips/Model/TvxIpsIterate", 0, -1);
}

TEST(IpsIterate, NeighbourhoodOfCones) {
    ConeRun run;
    IterateOwner owner(&run.ctx);
    // Orthant product 3; quadratic cone det(x) det(z) / x.z = 3 * 3 / 5 = 1.8; rotated cone
    // (2 * 1 * 1)² / 2 = 2. The cone value is the smallest.
    owner.set({0, 3, 2, 1, 0, 1, 1, 0}, {0, 1, 2, 1, 0, 1, 1, 0}, {0});
    const double mu = owner.info<TvxIpsIterateInfoMu>(kInfoMu)->mu;
    EXPECT_EQ(isIterateInNeighbourhood(owner.it, &run.ctx, 1.79 / mu), 1);
    EXPECT_EQ(isIterateInNeighbourhood(owner.it, &run.ctx, 1.81 / mu), 0);
    double meanSquare = 0, maxAbs = 0;
    expectFatal([&] { computeCentralityDeviation(owner.it, &run.ctx, &meanSquare, &maxAbs); },
                "src/Ips/Model/TvxIpsIterate", 0, -1);
}

}  // namespace
