// Thread counts of solves: two models solved at once on two threads, each with its own run
// count, reach their optima and leave each thread's own OpenMP count as it was; the simplex
// engines run on one thread whatever the run's count.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "api/ApiFixture.h"
#include "core/Exceptions.h"
#include "solver/SimplexEngines.h"

using namespace Tarvo;

namespace {

struct Solve {
    const char* file;
    double optimum;
    int runThreads;     // "NumThreads"
    int callerThreads;  // the calling thread's own OpenMP count
};

// Solves the file on the calling thread; returns a text naming what went wrong, or "".
std::string solveOnThisThread(const Solve& s) {
    omp_set_num_threads(s.callerThreads);
    Tvx_Mdl* model = nullptr;
    if (Tvx_createMdl(&model) != 0) return "no model";
    Tvx_setLogToConsole(model, 0);
    std::string fault;
    const std::string path = tarvexBenchFile("netlib", s.file);
    double objective = 0.0;
    if (Tvx_readProb(model, path.c_str()) != 0 || Tvx_setIntParam(model, "NumThreads", s.runThreads) != 0)
        fault = "read";
    else if (Tvx_solveProb(model) != 0 || Tvx_getStatus(model) != 1)
        fault = "solve";
    else if (Tvx_getRealAttr(model, "PrimalObjVal", &objective) != 0 ||
             std::fabs(objective - s.optimum) > 1e-6 * std::max(1.0, std::fabs(s.optimum)))
        fault = "objective " + std::to_string(objective);
    else if (omp_get_max_threads() != s.callerThreads)
        fault = "count left at " + std::to_string(omp_get_max_threads());
    Tvx_freeMdl(&model);
    return fault;
}

class ThreadCounts : public apitest::ApiTest {};

TEST_F(ThreadCounts, TwoModelsSolvedAtOnceKeepTheirOwnCounts) {
    const Solve a{"pilot4.mps.gz", -2.5811392641e+03, 2, 5};
    const Solve b{"sc50a.mps.gz", -6.4575077059e+01, 3, 1};
    for (int round = 0; round < 3; ++round) {
        std::string faultA, faultB;
        std::thread first([&] { faultA = solveOnThisThread(a); });
        std::thread second([&] {
            for (int k = 0; k < 5; ++k)
                if (faultB.empty()) faultB = solveOnThisThread(b);
        });
        first.join();
        second.join();
        EXPECT_EQ(faultA, "") << "round " << round;
        EXPECT_EQ(faultB, "") << "round " << round;
    }
}

// Records the calling thread's OpenMP count of each engine run, then gives up the run.
class CountingEngines : public SimplexEngineSet {
public:
    std::atomic<int> seen{-1};
    void solvePrimal(RunContext&, ParameterTable&, const RunLabel&, double, PrimalPricingKind) override { record(); }
    void solveDual(RunContext&, const RunLabel&, double) override { record(); }
    bool hasCrossover() const override { return true; }
    void crossover(RunContext&, const RunLabel&, int) override { record(); }

private:
    void record() {
        seen = omp_get_max_threads();
        throw ErrorException();
    }
};

TEST_F(ThreadCounts, SimplexEnginesRunOnOneThread) {
    auto spy = std::make_shared<CountingEngines>();
    const std::shared_ptr<SimplexEngineSet> previous = setSimplexEngines(spy);
    const std::string path = tarvexBenchFile("netlib", "afiro.mps.gz");
    ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 4), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 1), 0);
    omp_set_num_threads(3);
    EXPECT_NE(Tvx_solveProb(model), 0);
    setSimplexEngines(previous);
    EXPECT_EQ(spy->seen.load(), 1);
    EXPECT_EQ(omp_get_max_threads(), 3);
}

}  // namespace
