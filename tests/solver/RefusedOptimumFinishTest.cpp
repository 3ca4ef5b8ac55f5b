// Linear models whose engines stop at a basis whose exact vertex misses a bound by more than
// the primal tolerance, while their own test, widened by the error of the recomputed basic
// values, takes the miss for rounding: the final check refuses that optimum, and the primal
// simplex from its basis on the model with the missed bounds moved inward finishes it. Every
// "Method", with and without presolve, ends OPTIMAL at the optimum (known exactly) at a point
// the independent checker finds within the tolerances.
// Fixtures (tests/data): lp-bigbound-8x8.mps, a generated LP with bounds and sides up to
// 6.3e11 and a planted optimum of -2272000000300; lp-facility-column-scaled.mps, a 40-column
// facility-location LP whose big-M capacity column is scaled by 1e6 (coefficient 1e15, bound
// 1e-6), optimum 3426.011589 (its unscaled twin's).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "CertificateChecker.h"
#include "api/Model.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/RefusedOptimum.h"
#include "tarvex.h"

namespace {

struct Case {
    const char* file;
    double optimum;
    double relative;  // how near the objective must be, relative to 1 + |optimum|
};

constexpr double kPrimalTolerance = 1e-6;

// Solves `file` with "Method" and "Presolve" and judges the outcome: OPTIMAL at the optimum, at
// a point within the tolerances by the checker.
void expectFinished(const Case& c, int method, int presolve) {
    const std::string where = std::string(c.file) + " Method=" + std::to_string(method) +
                              " Presolve=" + std::to_string(presolve);
    Tvx_Mdl* handle = nullptr;
    ASSERT_EQ(Tvx_createMdl(&handle), 0);
    Tvx_setLogToConsole(handle, 0);
    ASSERT_EQ(Tvx_readProb(handle, (std::filesystem::path(TARVEX_TEST_DATA) / c.file).c_str()), 0) << where;
    ASSERT_EQ(Tvx_setIntParam(handle, "Method", method), 0);
    ASSERT_EQ(Tvx_setIntParam(handle, "Presolve", presolve), 0);
    EXPECT_EQ(Tvx_solveProb(handle), 0) << where;
    EXPECT_EQ(Tvx_getStatus(handle), Tarvo::ModelStatus::Optimal) << where;
    if (Tvx_getStatus(handle) == Tarvo::ModelStatus::Optimal) {
        double objective = NAN;
        EXPECT_EQ(Tvx_getRealAttr(handle, "PrimalObjVal", &objective), 0);
        EXPECT_NEAR(objective, c.optimum, c.relative * (1.0 + std::fabs(c.optimum))) << where;
        const Tarvo::Model& model = *reinterpret_cast<Tarvo::Model*>(handle);
        const certcheck::Model g = certcheck::fromProblemData(*model.problem);
        std::vector<double> x(size_t(g.n));
        EXPECT_EQ(Tvx_getRealAttrArray(handle, "PrimalSoln", 0, g.n, x.data()), 0);
        const certcheck::Verdict point = certcheck::pointWithinTolerance(g, x, kPrimalTolerance);
        EXPECT_TRUE(point.holds) << where << ": " << point.why;
    }
    Tvx_freeMdl(&handle);
}

TEST(RefusedOptimumFinishTest, BigBoundAndScaledColumnOptimaAreFinishedInEverySetting) {
    const Case cases[] = {
        {"lp-bigbound-8x8.mps", -2272000000300.0, 1e-9},
        {"lp-facility-column-scaled.mps", 3426.011589, 1e-8},
    };
    for (const Case& c : cases)
        for (int method : {-2, -1, 0, 1, 2})
            for (int presolve : {0, 1}) expectFinished(c, method, presolve);
}

// The move itself: a column above its upper bound and a row below its lower side move inward
// by the margin past the bound (never past the middle of the range); what the point meets, an
// equality row and a point within the tolerance move nothing.
TEST(RefusedOptimumFinishTest, MissedBoundsMoveInwardPastThePoint) {
    // Columns x0 in [0, 4], x1 in [0, 10]; rows x0 + x1 >= 6, x0 - x1 = 0.
    Tarvo::ProblemData problem(2, 2, 4, 0.0);
    double* values = problem.editMatrixValues();
    int32_t* rows = problem.editRowIndices();
    int32_t* starts = problem.editColumnStarts();
    const double a[] = {1, 1, 1, -1};
    const int32_t r[] = {0, 1, 0, 1};
    for (int k = 0; k < 4; ++k) values[k] = a[k], rows[k] = r[k];
    starts[0] = 0, starts[1] = 2, starts[2] = 4;
    const double lower[] = {0, 0, 6, 0}, upper[] = {4, 10, 1e30, 0};
    for (int i = 0; i < 4; ++i) problem.lower()[i] = lower[i], problem.upper()[i] = upper[i];
    std::unique_ptr<Tarvo::ProblemData> moved = problem.clone();
    // x0 = 4.5 misses its bound by 0.5; x1 = 1 puts the first row at 5.5, a miss of 0.5; the
    // equality row misses by 3.5 but cannot move.
    EXPECT_TRUE(Tarvo::moveMissedBoundsInward(problem, *moved, {4.5, 1.0}, kPrimalTolerance, 0.25));
    EXPECT_DOUBLE_EQ(moved->upper()[0], 3.75);
    EXPECT_DOUBLE_EQ(moved->lower()[2], 6.25);
    // A second miss moves on from there, but never past the middle of the column's range.
    EXPECT_TRUE(Tarvo::moveMissedBoundsInward(problem, *moved, {4.5, 1.0}, kPrimalTolerance, 3.0));
    EXPECT_DOUBLE_EQ(moved->upper()[0], 2.0);
    EXPECT_EQ(moved->lower()[1], 0.0);
    EXPECT_EQ(moved->upper()[1], 10.0);
    EXPECT_EQ(moved->lower()[3], 0.0);
    EXPECT_EQ(moved->upper()[3], 0.0);
    // A point within the tolerances moves nothing.
    std::unique_ptr<Tarvo::ProblemData> unmoved = problem.clone();
    EXPECT_FALSE(Tarvo::moveMissedBoundsInward(problem, *unmoved, {3.0, 3.0}, kPrimalTolerance, 0.25));
}

}  // namespace
