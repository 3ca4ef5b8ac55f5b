// Memory that runs out inside the Kolm solver during an interior QP solve: from some allocation
// on, every allocation of the ordering race, the indefinite analysis and factorisation and the
// solves fails. The solve ends with -2 ("Insufficient memory."), or solved when the failures
// began after its last factorisation; never with a numerical failure or an UNKNOWN status (as
// it did when the failed allocations were reported as numerical trouble).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/ApiFixture.h"
#include "supernodal/KolmMemory.h"
#include "tarvex.h"

namespace {

struct Outcome {
    int code = 0;
    int status = 0;
    double objective = NAN;
    int64_t allocationsLeft = 0;  // of the planned countdown: > 0 when no allocation failed
};

// CVXQP1_S: its singular Q sends the interior method to the indefinite augmented system, whose
// ordering is the race of three candidates. With `failAt` > 0 the failAt-th Kolm allocation of
// the solve and every one after it fail.
Outcome solveWithFailure(int64_t failAt) {
    Outcome out;
    Tvx_Mdl* model = nullptr;
    Tvx_createMdl(&model);
    Tvx_setLogToConsole(model, 0);
    const std::string file = tarvexBenchFile("maros-meszaros", "CVXQP1_S.SIF");
    EXPECT_EQ(Tvx_readProb(model, file.c_str()), 0);
    Tvx_setIntParam(model, "NumThreads", 1);
    Tarvo::Kolm::injectAllocationFailure(failAt, true);
    out.code = Tvx_solveProb(model);
    out.allocationsLeft = Tarvo::Kolm::detail::allocationCountdown.load();
    Tarvo::Kolm::injectAllocationFailure(0);
    out.status = Tvx_getStatus(model);
    Tvx_getRealAttr(model, "PrimalObjVal", &out.objective);
    Tvx_freeMdl(&model);
    return out;
}

TEST(KolmOutOfMemory, AllocationFailuresInTheIndefiniteSolverEndSolvedOrWithMinusTwo) {
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    constexpr double kOptimum = 1.1590718e+04;
    // How many Kolm allocations a whole solve makes: a countdown it never reaches.
    constexpr int64_t kNever = int64_t(1) << 40;
    const Outcome clean = solveWithFailure(kNever);
    ASSERT_EQ(clean.code, 0);
    ASSERT_EQ(clean.status, 1);
    const int64_t allocations = kNever - clean.allocationsLeft;
    ASSERT_GT(allocations, 20) << "the solve did not run the Kolm indefinite solver";
    // Every allocation among the first ones (the race, the analysis, the first factorisations),
    // then a spread over the rest of the run.
    int failures = 0, outOfMemory = 0;
    const int64_t step = std::max<int64_t>(1, allocations / 150);
    for (int64_t k = 1; k <= allocations; k += k < 60 ? 1 : step) {
        const Outcome run = solveWithFailure(k);
        if (run.allocationsLeft > 0) break;  // the run made fewer allocations
        ++failures;
        SCOPED_TRACE("allocation " + std::to_string(k));
        if (run.code == -2) {
            ++outOfMemory;
            char text[128] = {};
            Tvx_explainResult(nullptr, run.code, text);
            EXPECT_STREQ(text, "Insufficient memory.");
            continue;
        }
        ASSERT_EQ(run.code, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_NEAR(run.objective, kOptimum, 1e-6 * kOptimum);
    }
    EXPECT_GT(failures, 60);
    EXPECT_GT(outOfMemory, 10);
}

}  // namespace
