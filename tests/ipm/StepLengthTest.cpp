// The step-length routines: the ratio test, the largest steps of the formulations and of a
// conic model, the step lengths with full fractions and the homogeneous rescaling.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsUpdate.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

TEST(IpsStepLength, RatioTest) {
    const double v[] = {1, 2, 3, 4, 1};
    const double tie[] = {0, -4, -8, 1, -2};
    double step = 7;
    int32_t index = 7;
    ASSERT_EQ(ratioTestToBoundary(5, 0, v, tie, &step, &index), 0);
    EXPECT_EQ(step, 0.375);  // 3 / 8
    EXPECT_EQ(index, 2);
    const double tied[] = {0, -8, -12, 0, -4};  // 0.25 at 1, 2 and 4: the earliest blocks
    ASSERT_EQ(ratioTestToBoundary(5, 0, v, tied, &step, &index), 0);
    EXPECT_EQ(step, 0.25);
    EXPECT_EQ(index, 1);
    const double positive[] = {1, 0, 2, 0, 1};
    ASSERT_EQ(ratioTestToBoundary(5, 0, v, positive, &step, &index), 0);
    EXPECT_EQ(step, 1.0);
    EXPECT_EQ(index, -1);
    step = 7;
    index = 7;
    ASSERT_EQ(ratioTestToBoundary(0, 0, v, tie, &step, &index), 0);
    EXPECT_EQ(step, 7);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(ratioTestToBoundary(-1, 0, v, tie, &step, &index), -1);
}

// n = 3 (column 0 free, 1 lower-bounded, 2 boxed), m = 1.
struct StepRun : LoadedRun<FakeLinear> {
    explicit StepRun(int32_t flags) : LoadedRun(flags) {
        data = {3, 1, 1, 1, 1, {1, 1, 1}, {1}, {4}, {}, {}, {1, 1, 1}};
        install();
    }
};

TvxIpsStepVectors directionOf(std::vector<double>& dx, std::vector<double>& dz, std::vector<double>& dy,
                              bool selfDual) {
    TvxIpsStepVectors d;
    d.dx = dx.data();
    d.dz = dz.data();
    d.dy = dy.data();
    if (selfDual) {
        d.dtauView = dx.data() + dx.size() - 1;
        d.dkappaView = dz.data() + dz.size() - 1;
    }
    return d;
}

TEST(IpsStepLength, PrimalDualAndSelfDualSteps) {
    {
        StepRun run(0x14);
        IterateOwner o(&run.ctx);
        o.set({0, 2, 2, 3}, {0, 1, 1, 1}, {0});
        // The free entry 0 takes no part; z ties at 0.25 on entries 1 and 2.
        std::vector<double> dx{-100, -1, -4, 0}, dz{-100, -4, -4, -0.1}, dy{0};
        TvxIpsStepVectors d = directionOf(dx, dz, dy, false);
        double p = 0, q = 0, tau = 0, kappa = 0;
        int32_t pi = 0, di = 0;
        ASSERT_EQ(maxStepsToBoundary(nullptr, &run.ctx, o.it, d, &p, &q, &pi, &di, &tau, &kappa), 0);
        EXPECT_EQ(p, 0.5);
        EXPECT_EQ(pi, 2);
        EXPECT_EQ(q, 0.25);
        EXPECT_EQ(di, 1);
        ASSERT_EQ(computeStepLengths(nullptr, &run.ctx, o.it, d, &p, &q, 1.0, 1.0), 0);
        EXPECT_EQ(p, 0.5);
        EXPECT_EQ(q, 0.25);
        EXPECT_EQ(d.stepX, 1e99);
        EXPECT_EQ(d.stepKappa, 1e99);
    }
    {
        StepRun run(0x18);
        IterateOwner o(&run.ctx);
        o.set({0, 2, 2, 3, 1}, {0, 1, 1, 1, 1}, {0});
        // tau limit 1/4, kappa limit 1/2: h = 1/4 caps the primal 1/2; the dual 1/5 stays.
        std::vector<double> dx{0, 0, -4, 0, -4}, dz{0, -5, 0, 0, -2}, dy{0};
        TvxIpsStepVectors d = directionOf(dx, dz, dy, true);
        double p = 0, q = 0;
        ASSERT_EQ(computeStepLengths(nullptr, &run.ctx, o.it, d, &p, &q, 1.0, 1.0), 0);
        EXPECT_EQ(p, 0.25);
        EXPECT_EQ(q, 0.2);
        // Equal primal and dual tau: the trial point is left alone.
        IterateOwner trial(&run.ctx);
        trial.set({1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1});
        ASSERT_EQ(scaleHomogeneousStep(&run.ctx, o.it, d, trial.it, 0.5, 0.5), 0);
        EXPECT_EQ(std::vector<double>(trial.it->x, trial.it->x + 5), std::vector<double>(5, 1.0));
        EXPECT_EQ(std::vector<double>(trial.it->z, trial.it->z + 5), std::vector<double>(5, 1.0));
        // A longer dual step (lower dual tau): the primal part is scaled to the dual tau.
        ASSERT_EQ(scaleHomogeneousStep(&run.ctx, o.it, d, trial.it, 0.1, 0.2), 0);
        EXPECT_DOUBLE_EQ(*trial.it->tauView, 1 - 0.8);
        EXPECT_DOUBLE_EQ(trial.it->x[0], 0.2 / 0.6);
        EXPECT_DOUBLE_EQ(*trial.it->kappaView, 1 - 0.2);
    }
    {
        StepRun run(0x11);  // the primal formulation computes nothing and has no step lengths
        IterateOwner o(&run.ctx);
        o.set({0, 2, 2, 3}, {0, 1, 1, 1}, {0});
        std::vector<double> dx{0, -4, -4, 0}, dz{0, 0, 0, 0}, dy{0};
        TvxIpsStepVectors d = directionOf(dx, dz, dy, false);
        double p = 0, q = 0;
        EXPECT_EQ(computeStepLengths(nullptr, &run.ctx, o.it, d, &p, &q, 1.0, 1.0), -1);
    }
}

TEST(IpsStepLength, ConicHeadsAndOrthant) {
    LoadedRun<FakeConic> run;
    run.data = {5, 1, 0, 5, 0, {1, 1, 1, 1, 1}, {1}, {}, {}, {}, {1, 1, 1, 1, 1}};
    run.install();
    int32_t first[] = {2}, sizes[] = {3};
    run.model->orthantEnd = 2;
    run.model->quadConeCount = 1;
    run.model->quadConeFirst = first;
    run.model->quadConeSizes = sizes;
    IterateOwner o(&run.ctx);
    o.set({1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {0});
    // Only the head of the cone counts among its members.
    std::vector<double> dx{0, 0, -4, -100, -100}, dz{0, 0, 0, 0, 0}, dy{0};
    TvxIpsStepVectors d = directionOf(dx, dz, dy, false);
    double p = 0, q = 0, tau = 0, kappa = 0;
    int32_t pi = 0, di = 0;
    ASSERT_EQ(maxStepsToBoundary(nullptr, &run.ctx, o.it, d, &p, &q, &pi, &di, &tau, &kappa), 0);
    EXPECT_EQ(p, 0.25);
    EXPECT_EQ(pi, 2);
    EXPECT_EQ(q, 1.0);
    EXPECT_EQ(di, -1);
    dx[1] = -5;  // an orthant entry with a smaller ratio wins
    ASSERT_EQ(maxStepsToBoundary(nullptr, &run.ctx, o.it, d, &p, &q, &pi, &di, &tau, &kappa), 0);
    EXPECT_EQ(p, 0.2);
    EXPECT_EQ(pi, 1);
    run.model->quadConeFirst = run.model->quadConeSizes = nullptr;
    run.model->quadConeCount = 0;
}

}  // namespace
