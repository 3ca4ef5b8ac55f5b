// The direction base and the Newton family: the Newton system a direction satisfies, the
// centring and complementarity kinds, the residual factors, the magnitude checks, the stage
// protocol, the elimination of the homogeneous column and the freezing of tau.
#include <gtest/gtest.h>

#include <cmath>

#include "DirectionTestSupport.h"
#include "ipm/model/TvxIpsIterateInfo.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// n = 3 (columns 0, 1 lower-bounded, column 2 boxed by 3), m = 2.
void smallLp(FakeModelData& d) {
    d = {3, 2, 0, 2, 1, {-1, -1, 0.5}, {4, 6}, {3}, {}, {}, {1, 2, 1, 3, 1, -1}};
}
const std::vector<double> kX = {1, 0.5, 2, 1}, kZ = {0.3, 0.7, 0.2, 0.4}, kY = {0.1, -0.2};

std::vector<double> times(const FakeModelData& d, const double* v) {
    std::vector<double> out(size_t(d.m), 0.0);
    for (int32_t i = 0; i < d.m; ++i)
        for (int32_t j = 0; j < d.n; ++j) out[size_t(i)] += d.dense[size_t(i) * d.n + j] * v[j];
    return out;
}

TEST(IpsDirection, PrimalDualNewtonSolvesTheNewtonSystem) {
    DirectionRun run(0x14);
    smallLp(run.data);
    run.install();
    run.start(kX, kZ, kY);
    auto* newton = run.direction<TvxIpsDirectNewton>(kDirectNewton);
    int32_t status = 0;
    ASSERT_EQ(newton->computeDirection(&run.ctx, run.point->it, &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    ASSERT_EQ(newton->correctDirection(&run.ctx, run.point->it, &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    EXPECT_EQ(newton->valid, 1);

    const double sigma = 0.5;  // the declared centrality
    const double mu = run.point->info<TvxIpsIterateInfoMu>(kInfoMu)->mu;
    auto* res = run.point->info<TvxIpsIterateInfoConsResids>(kInfoConsResids);
    const std::vector<double> adx = times(run.data, newton->dx);
    for (int32_t i = 0; i < 2; ++i) EXPECT_NEAR(adx[size_t(i)], -res->primalResidual[i], 1e-10);
    EXPECT_NEAR(newton->dx[2] + newton->dwView[0], -res->boundResidual[0], 1e-10);
    for (int32_t j = 0; j < 4; ++j)
        EXPECT_NEAR(kX[size_t(j)] * newton->dz[j] + kZ[size_t(j)] * newton->dx[j], sigma * mu - kX[size_t(j)] * kZ[size_t(j)],
                    1e-10)
            << j;
    // Dual rows: Aᵀdy + dz - dv (boxed) = -r_d.
    for (int32_t j = 0; j < 3; ++j) {
        double row = newton->dz[j] - (j == 2 ? newton->dvView[0] : 0.0);
        for (int32_t i = 0; i < 2; ++i) row += run.data.dense[size_t(i) * 3 + j] * newton->dy[i];
        EXPECT_NEAR(row, -res->dualResidual[j], 1e-10) << j;
    }
    // Its informations: the products and the two inner products with the iterate.
    auto* products = static_cast<TvxIpsDirectInfoPrimMulDual*>(newton->infos[kDirectInfoPrimMulDual]);
    ASSERT_EQ(products->prepare(&run.ctx), 0);
    ASSERT_EQ(products->update(&run.ctx, &status), 0);
    EXPECT_DOUBLE_EQ(products->product[3], newton->dx[3] * newton->dz[3]);
    EXPECT_DOUBLE_EQ(products->scaledProduct[1], newton->dx[1] * newton->dz[1] / kX[1]);
    auto* dot = static_cast<TvxIpsDirectInfoDot*>(newton->infos[kDirectInfoDualDirectsDotPrimVars]);
    ASSERT_EQ(dot->current(&run.ctx, &status), 0);
    double expected = 0;
    for (int32_t j = 0; j < 4; ++j) expected += newton->dz[j] * kX[size_t(j)];
    EXPECT_DOUBLE_EQ(dot->value, expected);
    EXPECT_EQ(dot->count, 1);
    ASSERT_EQ(dot->current(&run.ctx, &status), 0);  // no second computation
    EXPECT_EQ(dot->count, 1);
    EXPECT_EQ(status, kIpsStatusNormal);
}

TEST(IpsDirection, CentralityAndComplementarityKinds) {
    DirectionRun run(0x14);
    smallLp(run.data);
    run.install();
    run.start(kX, kZ, kY);
    const double mu = run.point->info<TvxIpsIterateInfoMu>(kInfoMu)->mu;
    auto* g = run.point->info<TvxIpsIterateInfoInvPrimSubInvBound>(kInfoInvPrimSubInvBound);
    auto* h = run.point->info<TvxIpsIterateInfoDualSubBound>(kInfoDualSubBound);
    int32_t status = 0;

    auto* centrality = run.direction(kDirectCentrality);
    ASSERT_EQ(centrality->computeDirection(&run.ctx, run.point->it, &status), 0);
    ASSERT_EQ(centrality->correctDirection(&run.ctx, run.point->it, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    TvxIpsDirectInfoRhs* r = centrality->rhs();
    EXPECT_EQ(r->rhsBound[0], 0.0);
    EXPECT_EQ(r->rhsPrimal[0], 0.0);
    EXPECT_EQ(r->rhsPrimal[1], 0.0);
    // No boxed term: rhsBound is zero, so rhsDual = h - mu g exactly.
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(r->rhsDual[j], h->values[j] - mu * g->values[j], 1e-15);

    auto* complementarity = run.direction(kDirectComplementarity);
    ASSERT_EQ(complementarity->computeDirection(&run.ctx, run.point->it, &status), 0);
    ASSERT_EQ(complementarity->correctDirection(&run.ctx, run.point->it, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_DOUBLE_EQ(complementarity->dz[j], -kZ[size_t(j)] - kZ[size_t(j)] / kX[size_t(j)] * complementarity->dx[j]);
}

TEST(IpsDirection, ResidualFactorsAndThePrimalRightHandSide) {
    for (int32_t flags : {0x11, 0x14, 0x18}) {
        DirectionRun run(flags);
        smallLp(run.data);
        run.install();
        std::vector<double> x = kX, z = kZ;
        if (flags == 0x18) {
            x.push_back(1.0);
            z.push_back(1.0);
        }
        run.start(x, z, kY);
        auto* newton = run.direction<TvxIpsDirectNewton>(kDirectNewton);
        newton->residualFactorOverride = 1.0;
        EXPECT_EQ(newton->residualFactor(&run.ctx, 0.5), -1.0) << flags;
        newton->residualFactorOverride = kIpsUnset;
        EXPECT_EQ(newton->residualFactor(&run.ctx, 0.5), flags == 0x18 ? -0.5 : -1.0) << flags;
        EXPECT_EQ(newton->currentSigma(&run.ctx), 0.5);
        newton->setSigma(&run.ctx, 0.25);
        EXPECT_EQ(newton->currentSigma(&run.ctx), 0.25);
    }
    // Primal formulation, nub = 0: rhsDual = c - beta g with beta = -sigma min(1, mu).
    DirectionRun run(0x11);
    run.data = {2, 1, 0, 2, 0, {1, 2}, {3}, {}, {}, {}, {1, 1}};
    run.install();
    run.start({2, 4}, {3, 5}, {0.5});
    auto* newton = run.direction<TvxIpsDirectNewton>(kDirectNewton);
    int32_t status = 0;
    ASSERT_EQ(newton->computeDirection(&run.ctx, run.point->it, &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    const double beta = -0.5 * 1.0;  // mu = (6 + 20) / 2 > 1
    EXPECT_DOUBLE_EQ(newton->rhs()->rhsDual[0], 1 - beta * 0.5);
    EXPECT_DOUBLE_EQ(newton->rhs()->rhsDual[1], 2 - beta * 0.25);
    EXPECT_DOUBLE_EQ(newton->rhs()->rhsPrimal[0], -(6.0 - 3.0));
    ASSERT_EQ(newton->correctDirection(&run.ctx, run.point->it, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    // The duals of the primal completion: max(0, Aᵀdy - c).
    for (int32_t j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(newton->dz[j], std::max(0.0, newton->dy[0] - run.data.c[size_t(j)]));
}

// A direction whose right-hand side peaks at a given value and whose completion writes zeros.
class ScriptedDirection : public TvxIpsDirect {
public:
    explicit ScriptedDirection(TvxIpsDirectHolder* holder) : TvxIpsDirect(kDirectPlain, holder) {}
    int hasDirectionPrimalDual() override { return 1; }
    int directionPrimalDual(TvxIpsContext* ctx, TvxIpsIterate*, int32_t* status) override {
        EXPECT_EQ(rhs()->prepare(ctx), 0);
        const IterateShape s = iterateShape(ctx);
        blasFill(s.nub + s.n + s.m, rhs()->values, 1.0);
        rhs()->rhsDual[0] = peak;
        *status = kIpsStatusNormal;
        return 0;
    }
    int hasCompletePrimalDual() override { return 1; }
    int completePrimalDual(TvxIpsContext* ctx, TvxIpsIterate*, int32_t* status) override {
        const IterateShape s = iterateShape(ctx);
        blasFill(s.N, dx, 0.0);
        blasFill(s.N, dz, 0.0);
        blasFill(s.m, dy, 0.0);
        *status = kIpsStatusNormal;
        return 0;
    }
    double peak = 1.0;
};

TEST(IpsDirection, MagnitudeChecksAndTheStageProtocol) {
    DirectionRun run(0x14);
    smallLp(run.data);
    run.install();
    run.start(kX, kZ, kY);
    TvxIpsDirect* base = nullptr;
    ScriptedDirection* scripted = nullptr;
    ASSERT_EQ(createObject(&scripted, run.directs), 0);
    base = scripted;
    ASSERT_EQ(scripted->createInfos(&run.ctx), 0);
    ASSERT_EQ(scripted->allocateVectors(&run.ctx), 0);
    int32_t status = 0;

    EXPECT_EQ(scripted->correctDirection(&run.ctx, run.point->it, &status), -1);  // before the first stage
    scripted->peak = 1e128;  // exactly the limit passes
    ASSERT_EQ(scripted->computeDirection(&run.ctx, run.point->it, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_EQ(scripted->valid, 1);
    ASSERT_EQ(scripted->correctDirection(&run.ctx, run.point->it, &status), 0);
    EXPECT_EQ(status, kIpsStepFailedFloored);  // an all-zero direction
    EXPECT_EQ(scripted->valid, 0);
    const int32_t solves = run.system()->solveCount;
    ASSERT_EQ(scripted->correctDirection(&run.ctx, run.point->it, &status), 0);  // done already
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_EQ(run.system()->solveCount, solves);

    ASSERT_EQ(scripted->resetState(&run.ctx), 0);
    scripted->peak = std::nextafter(1e128, 1e300);
    ASSERT_EQ(scripted->computeDirection(&run.ctx, run.point->it, &status), 0);
    EXPECT_EQ(status, kIpsStepFailedFloored);
    EXPECT_EQ(scripted->valid, 0);
    ASSERT_EQ(scripted->correctDirection(&run.ctx, run.point->it, &status), 0);
    EXPECT_EQ(status, kIpsStatusNeutral);
    EXPECT_EQ(run.system()->solveCount, solves);
    (void)scripted->resetInfos(&run.ctx);
    freeIpsDirect(&base, &run.ctx);
}

TEST(IpsDirection, RunActionMapsStatuses) {
    DirectionRun run(0x14);
    smallLp(run.data);
    run.install();
    run.start(kX, kZ, kY);
    (void)run.direction(kDirectNewton);
    TvxIpsDirect* out = nullptr;
    int32_t status = 0, valid = 7, failed = 7;
    EXPECT_EQ(runIpsDirectAction(run.directs, kDirectCentrality, &out, run.point->it, &run.ctx, &status, &valid, &failed),
              -1);  // not initialised
    struct Case {
        int32_t solveStatus, result, failed;
    };
    for (const Case& c : {Case{kIpsStepFailedFloored, 0, 0}, Case{kIpsSolveFailed, 0, 1}, Case{kIpsNotInterior, -1, 7},
                          Case{kIpsStatusNormal, 0, 0}}) {
        TvxIpsDirect* newton = run.directs->direct(kDirectNewton);
        ASSERT_EQ(newton->resetState(&run.ctx), 0);
        run.system()->statuses = {c.solveStatus};
        failed = 7;
        EXPECT_EQ(runIpsDirectAction(run.directs, kDirectNewton, &out, run.point->it, &run.ctx, &status, &valid, &failed),
                  c.result)
            << c.solveStatus;
        EXPECT_EQ(status, c.solveStatus);
        EXPECT_EQ(failed, c.failed) << c.solveStatus;
        EXPECT_EQ(valid, c.solveStatus == kIpsStatusNormal ? 1 : 0);
        EXPECT_EQ(out, newton);
    }
}

// The direction satisfies the bordered system [K q; hᵀ c0] of `system` (K of its last solve).
void expectBorderedSolution(TvxIpsDirect* d, DenseLinSys* system, const std::vector<double>& q,
                            const std::vector<double>& h, double corner) {
    const double dtau = *d->dtauView;
    EXPECT_NE(dtau, 0.0);
    std::vector<double> full = {d->dx[0], d->dx[1], d->dx[2], d->dy[0], d->dy[1]};
    const std::vector<double> k = system->multiply(full);
    TvxIpsDirectInfoRhs* r = d->rhs();
    for (int32_t i = 0; i < 5; ++i) {
        const double target = i < 3 ? r->rhsDual[i] : r->rhsPrimal[i - 3];
        EXPECT_NEAR(k[size_t(i)] + q[size_t(i)] * dtau, target, 1e-10) << i;
    }
    double row = corner * dtau;
    for (int32_t i = 0; i < 5; ++i) row += h[size_t(i)] * full[size_t(i)];
    EXPECT_NEAR(row, *r->rhsTau, 1e-10);
}

void setBorder(SelfDualRun& run) {
    run.q = {0.5, -1, 2, 1, 0.25};
    run.h = {1, 0.5, -0.5, 2, -1};
    run.system()->borderCorner = 3.0;
}

// Both stages of a direction; the status they end with.
int32_t runStages(SelfDualRun& run, TvxIpsDirect* d) {
    int32_t status = 0;
    EXPECT_EQ(d->computeDirection(&run.ctx, run.point->it, &status), 0);
    EXPECT_EQ(d->correctDirection(&run.ctx, run.point->it, &status), 0);
    return status;
}

TEST(IpsDirection, SelfDualEliminatesTheHomogeneousColumn) {
    SelfDualRun run(3);
    setBorder(run);
    auto* newton = run.direction<TvxIpsDirectNewton>(kDirectNewton);
    ASSERT_EQ(runStages(run, newton), kIpsStatusNormal);
    expectBorderedSolution(newton, run.system(), run.q, run.h, 3.0);
    // tau's complementarity row.
    EXPECT_NEAR(2.0 * *newton->dkappaView + 0.5 * *newton->dtauView,
                0.5 * run.point->info<TvxIpsIterateInfoMu>(kInfoMu)->mu - 2.0 * 0.5, 1e-12);
}

// The system gives up on the homogeneous column and the holder goes over to another one,
// which resets the first and frees its border: the homogeneous solve and tau's elimination
// use the border of the system that solved.
TEST(IpsDirection, HomogeneousSolveThatChangesTheSystem) {
    SelfDualRun run(3);
    setBorder(run);
    run.addSecondSystem(kLinSysSqd);
    run.switchOnRetry(kLinSysSqd);
    run.system()->statuses = {kIpsStatusNormal, kIpsStatusRetry};  // the direction's solve, the homogeneous one
    auto* newton = run.direction<TvxIpsDirectNewton>(kDirectNewton);
    ASSERT_EQ(runStages(run, newton), kIpsStatusNormal);
    ASSERT_EQ(run.system(), run.second);
    EXPECT_EQ(run.second->solveCount, 1);
    EXPECT_TRUE(run.directs->shared->solvedWith(run.second));
    expectBorderedSolution(newton, run.second, run.q2, run.h2, 3.0);
}

// The homogeneous solution is shared by the directions of an iteration: a later direction
// uses it while the system that gave it keeps its factorisation, and solves again once the
// system factorised anew or the holder went over to another system (here in that
// direction's own solve).
TEST(IpsDirection, SharedHomogeneousSolutionFollowsTheSystem) {
    enum Change { kNone, kFactorisation, kOtherSystem };
    for (const Change change : {kNone, kFactorisation, kOtherSystem}) {
        SelfDualRun run(3);
        setBorder(run);
        run.addSecondSystem(kLinSysSqd);
        run.switchOnRetry(kLinSysSqd);
        auto* newton = run.direction<TvxIpsDirectNewton>(kDirectNewton);
        ASSERT_EQ(runStages(run, newton), kIpsStatusNormal);
        ASSERT_EQ(run.homoCount(), 1);
        if (change == kFactorisation) ++run.system()->factorSerial;
        if (change == kOtherSystem) run.system()->statuses = {kIpsStatusRetry};
        // A corrector of the same iteration: the direction's own informations are stale, the
        // shared one is not.
        ASSERT_EQ(newton->resetState(&run.ctx), 0);
        newton->markInfosStale();
        ASSERT_EQ(runStages(run, newton), kIpsStatusNormal) << change;
        EXPECT_EQ(run.homoCount(), change == kNone ? 1 : 2) << change;
        DenseLinSys* solving = change == kOtherSystem ? run.second : static_cast<DenseLinSys*>(run.system());
        EXPECT_TRUE(run.directs->shared->solvedWith(solving)) << change;
        expectBorderedSolution(newton, solving, change == kOtherSystem ? run.q2 : run.q,
                               change == kOtherSystem ? run.h2 : run.h, 3.0);
    }
}

TEST(IpsDirection, TauFreezesOnlyWhenNotFiniteOrSmallLate) {
    struct Case {
        int32_t columns;  // n + m = columns + 2
        double corner;
        int32_t iteration;
        bool frozen;
    };
    for (const Case& c : {Case{497, 1e12, 20, false}, Case{497, 0.0, 0, true}, Case{498, 1e12, 10, false},
                          Case{498, 1e12, 11, true}}) {
        SelfDualRun run(c.columns);
        run.system()->borderCorner = c.corner;
        run.solver.stat()->iterationCount = c.iteration;
        auto* newton = run.direction<TvxIpsDirectNewton>(kDirectNewton);
        int32_t status = 0;
        ASSERT_EQ(newton->computeDirection(&run.ctx, run.point->it, &status), 0);
        ASSERT_EQ(newton->correctDirection(&run.ctx, run.point->it, &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        EXPECT_EQ(run.system()->tauFrozen, c.frozen ? 1 : 0) << c.columns << " " << c.corner << " " << c.iteration;
        if (c.frozen) EXPECT_EQ(*newton->dtauView, 0.0);
        else EXPECT_NE(*newton->dtauView, 0.0);
        // Once frozen, later solves leave the homogeneous information alone.
        const int32_t count = run.homoCount();
        ASSERT_EQ(newton->resetState(&run.ctx), 0);
        newton->markInfosStale();
        run.directs->shared->computed = 0;
        ASSERT_EQ(newton->computeDirection(&run.ctx, run.point->it, &status), 0);
        ASSERT_EQ(newton->correctDirection(&run.ctx, run.point->it, &status), 0);
        EXPECT_EQ(run.homoCount(), c.frozen ? count : count + 1);
    }
}

}  // namespace
