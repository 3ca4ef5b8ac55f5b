// The update action: its parameters, the fractions of the steps to the boundary, the
// equal-step and candidate paths, the line search and the step check.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "DirectionTestSupport.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/action/TvxIpsUpdateToBoundary.h"
#include "ipm/model/TvxIpsIterateInfo.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// The small LP of the direction tests, its Newton direction, an Update holder and a
// statistics scratch iterate.
struct UpdateRun : DirectionRun {
    TvxIpsActionHolder* updates = nullptr;
    IterateOwner* scratch = nullptr;
    IterateOwner* trial = nullptr;
    TvxIpsDirectNewton* newton = nullptr;

    explicit UpdateRun(int32_t flags = 0x14) : DirectionRun(flags) {
        data = {3, 2, 0, 2, 1, {-1, -1, 0.5}, {4, 6}, {3}, {}, {}, {1, 2, 1, 3, 1, -1}};
        install();
        start({1, 0.5, 2, 1}, {0.3, 0.7, 0.2, 0.4}, {0.1, -0.2});
        scratch = new IterateOwner(&ctx);
        trial = new IterateOwner(&ctx);
        solver.stat()->scratchIterate = scratch->it;
        EXPECT_EQ(createIpsUpdateHolder(&updates, &ctx), 0);
        newton = direction<TvxIpsDirectNewton>(kDirectNewton);
        int32_t status = 0;
        EXPECT_EQ(newton->computeDirection(&ctx, point->it, &status), 0);
        EXPECT_EQ(newton->correctDirection(&ctx, point->it, &status), 0);
        EXPECT_EQ(status, kIpsStatusNormal);
    }
    ~UpdateRun() {
        freeIpsActionHolder(&updates, &ctx);
        solver.stat()->scratchIterate = nullptr;
        delete scratch;
        delete trial;
    }
    TvxIpsUpdateToBoundary* update() { return static_cast<TvxIpsUpdateToBoundary*>(updates->at(0)); }
    int run(int32_t* flag) { return runIpsUpdateAction(updates, 0, &ctx, point->it, newton, trial->it, flag); }
    // The steps to the boundary of the direction.
    void bounds(double* p, double* d) {
        double tau = 0, kappa = 0;
        int32_t ip = 0, id = 0;
        ASSERT_EQ(maxStepsToBoundary(nullptr, &ctx, point->it, newton, p, d, &ip, &id, &tau, &kappa), 0);
    }
};

TEST(IpsUpdate, DefaultsSwapAndMaxScalarSteps) {
    UpdateRun run;
    int32_t flag = 7;
    ASSERT_EQ(run.update()->ensureInitialized(&run.ctx), 0);
    EXPECT_EQ(run.update()->minDirectScalar, 0.9);
    EXPECT_EQ(run.update()->maxDirectScalar, 0.99995);
    EXPECT_EQ(run.update()->updateRule, 1);
    EXPECT_EQ(run.update()->equalStep, 0);

    // useMaxScalar with rule 0: both steps are 0.99995 times the boundary steps.
    run.update()->useMaxScalar = 1;
    run.update()->updateRule = 0;
    double p = 0, d = 0;
    run.bounds(&p, &d);
    ASSERT_NE(p, d);
    ASSERT_EQ(run.run(&flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_NEAR(run.newton->stepX, 0.99995 * p, 1e-14);
    EXPECT_NEAR(run.newton->stepZ, 0.99995 * d, 1e-14);
    EXPECT_NEAR(run.trial->it->x[0], 1 + run.newton->stepX * run.newton->dx[0], 1e-14);
    EXPECT_NEAR(run.trial->it->y[1], -0.2 + run.newton->stepY * run.newton->dy[1], 1e-14);
    EXPECT_EQ(isIterateInterior(run.trial->it, &run.ctx), 1);

    resetIpsUpdateHolder(run.updates, &run.ctx);
    run.setReal("Ips/Action/UpdateToBoundary/MinDirectScalar", 0.995);
    run.setReal("Ips/Action/UpdateToBoundary/MaxDirectScalar", 0.95);
    ASSERT_EQ(run.update()->ensureInitialized(&run.ctx), 0);
    EXPECT_EQ(run.update()->minDirectScalar, 0.95);
    EXPECT_EQ(run.update()->maxDirectScalar, 0.995);
}

TEST(IpsUpdate, EqualStepsAndCandidateChoice) {
    UpdateRun run;
    int32_t flag = 0;
    ASSERT_EQ(run.update()->ensureInitialized(&run.ctx), 0);
    // EqualStep: one step, the one realised at the first moving entry of dx.
    run.update()->equalStep = 1;
    ASSERT_EQ(run.run(&flag), 0);
    EXPECT_EQ(flag, 1);
    const double taken = run.newton->stepX;
    EXPECT_EQ(run.newton->stepZ, taken);
    EXPECT_EQ(run.newton->stepY, taken);
    EXPECT_DOUBLE_EQ(run.trial->it->x[0], 1 + taken * run.newton->dx[0]);
    // Rule 1 keeps the candidate with the smaller mu (the equal-step one on a tie).
    run.update()->equalStep = 0;
    ASSERT_EQ(run.run(&flag), 0);
    const bool equalTaken = run.newton->stepX == run.newton->stepZ;
    double p = 0, d = 0;
    ASSERT_EQ(computeStepLengths(nullptr, &run.ctx, run.point->it, run.newton, &p, &d, 0.9, 0.99995), 0);
    ASSERT_NE(p, d);
    double mus[2];
    for (int32_t k = 0; k < 2; ++k) {
        IterateOwner candidate(&run.ctx);
        ASSERT_EQ(candidate.it->assign(run.point->it, &run.ctx), 0);
        TvxIpsStepVectors v = run.newton->stepVectors();
        v.stepX = v.stepW = v.stepTau = k == 0 ? std::min(p, d) : p;
        v.stepZ = v.stepV = v.stepKappa = v.stepY = k == 0 ? std::min(p, d) : d;
        ASSERT_EQ(candidate.it->addStep(v, &run.ctx), 0);
        mus[k] = candidate.info<TvxIpsIterateInfoMu>(kInfoMu)->mu;
    }
    const bool equalChosen = mus[0] <= mus[1];
    EXPECT_EQ(equalTaken, equalChosen);
    EXPECT_DOUBLE_EQ(run.trial->info<TvxIpsIterateInfoMu>(kInfoMu)->mu, std::min(mus[0], mus[1]));
}

// A quadratic model min ½ q x0² over x0 + x1 = b, x >= 0, at z = (1, 1), y = 0, with the
// direction dx = (a, -a), dy and dz = Q dx - r_d - Aᵀdy (the dual rows of the Newton system,
// r_d = z - Q x): the dual residual after steps (P, D) is (1 - D) r_d + (D - P) Q dx, and the
// longer step moves x0 and z0 apart by q a times their difference.
struct QuadraticStepRun : LoadedRun<FakeQuadratic> {
    std::vector<double> q;
    TvxIpsDirectHolder* directs = nullptr;
    TvxIpsActionHolder* updates = nullptr;
    IterateOwner *point = nullptr, *trial = nullptr;
    TvxIpsDirect* d = nullptr;

    QuadraticStepRun(double q0, std::vector<double> x, double a, double dy) : LoadedRun(0x14), q{q0, 0.0} {
        data = {2, 1, 0, 2, 0, {0, 0}, {x[0] + x[1]}, {}, {}, {}, {1, 1}};
        install();
        model->qDiagonal = q.data();
        ctx.solver = &solver;
        solver.statHolder->kind = 0;
        EXPECT_EQ(createIpsDirectHolder(&directs, &ctx), 0);
        point = new IterateOwner(&ctx);
        trial = new IterateOwner(&ctx);
        point->set(x, {1, 1}, {0});
        solver.stat()->currentIterate = point->it;
        EXPECT_EQ(createIpsUpdateHolder(&updates, &ctx), 0);
        d = directs->direct(kDirectNewton);
        EXPECT_EQ(d->allocateVectors(&ctx), 0);
        d->dx[0] = a, d->dx[1] = -a, d->dy[0] = dy;
        for (int j = 0; j < 2; ++j) d->dz[j] = q[j] * d->dx[j] - (1.0 - q[j] * x[j]) - dy;
    }
    ~QuadraticStepRun() {
        freeIpsActionHolder(&updates, &ctx);
        freeIpsDirectHolder(&directs, &ctx);
        solver.stat()->currentIterate = nullptr;
        delete point;
        delete trial;
        model->qDiagonal = nullptr;
    }
    // One update with separate steps allowed (rule 0): the primal and dual steps taken.
    std::pair<double, double> steps() {
        auto* update = static_cast<TvxIpsUpdateToBoundary*>(updates->at(0));
        EXPECT_EQ(update->ensureInitialized(&ctx), 0);
        update->updateRule = 0;
        int32_t flag = 0;
        EXPECT_EQ(runIpsUpdateAction(updates, 0, &ctx, point->it, d, trial->it, &flag), 0);
        EXPECT_EQ(flag, 1);
        return {d->stepX, d->stepZ};
    }
    double dualResidual(IterateOwner* o) { return o->info<TvxIpsIterateInfoConsResids>(kInfoConsResids)->dualResidualNormInf; }
};

TEST(IpsUpdate, QuadraticModelShortensTheLongerStepWhereQSpoilsTheDualResidual) {
    struct Case {
        double q;
        std::vector<double> x;
        double a, dy;
        bool primalLonger, shortened;
    } cases[] = {
        // x1 blocks the primal step at 1/4, z1 the dual one at 1: the dual step is the longer.
        {0.0, {1, 1}, 4.0, 0.0, false, false},  // no Q: the separate steps stay
        {100.0, {1, 1}, 4.0, 0.0, false, true},
        // z blocks the dual step at 1/4, x1 the primal one at 2: the primal step is the longer.
        {0.0, {1, 10}, 5.0, 3.0, true, false},
        {100.0, {1, 10}, 5.0, 3.0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        SCOPED_TRACE(c.primalLonger ? "primal longer" : "dual longer");
        QuadraticStepRun run(c.q, c.x, c.a, c.dy);
        double p = 0, d = 0;
        ASSERT_EQ(computeStepLengths(nullptr, &run.ctx, run.point->it, run.d, &p, &d, 0.9, 0.99995), 0);
        ASSERT_EQ(p > d, c.primalLonger);
        const double before = run.dualResidual(run.point);
        const auto [primal, dual] = run.steps();
        const double shorter = std::min(p, d);
        EXPECT_DOUBLE_EQ(std::min(primal, dual), shorter);
        const double longer = c.primalLonger ? primal : dual;
        if (c.shortened) {
            // As far as keeps the residual within twice the common step's, (1 - m) r_d.
            EXPECT_LT(longer, std::max(p, d));
            EXPECT_GT(longer, shorter);
            EXPECT_NEAR(run.dualResidual(run.trial), 2 * (1 - shorter) * before, 1e-9 * before);
        } else {
            EXPECT_DOUBLE_EQ(longer, std::max(p, d));
        }
        EXPECT_NEAR(run.trial->it->x[0], c.x[0] + c.a * primal, 1e-14);
        EXPECT_NEAR(run.trial->it->z[1], 1 + run.d->dz[1] * dual, 1e-14);
        EXPECT_EQ(isIterateInterior(run.trial->it, &run.ctx), 1);
    }
}

// A line search from full steps (the boundary fractions left out), counting its runs.
class FullStepSearch : public TvxIpsUpdateToBoundary {
public:
    explicit FullStepSearch(TvxIpsActionHolder* holder) : TvxIpsUpdateToBoundary(holder) {}
    int updatePrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsDirect* direction, TvxIpsIterate* trial,
                         int32_t* status) override {
        ++trials;
        direction->setStepValues(1.0);
        return takeNeighbourhoodStep(ctx, iterate, direction, trial, status);
    }
    int trials = 0;
};

TEST(IpsUpdate, LineSearchPassesAndFailure) {
    UpdateRun run;
    int32_t flag = 7;
    ASSERT_EQ(run.update()->ensureInitialized(&run.ctx), 0);
    run.update()->useLineSearch = 1;
    run.update()->equalStep = 1;
    // A neighbourhood nothing can reach: gamma from NeighborhoodSize 1 is max(1, ...) and no
    // point has every product above mu; with K = 0 each pass has one trial, and the second
    // pass runs with gamma 0 and accepts the full interior step.
    run.setReal("Ips/Action/UpdateToBoundary/NeighborhoodSize", 1.0);
    run.setInt("Ips/Action/UpdateToBoundary/LineSearchMaxIters", 0);
    ASSERT_EQ(run.run(&flag), 0);
    EXPECT_EQ(flag, 1);
    // NeighborhoodSize 0 and full steps leaving the orthant at every trial: one pass, -8204,
    // which runIpsUpdateAction returns with flag 0.
    run.setReal("Ips/Action/UpdateToBoundary/NeighborhoodSize", 0.0);
    run.setInt("Ips/Action/UpdateToBoundary/LineSearchMaxIters", 3);
    for (int32_t j = 0; j < 4; ++j) run.newton->dx[j] = -1e6;
    FullStepSearch search(run.updates);
    TvxIpsAction* original = run.updates->items[0];
    run.updates->items[0] = &search;
    EXPECT_EQ(run.run(&flag), kIpsBoundaryStepFailed);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(search.trials, 1);
    run.updates->items[0] = original;
}

TEST(IpsUpdate, StepCheckAndHomogeneousScaling) {
    UpdateRun run;
    int32_t status = kIpsStatusNormal;
    run.newton->setStepValues(1.0);
    run.newton->stepV = 1e-61;
    ASSERT_EQ(checkUpdateStep(nullptr, &run.ctx, run.point->it, run.newton, &status, 1e-60), 0);
    EXPECT_EQ(status, kIpsUpdateFailed);
    run.newton->stepV = 1e-60;
    status = kIpsStatusNeutral;
    ASSERT_EQ(checkUpdateStep(nullptr, &run.ctx, run.point->it, run.newton, &status, 1e-60), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
}

TEST(IpsUpdate, SelfDualEqualTausChangeNothing) {
    SelfDualRun run(3);
    run.system()->borderCorner = 3.0;
    IterateOwner trial(&run.ctx);
    ASSERT_EQ(trial.it->assign(run.point->it, &run.ctx), 0);
    auto* newton = run.direction<TvxIpsDirectNewton>(kDirectNewton);
    *newton->dtauView = 0.5;
    const std::vector<double> before(trial.it->x, trial.it->x + 4);
    ASSERT_EQ(scaleHomogeneousStep(&run.ctx, run.point->it, newton, trial.it, 0.3, 0.3), 0);
    EXPECT_EQ(std::vector<double>(trial.it->x, trial.it->x + 4), before);
}

}  // namespace
