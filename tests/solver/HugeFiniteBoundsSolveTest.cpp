// Models whose sides and bounds are finite and huge (1e15 to 1e99: an LP file keeps every one
// up to 1e100 finite), on one or two rows and two columns, in every kind of row (at most,
// at least, equal, ranged with both sides huge, with one huge and one small), solved through
// the C interface with presolve on ("Presolve" 1 and the default) and off. Each ends with the
// status of the answer found apart from the solver and, when optimal, with a solution that
// meets the model's bounds, sides and optimality conditions, checked on the model's own
// numbers. The checking build adds its own test of every postsolve.
// Sides and bounds from 1e7 to 1e19, below the interface's infinity, are finite in every flow
// and presolver: small LPs and QPs whose optimum lies on such a side or bound (or inside such
// bounds) end OPTIMAL at a point the independent checker finds within the tolerances, whose
// objective, computed here, is the optimum known in closed form.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CertificateChecker.h"
#include "ScratchDir.h"
#include "api/ApiFixture.h"
#include "api/Model.h"
#include "core/ParameterTable.h"
#include "presolve/PresolveRoundTrip.h"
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
                // A presolver's "INFEASIBLE or UNBOUNDED" is settled on the model.
                EXPECT_EQ(s.status, answer.status);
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

// ---- Sides and bounds from 1e7 to 1e19 -------------------------------------------------------

// min cᵀx + ½ Σ q_j x_j², dense rows; ±1e30 is infinite.
struct FarModel {
    std::string name;
    std::vector<double> cost, colLower, colUpper;
    std::vector<std::vector<double>> rows;
    std::vector<double> rowLower, rowUpper;
    std::vector<double> q;  // the diagonal of Q; empty for an LP
    double optimum;
    int n() const { return int(cost.size()); }
    int m() const { return int(rows.size()); }
};

// The table at one size v: LPs whose optimum lies on a side, a bound or a ranged row of that
// size, or inside bounds of that size; QPs whose linear column lies on a bound of that size (a
// column touching no row and no entry of Q), or whose linear part lies on such a side beside a
// quadratic column.
std::vector<FarModel> farModels(double v) {
    constexpr double inf = 1e30;
    const double q1 = 17.0 / 6.0;  // the quadratic column's optimum of the first QP
    return {
        {"row x <= v", {-1}, {0}, {inf}, {{1}}, {-inf}, {v}, {}, -v},
        {"bound x <= v", {-1, 0}, {0, 0}, {v, 1}, {{1, 1}}, {0}, {inf}, {}, -v},
        {"v <= x + y <= 1.001 v, x = y", {-1, 0}, {0, 0}, {inf, inf}, {{1, -1}, {1, 1}}, {0, v}, {0, 1.001 * v}, {},
         -1.001 * v / 2},
        {"free x >= -v", {1}, {-inf}, {inf}, {{1}}, {-v}, {inf}, {}, -v},
        {"x + y <= 10 inside bounds of v", {-1, -1}, {0, 0}, {v, v}, {{1, 1}}, {-inf}, {10}, {}, -10},
        {"linear column in [-v, v]", {6, -8}, {-v, -inf}, {v, 7}, {{0, 6}}, {-inf}, {17}, {0, 1},
         -6 * v + 0.5 * q1 * q1 - 8 * q1},
        {"row x <= v beside a quadratic column", {-1, -1}, {0, -inf}, {inf, inf}, {{1, 0}}, {-inf}, {v}, {0, 1},
         -v - 0.5},
        {"bound x <= v/2, row x + y <= v", {-1, -1}, {0, -inf}, {v / 2, inf}, {{1, 1}}, {-inf}, {v}, {0, 1},
         -v / 2 - 0.5},
    };
}

certcheck::Model checkerModel(const FarModel& f) {
    certcheck::Model g;
    g.n = f.n();
    g.m = f.m();
    for (int j = 0; j < g.n; ++j) {
        for (int i = 0; i < g.m; ++i)
            if (f.rows[size_t(i)][size_t(j)] != 0.0) {
                g.rows.push_back(i);
                g.values.push_back(f.rows[size_t(i)][size_t(j)]);
            }
        g.starts.push_back(int(g.rows.size()));
    }
    g.colLower = f.colLower;
    g.colUpper = f.colUpper;
    g.rowLower = f.rowLower;
    g.rowUpper = f.rowUpper;
    g.cost = f.cost;
    if (!f.q.empty()) {
        g.qStarts.push_back(0);
        for (int j = 0; j < g.n; ++j) {
            if (f.q[size_t(j)] != 0.0) {
                g.qRows.push_back(j);
                g.qValues.push_back(f.q[size_t(j)]);
            }
            g.qStarts.push_back(int(g.qRows.size()));
        }
    }
    return g;
}

void loadFarModel(Tvx_Mdl* model, const FarModel& f) {
    const certcheck::Model g = checkerModel(f);
    ASSERT_EQ(Tvx_loadModel(model, g.n, g.m, g.starts.data(), g.rows.data(), g.values.data(), f.colLower.data(),
                            f.colUpper.data(), f.cost.data(), nullptr, 0.0, 1, f.rowLower.data(), f.rowUpper.data(),
                            nullptr, nullptr),
              0);
    for (int j = 0; j < f.n() && !f.q.empty(); ++j) {
        if (f.q[size_t(j)] != 0.0) {
            ASSERT_EQ(Tvx_setQuadraticElements(model, 1, &j, &j, &f.q[size_t(j)]), 0);
        }
    }
}

// An OPTIMAL answer's point within the tolerances (the checker's measure) whose objective,
// computed here, is the optimum: to 1e-9 of it for an LP (a vertex), to the interior point's
// gap tolerance 1e-8 for a QP.
void expectOptimum(const FarModel& f, int status, const std::vector<double>& x, const std::string& where) {
    ASSERT_EQ(status, kOptimal) << where;
    const certcheck::Verdict point = certcheck::pointWithinTolerance(checkerModel(f), x, 1e-6);
    EXPECT_TRUE(point.holds) << where << ": " << point.why;
    long double objective = 0.0L;
    for (int j = 0; j < f.n(); ++j) {
        const long double v = x[size_t(j)];
        objective += f.cost[size_t(j)] * v + (f.q.empty() ? 0.0L : 0.5L * f.q[size_t(j)] * v * v);
    }
    const double tolerance = f.q.empty() ? 1e-9 : 1e-8;
    EXPECT_LE(std::fabs(double(objective) - f.optimum), tolerance * (1.0 + std::fabs(f.optimum)))
        << where << ": objective " << double(objective) << ", optimum " << f.optimum;
}

class FarSidesAndBoundsSolve : public apitest::ApiTest {};

// Every "Method" with "Presolve" 0 and 1 (an LP's presolve: presolver B in the simplex flow,
// the value clean-up and presolvers B and A in the interior flow; a QP's: the bound correction
// and presolver A), and presolver C in the simplex flow.
TEST_F(FarSidesAndBoundsSolve, OptimumOnAFarSideOrBoundInEveryFlowAndPresolver) {
    for (const double v : {1e7, 1e8, 1e10, 2e10, 1e13, 1e16, 1e19}) {
        for (const FarModel& f : farModels(v)) {
            const bool quadratic = !f.q.empty();
            const std::string name = f.name + ", v = " + std::to_string(v);
            loadFarModel(model, f);
            for (const int method : {-2, -1, 0, 1, 2}) {
                if (quadratic && (method == 0 || method == 1 || method == -2)) continue;
                for (const int presolve : {0, 1}) {
                    const std::string where =
                        name + ", Method " + std::to_string(method) + ", Presolve " + std::to_string(presolve);
                    ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
                    ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
                    object().result.reset();
                    log.clear();
                    ASSERT_EQ(Tvx_solveProb(model), 0) << where;
                    // No presolver or clean-up took the far value for infinite: the run's own
                    // answer, not one the driver's settling of a presolver's status found.
                    EXPECT_EQ(log.find("INFEASIBLE or UNBOUNDED"), std::string::npos) << where << "\n" << log;
                    std::vector<double> x(size_t(f.n()), 0.0);
                    if (Tvx_getRealAttrArray(model, "PrimalSoln", 0, f.n(), x.data()) != 0) {
                        ADD_FAILURE() << where << ": no solution, status " << Tvx_getStatus(model);
                        continue;
                    }
                    expectOptimum(f, Tvx_getStatus(model), x, where);
                }
            }
            if (quadratic) continue;
            // Presolver C, which the simplex flow runs by an internal switch.
            ASSERT_EQ(object().buildProblemData(), 0);
            for (const int method : {0, 1}) {
                const std::unique_ptr<Tarvo::ModelResult> r =
                    presolvetest::solveWithSimplexFlow(*object().problem, [&](Tarvo::ParameterTable& p) {
                        p.setGeneralInt(Tarvo::GenInt::Method, method);
                        p.setGeneralInt(Tarvo::GenInt::Presolve, 1);
                        p.setSpxInt(Tarvo::SpxInt::PresolverChoice, 1);
                    });
                ASSERT_NE(r, nullptr) << name;
                expectOptimum(f, r->status, std::vector<double>(r->primal.begin(), r->primal.begin() + f.n()),
                              name + ", presolver C, Method " + std::to_string(method));
            }
        }
    }
}

}  // namespace
