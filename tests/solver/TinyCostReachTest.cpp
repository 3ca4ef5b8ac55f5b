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
//   y free: optimum -c R;
// - through a row's bound on a free column: -c x, x - y <= 1, y <= R as a row, y free:
//   optimum -c (R + 1) (the step to the first row's bound is 1, the chain's move R + 1);
// - through a free column held by a row's dual: y - c x, y >= 1 as a row, x - l <= 0,
//   l - y <= R - 1, l free: l rises with y at a cost of 1, so y = 1, x = l = R, optimum 1 - c R;
// - through three free columns: -c x, x - y1 <= 0, y1 - y2 <= 0, y2 - y3 <= 0, y3 <= R as a
//   row: optimum -c R;
// - through a free column, one its cost holds and one of far bound: -c x + h, x - y <= 0,
//   y - h - z <= 0, y free, h >= 0, 0 <= z <= R: h = 0, optimum -c R.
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
            models.push_back(model("through a row's bound on a free column" + s, {{1, -1}, {0, 1}}, {-kInf, -kInf},
                                   {1, r}, {0, -kInf}, {kInf, kInf}, {-c, 0}, -c * (r + 1)));
            models.push_back(model("through a free column a row's dual holds" + s,
                                   {{0, 1, 0}, {1, 0, -1}, {0, -1, 1}}, {1, -kInf, -kInf}, {kInf, 0, r - 1},
                                   {0, 0, -kInf}, {kInf, kInf, kInf}, {-c, 1, 0}, 1 - c * r));
            models.push_back(model("through three free columns" + s,
                                   {{1, -1, 0, 0}, {0, 1, -1, 0}, {0, 0, 1, -1}, {0, 0, 0, 1}},
                                   {-kInf, -kInf, -kInf, -kInf}, {0, 0, 0, r}, {0, -kInf, -kInf, -kInf},
                                   {kInf, kInf, kInf, kInf}, {-c, 0, 0, 0}, -c * r));
            models.push_back(model("through a free, a cost-held and a far-bounded column" + s,
                                   {{1, -1, 0, 0}, {0, 1, -1, -1}}, {-kInf, -kInf}, {0, 0}, {0, -kInf, 0, 0},
                                   {kInf, kInf, kInf, r}, {-c, 0, 1, 0}, -c * r));
        }
    return models;
}

// The model with every column but the first (the one of the tiny cost) in units `scale`
// times larger: its entries and cost times `scale`, its bounds divided by it. The optimum and
// every status stay as they are.
GeneratedModel inOtherUnits(GeneratedModel g, double scale) {
    char text[32];
    std::snprintf(text, sizeof text, ", links scaled %g", scale);
    g.name += text;
    for (int k = 1; k < g.n; ++k) {
        for (int i = 0; i < g.m; ++i) g.a[size_t(i) * size_t(g.n) + size_t(k)] *= scale;
        g.cost[size_t(k)] *= scale;
        g.colLower[size_t(k)] /= scale;
        g.colUpper[size_t(k)] /= scale;
    }
    return g;
}

class TinyCostReachTest : public apitest::ApiTest {
protected:
    // Solves `g` in one setting and judges it: without a limit OPTIMAL at its optimum (1e-6
    // relative to 1 + |optimum|) at a point the checker holds; under a limit the limit's code,
    // UNKNOWN, or that optimum. With `unshownAllowed`, SUB-OPTIMAL may stand in for OPTIMAL (a
    // point the checker holds, its objective not below the optimum).
    void expectOptimum(const GeneratedModel& g, int method, int presolve, const char* limitName, int ipm, int spx,
                       bool unshownAllowed = false) {
        const std::string where = g.name + " Method " + std::to_string(method) + " Presolve " +
                                  std::to_string(presolve) + limitName;
        ASSERT_EQ(verdictmodels::loadModel(model, g), 0) << where;
        ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "IPM/MaxIterations", ipm), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "SPX/MaxIterations", spx), 0);
        log.clear();
        const int code = Tvx_solveProb(model);
        const bool limited = limitName[0] != '\0';
        if (code != 0) {
            EXPECT_TRUE(limited && code == -9000) << where << ": code " << code << "\n" << log;
            return;
        }
        const int status = Tvx_getStatus(model);
        const bool unshown = unshownAllowed && status == ModelStatus::SubOptimal;
        if (unshown) {
            // judged by its point and objective below
        } else if (!limited || status == ModelStatus::Optimal || status == ModelStatus::SubOptimal) {
            EXPECT_EQ(status, ModelStatus::Optimal) << where << "\n" << log;
        } else {
            EXPECT_EQ(status, ModelStatus::Unknown) << where << "\n" << log;
        }
        if (status != ModelStatus::Optimal && !unshown) return;
        const Tarvo::ModelResult& r = *object().result;
        const certcheck::Verdict point =
            certcheck::pointWithinTolerance(verdictmodels::checkerModel(g), r.primal, kTolerance);
        EXPECT_TRUE(point.holds) << where << ": " << point.why;
        double objective = NAN;
        ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
        const double allowed = 1e-6 * (1.0 + std::fabs(g.knownOptimum));
        if (unshown) {
            EXPECT_GE(objective, g.knownOptimum - allowed) << where;
        } else {
            EXPECT_NEAR(objective, g.knownOptimum, allowed) << where << "\n" << log;
        }
    }
};

// Without a limit every model ends OPTIMAL at its optimum, its point held by the checker;
// under a limit a run may end with the limit's code or UNKNOWN, and an OPTIMAL answer is still
// the optimum. No run ends INFEASIBLE, UNBOUNDED or SUB-OPTIMAL away from the optimum.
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
    for (const GeneratedModel& g : tinyCostFamilies())
        for (int method : {-2, -1, 0, 1, 2})
            for (int presolve : {0, 1})
                for (const Limit& limit : limits) expectOptimum(g, method, presolve, limit.name, limit.ipm, limit.spx);
}

// The same models with the columns the reach runs through in units 1e6 and 1e-6 times as
// large (a cost of 1e-9 on x then reaches 1e18 in l's units, or l's own reduced cost is 1e-15):
// no setting ends OPTIMAL away from the optimum. Where no run prices the cost in the column's
// units (the simplex without presolve, some presolved runs of the cost-held families), the
// answer is SUB-OPTIMAL at its point.
TEST_F(TinyCostReachTest, TheReachHoldsWhateverTheLinkingColumnsUnits) {
    int ipmLimit = 0, spxLimit = 0;
    ASSERT_EQ(Tvx_getIntParam(model, "IPM/MaxIterations", &ipmLimit), 0);
    ASSERT_EQ(Tvx_getIntParam(model, "SPX/MaxIterations", &spxLimit), 0);
    for (const GeneratedModel& g : tinyCostFamilies())
        for (double scale : {1e6, 1e-6}) {
            const GeneratedModel twin = inOtherUnits(g, scale);
            for (int method : {-2, -1, 0, 1, 2})
                for (int presolve : {0, 1}) expectOptimum(twin, method, presolve, "", ipmLimit, spxLimit, true);
        }
}

}  // namespace
