// Costs of 1e-9 to 1e-7, far below the dual tolerance, on a column that no row alone lets
// move far: the rows pass the reach on through other columns, free ones or ones whose cost
// or far bound holds them. The move is 1e6 to 1e12, so the cost is no small part of the
// optimum, and an answer at the start (the column at zero) is not optimal. Each model is
// solved with every method, presolve on and off, with and without the interior point's and the
// simplex method's iteration limits; every status is judged against the exact optimum worked
// out by hand and the checker written apart from the library (CertificateChecker.h).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CertificateChecker.h"
#include "GeneratedVerdictModels.h"
#include "api/ApiFixture.h"
#include "model/ModelResult.h"

using verdictmodels::GeneratedModel;
using verdictmodels::kInf;
namespace ModelStatus = Tarvo::ModelStatus;

namespace {

// The default "SPX/PrimalTolerance", within which the checker holds a point.
constexpr double kTolerance = 1e-6;

GeneratedModel model(const std::string& name, const std::vector<std::vector<double>>& rows,
                     std::vector<double> rowLower, std::vector<double> rowUpper, std::vector<double> colLower,
                     std::vector<double> colUpper, std::vector<double> cost, double optimum) {
    GeneratedModel g = verdictmodels::detail::edgeModel(name, false, rows, std::move(rowLower), std::move(rowUpper),
                                                        std::move(colLower), std::move(colUpper), std::move(cost));
    g.knownOptimum = optimum;
    return g;
}

// Each family at costs c of 1e-9, 1e-8 and 1e-7 and reaches R of 1e6, 1e9 and 1e12 (min, x
// the column of the tiny cost, x >= 0):
// - through a free column: -c x, x - y <= 0, y <= R, y free: x = y = R, optimum -c R;
// - through a column its cost holds: y - c x, y >= 1, x - y <= R - 1, x, y >= 0: x rises
//   with y at a cost of 1 - c, so y = 1, x = R, optimum 1 - c R;
// - through a column of far bound: -c x, x - y <= 0, 0 <= y <= R: optimum -c R;
// - through two free columns: -c x, x - y <= 0, y - z <= 0, z <= R, y, z free: optimum -c R;
// - through two columns their costs hold: y + z - c x, y >= 1, z >= 1, x - y - z <= R - 2,
//   x, y, z >= 0: y = z = 1, x = R, optimum 2 - c R;
// - through a free column and one of far bound: -c x, x - y <= 0, y - z <= 0, 0 <= z <= R,
//   y free: optimum -c R.
std::vector<GeneratedModel> tinyCostFamilies() {
    std::vector<GeneratedModel> models;
    for (double c : {1e-9, 1e-8, 1e-7})
        for (double r : {1e6, 1e9, 1e12}) {
            char scale[64];
            std::snprintf(scale, sizeof scale, " (c %g, R %g)", c, r);
            const std::string s = scale;
            models.push_back(model("through a free column" + s, {{1, -1}, {0, 1}}, {-kInf, -kInf}, {0, r}, {0, -kInf},
                                   {kInf, kInf}, {-c, 0}, -c * r));
            models.push_back(model("through a column its cost holds" + s, {{0, 1}, {1, -1}}, {1, -kInf}, {kInf, r - 1},
                                   {0, 0}, {kInf, kInf}, {-c, 1}, 1 - c * r));
            models.push_back(model("through a column of far bound" + s, {{1, -1}}, {-kInf}, {0}, {0, 0}, {kInf, r},
                                   {-c, 0}, -c * r));
            models.push_back(model("through two free columns" + s, {{1, -1, 0}, {0, 1, -1}, {0, 0, 1}},
                                   {-kInf, -kInf, -kInf}, {0, 0, r}, {0, -kInf, -kInf}, {kInf, kInf, kInf},
                                   {-c, 0, 0}, -c * r));
            models.push_back(model("through two columns their costs hold" + s, {{0, 1, 0}, {0, 0, 1}, {1, -1, -1}},
                                   {1, 1, -kInf}, {kInf, kInf, r - 2}, {0, 0, 0}, {kInf, kInf, kInf}, {-c, 1, 1},
                                   2 - c * r));
            models.push_back(model("through a free column and one of far bound" + s, {{1, -1, 0}, {0, 1, -1}},
                                   {-kInf, -kInf}, {0, 0}, {0, -kInf, 0}, {kInf, kInf, r}, {-c, 0, 0}, -c * r));
        }
    return models;
}

class TinyCostReachTest : public apitest::ApiTest {};

// Without a limit every model ends OPTIMAL at its optimum (1e-6 relative to 1 + |optimum|),
// its point held by the checker; under a limit a run may end with the limit's code or UNKNOWN,
// and an OPTIMAL answer is still the optimum. No run ends INFEASIBLE, UNBOUNDED or SUB-OPTIMAL
// away from the optimum.
TEST_F(TinyCostReachTest, TinyCostsReachingThroughOtherColumnsEndAtTheOptimum) {
    int ipmLimit = 0, spxLimit = 0;
    ASSERT_EQ(Tvx_getIntParam(model, "IPM/MaxIterations", &ipmLimit), 0);
    ASSERT_EQ(Tvx_getIntParam(model, "SPX/MaxIterations", &spxLimit), 0);
    struct Limit {
        const char* name;
        int ipm, spx;
    };
    const Limit limits[] = {{"", ipmLimit, spxLimit}, {" IPM/MaxIterations 2", 2, spxLimit},
                            {" SPX/MaxIterations 1", ipmLimit, 1}};
    for (const GeneratedModel& g : tinyCostFamilies()) {
        const certcheck::Model data = verdictmodels::checkerModel(g);
        for (int method : {-2, -1, 0, 1, 2})
            for (int presolve : {0, 1})
                for (const Limit& limit : limits) {
                    const std::string where = g.name + " Method " + std::to_string(method) + " Presolve " +
                                              std::to_string(presolve) + limit.name;
                    ASSERT_EQ(verdictmodels::loadModel(model, g), 0) << where;
                    ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
                    ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
                    ASSERT_EQ(Tvx_setIntParam(model, "IPM/MaxIterations", limit.ipm), 0);
                    ASSERT_EQ(Tvx_setIntParam(model, "SPX/MaxIterations", limit.spx), 0);
                    log.clear();
                    const int code = Tvx_solveProb(model);
                    const bool limited = limit.name[0] != '\0';
                    if (code != 0) {
                        EXPECT_TRUE(limited && code == -9000) << where << ": code " << code << "\n" << log;
                        continue;
                    }
                    const int status = Tvx_getStatus(model);
                    if (!limited || status == ModelStatus::Optimal || status == ModelStatus::SubOptimal) {
                        EXPECT_EQ(status, ModelStatus::Optimal) << where << "\n" << log;
                    } else {
                        EXPECT_EQ(status, ModelStatus::Unknown) << where << "\n" << log;
                    }
                    if (status != ModelStatus::Optimal) continue;
                    const Tarvo::ModelResult& r = *object().result;
                    const certcheck::Verdict point = certcheck::pointWithinTolerance(data, r.primal, kTolerance);
                    EXPECT_TRUE(point.holds) << where << ": " << point.why;
                    double objective = NAN;
                    ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
                    EXPECT_NEAR(objective, g.knownOptimum, 1e-6 * (1.0 + std::fabs(g.knownOptimum))) << where << "\n"
                                                                                                   << log;
                }
    }
}

}  // namespace
