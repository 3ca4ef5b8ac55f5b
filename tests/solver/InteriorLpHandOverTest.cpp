// The interior LP flow ("Method" 2) on models whose interior run heads along a ray or stops
// making progress: the run is handed over within a few dozen iterations, without a second
// interior run, and the model ends at its status, with a certificate the checker proves or
// at its optimum. An infeasible network (supplies that do not balance), a negative cycle of
// infinite capacity and tiny costs through columns bounded at 9e15 each took 145 to 242
// interior iterations (and 2 to 40 s) before.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "CertificateChecker.h"
#include "api/ApiFixture.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace ModelStatus = Tarvo::ModelStatus;

namespace {

constexpr double kTolerance = 1e-6;

class InteriorLpHandOverTest : public apitest::ApiTest {};

TEST_F(InteriorLpHandOverTest, RayAndStalledRunsEndAtTheirStatusAfterFewIterations) {
    struct Case {
        const char* file;
        int status;
        double optimum;  // NAN: none
    };
    // A feasible model of this size takes some 20 to 30 interior iterations; the old runs took
    // 163, 145 and 242 (two interior runs each).
    constexpr int kFewIterations = 60;
    const Case cases[] = {
        {"net-unbalanced-800.mps.gz", ModelStatus::Infeasible, NAN},
        {"net-negative-cycle-1000.mps.gz", ModelStatus::Unbounded, NAN},
        {"lp-tiny-cost-chains-700.mps.gz", ModelStatus::Optimal, -2.17343028674e8},
    };
    for (const Case& c : cases) {
        renewModel();
        const std::string path = (std::filesystem::path(TARVEX_TEST_DATA) / c.file).string();
        ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0) << c.file;
        ASSERT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 1), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0) << c.file;
        ASSERT_EQ(Tvx_getStatus(model), c.status) << c.file << "\n" << log;
        int iterations = -1;
        ASSERT_EQ(Tvx_getIntAttr(model, "IPM/NumIters", &iterations), 0);
        EXPECT_LE(iterations, kFewIterations) << c.file;
        EXPECT_EQ(log.find("corrections ended without a verdict"), std::string::npos) << c.file;
        const Tarvo::ModelResult* r = object().result.get();
        ASSERT_NE(r, nullptr) << c.file;
        const certcheck::Model data = certcheck::fromProblemData(*object().problem);
        if (c.status == ModelStatus::Infeasible) {
            ASSERT_TRUE(r->dualRay.has_value()) << c.file;
            const certcheck::Verdict v = certcheck::provesInfeasible(data, *r->dualRay, kTolerance);
            EXPECT_TRUE(v.holds) << c.file << ": " << v.why;
        } else if (c.status == ModelStatus::Unbounded) {
            ASSERT_TRUE(r->primalRay.has_value()) << c.file;
            const certcheck::Verdict v = certcheck::provesUnbounded(data, r->primal, *r->primalRay, kTolerance);
            EXPECT_TRUE(v.holds) << c.file << ": " << v.why;
        } else {
            double objective = NAN;
            ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
            EXPECT_NEAR(objective, c.optimum, 1e-7 * std::fabs(c.optimum)) << c.file;
        }
    }
}

}  // namespace
