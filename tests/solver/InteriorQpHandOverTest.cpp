// Interior QP runs that the first linear system or the presolved model cannot finish hand over
// at once: a run trapped on the boundary away from the optimum to the augmented system, a
// presolved model the interior point cannot finish to a run without presolve.
//
// Fixtures (tests/data):
// - qp-tiny-generated.mps: 100 rows, 180 columns, matrix entries of 1e-9 beside entries of 9,
//   planted optimum -2.0299999999e20 (a case a user tried, kept as it came);
// - qp-liswet1-first-500-rows.mps: the first 500 rows and 502 columns of LISWET1 of the
//   Maros-Meszaros set (free columns, Q = I, rows x(i) - 2 x(i+1) + x(i+2) >= 0), optimum
//   -6.2396344346 (the normal equations and the augmented system agree on it).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CertificateChecker.h"
#include "TestPaths.h"
#include "api/ApiFixture.h"
#include "solver/FileSolve.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "tarvex.h"

namespace {

using filesolve::Outcome;
using filesolve::solveFile;

// The point within the default primal tolerance on the file's own data.
void expectPointHolds(const std::string& file, const std::vector<double>& x, const std::string& where) {
    const std::unique_ptr<Tarvo::ProblemData> data =
        Tarvo::readMpsProblemData((std::filesystem::path(TARVEX_TEST_DATA) / file).string());
    ASSERT_TRUE(data);
    const certcheck::Verdict point = certcheck::pointWithinTolerance(certcheck::fromProblemData(*data), x, 1e-6);
    EXPECT_TRUE(point.holds) << where << ": " << point.why;
}

// The presolved model can leave the interior point without a verdict (numerical instability,
// or a run trapped on the boundary, as the kernels round); without presolve it ends at the
// planted optimum. The flow solves it without presolve before it would end UNKNOWN: at the
// defaults and with "Method" 2 the user reads the planted optimum all the same; "Presolve" 0
// solves it at once.
TEST(InteriorQpHandOver, PresolvedModelTheInteriorPointCannotFinishIsSolvedWithoutPresolve) {
    const char* file = "qp-tiny-generated.mps";
    constexpr double kOptimum = -2.0299999999e20;
    const std::vector<std::pair<const char*, int>> settings[] = {{}, {{"Method", 2}}, {{"Presolve", 0}}};
    for (const auto& setting : settings) {
        const std::string where = setting.empty() ? std::string("defaults")
                                                  : std::string(setting[0].first) + "=" + std::to_string(setting[0].second);
        const Outcome out = solveFile(file, setting);
        ASSERT_EQ(out.status, 1) << where << "\n" << out.log;
        EXPECT_LE(std::fabs(out.objective - kOptimum), 1e-8 * std::fabs(kOptimum)) << where;
        expectPointHolds(file, out.x, where);
        // Whether the presolved run stalls hinges on the last bits of the BLAS kernels; a run
        // without presolve has nothing to hand over to.
        const bool presolved = setting.empty() || std::string(setting[0].first) != "Presolve";
        if (!presolved) {
            EXPECT_EQ(out.log.find("solving without presolve."), std::string::npos) << where << "\n" << out.log;
        }
    }
}

// On the cut of LISWET1 the reduced normal equations converge to a point that misses its rows
// while mu falls without end (the complementarity is gone, the gap stays): the run ends within
// a few iterations of the collapse, and the augmented system finishes it. Before, the first run
// went on for some 240 iterations.
TEST(InteriorQpHandOver, RunTrappedOnTheBoundaryHandsOverToTheAugmentedSystem) {
    const char* file = "qp-liswet1-first-500-rows.mps";
    constexpr double kOptimum = -6.2396344346;
    for (int threads : {1, 0}) {
        const std::string where = "NumThreads=" + std::to_string(threads);
        const Outcome out = solveFile(file, {{"NumThreads", threads}});
        ASSERT_EQ(out.status, 1) << where << "\n" << out.log;
        EXPECT_NEAR(out.objective, kOptimum, 1e-8 * std::fabs(kOptimum)) << where;
        expectPointHolds(file, out.x, where);
        EXPECT_NE(out.log.find("solving with the augmented system."), std::string::npos) << where;
        EXPECT_LE(out.iterations, 100) << where << "\n" << out.log;
    }
}

}  // namespace
