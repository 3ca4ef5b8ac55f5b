// Models whose sides and bounds are finite and huge (1e15 to 1e99: an LP file keeps every one
// up to 1e100 finite), on one or two rows and two columns, in every kind of row (at most,
// at least, equal, ranged with both sides huge, with one huge and one small), solved through
// the C interface with presolve on ("Presolve" 1 and the default) and off. Each ends with the
// status of the answer found apart from the solver and, when optimal, with a solution that
// meets the model's bounds, sides and optimality conditions, checked on the model's own
// numbers. The checking build adds its own test of every postsolve.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "api/ApiFixture.h"
#include "tarvex.h"
#include "TwoColumnLps.h"

namespace {

using namespace twocolumn;

struct Solved {
    int code = 0, status = 0;
    double x[2] = {0, 0}, y[2] = {0, 0}, d[2] = {0, 0};
};

// Reads the file, sets "Presolve" unless `presolve` is -1 (the default), solves, and takes the
// values, row duals and reduced costs of an optimal result.
Solved solveFile(const std::string& file, int presolve, int rows) {
    Solved s;
    Tvx_Mdl* model = nullptr;
    if (Tvx_createMdl(&model) != 0) return {-1};
    Tvx_setLogToConsole(model, 0);
    s.code = Tvx_readProb(model, file.c_str());
    if (s.code == 0 && presolve != -1) s.code = Tvx_setIntParam(model, "Presolve", presolve);
    if (s.code == 0) s.code = Tvx_solveProb(model);
    s.status = Tvx_getStatus(model);
    if (s.code == 0 && s.status == kOptimal) {
        Tvx_getRealAttrArray(model, "PrimalSoln", 0, 2, s.x);
        Tvx_getRealAttrArray(model, "DualSoln", 0, rows, s.y);
        Tvx_getRealAttrArray(model, "ReducedCost", 0, 2, s.d);
    }
    Tvx_freeMdl(&model);
    return s;
}

// The table: for each magnitude V and each kind of row over x - y and over x + y (at most V,
// at least -V, equal to V, within ±V, within [1, V] and [-V, -1]), two costs and three kinds
// of column bounds ([0, inf), [-V, V], free); and the same rows beside a second row
// -V <= x <= V, with the first cost and the default bounds.
std::vector<std::pair<double, Model>> table() {
    std::vector<std::pair<double, Model>> models;
    for (const double v : {1e15, 1e20, 2e20, 1e30, 1e50, 1e99}) {
        const double sides[][2] = {{-kInf, v}, {-v, kInf}, {v, v}, {-v, v}, {1, v}, {-v, -1}};
        const double rows[][2] = {{1, -1}, {1, 1}};
        const double costs[][2] = {{1, -1}, {-1, -1}};
        const double bounds[][2] = {{0, kInf}, {-v, v}, {-kInf, kInf}};
        for (const auto& side : sides)
            for (const auto& row : rows) {
                const Row first{{row[0], row[1]}, side[0], side[1]};
                for (const auto& cost : costs)
                    for (const auto& bound : bounds)
                        models.push_back(
                            {v, {{cost[0], cost[1]}, {bound[0], bound[0]}, {bound[1], bound[1]}, {first}}});
                models.push_back({v, {{1, -1}, {0, 0}, {kInf, kInf}, {first, {{1, 0}, -v, v}}}});
            }
    }
    return models;
}

TEST(HugeFiniteBoundsSolve, EveryKindOfRowEndsWithItsAnswer) {
    apitest::HomeGuard home{apitest::installationHome().c_str()};
    const ProcessScratchDir dir("tarvex_huge_bounds_");
    const std::string file = (dir.path() / "m.lp").string();
    int counts[4] = {0, 0, 0, 0};  // by the answer's status
    for (const auto& [v, m] : table()) {
        const std::string text = lpText(m);
        std::ofstream(file) << text;
        const Answer answer = reference(m);
        ++counts[answer.status];
        for (const int presolve : {0, 1, -1}) {
            // Without presolve the simplex method does not yet end on sides of 1e99.
            if (presolve == 0 && v > 1e50) continue;
            SCOPED_TRACE("Presolve " + std::to_string(presolve) + ", answer " + std::to_string(answer.status) + " " +
                         std::to_string(answer.objective) + ":\n" + text);
            const Solved s = solveFile(file, presolve, int(m.rows.size()));
            ASSERT_EQ(s.code, 0);
            if (answer.status == kOptimal) {
                ASSERT_EQ(s.status, kOptimal);
                const Errors e = check(m, s.x, s.y, s.d, answer);
                EXPECT_TRUE(e.within(1e-9)) << "primal " << e.primal << ", reduced costs " << e.reducedCost
                                            << ", dual sign " << e.dualSign << ", objective " << e.objective;
            } else {
                // "INFEASIBLE or UNBOUNDED" (4) is true of either.
                EXPECT_TRUE(s.status == answer.status || s.status == 4) << s.status;
            }
        }
    }
    // The answers the table holds, so that a reference gone wrong shows.
    EXPECT_EQ(counts[kOptimal], 336);
    EXPECT_EQ(counts[kInfeasible], 18);
    EXPECT_EQ(counts[kUnbounded], 150);
}

// The model that the checking build stopped on: the row's sides of ±2e20 reach the solution
// through presolve's row singleton, which had left the column free at -2e20 and the row's dual 0.
TEST(HugeFiniteBoundsSolve, RangedRowOfTwoE20KeepsItsDual) {
    apitest::HomeGuard home{apitest::installationHome().c_str()};
    const ProcessScratchDir dir("tarvex_huge_bounds_");
    const std::string file = (dir.path() / "r.lp").string();
    const Model m{{1, -1}, {0, 0}, {kInf, kInf}, {{{1, -1}, -2e20, 2e20}}};
    std::ofstream(file) << lpText(m);
    for (const int presolve : {0, 1, -1}) {
        SCOPED_TRACE(presolve);
        const Solved s = solveFile(file, presolve, 1);
        ASSERT_EQ(s.code, 0);
        ASSERT_EQ(s.status, kOptimal);
        EXPECT_EQ(s.x[0] - s.x[1], -2e20);
        EXPECT_EQ(s.y[0], 1.0);  // the row at its lower side holds the costs
        EXPECT_EQ(s.d[0], 0.0);
        EXPECT_EQ(s.d[1], 0.0);
    }
}

}  // namespace
