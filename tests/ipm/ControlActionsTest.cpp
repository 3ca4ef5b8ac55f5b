// The concrete control actions on a loaded 2x2 LP: the statistics action's record and best
// iterate, and the linear, quadratic and conic stopping tests' decisions on planted measures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "SolverTestSupport.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "ipm/IpsRunView.h"
#include "ipm/action/TvxIpsProgOpt.h"
#include "ipm/action/TvxIpsRefineKinds.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModel.h"
#include "ipm/solver/TvxIps.h"
#include "simplex/lu/BasisFactor.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

FakeModelData smallLp() { return {4, 2, 0, 4, 0, {-1, -1, 0, 0}, {4, 6}, {}, {}, {}, {1, 2, 1, 0, 3, 1, 0, 1}}; }

// What the stopping test reads of an iterate; planted into its informations as computed.
struct Planted {
    double u = 1, p = 1, d = 1, g = 1, mu = 1, merit = 1, P = 1, D = 1, rp = 1, rd = 1, h = 1;
};

TvxIpsActionKinds concreteKinds() {
    TvxIpsActionKinds kinds = testActionKinds();
    static const TvxIpsActionFactory stat[] = {createIpsStatOpt};
    static const TvxIpsActionFactory stop[] = {createIpsStopLinear, nullptr, nullptr};
    static const TvxIpsActionFactory start[] = {createIpsStartTrivial, createIpsStartBalance, createIpsStartGiven,
                                                 nullptr, nullptr};
    static const TvxIpsActionFactory refine[] = {createIpsRefineLinear, createIpsRefineQuadratic, createIpsRefineConic};
    static const TvxIpsActionFactory prog[] = {createIpsProgOpt};
    kinds.start = start;
    kinds.refine = refine;
    kinds.prog = prog;
    kinds.stat = stat;
    kinds.stop = stop;
    return kinds;
}

struct ControlRun : SolverRun {
    // With a start type: loaded and started by the caller.
    explicit ControlRun(int32_t startType = -2) : SolverRun(concreteKinds()) {
        if (startType != -2) {
            setInt("Ips/Action/Start/Type", startType);
            return;
        }
        nextModelData() = smallLp();
        EXPECT_EQ(solver->loadModel(0, &handed), 0);
        EXPECT_EQ(solver->computeStart(), 0);
        EXPECT_EQ(prepareIpsStop(solver->stopHolder, &ctx), 0);
    }
    void loadAndStart(const FakeModelData& data) {
        nextModelData() = data;
        ASSERT_EQ(solver->loadModel(0, &handed), 0);
        ASSERT_EQ(solver->computeStart(), 0);
    }
    TvxIpsStatOpt& stat() { return *static_cast<TvxIpsStatOpt*>(solver->currentStat()); }
    TvxIpsStopLinear& test() { return *static_cast<TvxIpsStopLinear*>(solver->stopHolder->current()); }
    TvxIpsIterate* it() { return stat().currentIterate; }

    template <class Info>
    Info* info(int32_t index) {
        auto* i = static_cast<Info*>(it()->infos[index]);
        i->initialised = i->computed = 1;
        return i;
    }
    void plant(const Planted& v) {
        auto* feas = info<TvxIpsIterateInfoConsFeas>(kInfoConsFeas);
        feas->boundFeas = v.u, feas->primalFeas = v.p, feas->dualFeas = v.d, feas->gapFeas = v.g;
        info<TvxIpsIterateInfoMu>(kInfoMu)->mu = v.mu;
        info<TvxIpsIterateInfoMerit>(kInfoMerit)->merit = v.merit;
        auto* obj = info<TvxIpsIterateInfoObj>(kInfoObj);
        obj->primalObjective = v.P, obj->dualObjective = v.D;
        auto* infeas = info<TvxIpsIterateInfoConsInfeas>(kInfoConsInfeas);
        infeas->primalRayMeasure = v.rp, infeas->dualRayMeasure = v.rd, infeas->homogeneousGapMeasure = v.h;
        infeas->boundRayMeasure = 0.0;
    }
    // A run past its first check: t updates recorded, record 0 with the starting mu and the
    // last record with the previous merit and mu.
    void pastStart(int32_t t, double mu0, double meritPrev, double muPrev) {
        TvxIpsStatData* r0 = nullptr;
        ASSERT_EQ(createIpsStatDataOpt(&r0), 0);
        auto* rec0 = static_cast<TvxIpsStatDataOpt*>(r0);
        rec0->mu = mu0, rec0->muSet = 1, rec0->merit = meritPrev, rec0->meritSet = 1;
        TvxIpsStatData* last = nullptr;
        ASSERT_EQ(cloneIpsStatDataOpt(&last, rec0), 0);
        auto* recLast = static_cast<TvxIpsStatDataOpt*>(last);
        recLast->mu = muPrev;
        ASSERT_EQ(TvxIpsStatOpt::recordHistory(&stat().history[0], rec0), 0);
        ASSERT_EQ(TvxIpsStatOpt::recordHistory(&stat().history[t - 1], recLast), 0);
        destroyAndFreeObject(&r0);
        destroyAndFreeObject(&last);
        stat().iterationCount = t;
        stat().firstCheck = 0;
    }
    // One primal-dual test: (termination, status).
    std::pair<int32_t, int32_t> check() {
        int32_t status = 0, termination = 0;
        EXPECT_EQ(test().testPrimalDual(&ctx, it(), &status, &termination), 0);
        return {termination, status};
    }
};

TEST(IpsStatOpt, RecordsTheIterateAndKeepsTheBest) {
    ControlRun run;
    int32_t status = 0;
    run.it()->tag = 1;
    ASSERT_EQ(run.stat().computeCurrent(&run.ctx, run.it(), &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    const TvxIpsStatDataOpt& c = *run.stat().current();
    EXPECT_EQ(c.quality, 1);
    EXPECT_EQ(c.ratioSet, 1);  // primal-dual: no ratio, flag set all the same
    EXPECT_EQ(c.ratioValue(), kIpsUnset);
    EXPECT_EQ(c.tau, 1.0);
    EXPECT_LT(c.mu, kIpsUnset);
    EXPECT_EQ(c.muValue(), c.mu);

    // The best iterate by (best tag, best metric, current tag, current metric): replaced?
    struct Case {
        int32_t bestTag;
        double bestFeas, bestRay;
        int32_t tag;
        double feas, ray;
        bool replaced, message;
    };
    const Case cases[] = {
        {1, 1e-3, 1.0, 0, 1e-2, 1.0, true, true},     // tag 0 always displaces a good best, with the lines
        {1, 1e-3, 1.0, 1, 1e-3, 1.0, false, false},   // equal metric: the incumbent stays, silently
        {1, 1e-3, 1.0, 1, 1e-4, 1.0, true, true},     // a better good iterate
        {4, 1.0, 1e-9, 1, 1e-7, 1.0, true, false},    // F < 1e-6 beats a near-infeasible best
        {4, 1.0, 1e-9, 1, 1e-5, 1.0, false, false},   // ... but not above it
        {1, 1e-3, 1.0, 4, 1.0, 1e-2, false, false},   // near infeasible needs F(B) > G(C)
        {1, 1e-3, 1.0, 2, 1.0, 1.0, true, false},     // infeasible always displaces
        {4, 1.0, 1e-3, 5, 1.0, 1e-4, true, false},    // a smaller ray measure
        {1, 1e-3, 1.0, 6, 1e-9, 1.0, false, false},   // tag 6 is never best
    };
    for (const Case& k : cases) {
        ControlRun r;
        auto& cur = *static_cast<TvxIpsStatDataOpt*>(r.stat().currentData);
        auto setMetrics = [&](int32_t tag, double feas, double ray) {
            cur.quality = tag;
            ++cur.iteration;
            cur.boundFeas = cur.primalFeas = cur.dualFeas = cur.gapFeas = feas;
            cur.boundRay = cur.primalRay = cur.dualRay = cur.homoResidual = ray;
        };
        setMetrics(k.bestTag, k.bestFeas, k.bestRay);
        ASSERT_EQ(r.stat().updateBest(&r.ctx, r.it()), 0);
        ASSERT_NE(r.stat().best(), nullptr);
        ASSERT_NE(r.stat().firstIterate, nullptr);  // the start snapshot
        r.verbose->text.clear();
        setMetrics(k.tag, k.feas, k.ray);
        ASSERT_EQ(r.stat().updateBest(&r.ctx, r.it()), 0);
        EXPECT_EQ(r.stat().best()->iteration == 2, k.replaced) << k.bestTag << " " << k.tag << " " << k.feas;
        const bool message = r.verbose->text.find("Updating incumbent best solution.\n") != std::string::npos;
        EXPECT_EQ(message, k.message) << k.bestTag << " " << k.tag;
        // The latest good record follows every good iterate, and only those.
        const auto* good = static_cast<const TvxIpsStatDataOpt*>(r.stat().lastGoodData);
        EXPECT_EQ(good && good->iteration == 2, k.tag <= 1) << k.tag;
        if (k.tag == 0) {
            EXPECT_NE(r.verbose->text.find(" - Best metric    : 1.0000E-03\n - Updated metric : 1.0000E-02\n"),
                      std::string::npos);
        }
    }
}

TEST(IpsStopLinear, PrimalDualDecisions) {
    {   // Feasible: optimal whatever mu, tag 0.
        ControlRun run;
        run.plant({1e-9, 1e-9, 1e-9, 1e-9, 1e5});
        EXPECT_EQ(run.check(), std::make_pair(int32_t(kTermOptimal), int32_t(kIpsStatusNormal)));
        EXPECT_EQ(run.it()->tag, 0);
        EXPECT_EQ(run.stat().firstCheck, 0);  // the first check clears the flag
    }
    {   // IterLimit 0 ends the check on the starting iterate.
        ControlRun run;
        run.setInt("Ips/Action/StopLinear/IterLimit", 0);
        ASSERT_EQ(run.test().update(&run.ctx), 0);
        run.plant({});
        EXPECT_EQ(run.check().first, kTermIterationLimit);
    }
    {   // A stop request comes before Ctrl-C and the time limit; then the time limit.
        ControlRun run;
        RunControl control;
        control.requestStop(1);
        run.ctx.runControl = &control;
        run.solver->timeLimit = -1.0;
        run.plant({});
        EXPECT_EQ(run.check().first, kTermStopRequested);
        control.requestStop(0);
        run.plant({});
        EXPECT_EQ(run.check().first, kTermTimeLimit);
        run.ctx.runControl = nullptr;
    }
    {   // Both near-infeasibility rules: tag 4; inside the near-optimal band: tag 1.
        ControlRun run;
        run.pastStart(5, 1.0, 1.0, 1e-3);
        run.plant({1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1.0, -1.0, 1.0, 1e-9, 1e-9});
        EXPECT_EQ(run.check(), std::make_pair(0, int32_t(kIpsStatusNormal)));
        EXPECT_EQ(run.it()->tag, 4);
        run.plant({1e-5, 1e-5, 1e-5, 1e-5, 1e-3, 1.0, -1.0, 1.0, 1e-9, 1e-9});
        run.check();
        EXPECT_EQ(run.it()->tag, 1);
    }
    {   // Ill-posed with primal-ray evidence: restart stage 1, tag 5, status 10005.
        ControlRun run;
        run.pastStart(80, 1.0, 10.0, 1.0);
        run.plant({1.0, 500.0, 1.0, 1.0, 1e-3, 1.0, -1.0, 1.0, 50.0, 1e3});
        EXPECT_EQ(run.check(), std::make_pair(0, int32_t(kIpsStatusRetry)));
        EXPECT_EQ(run.solver->restartState, 1);
        EXPECT_EQ(run.it()->tag, 5);
        // Without ray evidence: code 5.
        run.plant({1.0, 500.0, 1.0, 1.0, 1e-3, 1.0, 1.0, -1.0, 1e3, 1e3});
        EXPECT_EQ(run.check().first, kTermIllPosed);
    }
    {   // Infeasible: dual ray below the tolerance with a large gap after 15 iterations.
        ControlRun run;
        run.pastStart(20, 1.0, 10.0, 1.0);
        run.plant({1e-3, 1e-3, 1e-5, 1.0, 1e-4, 1.0, 1.0, 1.0, 1.0, 1e-12});
        EXPECT_EQ(run.check().first, kTermUnknown);  // the dual measure must exceed 1e-4
        run.plant({1e-3, 1e-3, 1e-2, 1.0, 1e-4, 1.0, 1.0, 1.0, 1.0, 1e-12});
        EXPECT_EQ(run.check().first, kTermInfeasible);
        EXPECT_EQ(run.it()->tag, 2);
    }
}

// Runs that head along a ray, or stall, end long before the ray measures meet Infeas or the
// ill-posed rule's 75 checks: a primal ray at its second check (UNBOUNDED); a dual ray with
// the rows missed at its fifth growth, and a residual above 100 that is not halved for 30
// checks or grows ten thousandfold past its least value at three checks in a row (ill-posed and
// handed over: the driver does not solve the model again; with "IPM/Emphasis" 1, no simplex
// method behind the run, the run goes on). Each rule has a near twin that must run on: a
// shallow objective, one check short, a dual objective that stops growing, a residual that
// swings back or keeps halving.
TEST(IpsStopLinear, RaysAndStallsEndTheRunEarly) {
    struct Case {
        const char* name;
        std::function<Planted(int)> iterate;  // the planted measures of check 1, 2, ...
        int checks;                           // the checks run
        int32_t termination;                  // what the last check ends with (0: none yet)
        bool handOver;
        int emphasis = -1;                    // the outer "IPM/Emphasis" (1: no simplex behind)
    };
    const Planted ray{1e-9, 1e-7, 1e-2, 1e6, 1e-4, 1.0, -4e15, -3e8, 3e-12, 1e100};
    const Planted dual{0.0, 1e-6, 1e-9, 0.3, 50.0, 1.0, 2.5e3, 3.5e3, 1e100, 3e-6};
    const Planted stall{0.0, 1e-16, 4e-3, 4e3, 1e6, 1.0, 6.49e15, -1.6e12, 1e100, 1e100};
    auto grown = [](Planted v, int check, double dualGrowth, int growingChecks) {
        const int grows = std::min(check, growingChecks);
        v.D *= std::pow(dualGrowth, grows);
        v.g *= std::pow(1.1, grows);
        return v;
    };
    const Case cases[] = {
        {"primal ray", [&](int) { return ray; }, 2, kTermUnbounded, false},
        {"shallow ray", [&](int) { Planted v = ray; v.P = -1e9; return v; }, 4, 0, false},
        {"dual ray", [&](int c) { return grown(dual, c, 1.1, 100); }, 6, kTermIllPosed, true},
        {"dual ray one check short", [&](int c) { return grown(dual, c, 1.1, 100); }, 5, 0, false},
        {"dual objective stops growing", [&](int c) { return grown(dual, c, 1.1, 3); }, 8, 0, false},
        {"dual ray without a fallback", [&](int c) { return grown(dual, c, 1.1, 100); }, 8, 0, false, 1},
        {"stalled residual", [&](int) { return stall; }, 31, kTermIllPosed, true},
        {"stall without a fallback", [&](int) { return stall; }, 40, 0, false, 1},
        {"stalled one check short", [&](int) { return stall; }, 30, 0, false},
        {"residual growing away from its start",
         [&](int c) { Planted v = stall; v.g = c == 1 ? 1.0 : 2e4 * c; return v; }, 4, kTermIllPosed, true},
        {"residual swinging back", [&](int c) { Planted v = stall; v.g = c == 1 ? 1.0 : 2e4 * (c % 3 + 1); return v; },
         8, 0, false},
        {"halving residual", [&](int c) { Planted v = stall; v.g = 1e8 * std::pow(0.45, c); return v; }, 20, 0,
         false},
    };
    for (const Case& c : cases) {
        ControlRun run;
        ParameterTable outer;
        outer.setInt(kInteriorGroup, IpmInt::Emphasis, c.emphasis);
        run.ctx.paramSnapshot = &outer;
        ASSERT_EQ(run.test().init(&run.ctx), 0);  // the test reads the setting at init
        run.pastStart(20, 1e4, 1.0, 50.0);  // mu 50 is the final phase (rho 0.005)
        std::pair<int32_t, int32_t> last{};
        for (int check = 1; check <= c.checks; ++check) {
            run.plant(c.iterate(check));
            last = run.check();
            if (check < c.checks) {
                ASSERT_EQ(last.first, 0) << c.name << " ended at check " << check;
            }
            ++run.stat().iterationCount;
        }
        EXPECT_EQ(last.first, c.termination) << c.name;
        EXPECT_EQ(run.solver->handOver, c.handOver) << c.name;
        if (c.termination == kTermUnbounded) {
            EXPECT_EQ(run.it()->tag, 3) << c.name;
        }
    }
}

// One side converged, the other blocked: the gap stays at 1e-3 while the complementarity of
// all pairs, N mu, has fallen below a thousandth of |P - D| and the merit no longer moves.
// The fifth such check ends the run as converged slowly (code 8), long before the stall
// rule's 150 iterations; a gap that the complementarity explains is ordinary convergence.
TEST(IpsStopLinear, CollapsedComplementarityEndsTheRunAfterFiveChecks) {
    {
        ControlRun run;
        run.pastStart(40, 1.0, 1.0, 1e-12);
        const Planted trapped{1e-10, 1e-10, 1e-6, 1e-3, 1e-12, 1.0, -7.2553e7, -7.2462e7, 1.0, 1.0};
        for (int check = 1; check <= 4; ++check) {
            run.plant(trapped);
            EXPECT_EQ(run.check(), std::make_pair(0, int32_t(kIpsStatusNormal))) << check;
        }
        run.plant(trapped);
        EXPECT_EQ(run.check(), std::make_pair(int32_t(kTermSlowConvergence), int32_t(kIpsStatusNormal)));
        // A check in between that moves the merit starts the count again.
        ControlRun again;
        again.pastStart(40, 1.0, 1.0, 1e-12);
        for (int check = 1; check <= 8; ++check) {
            Planted v = trapped;
            if (check == 4) v.merit = 0.5;  // the merit fell by a third
            again.plant(v);
            EXPECT_EQ(again.check().first, 0) << check;
        }
    }
    {
        ControlRun run;
        const int32_t pairs = run.solver->modelHolder->model->fullLength;
        ASSERT_GE(pairs, 3);
        // The same gap in the final phase (mu 2e-6 of the starting 1e4 at most), with N mu
        // above a thousandth of it.
        const double mu = 200.0 / pairs;
        run.pastStart(40, 1e12, 1.0, mu);
        for (int check = 1; check <= 8; ++check) {
            run.plant({1e-10, 1e-10, 1e-6, 1e-3, mu, 1.0, -7.2553e7, -7.2462e7, 1.0, 1.0});
            EXPECT_EQ(run.check().first, 0) << check;
        }
    }
}

TEST(IpsStopLinear, OptimalityCheckLinesAndTolerances) {
    ControlRun run;
    run.plant({1e-9, 1e-9, 1e-9, 1e-9, 0.5});
    int32_t accepted = -1;
    ASSERT_EQ(run.test().checkOptimality(&run.ctx, run.it(), &accepted), 0);
    EXPECT_EQ(accepted, 0);  // mu 0.5 against MuTol 1e-8
    EXPECT_NE(run.verbose->text.find("Checking optimality condition.\nDecision          : Rejected.\n"
                                     "Prim feas         : 1.000000e-09 (tol: <1.000000e-08>).\n"
                                     "Dual feas         : 1.000000e-09 (tol: <1.000000e-08>).\n"
                                     "Gap feas          : 1.000000e-09 (tol: <1.000000e-08>).\n"
                                     "Mu                : 5.000000e-01 (tol: <1.000000e-08>).\n"),
              std::string::npos);
    run.plant({1e-9, 1e-9, 1e-9, 1e-9, 1e-9});
    ASSERT_EQ(run.test().checkOptimality(&run.ctx, run.it(), &accepted), 0);
    EXPECT_EQ(accepted, 1);
    // Tolerances on their bounds are refused.
    EXPECT_NE(run.params.setNumber("Ips/Action/StopLinear/NearFeasFac", 1.0, 1, 0), 0);
    EXPECT_NE(run.params.setNumber("Ips/Action/StopLinear/PrimFeas", 0.0, 1, 0), 0);
}

// The conic stopping test on the same runs (its own parameters, created beside the
// linear one); self-dual runs load the LP under the homogeneous formulation.
struct ConicStopRun : ControlRun {
    TvxIpsStopConic* conic = nullptr;
    explicit ConicStopRun(bool selfDual = false) : ControlRun(0) {
        EXPECT_EQ(declareStopConicParameters(registry), 0);
        if (selfDual) setInt("Ips/Solver/Type", 3);
        loadAndStart(smallLp());
        TvxIpsAction* action = nullptr;
        EXPECT_EQ(createIpsStopConic(&action, &ctx, solver->stopHolder, kClockWall), 0);
        conic = static_cast<TvxIpsStopConic*>(action);
        EXPECT_EQ(conic->init(&ctx), 0);
    }
    ~ConicStopRun() { destroyAndFreeObject(&conic); }
    std::pair<int32_t, int32_t> checkConic(bool selfDual = false) {
        int32_t status = 0, termination = 0;
        EXPECT_EQ(selfDual ? conic->testSelfDual(&ctx, it(), &status, &termination)
                           : conic->testPrimalDual(&ctx, it(), &status, &termination),
                  0);
        return {termination, status};
    }
};

TEST(IpsStopConic, PrimalDualDecisions) {
    const auto normal = int32_t(kIpsStatusNormal), retry = int32_t(kIpsStatusRetry);
    {   // Optimal leaves the tag as it was; the first check clears the flag.
        ConicStopRun run;
        run.it()->tag = 6;
        run.plant({1e-8, 1e-8, 1e-8, 1e-8, 1e5});
        EXPECT_EQ(run.checkConic(), std::make_pair(int32_t(kTermOptimal), normal));
        EXPECT_EQ(run.it()->tag, 6);
        EXPECT_EQ(run.stat().firstCheck, 0);
    }
    {   // Final phase below a thousandth of mu0: rays within Infeas end the run; within
        // NearFeasFac x Infeas they tag (both: 4; the near-optimal band then: 1).
        struct Case {
            Planted v;
            int32_t termination, tag;
        } cases[] = {
            {{1, 1, 1, 1, 1e-4, 1, -1, -1, 1e-10, 1}, kTermUnbounded, 3},
            {{1, 1, 1, 1, 1e-4, 1, 1, 1, 1, 1e-10}, kTermInfeasible, 2},
            {{1, 1, 1, 1, 1e-4, 1, -1, 1, 1e-6, 1e-6}, 0, 4},
            {{1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1, -1, 1, 1e-6, 1e-6}, 0, 1},
            {{1, 1, 1, 1, 2e-3, 1, -1, -1, 1e-10, 1}, 0, 6},  // mu ratio 2e-3: not final
        };
        for (const Case& c : cases) {
            ConicStopRun run;
            run.pastStart(5, 1.0, 1.0, 1.0);
            run.it()->tag = 6;
            run.plant(c.v);
            EXPECT_EQ(run.checkConic().first, c.termination) << c.v.mu << " " << c.v.rp << " " << c.v.u;
            EXPECT_EQ(run.it()->tag, c.tag) << c.v.mu << " " << c.v.rp << " " << c.v.u;
        }
    }
    {   // A rising merit near optimality (tag 1) asks for a restart at the second rise.
        ConicStopRun run;
        run.pastStart(5, 1.0, 1.0, 1.0);
        run.plant({1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1.01});
        EXPECT_EQ(run.checkConic(), std::make_pair(0, normal));
        EXPECT_EQ(run.checkConic(), std::make_pair(0, retry));
        EXPECT_EQ(run.conic->riseCount, 2);
    }
    {   // Unclassified (tag 6): the fifth rise is instability, with its message.
        ConicStopRun run;
        CaptureSink* detail = addCapture(run.messenger, 5, "detail");
        run.pastStart(5, 1.0, 1.0, 1.0);
        run.it()->tag = 6;
        run.plant({1, 1, 1, 1, 1e-4, 1.01});
        for (int i = 0; i < 4; ++i) EXPECT_EQ(run.checkConic(), std::make_pair(0, normal));
        EXPECT_EQ(run.checkConic(), std::make_pair(int32_t(kTermNumerical), normal));
        EXPECT_NE(detail->text.find("Terminate. 5 max unstable limit reached.\n"), std::string::npos);
    }
    {   // A flat merit near optimality while mu stays: the fifth flat check asks for a restart.
        ConicStopRun run;
        run.pastStart(5, 1.0, 1.0, 1e-4);
        run.plant({1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1.0});
        for (int i = 0; i < 4; ++i) EXPECT_EQ(run.checkConic(), std::make_pair(0, normal));
        EXPECT_EQ(run.checkConic(), std::make_pair(0, retry));
    }
    {   // A merit close to 0 is flat in absolute terms while mu still halves: no stall, no restart.
        ConicStopRun run;
        run.pastStart(5, 1.0, 1.0, 1e-3);
        run.plant({1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1.0});
        for (int i = 0; i < 6; ++i) EXPECT_EQ(run.checkConic(), std::make_pair(0, normal));
        EXPECT_EQ(run.conic->stallCount, 0);
    }
    {   // Limits: no stop request; the count with the iteration offset.
        ConicStopRun run;
        RunControl control;
        control.requestStop(1);
        run.ctx.runControl = &control;
        run.plant({});
        EXPECT_EQ(run.checkConic().first, 0);
        run.solver->timeLimit = -1.0;
        run.plant({});
        EXPECT_EQ(run.checkConic().first, kTermTimeLimit);
        run.ctx.runControl = nullptr;
        run.solver->timeLimit = 1e30;
        run.pastStart(5, 1.0, 1.0, 1.0);
        run.stat().previousIterations = 395;
        run.plant({});
        EXPECT_EQ(run.checkConic().first, kTermIterationLimit);
    }
}

TEST(IpsStopConic, SelfDualDecisions) {
    {   // Optimal writes tag 0; the first check keeps the first-check flag.
        ConicStopRun run(true);
        run.plant({1e-8, 1e-8, 1e-8, 1e-8, 1e5});
        EXPECT_EQ(run.checkConic(true).first, kTermOptimal);
        EXPECT_EQ(run.it()->tag, 0);
        EXPECT_EQ(run.stat().firstCheck, 1);
    }
    {   // Ill-posed: mu below MuTol and tau / min(kappa, 1) below RatioTol (kappa < 1: tau / kappa;
        // kappa >= 1: tau alone).
        struct Case {
            double tau, kappa;
            int32_t termination;
        } cases[] = {{4e-9, 0.5, kTermIllPosed}, {6e-9, 0.5, 0}, {6e-9, 1e3, kTermIllPosed}, {2e-8, 1e3, 0}};
        for (const Case& c : cases) {
            ConicStopRun run(true);
            run.pastStart(5, 1.0, 1.0, 1.0);
            *run.it()->tauView = c.tau;
            *run.it()->kappaView = c.kappa;
            run.plant({1, 1, 1, 1, 1e-12});
            EXPECT_EQ(run.checkConic(true).first, c.termination) << c.tau << " " << c.kappa;
            EXPECT_EQ(run.it()->tag, 6);
        }
    }
    {   // The limit counts this start's iterations only.
        ConicStopRun run(true);
        run.pastStart(5, 1.0, 1.0, 1.0);
        run.stat().previousIterations = 395;
        run.plant({});
        EXPECT_EQ(run.checkConic(true).first, 0);
    }
}

TEST(IpsStopConic, OptimalityCheckAndDeclarations) {
    ConicStopRun run;
    run.plant({1e-8, 1e-8, 1e-8, 1e-8, 0.5});
    int32_t accepted = -1;
    ASSERT_EQ(run.conic->checkOptimality(&run.ctx, run.it(), &accepted), 0);
    EXPECT_EQ(accepted, 1);  // no mu test
    EXPECT_NE(run.verbose->text.find("Checking optimality condition.\nDecision          : Accepted.\n"
                                     "Prim feas         : 1.000000e-08 (tol: <1.000000e-07>).\n"
                                     "Dual feas         : 1.000000e-08 (tol: <1.000000e-07>).\n"
                                     "Gap feas          : 1.000000e-08 (tol: <1.000000e-07>).\n"
                                     "Mu                : 5.000000e-01 (tol: <1.000000e-10>).\n"),
              std::string::npos);
    const TvxParam* fac = run.registry.findParam("Ips/Action/StopConic/NearFeasFac");
    ASSERT_NE(fac, nullptr);
    EXPECT_EQ(fac->getShortDescription(), "Select factor that defines the near feasibility (default: 1.E+4)");
    EXPECT_EQ(run.registry.findParam("Ips/Action/StopConic/RatioTol")->getShortDescription(),
              "Select the t/k ratio tolerance (default: 1.E-8)");
    EXPECT_EQ(run.params.setNumber("Ips/Action/StopConic/NearFeasFac", 1.0, 1, 0), kParamNotAdmitted);
    EXPECT_EQ(run.params.setNumber("Ips/Action/StopConic/MuTol", 0.0, 1, 0), kParamNotAdmitted);
    EXPECT_EQ(run.params.setInteger("Ips/Action/StopConic/IterLimit", -1, 1, 0), kParamNotAdmitted);
}

// The quadratic stopping test on the same runs (its own parameters, created beside the
// linear one).
struct QuadraticStopRun : ControlRun {
    TvxIpsStopQuadratic* quad = nullptr;
    explicit QuadraticStopRun(bool selfDual = false, FakeModelData data = smallLp()) : ControlRun(0) {
        EXPECT_EQ(declareStopQuadraticParameters(registry), 0);
        if (selfDual) setInt("Ips/Solver/Type", 3);
        loadAndStart(data);
        TvxIpsAction* action = nullptr;
        EXPECT_EQ(createIpsStopQuadratic(&action, &ctx, solver->stopHolder, kClockWall), 0);
        quad = static_cast<TvxIpsStopQuadratic*>(action);
        EXPECT_EQ(quad->init(&ctx), 0);
    }
    ~QuadraticStopRun() { destroyAndFreeObject(&quad); }
    std::pair<int32_t, int32_t> checkQuad(bool selfDual = false) {
        int32_t status = 0, termination = 0;
        EXPECT_EQ(selfDual ? quad->testSelfDual(&ctx, it(), &status, &termination)
                           : quad->testPrimalDual(&ctx, it(), &status, &termination),
                  0);
        return {termination, status};
    }
    // The next check counts as a new iteration.
    void nextIteration() { ++stat().previousIterations; }
};

TEST(IpsStopQuadratic, PrimalDualDecisions) {
    const auto normal = int32_t(kIpsStatusNormal);
    {   // Optimal: tag 0, its own tolerances (1e-8).
        QuadraticStopRun run;
        run.plant({5e-9, 5e-9, 5e-9, 5e-9, 1e5});
        EXPECT_EQ(run.checkQuad(), std::make_pair(int32_t(kTermOptimal), normal));
        EXPECT_EQ(run.it()->tag, 0);
    }
    {   // Never infeasible: the measures that end the linear test with code 2 go on here.
        QuadraticStopRun run;
        run.pastStart(20, 1.0, 10.0, 1.0);
        run.it()->tag = 6;
        run.plant({1e-3, 1e-3, 1e-2, 1.0, 1e-4, 1.0, 1.0, 1.0, 1.0, 1e-12});
        EXPECT_EQ(run.checkQuad(), std::make_pair(0, normal));
        EXPECT_EQ(run.it()->tag, 6);
    }
    {   // Band B alone (u, p, d within NearFeasFac / 10, g within 5 x NearFeasFac) tags 1.
        QuadraticStopRun run;
        run.pastStart(5, 1.0, 10.0, 1.0);
        run.it()->tag = 6;
        run.plant({5e-6, 5e-6, 5e-6, 3e-4, 1e-4});
        run.checkQuad();
        EXPECT_EQ(run.it()->tag, 1);
    }
    {   // Near band with g below 2 x GapFeas counts twice: the tenth such check ends with 8.
        QuadraticStopRun run;
        run.pastStart(80, 1.0, 1.0, 1.0);
        for (int i = 1; i <= 10; ++i) {
            run.nextIteration();
            run.plant({5e-8, 5e-8, 5e-8, 1e-8, 1e-7, 1.0 + i});
            EXPECT_EQ(run.checkQuad().first, i == 10 ? kTermSlowConvergence : 0) << i;
        }
        EXPECT_EQ(run.quad->bandCount, 20);
    }
    {   // The countdown: armed at 30 inside the tenfold band, counted down by every check; the
        // 29th check after the arming one ends with slow convergence.
        QuadraticStopRun run;
        run.pastStart(5, 1.0, 1.0, 1.0);
        run.plant({5e-8, 5e-8, 5e-8, 4e-8, 1e-2, 2.0});
        EXPECT_EQ(run.checkQuad().first, 0);
        EXPECT_EQ(run.quad->countdown, 29);
        for (int i = 1; i <= 29; ++i) {
            run.plant({1e-5, 1e-5, 1e-5, 1e-5, 1e-2, 2.0 + i});
            EXPECT_EQ(run.checkQuad().first, i == 29 ? kTermSlowConvergence : 0) << i;
        }
    }
    {   // Ill-posed with dual-ray evidence: restart at stage 1 with tag 4.
        QuadraticStopRun run;
        run.pastStart(80, 1.0, 10.0, 1.0);
        run.plant({1.0, 500.0, 1.0, 1.0, 1e-3, 1.0, 1.0, 1.0, 1e3, 50.0});
        EXPECT_EQ(run.checkQuad(), std::make_pair(0, int32_t(kIpsStatusRetry)));
        EXPECT_EQ(run.solver->restartState, 1);
        EXPECT_EQ(run.it()->tag, 4);
    }
}

// LISWET1's first run on the reduced normal equations: the rows' residual stays at 7.5e-3
// while mu halves at every iteration (the steps the direction allows are nil). The third such
// check in a row ends the run as converged slowly, for the augmented system to take over; on
// that system (no fallback after it), or where the rows fall by a percent or mu by a tenth
// only, the run goes on.
TEST(IpsStopQuadratic, RowsStandingStillHandTheRunOver) {
    struct Case {
        int32_t approach;
        double rowFactor, muFactor;
        bool ends;
        const char* what;
    };
    const Case cases[] = {
        {kLinSysSqdReducedKKT, 1.0, 0.5, true, "reduced system, rows still"},
        {kLinSysSpd, 0.9995, 0.7, true, "normal equations, rows within a thousandth, mu down 30%"},
        {kLinSysSid, 1.0, 0.5, false, "augmented system"},
        {kLinSysSqdReducedKKT, 0.99, 0.5, false, "rows fall by a percent"},
        {kLinSysSqdReducedKKT, 1.0, 0.9, false, "mu falls by a tenth"},
    };
    for (const Case& c : cases) {
        QuadraticStopRun run;
        ASSERT_NE(run.solver->linSysHolder, nullptr);
        run.solver->linSysHolder->approach = c.approach;
        run.pastStart(5, 1.0, 1.0, 1.0);
        double p = 7.5e-3, mu = 3.2e-4;
        for (int check = 0; check <= 3; ++check) {
            run.nextIteration();
            run.plant({1e-9, p, 0.6, 1e-3 * (check + 1), mu, 1.0 - 0.01 * check, 2525.4, 2525.4});
            EXPECT_EQ(run.checkQuad().first, c.ends && check == 3 ? kTermSlowConvergence : 0)
                << c.what << ", check " << check;
            p *= c.rowFactor;
            mu *= c.muFactor;
        }
    }
}

// A quadratic run whose residuals stay far from zero without progress (an unbounded QP: the
// gap held at 4e8 while the primal objective runs off) ends ill-posed after 30 checks, handed
// over so that it is not run again with other corrections; one check short, or with
// "IPM/Emphasis" 1, it goes on.
TEST(IpsStopQuadratic, ResidualsHeldFarFromZeroEndTheRunIllPosed) {
    struct Case {
        int checks;
        int32_t termination;
        bool handOver;
        int emphasis;
        const char* what;
    } cases[] = {
        {31, kTermIllPosed, true, -1, "held for 30 checks"},
        {30, 0, false, -1, "one check short"},
        {40, 0, false, 1, "no method behind the run"},
    };
    for (const Case& c : cases) {
        QuadraticStopRun run;
        ParameterTable outer;
        outer.setInt(kInteriorGroup, IpmInt::Emphasis, c.emphasis);
        run.ctx.paramSnapshot = &outer;
        ASSERT_EQ(run.quad->init(&run.ctx), 0);  // the test reads the setting at init
        run.pastStart(20, 1e4, 1.0, 50.0);
        std::pair<int32_t, int32_t> last{};
        for (int check = 1; check <= c.checks; ++check) {
            run.plant({0.0, 6e-6, 8.6e-3, 3.8e8, 4.6e6, 1.0, 1.9e11, 5e2, 1e100, 1e100});
            last = run.checkQuad();
            if (check < c.checks) {
                ASSERT_EQ(last.first, 0) << c.what << " ended at check " << check;
            }
            ++run.stat().iterationCount;
        }
        EXPECT_EQ(last.first, c.termination) << c.what;
        EXPECT_EQ(run.solver->handOver, c.handOver) << c.what;
    }
}

TEST(IpsStopQuadratic, SelfDualInfeasibilityOnTheRatio) {
    // mu far below MuTol x mu0 and tau/kappa against RatioTol (1e-8) relative to record 0;
    // with a large cost vector the first 20 iterations need a hundred times less.
    FakeModelData largeCost = smallLp();
    largeCost.c = {-1e8, -1e8, 0, 0};
    struct Case {
        bool largeCost;
        int32_t k;
        double ratio, P;
        int32_t termination, tag;
    } cases[] = {
        {false, 10, 5e-9, 1.0, kTermInfeasible, 2},  {false, 10, 5e-9, -1.0, kTermUnbounded, 3},
        {true, 10, 5e-9, 1.0, 0, 6},                 {true, 10, 5e-11, 1.0, kTermInfeasible, 2},
        {true, 21, 5e-9, 1.0, kTermInfeasible, 2},   {false, 10, 2e-8, 1.0, 0, 6},
    };
    for (const Case& c : cases) {
        QuadraticStopRun run(true, c.largeCost ? largeCost : smallLp());
        run.pastStart(5, 1.0, 1.0, 1.0);
        run.stat().previousIterations = c.k - 5;
        auto* record0 = static_cast<TvxIpsStatDataOpt*>(run.stat().history[0]);
        record0->ratio = 1.0, record0->ratioSet = 1;
        *run.it()->tauView = c.ratio;
        *run.it()->kappaView = 1.0;
        run.plant({1, 1, 1, 1, 1e-9, 1.0, c.P, 1.0});
        EXPECT_EQ(run.checkQuad(true).first, c.termination) << c.largeCost << " " << c.k << " " << c.ratio;
        EXPECT_EQ(run.it()->tag, c.tag) << c.largeCost << " " << c.k << " " << c.ratio;
    }
    {   // Optimal needs mu relative to mu0 below MuTol as well.
        QuadraticStopRun run(true);
        run.plant({5e-9, 5e-9, 5e-9, 5e-9, 0.5});
        EXPECT_EQ(run.checkQuad(true).first, 0);
        run.plant({5e-9, 5e-9, 5e-9, 5e-9, 5e-9});
        EXPECT_EQ(run.checkQuad(true).first, kTermOptimal);
    }
}

// The outer solve's check of an answer: answers as told and keeps what it was handed.
struct RecordingAnswerCheck : IpsAnswerCheck {
    bool answer = true;
    mutable int calls = 0;
    mutable std::vector<double> columns, rowDuals;
    Grade grade(const double* x, const double* y, std::string* describe) const override {
        ++calls;
        columns.assign(x, x + 4);
        rowDuals.assign(y, y + 2);
        if (describe) *describe = "primal infeasibility 1.0e-05 (Row [r0])";
        Grade g;
        g.passes = answer;
        g.shortfall = answer ? 1.0 : shortfall;
        g.withinTolerances = answer || shortfall <= 10.0;
        return g;
    }
    double shortfall = 100.0;  // of a refusal: beyond the tolerances
    bool infeasible = false;
    mutable std::vector<std::vector<double>> probes;  // the row duals of each infeasibility probe
    bool showsInfeasible(const double* y) const override {
        probes.emplace_back(y, y + 2);
        return infeasible;
    }
};

TEST(IpsStopQuadratic, OptimalOnlyWhereTheOuterCheckHolds) {
    for (const bool selfDual : {false, true}) {
        SCOPED_TRACE(selfDual ? "self-dual" : "primal-dual");
        QuadraticStopRun run(selfDual);
        RecordingAnswerCheck check;
        run.ctx.answerCheck = &check;
        const double tau = selfDual ? 2.0 : 1.0;
        std::copy_n(std::vector<double>{1, 2, 3, 4}.data(), 4, run.it()->x);
        std::copy_n(std::vector<double>{5, 6}.data(), 2, run.it()->y);
        if (selfDual) *run.it()->tauView = tau;
        // Each check a first one: the references are the iterate's own.
        auto decide = [&] {
            run.stat().firstCheck = 1;
            return run.checkQuad(selfDual).first;
        };

        // Outside the run's own tolerances the outer check is not asked.
        run.plant({5e-6, 5e-6, 5e-6, 5e-6, 5e-9});
        EXPECT_EQ(decide(), 0);
        EXPECT_EQ(check.calls, 0);

        // Within them, a refusal keeps the run going with the point near optimal.
        check.answer = false;
        run.plant({5e-9, 5e-9, 5e-9, 5e-9, 5e-9});
        EXPECT_EQ(decide(), 0);
        EXPECT_EQ(run.it()->tag, 1);
        ASSERT_EQ(check.calls, 1);
        // The point as the problem was handed: x and y of the iterate, divided by tau.
        EXPECT_EQ(check.columns, (std::vector<double>{1 / tau, 2 / tau, 3 / tau, 4 / tau}));
        EXPECT_EQ(check.rowDuals, (std::vector<double>{5 / tau, 6 / tau}));
        EXPECT_NE(run.verbose->text.find("Optimality held back: on the handed problem primal infeasibility "
                                           "1.0e-05 (Row [r0]).\n"),
                  std::string::npos);
        // The iterate itself is left as it was.
        EXPECT_EQ(run.it()->x[0], 1.0);

        check.answer = true;
        run.plant({5e-9, 5e-9, 5e-9, 5e-9, 5e-9});
        EXPECT_EQ(decide(), kTermOptimal);
        EXPECT_EQ(run.it()->tag, 0);
    }
}

// The dual measure alone may lie within ten times its tolerance when the check is asked; a
// point that meets the check's tolerances without its room is kept, and three iterations
// that come no nearer end the run with it.
TEST(IpsStopQuadratic, TheCheckDecidesWhereTheDualMeasureStallsAndTheNearestPointEndsAStall) {
    for (const bool selfDual : {false, true}) {
        SCOPED_TRACE(selfDual ? "self-dual" : "primal-dual");
        QuadraticStopRun run(selfDual);
        RecordingAnswerCheck check;
        run.ctx.answerCheck = &check;
        // Each check a first one at the next iteration: the references are the iterate's own.
        auto decide = [&](const std::vector<double>& x, double d, double g = 5e-9) {
            run.nextIteration();
            run.stat().firstCheck = 1;
            std::copy(x.begin(), x.end(), run.it()->x);
            run.it()->markInfosStale();
            run.plant({5e-9, 5e-9, d, g, 5e-9});
            return run.checkQuad(selfDual).first;
        };

        // Beyond ten times the dual tolerance, or with the gap open, the check is not asked.
        EXPECT_EQ(decide({1, 1, 1, 1}, 2e-7), 0);
        EXPECT_EQ(decide({1, 1, 1, 1}, 5e-9, 5e-8), 0);
        EXPECT_EQ(check.calls, 0);

        // Within it: refused, but within the check's tolerances, the point is kept; a nearer
        // one replaces it, a farther one or one beyond the tolerances does not.
        check.answer = false;
        check.shortfall = 5.0;
        EXPECT_EQ(decide({1, 2, 3, 4}, 5e-8), 0);
        check.shortfall = 3.0;
        EXPECT_EQ(decide({2, 3, 4, 5}, 5e-8), 0);
        check.shortfall = 4.0;
        EXPECT_EQ(decide({7, 7, 7, 7}, 5e-8), 0);
        check.shortfall = 50.0;
        EXPECT_EQ(decide({8, 8, 8, 8}, 5e-8), 0);
        EXPECT_EQ(check.calls, 4);
        // The third iteration after the nearest point ends the run with it.
        EXPECT_EQ(decide({9, 9, 9, 9}, 5e-8), kTermOptimal);
        EXPECT_EQ(std::vector<double>(run.it()->x, run.it()->x + 4), (std::vector<double>{2, 3, 4, 5}));
        EXPECT_NE(run.verbose->text.find("the nearest to the handed problem's check, meets its tolerances"),
                  std::string::npos);

        // A pass ends the run at once, with its own point.
        check.answer = true;
        EXPECT_EQ(decide({6, 6, 6, 6}, 5e-8), kTermOptimal);
        EXPECT_EQ(run.it()->x[0], 6.0);
    }
}

// Infeasible where the outer check takes the iterate's row duals, or their step since the
// last iteration, for a Farkas certificate; asked only once the measures show a ray (a dual
// objective above the primal one by a hundredth and far past what Aᵀy + z holds, or mu
// fallen) and the primal residual open, from the fifth check on.
TEST(IpsStopQuadratic, InfeasibleWhereTheOuterCheckShowsTheRowDualsAreARay) {
    for (const bool selfDual : {false, true}) {
        SCOPED_TRACE(selfDual ? "self-dual" : "primal-dual");
        QuadraticStopRun run(selfDual);
        RecordingAnswerCheck check;
        run.ctx.answerCheck = &check;
        const double tau = selfDual ? 2.0 : 1.0;
        if (selfDual) *run.it()->tauView = tau;
        auto setDuals = [&](double y0, double y1) {
            run.it()->y[0] = y0, run.it()->y[1] = y1;
            run.it()->markInfosStale();
        };
        Planted ray{1e-9, 0.1, 1e-9, 1e6, 1e-3, 1.0, 10.0, 1e7, 1.0, 1e-8, 1.0};
        auto decide = [&](const Planted& v) {
            run.plant(v);
            return run.checkQuad(selfDual).first;
        };

        run.pastStart(4, 1.0, 1.0, 1.0);
        setDuals(5, 6);
        EXPECT_NE(decide(ray), kTermInfeasible);  // the fourth check: not yet
        EXPECT_TRUE(check.probes.empty());
        run.pastStart(10, 1.0, 1.0, 1.0);
        Planted closing = ray;
        closing.rd = 1.0, closing.g = 1e-6;
        EXPECT_NE(decide(closing), kTermInfeasible);  // no ray in the measures
        Planted feasible = ray;
        feasible.p = 1e-9;
        EXPECT_NE(decide(feasible), kTermInfeasible);  // the rows met
        // A slow feasible run: the dual objective below the primal one, or above it by less
        // than a hundredth, however small the ray measure.
        Planted below = ray;
        below.D = 5.0;
        EXPECT_NE(decide(below), kTermInfeasible);
        Planted near = ray;
        near.g = 1e-3;
        EXPECT_NE(decide(near), kTermInfeasible);
        EXPECT_TRUE(check.probes.empty());

        // A refused ray goes on; the next iteration asks with the duals and with their step.
        EXPECT_NE(decide(ray), kTermInfeasible);
        ASSERT_EQ(check.probes.size(), 1u);
        EXPECT_EQ(check.probes[0], (std::vector<double>{5 / tau, 6 / tau}));
        run.nextIteration();
        setDuals(15, 26);
        EXPECT_NE(decide(ray), kTermInfeasible);
        ASSERT_EQ(check.probes.size(), 3u);
        EXPECT_EQ(check.probes[1], (std::vector<double>{15 / tau, 26 / tau}));
        EXPECT_EQ(check.probes[2], (std::vector<double>{10 / tau, 20 / tau}));

        // A slight infeasibility: the dual objective grows slowly, mu has fallen, the gap is open.
        check.infeasible = true;
        Planted slow = ray;
        slow.rd = 1e-2, slow.g = 0.1, slow.D = 3e3;
        run.nextIteration();
        EXPECT_EQ(decide(slow), kTermInfeasible);
        EXPECT_EQ(run.it()->tag, 2);
        EXPECT_NE(run.verbose->text.find("show the handed problem infeasible."), std::string::npos);
    }
}

// A run whose measures keep looking like a ray, on a problem the check does not find
// infeasible: after ten refused probes it asks at the last two iterations of every ten.
TEST(IpsStopQuadratic, RefusedProbesThinOut) {
    QuadraticStopRun run;
    RecordingAnswerCheck check;
    run.ctx.answerCheck = &check;
    const Planted ray{1e-9, 0.1, 1e-9, 1e6, 1e-3, 1.0, 10.0, 1e7, 1.0, 1e-8, 1.0};
    run.pastStart(10, 1.0, 1.0, 1.0);
    std::vector<int32_t> asked;
    for (int32_t k = 10; k <= 30; ++k, run.nextIteration()) {
        const size_t before = check.probes.size();
        run.plant(ray);
        EXPECT_NE(run.checkQuad().first, kTermInfeasible);
        if (check.probes.size() > before) asked.push_back(k);
    }
    EXPECT_EQ(asked, (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 29, 30}));
}

TEST(IpsStopQuadratic, FrameworkCreatesKindOneWithItsParameters) {
    EXPECT_NE(builtInIpsActionKinds().stop[1], nullptr);
    QuadraticStopRun run;
    run.setInt("Ips/Action/StopQuadratic/IterLimit", 7);
    ASSERT_EQ(run.quad->update(&run.ctx), 0);
    EXPECT_EQ(run.quad->iterLimit, 7);
    EXPECT_EQ(run.quad->primFeasTol, 1e-8);
    EXPECT_EQ(run.params.setNumber("Ips/Action/StopQuadratic/NearFeasFac", 1e8, 1, 0), kParamNotAdmitted);
    // The optimality check reads the quadratic tolerances.
    run.plant({1e-9, 1e-9, 1e-9, 1e-9, 1e-9});
    int32_t accepted = -1;
    ASSERT_EQ(run.quad->checkOptimality(&run.ctx, run.it(), &accepted), 0);
    EXPECT_EQ(accepted, 1);
}

// Column 0 free, columns 1 and 2 lower-bounded: x0 + x1 + x2 = 1.
FakeModelData freeColumnLp() { return {3, 1, 1, 2, 0, {0, 1, 1}, {1}, {}, {}, {}, {1, 1, 1}}; }

TEST(IpsStart, TrivialFillFollowsItsParameters) {
    {   // StartNormal left at -1e99: x = z = 1.
        ControlRun run(0);
        run.loadAndStart(freeColumnLp());
        const TvxIpsIterate* it = run.solver->currentStat()->currentIterate;
        EXPECT_EQ(std::vector<double>(it->x + 1, it->x + 3), std::vector<double>({1.0, 1.0}));
        EXPECT_EQ(std::vector<double>(it->z + 1, it->z + 3), std::vector<double>({1.0, 1.0}));
        EXPECT_EQ(run.solver->status, 0);
    }
    {   // StartFree 2: y and the free x take it, the free z stays 0; StartNormal 5 elsewhere.
        ControlRun run(0);
        run.setReal("Ips/Action/StartTrivial/StartFree", 2.0);
        run.setReal("Ips/Action/StartTrivial/StartNormal", 5.0);
        run.loadAndStart(freeColumnLp());
        const TvxIpsIterate* it = run.solver->currentStat()->currentIterate;
        EXPECT_EQ(it->y[0], 2.0);
        EXPECT_EQ(std::vector<double>(it->x, it->x + 3), std::vector<double>({2.0, 5.0, 5.0}));
        EXPECT_EQ(std::vector<double>(it->z, it->z + 3), std::vector<double>({0.0, 5.0, 5.0}));
    }
}

TEST(IpsStart, GivenWithoutVectorsFallsBackToTrivial) {
    ControlRun run(2);
    run.loadAndStart(smallLp());
    EXPECT_NE(run.verbose->text.find("Use [trivial] start.\n"), std::string::npos);
    EXPECT_EQ(run.solver->startHolder->kind, 0);
    EXPECT_EQ(run.solver->currentStat()->currentIterate->x[0], 1.0);
    EXPECT_EQ(run.solver->status, 0);
}

TEST(IpsStart, BalancedStartOnTheSmallLp) {
    ControlRun run(1);
    run.loadAndStart(smallLp());
    EXPECT_EQ(run.verbose->text.find("Use [trivial] start."), std::string::npos);
    const TvxIpsIterate* it = run.solver->currentStat()->currentIterate;
    EXPECT_EQ(isIterateInterior(it, &run.ctx), 1);
    // Not the plain fill: the solves moved x away from 1.
    EXPECT_NE(it->x[0], 1.0);
    const TvxIpsLinSys* system = run.solver->currentLinSys();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->formed, 0);
    EXPECT_EQ(system->factorised, 0);
    EXPECT_NE(run.verbose->text.find("Print out iterate <Initial point>, quality <6>.\n"), std::string::npos);
    // It then solves the LP.
    ASSERT_EQ(run.solver->iterate(), 0);
    EXPECT_EQ(run.solver->terminationCode, kTermOptimal);
    double x[4] = {};
    ASSERT_EQ(run.solver->copyPrimal(x), 0);
    EXPECT_NEAR(x[0], 1.6, 1e-6);
    EXPECT_NEAR(x[1], 1.2, 1e-6);
}

// A solve of the balanced start that makes the holder go over to another system: that system
// holds the factors of the start's point, and the start leaves it neither formed nor factorised
// for the first iteration.
TEST(IpsStart, BalancedStartLeavesTheSystemItEndsWithUnfactorised) {
    ControlRun run(1);
    nextModelData() = smallLp();
    ASSERT_EQ(run.solver->loadModel(0, &run.handed), 0);
    TvxIpsLinSysHolder* holder = run.solver->linSysHolder;
    auto* first = static_cast<DenseLinSys*>(holder->current());
    ASSERT_NE(first, nullptr);
    const int32_t other = holder->approach == kLinSysSqd ? kLinSysSid : kLinSysSqd;
    TvxIpsLinSys* next = holder->items[other];
    first->statuses = {kIpsStatusRetry};
    first->onRetry = [&](TvxIpsContext*) {
        holder->approach = other;
        next->initialised = next->formed = next->factorised = 1;
    };
    ASSERT_EQ(run.solver->computeStart(), 0);
    ASSERT_EQ(run.solver->currentLinSys(), next);
    EXPECT_EQ(next->formed, 0);
    EXPECT_EQ(next->factorised, 0);
    EXPECT_EQ(isIterateInterior(run.solver->currentStat()->currentIterate, &run.ctx), 1);
}

// The balanced start shifts only the bounded entries into the interior: a free column keeps
// the value of the first solve (x0 + x1 = 3 and x0 - x2 = 1 hold there), not 0.
TEST(IpsStart, BalancedStartKeepsTheFreeEntries) {
    ControlRun run(1);
    run.loadAndStart({3, 2, 1, 2, 0, {0, 1, 2}, {3, 1}, {}, {-1e100, 0, 0}, {1e100, 1e100, 1e100}, {1, 1, 0, 1, 0, -1}});
    const TvxIpsIterate* it = run.solver->currentStat()->currentIterate;
    EXPECT_EQ(isIterateInterior(it, &run.ctx), 1);
    EXPECT_GT(std::fabs(it->x[0]), 0.1);
    EXPECT_EQ(it->z[0], 0.0);
    ASSERT_EQ(run.solver->iterate(), 0);
    EXPECT_EQ(run.solver->terminationCode, kTermOptimal);
    double x[3] = {};
    ASSERT_EQ(run.solver->copyPrimal(x), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], 2.0, 1e-6);
}

TEST(IpsRefine, EligibilityAndTheDecision) {
    struct Case {
        int32_t iterations, tag;
        double mu, gap;
        Planted feas;
        int32_t status;
    };
    const double tol = 1e-7;
    const Planted loose{1e-3, 1e-3, 1e-3, 1e-3};
    const Planted tight{1e-9, 1e-9, 1e-9, 1e-9};
    const Case cases[] = {
        {2, 6, 0.0, 0.0, tight, kIpsStatusNeutral},    // at most two iterations recorded
        {3, 0, 1.0, 1.0, loose, kIpsStatusStop},       // a refined iterate stops at once
        {3, 6, tol * 2, 0.0, loose, kIpsStatusNeutral},  // mu above GapTol
        {3, 6, tol, tol, loose, kIpsStatusNeutral},    // mu equal passes, the gap equal fails
        {3, 6, tol, 0.0, loose, kIpsStatusNormal},     // eligible, not yet optimal: projected and accepted
        {3, 6, 1e-12, 0.0, tight, kIpsStatusStop},     // already optimal: the run is solved
    };
    for (const Case& k : cases) {
        ControlRun run;
        ASSERT_EQ(prepareIpsRefine(run.solver->refineHolder, &run.ctx), 0);
        auto& refine = *static_cast<TvxIpsRefineLinear*>(run.solver->refineHolder->current());
        refine.gapTolerance = tol;
        run.stat().iterationCount = k.iterations;
        Planted v = k.feas;
        v.mu = k.mu;
        v.g = k.gap;
        run.plant(v);
        run.it()->tag = k.tag;
        // The projection compares the iterate with the previous one: here the same point.
        ASSERT_EQ(run.stat().workIterate->assign(run.it(), &run.ctx), 0);
        int32_t status = 0;
        ASSERT_EQ(refine.refine(&run.ctx, run.it(), 0, &status), 0);
        EXPECT_EQ(status, k.status) << k.iterations << " " << k.tag << " " << k.mu << " " << k.gap;
        const bool solved = k.tag != 0 && (k.status == kIpsStatusStop || k.status == kIpsStatusNormal);
        EXPECT_EQ(run.solver->terminationCode == kTermOptimal, solved);
        if (solved) { EXPECT_EQ(run.it()->tag, 0); }
    }
    {   // A rejected refinement restores the backup exactly; a forced one is accepted.
        ControlRun run;
        ASSERT_EQ(run.stat().scratchIterate->assign(run.it(), &run.ctx), 0);
        const double x0 = run.it()->x[0];
        run.it()->x[0] = 42.0;
        run.plant(loose);
        int32_t status = 0;
        ASSERT_EQ(decideRefinedSolution("Projection", &run.ctx, run.it(), 0, &status), 0);
        EXPECT_EQ(status, kIpsNotRefined);
        EXPECT_EQ(run.it()->x[0], x0);
        EXPECT_NE(run.verbose->text.find("Refining solution\n - Method            : Projection (Rejected)\n"),
                  std::string::npos);
        run.plant(loose);
        ASSERT_EQ(decideRefinedSolution("Projection", &run.ctx, run.it(), 1, &status), 0);
        EXPECT_EQ(status, kIpsStatusNormal);
        EXPECT_EQ(run.it()->tag, 0);
        EXPECT_NE(run.verbose->text.find(" - Method            : Projection (Forced)\n"), std::string::npos);
    }
}

// The projection on the 2x2 LP (optimum (1.6, 1.2), y = (-0.4, -0.2), slack duals (0.4, 0.2))
// from a point near the vertex: the structural columns are the candidates (their duals fell
// faster than their values), the slacks are not.
struct ProjectionRun : ControlRun {
    explicit ProjectionRun(const FakeModelData& data) : ControlRun(0) {
        loadAndStart(data);
        EXPECT_EQ(prepareIpsStop(solver->stopHolder, &ctx), 0);
        EXPECT_EQ(prepareIpsRefine(solver->refineHolder, &ctx), 0);
        refine().gapTolerance = 1e-5;
        stat().iterationCount = 3;
    }
    TvxIpsRefineLinear& refine() { return *static_cast<TvxIpsRefineLinear*>(solver->refineHolder->current()); }
    // The point and the previous one, entry by entry over the extended columns.
    void place(const std::vector<double>& x, const std::vector<double>& z, const std::vector<double>& y,
               const std::vector<double>& xPrev, const std::vector<double>& zPrev) {
        TvxIpsIterate* prev = stat().workIterate;
        std::copy(x.begin(), x.end(), it()->x);
        std::copy(z.begin(), z.end(), it()->z);
        std::copy(y.begin(), y.end(), it()->y);
        std::copy(xPrev.begin(), xPrev.end(), prev->x);
        std::copy(zPrev.begin(), zPrev.end(), prev->z);
        prev->assigned = 1;  // the point the last step was taken from
        it()->markInfosStale();
    }
    int32_t project(int32_t forced = 0) {
        int32_t status = kIpsNotRefined;
        EXPECT_EQ(refine().projectSolution(&ctx, it(), forced, &status), 0);
        return status;
    }
};

void placeNearTheVertex(ProjectionRun& run) {
    run.place({1.6 + 1e-6, 1.2 - 1e-6, 1e-9, 1e-9}, {1e-9, 1e-9, 0.4 + 1e-9, 0.2 + 1e-9}, {-0.4 + 1e-9, -0.2},
              {1.6 + 2e-6, 1.2 - 2e-6, 2e-9, 2e-9}, {1e-7, 1e-7, 0.4 + 2e-9, 0.2 + 2e-9});
}

TEST(IpsProjection, NearOptimalIterateGoesToTheVertex) {
    ProjectionRun run(smallLp());
    placeNearTheVertex(run);
    EXPECT_EQ(run.project(), kIpsStatusNormal);
    const TvxIpsIterate* it = run.it();
    const double x[] = {1.6, 1.2, 0.0, 0.0}, z[] = {0.0, 0.0, 0.4, 0.2}, y[] = {-0.4, -0.2};
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(it->x[j], x[j], 1e-13) << j;
        EXPECT_NEAR(it->z[j], z[j], 1e-13) << j;
    }
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(it->y[i], y[i], 1e-13) << i;
    EXPECT_EQ(it->tag, 0);
    EXPECT_EQ(run.solver->terminationCode, kTermOptimal);
    EXPECT_NE(run.verbose->text.find("Refining solution\n - Method            : Projection (Accepted)\n"),
              std::string::npos);
}

// Before any step there is no previous point to compare with: the iterate stays as it is,
// whatever the previous iterate's vectors hold.
TEST(IpsProjection, NoStepTakenLeavesTheIterate) {
    ProjectionRun run(smallLp());
    placeNearTheVertex(run);
    run.stat().workIterate->assigned = 0;
    const std::vector<double> x(run.it()->x, run.it()->x + 4);
    EXPECT_EQ(run.project(), kIpsNotRefined);
    EXPECT_EQ(std::vector<double>(run.it()->x, run.it()->x + 4), x);
    EXPECT_EQ(run.verbose->text.find("Refining solution"), std::string::npos);
}

TEST(IpsProjection, FailingSecondFactorisationLeavesTheIterate) {
    ProjectionRun run(smallLp());
    placeNearTheVertex(run);
    int32_t attempts = 0;
    // The first factorisation asks for the repair, the second fails.
    run.refine().factorize = [&](BasisFactor& f, const SparseColumns& a, int32_t* rows, int32_t* cols, int32_t k) {
        ++attempts;
        const int result = f.factorizeMarked(a, rows, cols, 5.0);
        return k == 1 && result == 0 ? -1 : 7;
    };
    const std::vector<double> x(run.it()->x, run.it()->x + 4), z(run.it()->z, run.it()->z + 4),
        y(run.it()->y, run.it()->y + 2);
    EXPECT_EQ(run.project(), kIpsNotRefined);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(std::vector<double>(run.it()->x, run.it()->x + 4), x);
    EXPECT_EQ(std::vector<double>(run.it()->z, run.it()->z + 4), z);
    EXPECT_EQ(std::vector<double>(run.it()->y, run.it()->y + 2), y);
    EXPECT_EQ(run.verbose->text.find("Refining solution"), std::string::npos);
    EXPECT_NE(run.solver->terminationCode, kTermOptimal);
}

TEST(IpsProjection, SizeLimit) {
    struct Case {
        int32_t rows, boxed;
        bool tooLarge;
    };
    for (const Case& c : {Case{100001, 0, true}, Case{100000, 50000, false}, Case{60000, 30000, false},
                          Case{60000, 30001, true}, Case{50000, 50000, false}})
        EXPECT_EQ(projectionTooLarge(c.rows, c.boxed), c.tooLarge) << c.rows << " " << c.boxed;
    // Over the limit only the message is written; the iterate is not looked at further.
    ProjectionRun run(smallLp());
    run.plant({1e-3, 1e-3, 1e-3, 1e-6});
    run.info<TvxIpsIterateInfoMu>(kInfoMu)->mu = 1e-7;
    const int32_t rows = run.solver->modelHolder->model->m;
    run.solver->modelHolder->model->m = 100001;
    const double x0 = run.it()->x[0];
    EXPECT_EQ(run.project(), kIpsNotRefined);
    run.solver->modelHolder->model->m = rows;
    EXPECT_NE(run.verbose->text.find(
                  "Disable solution projection: Too many upper bounded variables (100001 rows, 0 ubds)\n"),
              std::string::npos);
    EXPECT_EQ(run.it()->x[0], x0);
    EXPECT_EQ(run.verbose->text.find("Refining solution"), std::string::npos);
}

// A boxed column (u = 2) that is no candidate goes to the nearer bound, U at exactly half.
TEST(IpsProjection, BoxedNonCandidateGoesToItsNearerBound) {
    FakeModelData boxed = smallLp();
    boxed.nlo = 3;
    boxed.nub = 1;
    boxed.u = {2.0};
    for (const auto& [value, expected] : {std::pair{1.0, 2.0}, std::pair{0.999, 0.0}}) {
        ProjectionRun run(boxed);
        run.refine().gapTolerance = 1.0;  // eligible although x3 z3 is far from 0
        // Extended columns x0..x3 and the bound slack w; x3 (z = 0.5) is no candidate.
        run.place({1.6, 1.2, 1e-9, value, 2.0 - value}, {1e-9, 1e-9, 0.4, 0.5, 1e-15}, {-0.4, -0.2},
                  {1.6, 1.2, 2e-9, value, 2.0 - value}, {1e-7, 1e-7, 0.4, 0.5, 1e-15});
        EXPECT_EQ(run.project(1), kIpsStatusNormal) << value;
        EXPECT_EQ(run.it()->x[3], expected) << value;
    }
}

TEST(IpsProg, RestartsOnceThenStopsWithSlowConvergence) {
    ControlRun run;
    int32_t status = 0;
    ASSERT_EQ(runIpsProgAction(run.solver->progHolder, &run.ctx, run.it(), &status), 0);
    EXPECT_EQ(status, 10000);  // no best iterate yet
    auto& cur = *static_cast<TvxIpsStatDataOpt*>(run.stat().currentData);
    // A good best at 1e-7, then a current iterate drifted to 2e-5.
    cur.quality = 1;
    cur.boundFeas = cur.primalFeas = cur.dualFeas = cur.gapFeas = 1e-7;
    cur.boundFeasSet = cur.primalFeasSet = cur.dualFeasSet = cur.gapFeasSet = 1;
    run.it()->tag = 1;
    ASSERT_EQ(run.stat().updateBest(&run.ctx, run.it()), 0);
    const double goodX = run.it()->x[0];
    run.stat().iterationCount = 30;
    run.it()->x[0] = 7.0;
    run.plant({2e-5, 1e-9, 1e-9, 1e-9});
    ASSERT_EQ(runIpsProgAction(run.solver->progHolder, &run.ctx, run.it(), &status), 0);
    EXPECT_EQ(status, kIpsStatusRetry);  // the strategy switched its mode
    EXPECT_EQ(run.it()->x[0], goodX);    // back to the latest good iterate
    run.plant({2e-5, 1e-9, 1e-9, 1e-9});
    run.stat().iterationCount = 49;       // within 20 updates of the restart
    ASSERT_EQ(runIpsProgAction(run.solver->progHolder, &run.ctx, run.it(), &status), 0);
    EXPECT_EQ(status, 10000);
    run.stat().iterationCount = 50;       // nothing left to change
    ASSERT_EQ(runIpsProgAction(run.solver->progHolder, &run.ctx, run.it(), &status), 0);
    EXPECT_EQ(status, kIpsStatusStop);
    EXPECT_EQ(run.solver->terminationCode, kTermSlowConvergence);
}

}  // namespace
