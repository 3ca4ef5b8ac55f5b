// The Gondzio corrector direction: target box, weight search and its split over threads,
// the choice of the correction limit from the operation counts of factor and solve (never from
// wall times), the copy of the Mehrotra direction without corrections, and whole solves with
// corrections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SolverTestSupport.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/misc/TvxClock.h"
#include "model/ProblemData.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

TEST(IpsGondzio, TargetBoxAndCandidateWeights) {
    struct {
        double q, expected;
    } cases[] = {
        {1.0, 0.0}, {10.0, 0.0}, {5.0, 0.0},  // on the box or inside it
        {0.25, 0.75},                          // below: up to lo
        {12.0, -2.0},                          // above: down to hi
        {25.0, -10.0},                         // far above: floored at -hi
    };
    for (const auto& c : cases) EXPECT_EQ(TvxIpsDirectGondzio::deviation(c.q, 1.0, 10.0), c.expected) << c.q;

    double w[TvxIpsDirectGondzio::kWeightCount];
    TvxIpsDirectGondzio::candidateWeights(w);
    const double expected[] = {1.0, 0.2, 0.3143857142857143, 0.42877142857142864, 0.5431571428571429,
                               0.6575428571428572, 0.7719285714285715, 0.8863142857142858};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(w[k], expected[k]) << k;

    // Sixteen threads: eight scan one weight each, eight scan none; three threads 2, 3, 3.
    int idle = 0, covered = 0;
    for (int32_t t = 0; t < 16; ++t) {
        const auto [first, last] = TvxIpsDirectGondzio::weightRange(t, 16);
        EXPECT_EQ(first, covered);
        covered = last;
        idle += first == last ? 1 : 0;
    }
    EXPECT_EQ(idle, 8);
    EXPECT_EQ(covered, 8);
    EXPECT_EQ(TvxIpsDirectGondzio::weightRange(0, 3), std::make_pair(0, 2));
    EXPECT_EQ(TvxIpsDirectGondzio::weightRange(2, 3), std::make_pair(5, 8));
}

// A back end that reports scripted operation counts of its factor.
class CountedLinSol : public TvxIpsLinSol {
public:
    CountedLinSol(double factor, double solve) : TvxIpsLinSol("Dense", "counted", 1), factor_(factor), solve_(solve) {}
    void factorTypeName(const char** out) override { *out = "LLT"; }
    int operationCounts(double* factor, double* solve) override {
        if (factor_ < 0) return 0;
        *factor = factor_;
        *solve = solve_;
        return 1;
    }

private:
    double factor_, solve_;
};

// A run of n = 1000 columns and m = 50 rows (n/m = 20: threshold 10) with the Gondzio
// direction initialised.
struct WideRun : DirectionRun {
    TvxIpsDirectGondzio* gondzio = nullptr;
    CaptureSink* detail = nullptr;
    WideRun() : DirectionRun(0x14) {
        data.n = data.nlo = 1000;
        data.m = 50;
        data.c.assign(1000, 1.0);
        data.b.assign(50, 1.0);
        data.dense.assign(size_t(50) * 1000, 0.0);
        for (int32_t j = 0; j < 1000; ++j) data.dense[size_t(j % 50) * 1000 + j] = 1.0;
        install();
        start(std::vector<double>(1000, 1.0), std::vector<double>(1000, 1.0), std::vector<double>(50, 0.0));
        detail = addCapture(messenger, 4, "detail");
        gondzio = direction<TvxIpsDirectGondzio>(kDirectGondzio);
    }
    // The current system set up after two factorisations and four solves with a back end of
    // the given operation counts (none when factor < 0), and wall times per factorisation and
    // per solve as given.
    void costs(double factorOps, double solveOps, double factorSeconds = 1.0, double solveSeconds = 1.0) {
        TvxIpsLinSys* s = system();
        s->releaseLinSol(&ctx);
        CountedLinSol* counted = nullptr;
        ASSERT_EQ(createObject(&counted, factorOps, solveOps), 0);
        s->linSol = counted;
        s->initialised = 1;
        s->factorizeClock->clocks[kClockWall]->setElapsed(2.0 * factorSeconds);
        s->factorizeCount = 2;
        s->solveClock->clocks[kClockWall]->setElapsed(4.0 * solveSeconds);
        s->solveCount = 4;
    }
};

TEST(IpsGondzio, CorrectionLimitFollowsTheOperationCountsOfFactorAndSolve) {
    // A factorisation's operations weigh a third: 30 against 1 is a ratio of exactly 10.
    for (const auto& [factor, expected] : {std::pair{30.0, 0}, std::pair{31.5, 1}}) {
        WideRun run;
        ASSERT_EQ(run.gondzio->maxCorrections, -1);
        run.costs(factor, 1.0);
        run.gondzio->adaptMaxCorrections(&run.ctx);
        EXPECT_EQ(run.gondzio->maxCorrections, expected) << factor;
        EXPECT_EQ(run.getInt("Ips/Action/DirectGondzio/MaxCorrections"), expected);
        char line[80];
        std::snprintf(line, sizeof line, "Factor/Solve ratio = %f; Set max corrections to <%d>.\n", factor / 3.0,
                      expected);
        EXPECT_NE(run.detail->text.find(line), std::string::npos) << run.detail->text;
        EXPECT_EQ(run.sink->text.find("Factor/Solve"), std::string::npos);  // level 4, not 3
        // Chosen once: a later call keeps it.
        run.costs(3000.0, 1.0);
        run.gondzio->adaptMaxCorrections(&run.ctx);
        EXPECT_EQ(run.gondzio->maxCorrections, expected);
    }
}

TEST(IpsGondzio, CorrectionLimitDoesNotFollowTheMachineLoad) {
    // The same counts with the wall times of a quiet machine and of one where the
    // factorisations were slowed a thousandfold (or the solves): one choice.
    for (const auto& [factor, expected] : {std::pair{15.0, 0}, std::pair{60.0, 1}})
        for (const auto& [factorSeconds, solveSeconds] : {std::pair{1.0, 1.0}, std::pair{1000.0, 1.0}, std::pair{1.0, 1000.0}}) {
            WideRun run;
            run.costs(factor, 1.0, factorSeconds, solveSeconds);
            run.gondzio->adaptMaxCorrections(&run.ctx);
            EXPECT_EQ(run.gondzio->maxCorrections, expected) << factor << " " << factorSeconds << " " << solveSeconds;
        }
    // A back end without counts, or a system that has not factorised yet: no corrections.
    WideRun uncounted;
    uncounted.costs(-1.0, 1.0, 1000.0, 1.0);
    uncounted.gondzio->adaptMaxCorrections(&uncounted.ctx);
    EXPECT_EQ(uncounted.gondzio->maxCorrections, 0);
    WideRun unfactorised;
    unfactorised.costs(3000.0, 1.0);
    unfactorised.system()->factorizeCount = 0;
    unfactorised.gondzio->adaptMaxCorrections(&unfactorised.ctx);
    EXPECT_EQ(unfactorised.gondzio->maxCorrections, 0);
}

TEST(IpsGondzio, WithoutCorrectionsTheDirectionIsTheMehrotraOne) {
    WideRun run;
    run.costs(3.0, 1.0);  // ratio 1: no corrections
    TvxIpsDirect* mehrotra = run.direction(kDirectMehrotra);
    for (int32_t j = 0; j < 1000; ++j) {
        mehrotra->dx[j] = 0.5 + j;
        mehrotra->dz[j] = -0.25 * j;
    }
    for (int32_t i = 0; i < 50; ++i) mehrotra->dy[i] = 3.0 - i;
    int32_t status = 0;
    ASSERT_EQ(run.gondzio->computeDirection(&run.ctx, run.point->it, &status), 0);
    EXPECT_EQ(status, kIpsStatusNeutral);
    EXPECT_EQ(run.gondzio->maxCorrections, 0);
    EXPECT_EQ(std::memcmp(run.gondzio->dx, mehrotra->dx, 1000 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(run.gondzio->dz, mehrotra->dz, 1000 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(run.gondzio->dy, mehrotra->dy, 50 * sizeof(double)), 0);
    EXPECT_EQ(run.gondzio->totalCorrections, 0);
}

// afiro with the library's model, start, statistics and stopping test and the dense test
// system, up to three corrections per iteration on T solver threads.
struct AfiroRun {
    std::unique_ptr<SolverRun> run;
    std::vector<double> x;
    int32_t iterations = 0;
    TvxIpsDirectGondzio* gondzio = nullptr;

    AfiroRun(const ProblemData& p, int32_t threads, int32_t corrections, int32_t quality = -1, int32_t composite = -1) {
        TvxIpsModelDataLinear data;
        fillIpsModelDataLinear(data, p, nullptr);
        TvxIpsActionKinds kinds = libraryLinearActionKinds();
        run = std::make_unique<SolverRun>(kinds);
        run->setInt("Ips/Model/LinSys/Approach", 1);
        run->setInt("Ips/Solver/NumThreads", threads);
        run->setInt("Ips/Action/DirectGondzio/MaxCorrections", corrections);
        run->setInt("Ips/Action/DirectGondzio/QualityType", quality);
        run->setInt("Ips/Action/Direct/CompositeRule", composite);
        EXPECT_EQ(run->solver->loadModel(kIpsModelLinear, &data), 0);
        EXPECT_EQ(run->solver->computeStart(), 0);
        EXPECT_EQ(run->solver->iterate(), 0);
        EXPECT_EQ(run->solver->terminationCode, kTermOptimal);
        x.assign(size_t(run->solver->modelHolder->model->handedColumnCount()), 0.0);
        EXPECT_EQ(run->solver->copyPrimal(x.data()), 0);
        iterations = run->solver->iterations;
        gondzio = static_cast<TvxIpsDirectGondzio*>(run->solver->directHolder->direct(kDirectGondzio));
    }
};

TEST(IpsGondzio, CorrectedSolvesDoNotDependOnTheThreadCount) {
    const std::unique_ptr<ProblemData> p = readMpsProblemData(tarvexBenchFile("netlib", "afiro.mps.gz"));
    ASSERT_TRUE(p);
    const AfiroRun plain(*p, 1, 0);
    EXPECT_EQ(plain.gondzio->totalCorrections, 0);
    const AfiroRun one(*p, 1, 3);
    expectOptimalPoint(*p, one.x, -4.6475314286E+02, "afiro");
    EXPECT_GT(one.gondzio->acceptedCount, 0);
    EXPECT_LE(one.iterations, plain.iterations);
    std::printf("afiro: %d iterations with corrections (%d passes, %d accepted), %d without\n", one.iterations,
                one.gondzio->totalCorrections, one.gondzio->acceptedCount, plain.iterations);
    // afiro is far too small for threads: the search runs on one unless told otherwise.
    const AfiroRun small(*p, 16, 3);
    EXPECT_EQ(small.gondzio->searchThreads, 1);
    EXPECT_EQ(std::memcmp(small.x.data(), one.x.data(), one.x.size() * sizeof(double)), 0);
    const double perThread = TvxIpsDirectGondzio::scanWorkPerThread;
    TvxIpsDirectGondzio::scanWorkPerThread = 1e-9;
    for (int32_t threads : {2, 3, 16}) {
        const AfiroRun other(*p, threads, 3);
        // A busy machine may leave fewer idle processors than asked for.
        const int32_t used = other.gondzio->searchThreads;
        EXPECT_GE(used, 1);
        EXPECT_LE(used, threads);
        EXPECT_EQ(other.iterations, one.iterations) << threads;
        EXPECT_EQ(other.gondzio->totalCorrections, one.gondzio->totalCorrections) << threads;
        EXPECT_EQ(std::memcmp(other.x.data(), one.x.data(), one.x.size() * sizeof(double)), 0) << threads;
        ASSERT_EQ(other.gondzio->threadCount, threads);
        int idle = 0;
        for (int32_t t = 0; t < used; ++t) idle += other.gondzio->weightResults[t].score == 0.0 ? 1 : 0;
        EXPECT_EQ(idle, std::max(0, used - 8)) << threads;
    }
    TvxIpsDirectGondzio::scanWorkPerThread = perThread;
}

// The other acceptance rules: mu reduction, and weight 1 without the search.
TEST(IpsGondzio, MuReductionAndPlainCompositionReachTheOptimum) {
    const std::unique_ptr<ProblemData> p = readMpsProblemData(tarvexBenchFile("netlib", "afiro.mps.gz"));
    ASSERT_TRUE(p);
    for (const auto& [quality, composite] : {std::pair{1, -1}, std::pair{0, 0}}) {
        const AfiroRun run(*p, 2, 3, quality, composite);
        expectOptimalPoint(*p, run.x, -4.6475314286E+02, "afiro");
        EXPECT_EQ(run.gondzio->qualityType, quality);
        EXPECT_EQ(run.gondzio->compositeRule, composite == 0 ? 0 : 1);
        EXPECT_GT(run.gondzio->totalCorrections, 0) << quality << " " << composite;
        std::printf("afiro, quality %d, composite %d: %d iterations, %d of %d corrections accepted\n", quality,
                    composite, run.iterations, run.gondzio->acceptedCount, run.gondzio->totalCorrections);
    }
}

}  // namespace
