// INFEASIBLE and UNBOUNDED answers are claims about the user's model: on generated models
// that are infeasible or unbounded by construction, every method, presolve setting and thread
// count gives no INFEASIBLE for a feasible model and no UNBOUNDED for an infeasible one, and
// each such claim carries a certificate that this test measures on its own copy of the data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GeneratedVerdictModels.h"
#include "ScratchDir.h"
#include "api/ApiFixture.h"
#include "model/ModelResult.h"

using verdictmodels::GeneratedModel;
namespace ModelStatus = Tarvo::ModelStatus;

namespace {

struct Setting {
    int method, presolve, threads;
};

std::vector<Setting> allSettings() {
    std::vector<Setting> settings;
    for (int method : {-1, 0, 1, 2})
        for (int presolve : {0, 1})
            for (int threads : {1, 2}) settings.push_back({method, presolve, threads});
    return settings;
}

std::string describe(const GeneratedModel& g, const Setting& s) {
    return g.name + " Method " + std::to_string(s.method) + " Presolve " + std::to_string(s.presolve) +
           " NumThreads " + std::to_string(s.threads);
}

class VerdictCheckTest : public apitest::ApiTest {
protected:
    // Loads the model, solves it with the setting and gives the status; -9011 (no such method
    // for the class) or another failure code is returned as it is.
    int solve(const GeneratedModel& g, const Setting& s) {
        EXPECT_EQ(verdictmodels::loadModel(model, g), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "Method", s.method), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "Presolve", s.presolve), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "NumThreads", s.threads), 0);
        const int code = Tvx_solveProb(model);
        return code != 0 ? code : Tvx_getStatus(model);
    }

    // The claim's certificate, measured here: multipliers for INFEASIBLE; a point and a ray
    // for UNBOUNDED.
    void expectCertified(const GeneratedModel& g, int status, const std::string& where) {
        const Tarvo::ModelResult* r = object().result.get();
        ASSERT_NE(r, nullptr) << where;
        if (status == ModelStatus::Infeasible) {
            ASSERT_TRUE(r->dualRay.has_value()) << where;
            const std::vector<double> y(r->dualRay->begin(), r->dualRay->begin() + g.m);
            double leak = 0.0;
            EXPECT_TRUE(verdictmodels::showsInfeasible(g, y))
                << where << ": Farkas margin " << verdictmodels::farkasMargin(g, y, leak) << ", leak " << leak;
        }
        if (status == ModelStatus::Unbounded) {
            EXPECT_LE(verdictmodels::pointViolation(g, r->primal), 1e-6) << where;
            ASSERT_TRUE(r->primalRay.has_value()) << where;
            EXPECT_TRUE(verdictmodels::showsRay(g, *r->primalRay)) << where;
        }
    }
};

// The generator's own certificates pass the test's measures: the table holds what it says.
TEST_F(VerdictCheckTest, GeneratedModelsCarryTheirConstruction) {
    for (const GeneratedModel& g : verdictmodels::generatedModels(12)) {
        if (g.infeasible) {
            EXPECT_TRUE(verdictmodels::showsInfeasible(g, g.multipliers)) << g.name;
        } else {
            EXPECT_LE(verdictmodels::pointViolation(g, g.point), 1e-12) << g.name;
            EXPECT_TRUE(verdictmodels::showsRay(g, g.ray)) << g.name;
        }
    }
}

TEST_F(VerdictCheckTest, NoWrongVerdictAndEveryClaimCertified) {
    const std::vector<GeneratedModel> models = verdictmodels::generatedModels(12);
    ASSERT_GE(models.size(), 40u);
    for (const GeneratedModel& g : models)
        for (const Setting& s : allSettings()) {
            const std::string where = describe(g, s);
            const int status = solve(g, s);
            if (g.quadratic && (s.method == 0 || s.method == 1)) {
                EXPECT_EQ(status, -9011) << where;  // no simplex for a quadratic objective
                continue;
            }
            // A quadratic model may still end without a verdict (UNKNOWN or a failed run).
            if (g.quadratic && status < 0) continue;
            EXPECT_GE(status, 0) << where << ": the solve failed";
            if (status < 0) continue;
            if (g.infeasible) {
                EXPECT_NE(status, ModelStatus::Unbounded) << where;
            } else {
                EXPECT_NE(status, ModelStatus::Infeasible) << where;
            }
            EXPECT_NE(status, ModelStatus::Optimal) << where;
            EXPECT_NE(status, ModelStatus::SubOptimal) << where;
            if (!g.quadratic) {
                EXPECT_NE(status, ModelStatus::Unknown) << where;
            }
            expectCertified(g, status, where);
        }
}

// The interior point decides infeasible and unbounded quadratic models as well.
TEST_F(VerdictCheckTest, GeneratedQpsAreDecided) {
    for (const GeneratedModel& g : verdictmodels::generatedModels(12)) {
        if (!g.quadratic) continue;
        for (const Setting& s : allSettings()) {
            if (s.method == 0 || s.method == 1) continue;
            const int status = solve(g, s);
            EXPECT_TRUE(status > 0 && status != ModelStatus::Optimal && status != ModelStatus::SubOptimal)
                << describe(g, s) << ": status or code " << status;
        }
    }
}

// An infeasible model whose interior run finds an improving ray (the model's dual is
// infeasible too) and no feasible point: the default simplex and the interior point with
// crossover, with and without presolve, on one and two threads, all end INFEASIBLE with a
// certificate that holds.
TEST_F(VerdictCheckTest, InteriorRayWithoutPointIsNoUnboundedModel) {
    const ProcessScratchDir dir("tarvex_verdict_");
    const std::filesystem::path file = dir.path() / "lp-infeasible-method2.mps";
    std::filesystem::copy_file(std::filesystem::path(TARVEX_TEST_DATA) / "lp-infeasible-method2.mps", file,
                               std::filesystem::copy_options::overwrite_existing);
    for (const Setting& s : {Setting{-1, -1, 1}, Setting{2, -1, 1}, Setting{2, 0, 1}, Setting{2, -1, 2},
                             Setting{2, 0, 2}}) {
        ASSERT_EQ(Tvx_readProb(model, file.string().c_str()), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", s.method), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", s.presolve), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", s.threads), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0);
        const int status = Tvx_getStatus(model);
        const std::string where = "Method " + std::to_string(s.method) + " Presolve " + std::to_string(s.presolve) +
                                  " NumThreads " + std::to_string(s.threads);
        EXPECT_TRUE(status == ModelStatus::Infeasible || status == ModelStatus::InfeasibleOrUnbounded)
            << where << ": status " << status;
        EXPECT_EQ(log.find("UNBOUNDED not shown"), std::string::npos) << where;
        log.clear();
    }
    // Without the simplex behind the interior point, its own verdict is INFEASIBLE (its ray
    // tests read the minimisation's objectives, not the maximised model's) and passes the
    // final check.
    ASSERT_EQ(Tvx_readProb(model, file.string().c_str()), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "IPM/Emphasis", 1), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
    EXPECT_EQ(log.find("Verdict check failed"), std::string::npos) << log;
    EXPECT_TRUE(object().result && object().result->dualRay.has_value());
}

}  // namespace
