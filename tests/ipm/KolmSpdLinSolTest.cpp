// The Kolm LLT back end on a real matrix: the ordering race with its report, factorise and
// solve through every solve kind, the matrix handed back 0-based after every call, the
// work-size rule, the thread choice of the solves and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "IpmTestSupport.h"
#include "ipm/action/TvxIpsLinSolKolmSpd.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxMatCmp.h"

using namespace Tarvo;

namespace {

TvxMatCmp* laplacian(int32_t k) { return ipmtest::gridLaplacianLower(k); }

std::vector<double> multiply(const TvxMatCmp& a, const std::vector<double>& x) {
    return ipmtest::symmetricLowerProduct(a, x);
}

struct Fixture {
    ipmtest::FrameworkRun run;
    ipmtest::CaptureSink* detail = ipmtest::addCapture(run.messenger, 4, "detail");
    AlignedPtr<TvxMatCmp> a{laplacian(10)};
    std::vector<int32_t> starts0, indices0;
    AlignedPtr<TvxIpsLinSolKolmSpd> solver;

    Fixture() {
        run.setInt("Ips/Solver/NumThreads", 2);
        TvxIpsLinSol* s = nullptr;
        EXPECT_EQ(createKolmSpdLinSol(&s), 0);
        solver.reset(static_cast<TvxIpsLinSolKolmSpd*>(s));
        starts0.assign(a->starts, a->starts + a->cols + 1);
        indices0.assign(a->indices, a->indices + a->nnz);
    }
    ~Fixture() {
        if (solver) solver->release(&run.ctx);
    }
    void expectZeroBased() {
        EXPECT_EQ(std::vector<int32_t>(a->starts, a->starts + a->cols + 1), starts0);
        EXPECT_EQ(std::vector<int32_t>(a->indices, a->indices + a->nnz), indices0);
    }
};

TEST(KolmSpdLinSol, RaceFactoriseAndSolveEveryKind) {
    Fixture f;
    TvxIpsLinSolKolmSpd& s = *f.solver;
    ASSERT_EQ(s.init(&f.run.ctx), 0);
    EXPECT_EQ(s.threads, 2);
    EXPECT_EQ(s.control.skipPivotTolerance, 1e-8);  // the parameter's default
    EXPECT_EQ(s.control.skipPivotParameter, -10.0);
    int32_t status = 0;
    ASSERT_EQ(s.analyze(&f.run.ctx, f.a.get(), &status, nullptr), 0);
    EXPECT_EQ(status, 10002);
    f.expectZeroBased();
    const std::string& t = f.detail->text;
    EXPECT_EQ(t.rfind("FLOPs in factor.\n - AMD + Heu(1)       : ", 0), 0u) << t;
    EXPECT_NE(t.find(" - METIS5 + Heu(1)    : "), std::string::npos);
    EXPECT_NE(t.find(" - METIS5 + Heu(2)    : "), std::string::npos);
    EXPECT_EQ(t.find("(picked)"), t.rfind("(picked)"));
    EXPECT_NE(t.find("(picked)"), std::string::npos);
    EXPECT_TRUE(s.control.orderingMethod == 1 || s.control.orderingMethod == 5);
    // Inverse permutation of the winner.
    for (int32_t j = 0; j < 100; ++j) EXPECT_EQ(s.inversePermutation[s.permutation()[j] - 1], j + 1);

    ASSERT_EQ(s.factorize(&f.run.ctx, f.a.get(), &status), 0);
    EXPECT_EQ(status, 10002);
    f.expectZeroBased();
    EXPECT_EQ(s.spdValue, 1e99);

    std::vector<double> b(100), x(100);
    for (int i = 0; i < 100; ++i) b[size_t(i)] = std::sin(0.3 * i) + 1.0;
    for (int round = 0; round < 3; ++round) {  // the thread choice is made at the second solve
        ASSERT_EQ(s.solve(&f.run.ctx, f.a.get(), b.data(), 1, x.data(), 0, &status), 0);
        EXPECT_EQ(status, 10002);
        const std::vector<double> ax = multiply(*f.a, x);
        double rr = 0, bb = 0;
        for (int i = 0; i < 100; ++i) rr += std::pow(ax[size_t(i)] - b[size_t(i)], 2), bb += b[size_t(i)] * b[size_t(i)];
        EXPECT_LT(std::sqrt(rr / bb), 1e-12);
    }
    // L then L' gives the whole solve; in place.
    std::vector<double> y = b;
    ASSERT_EQ(s.solve(&f.run.ctx, f.a.get(), y.data(), 1, y.data(), 1, &status), 0);
    ASSERT_EQ(s.solve(&f.run.ctx, f.a.get(), y.data(), 1, y.data(), 4, &status), 0);
    for (int i = 0; i < 100; ++i) EXPECT_NEAR(y[size_t(i)], x[size_t(i)], 1e-12);
    ipmtest::expectFatal([&] { s.solve(&f.run.ctx, f.a.get(), b.data(), 1, x.data(), 5, &status); },
                         "src/Ips/Action/TvxIpsLinSolKolmSpd", 0, -1);

    // Sparse forward solve of e_0 equals the dense forward solve, 0-based positions.
    std::vector<double> e(100, 0.0), dense(100, 0.0), vals(100, -1.0);
    e[0] = 1.0;
    ASSERT_EQ(s.solve(&f.run.ctx, f.a.get(), e.data(), 1, dense.data(), 1, &status), 0);
    int32_t in[1] = {0}, nnz = -1;
    std::vector<int32_t> out(100, -7);
    const double one = 1.0;
    ASSERT_EQ(s.sparseSolveL(&f.run.ctx, f.a.get(), 1, in, &one, &nnz, out.data(), vals.data(), &status), 0);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(in[0], 0);
    ASSERT_GT(nnz, 0);
    // The dense forward solve works in the elimination order; compare as sets of values.
    double sumSparse = 0, sumDense = 0;
    for (int32_t k = 0; k < nnz; ++k) {
        ASSERT_GE(out[size_t(k)], 0);
        ASSERT_LT(out[size_t(k)], 100);
    }
    for (int i = 0; i < 100; ++i) sumSparse += std::fabs(vals[size_t(i)]), sumDense += std::fabs(dense[size_t(i)]);
    EXPECT_NEAR(sumSparse, sumDense, 1e-12);
}

TEST(KolmSpdLinSol, ExplicitOrderingsKeptPermutationsAndRefusals) {
    Fixture f;
    TvxIpsLinSolKolmSpd& s = *f.solver;
    f.run.setReal("Ips/Model/LinSys/SkipPivotTol", 0.0);
    ASSERT_EQ(s.init(&f.run.ctx), 0);
    EXPECT_EQ(s.control.skipPivotTolerance, 0.0);
    EXPECT_EQ(s.control.skipPivotParameter, 0.0);
    int32_t status = 0;
    s.control.orderingMethod = 0;
    ASSERT_EQ(s.analyze(&f.run.ctx, f.a.get(), &status, nullptr), 0);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(s.permutation()[7], 8);  // the identity, 1-based
    EXPECT_TRUE(f.detail->text.empty());

    // A method the ordering entry does not offer: no analysis, -8000, the inverse untouched.
    s.release(&f.run.ctx);
    s.control.orderingMethod = 3;
    EXPECT_EQ(s.analyze(&f.run.ctx, f.a.get(), &status, nullptr), -1);
    EXPECT_EQ(status, -8000);
    EXPECT_EQ(s.info.code, -14);
    EXPECT_EQ(s.handle, nullptr);
    f.expectZeroBased();
    s.control.orderingMethod = 9;
    ipmtest::expectFatal([&] { s.analyze(&f.run.ctx, f.a.get(), &status, nullptr); },
                         "src/Ips/Action/TvxIpsLinSolKolmSpd", 0, -1);

    // A kept permutation (the reverse order) is analysed as given.
    std::vector<int32_t> kept(100);
    for (int32_t j = 0; j < 100; ++j) kept[size_t(j)] = 100 - j;
    ASSERT_EQ(s.analyze(&f.run.ctx, f.a.get(), &status, kept.data()), 0);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(s.permutation()[0], 100);
    ASSERT_EQ(s.factorize(&f.run.ctx, f.a.get(), &status), 0);
    EXPECT_EQ(status, 10002);

    // A matrix that is not positive definite fails the factorisation.
    AlignedPtr<TvxMatCmp> bad{laplacian(10)};
    bad->values[0] = -4.0;
    ASSERT_EQ(s.factorize(&f.run.ctx, bad.get(), &status), 0);
    EXPECT_EQ(status, -8002);
}

// A strongly negative pivot (below the fail tolerance -10) ends the factorisation; once the
// back end skips failing pivots it is skipped like a small one (-8005, one skip) after a new
// analysis in the kept order, since the failed state factorises no more; solves then stay
// finite. Without a skip tolerance, or with a diagonal factor, the request is refused.
TEST(KolmSpdLinSol, FailingPivotsSkippedOnRequest) {
    Fixture f;
    TvxIpsLinSolKolmSpd& s = *f.solver;
    ASSERT_EQ(s.init(&f.run.ctx), 0);
    int32_t status = 0;
    ASSERT_EQ(s.analyze(&f.run.ctx, f.a.get(), &status, nullptr), 0);
    AlignedPtr<TvxMatCmp> bad{laplacian(10)};
    bad->values[0] = -40.0;
    ASSERT_EQ(s.factorize(&f.run.ctx, bad.get(), &status), 0);
    EXPECT_EQ(status, -8002);
    ASSERT_EQ(s.skipFailingPivots(), 1);
    ASSERT_EQ(s.factorize(&f.run.ctx, bad.get(), &status), 0);
    EXPECT_EQ(status, -8002);  // the failed state refuses
    ASSERT_EQ(s.analyze(&f.run.ctx, bad.get(), &status, const_cast<int32_t*>(s.permutation())), 0);
    ASSERT_EQ(s.factorize(&f.run.ctx, bad.get(), &status), 0);
    EXPECT_EQ(status, -8005);
    EXPECT_EQ(s.pivotEventCount(), 1);
    std::vector<double> b(100, 1.0), x(100);
    ASSERT_EQ(s.solve(&f.run.ctx, bad.get(), b.data(), 1, x.data(), 0, &status), 0);
    EXPECT_EQ(status, 10002);
    for (double v : x) EXPECT_TRUE(std::isfinite(v));

    s.control.llt = 0;
    EXPECT_EQ(s.skipFailingPivots(), 0);
    s.control.llt = 1;
    s.control.skipPivotTolerance = 0.0;
    EXPECT_EQ(s.skipFailingPivots(), 0);
}

// A fake Kolm for the ordering race. Member k (0 AMD + Heu(1), 1 METIS5 + Heu(1), 2 METIS5 +
// Heu(2)) orders to the rotation j -> j + k + 1 (1-based) and analyses to kFlops[k]; its
// handle is the token k + 1. The masks name the members that fail their allocation or ordering.
namespace race {
constexpr int64_t kFlops[3] = {300, 200, 150};
int32_t failAllocation = 0, failOrdering = 0;
std::atomic<int32_t> analyses{0}, releases{0}, releasedTokens{0}, zeroBasedCalls{0};

int32_t memberOf(const KolmControl* c) { return c->orderingMethod == 1 ? 0 : c->heuristicLevel == 1 ? 1 : 2; }
int32_t* allocate(int32_t member, int32_t n) {
    return (failAllocation >> member) & 1 ? nullptr : ipsAllocArray<int32_t>(n);
}
void order(int32_t n, const int32_t* colptr, const int32_t*, int32_t* perm, const KolmControl* c, KolmInfo* info) {
    if (colptr[0] != 1) ++zeroBasedCalls;
    const int32_t k = memberOf(c);
    for (int32_t j = 0; j < n; ++j) perm[j] = (j + k + 1) % n + 1;
    info->code = (failOrdering >> k) & 1 ? -13 : 0;
}
void analyze(int32_t, const int32_t* colptr, const int32_t*, int32_t*, KolmHandle* handle, const KolmControl* c,
             KolmInfo* info) {
    if (colptr[0] != 1) ++zeroBasedCalls;
    const int32_t k = memberOf(c);
    ++analyses;
    info->code = 0;
    info->factorFlops = kFlops[k];
    *handle = reinterpret_cast<KolmHandle>(intptr_t(k + 1));
}
void release(KolmHandle* handle, const KolmControl*) {
    ++releases;
    releasedTokens += int32_t(reinterpret_cast<intptr_t>(*handle));
    *handle = nullptr;
}
const KolmRaceEntries kEntries = {allocate, order, analyze, release};
}  // namespace race

// The race through the fake: the cheapest member wins with its permutation and settings, the
// losers' states are released, one thread gives the result of three, and a member whose
// allocation or ordering fails drops out alone; with every member failing the analysis fails,
// with -2 when one of them ran out of memory.
TEST(KolmSpdLinSol, OrderingRaceThroughFakeEntries) {
    const std::string all =
        "FLOPs in factor.\n - AMD + Heu(1)       : 300 \n - METIS5 + Heu(1)    : 200 \n"
        " - METIS5 + Heu(2)    : 150 (picked)\n";
    struct Case {
        int32_t threads, failAllocation, failOrdering;
        int32_t winner;  // -1: no member succeeds
        std::string report;
        int failedCode = -1;  // the analysis's code when no member succeeds
    };
    const Case cases[] = {
        {3, 0, 0, 2, all},
        {1, 0, 0, 2, all},
        {3, 4, 0, 1,
         "FLOPs in factor.\n - AMD + Heu(1)       : 300 \n - METIS5 + Heu(1)    : 200 (picked)\n"
         " - METIS5 + Heu(2)    : 0 (ordering error)\n"},
        {1, 0, 2, 2,
         "FLOPs in factor.\n - AMD + Heu(1)       : 300 \n - METIS5 + Heu(1)    : 0 (ordering error)\n"
         " - METIS5 + Heu(2)    : 150 (picked)\n"},
        {3, 1, 6, -1,
         "FLOPs in factor.\n - AMD + Heu(1)       : 0 (ordering error)\n"
         " - METIS5 + Heu(1)    : 0 (ordering error)\n - METIS5 + Heu(2)    : 0 (ordering error)\n",
         -2},
        {3, 0, 7, -1,
         "FLOPs in factor.\n - AMD + Heu(1)       : 0 (ordering error)\n"
         " - METIS5 + Heu(1)    : 0 (ordering error)\n - METIS5 + Heu(2)    : 0 (ordering error)\n",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threads " << c.threads << " allocation " << c.failAllocation
                                        << " ordering " << c.failOrdering);
        Fixture f;
        TvxIpsLinSolKolmSpd& s = *f.solver;
        ASSERT_EQ(s.init(&f.run.ctx), 0);
        s.raceEntries = &race::kEntries;
        s.raceThreads = c.threads;
        race::failAllocation = c.failAllocation;
        race::failOrdering = c.failOrdering;
        race::analyses = race::releases = race::releasedTokens = race::zeroBasedCalls = 0;
        int32_t status = 0;
        const int code = s.analyze(&f.run.ctx, f.a.get(), &status, nullptr);
        EXPECT_EQ(race::zeroBasedCalls.load(), 0);
        f.expectZeroBased();
        EXPECT_EQ(f.detail->text, c.report);
        const int32_t k = c.winner;
        const int32_t failed = __builtin_popcount(unsigned(c.failAllocation | c.failOrdering));
        EXPECT_EQ(race::analyses.load(), 3 - failed);
        EXPECT_EQ(race::releases.load(), k < 0 ? 0 : 2 - failed);  // every analysed loser
        if (k < 0) {
            EXPECT_EQ(code, c.failedCode);
            EXPECT_EQ(status, -8000);
            EXPECT_EQ(s.handle, nullptr);
            continue;
        }
        ASSERT_EQ(code, 0);
        EXPECT_EQ(status, 10002);
        int32_t tokens = 0;
        for (int32_t i = 0; i < 3; ++i)
            if (i != k && !((c.failAllocation | c.failOrdering) >> i & 1)) tokens += i + 1;
        EXPECT_EQ(race::releasedTokens.load(), tokens);
        EXPECT_EQ(s.info.factorFlops, race::kFlops[k]);
        EXPECT_EQ(s.control.orderingMethod, k == 0 ? 1 : 5);
        EXPECT_EQ(s.control.heuristicLevel, k == 2 ? 2 : 1);
        EXPECT_EQ(s.handle, reinterpret_cast<KolmHandle>(intptr_t(k + 1)));
        for (int32_t j = 0; j < 100; ++j) {
            EXPECT_EQ(s.permutation()[j], (j + k + 1) % 100 + 1);
            EXPECT_EQ(s.inversePermutation[s.permutation()[j] - 1], j + 1);
        }
        s.handle = nullptr;  // a fake token, not a solver state
    }
    race::failAllocation = race::failOrdering = 0;
}

struct Probe : TvxIpsLinSolKolmSpd {
    using TvxIpsLinSolKolmSpd::growWorkspace;
};

TEST(KolmSpdLinSol, WorkSizeRuleAndThreadChoice) {
    for (const auto& [needed, expected] : std::vector<std::pair<int32_t, int32_t>>{
             {20000, 25000}, {25001, 30000}, {30000, 35000}, {30001, 35000}}) {
        Probe s;
        s.info.workspaceNeeded = needed;
        s.growWorkspace();
        EXPECT_EQ(s.workspaceMemory, expected) << needed;
        EXPECT_EQ(s.control.workspaceSize, expected) << needed;
        s.setControlDefaults(nullptr);
        EXPECT_EQ(s.control.workspaceSize, expected) << needed;
    }
    EXPECT_EQ(TvxIpsLinSolKolmSpd::chooseSolveThreading(1, 2.0, 2, 0.5, 1, 0), 1);   // b/a 0.5
    EXPECT_EQ(TvxIpsLinSolKolmSpd::chooseSolveThreading(1, 1.0, 1, 0.9, 1, 1), 0);   // 0.9
    EXPECT_EQ(TvxIpsLinSolKolmSpd::chooseSolveThreading(1, 0.0, 0, 0.0, 1, 1), 0);   // NaN
    EXPECT_EQ(TvxIpsLinSolKolmSpd::chooseSolveThreading(2, 1.0, 1, 0.1, 2, 0), 0);   // other counts
}

// A factor large enough for the team: the factorisation's candidate and the solves take the
// team until the timed choice finds one thread faster for the factorisation; from then on
// the solves take one thread too, and a new analysis starts the trials again.
TEST(KolmSpdLinSol, TheSolvesFollowTheFactorisationsTimedChoice) {
    Probe s;
    s.threads = 8;
    s.team_ = 4;
    s.info.factorFlops = int64_t(1e10);
    s.info.factorNonzeros = int64_t(1e8);
    EXPECT_EQ(s.factorThreads(), 4);
    EXPECT_EQ(s.solveThreads(1), 4);
    for (int call = 0; call < 4; ++call) {  // thread start, two team trials, one single trial
        const int32_t used = s.factorTeam.threads(s.factorThreads());
        s.factorTeam.record(s.factorThreads(), used, used > 1 ? 3.0 : 1.0);
        EXPECT_EQ(s.solveThreads(1), call < 3 ? 4 : 1) << call;
    }
    EXPECT_EQ(s.factorTeam.threads(s.factorThreads()), 1);
    s.factorTeam.reset();
    EXPECT_EQ(s.solveThreads(1), 4);
}

// Several right-hand sides travel through the factor together, at a fraction of the cost
// of one each: a small factor keeps a solve of a few on one thread.
TEST(KolmSpdLinSol, FurtherRightHandSidesAddAFractionOfTheSolveWork) {
    Probe s;
    s.threads = 8;
    s.team_ = 4;
    s.info.factorNonzeros = int64_t(5e5);
    for (const auto& [nrhs, expected] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {8, 1}, {32, 4}})
        EXPECT_EQ(s.solveThreads(nrhs), expected) << nrhs;
}

}  // namespace
