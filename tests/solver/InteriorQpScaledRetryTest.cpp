// An interior QP run without presolve on a model whose bounds dwarf its entries ends at the
// optimum: where the unscaled run stalls, it runs once more with the scaling that follows
// presolve, or its point passes the check on the model as it is.
//
// Fixture (tests/data): qp-bigbound-generated.mps, 600 columns, 300 rows, bounds and linear
// costs up to 8.1e11 beside matrix entries of 1 to 9 and Hessian entries of 1 to 39, planted
// optimum -1.2744212292085313e23 (a case a user tried, kept as it came). Unscaled, the run
// converged slowly after 44 iterations at a point that misses row R0232 (side 5) by some 6.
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

TEST(InteriorQpScaledRetry, StalledRunWithoutPresolveEndsAtTheOptimumScaled) {
    const char* file = "qp-bigbound-generated.mps";
    constexpr double kOptimum = -1.2744212292085313e23;
    const std::unique_ptr<Tarvo::ProblemData> data =
        Tarvo::readMpsProblemData((std::filesystem::path(TARVEX_TEST_DATA) / file).string());
    ASSERT_TRUE(data);
    const certcheck::Model model = certcheck::fromProblemData(*data);
    struct Case {
        std::vector<std::pair<const char*, int>> settings;
        bool presolved;
    };
    const Case cases[] = {{{{"Presolve", 0}}, false},
                          {{{"Presolve", 0}, {"Method", 2}}, false},
                          {{{"Presolve", 1}}, true},
                          {{}, true}};
    for (const Case& c : cases) {
        std::string where = "defaults";
        if (!c.settings.empty()) where.clear();
        for (const auto& [name, value] : c.settings) where += std::string(name) + "=" + std::to_string(value) + " ";
        const Outcome out = solveFile(file, c.settings);
        ASSERT_EQ(out.status, 1) << where << "\n" << out.log;
        EXPECT_LE(std::fabs(out.objective - kOptimum), 1e-6 * std::fabs(kOptimum)) << where;
        const certcheck::Verdict point = certcheck::pointWithinTolerance(model, out.x, 1e-6);
        EXPECT_TRUE(point.holds) << where << ": " << point.why;
        // Whether the unscaled run stalls (and the scaled one runs) hinges on the last bits of
        // the BLAS kernels; a presolved run has its scaling and never takes that retry.
        if (c.presolved) {
            EXPECT_EQ(out.log.find("solving it scaled."), std::string::npos) << where << "\n" << out.log;
        }
    }
}

}  // namespace
