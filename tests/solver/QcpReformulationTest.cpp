// The rewrite of quadratic constraints into second-order cones: the shapes of the rewritten
// model, the refusals, and that points map to points of the cones exactly when they meet the
// quadratic constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "SimplexTestSupport.h"
#include "core/Exceptions.h"
#include "model/ProblemData.h"
#include "solver/Flows.h"
#include "solver/InteriorAlgorithmModule.h"
#include "model/ModelResult.h"
#include "solver/QpReformulation.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

constexpr double kInf = 1e101;

// One quadratic constraint: the row, its sides, and Q by (row, column, value) with both
// triangles listed.
struct Quad {
    int32_t row;
    std::vector<std::tuple<int32_t, int32_t, double>> entries;
};

// A QCP of n columns in [-10, 10] and m rows with the given linear entries and sides, cost 1.
std::unique_ptr<QcpProblemData> makeQcp(int32_t n, int32_t m, const std::vector<std::tuple<int32_t, int32_t, double>>& a,
                                        const std::vector<double>& rowLower, const std::vector<double>& rowUpper,
                                        const std::vector<Quad>& quads) {
    std::vector<int32_t> starts{0}, rows;
    std::vector<double> values;
    for (int32_t j = 0; j < n; ++j) {
        for (const auto& [i, jj, v] : a)
            if (jj == j) rows.push_back(i), values.push_back(v);
        starts.push_back(int32_t(rows.size()));
    }
    std::vector<QuadraticConstraint> constraints;
    for (const Quad& q : quads) {
        std::vector<int32_t> qs{0}, qr;
        std::vector<double> qv;
        for (int32_t j = 0; j < n; ++j) {
            for (const auto& [i, jj, v] : q.entries)
                if (jj == j) qr.push_back(i), qv.push_back(v);
            qs.push_back(int32_t(qr.size()));
        }
        constraints.emplace_back(q.row, n, int32_t(qr.size()), qs.data(), qr.data(), qv.data());
    }
    std::vector<double> cost(size_t(n), 1.0), lower(size_t(n), -10.0), upper(size_t(n), 10.0);
    return std::make_unique<QcpProblemData>(n, m, cost.data(), upper.data(), lower.data(), rowUpper.data(),
                                            rowLower.data(), int32_t(values.size()), values.data(), starts.data(),
                                            rows.data(), 0.0, constraints.data(), int32_t(constraints.size()));
}

struct Rewrite {
    explicit Rewrite(std::unique_ptr<QcpProblemData> qcp) : run(std::move(qcp)) {
        ::testing::internal::CaptureStdout();
        reformulator.forward(run.ctx());
        out = ::testing::internal::GetCapturedStdout();
    }
    const ConicProblemData* conic() { return dynamic_cast<const ConicProblemData*>(&run.current()); }

    SimplexRun run;
    ReformulatorQCP reformulator;
    std::string out;
};

TEST(ReformulatorQCPTest, BallOnARowWithoutLinearTermsGetsAFixedRadius) {
    // x0² + x1² <= 4 on row 1 (row 0 is x0 + x1 >= -1).
    Rewrite r(makeQcp(2, 2, {{0, 0, 1}, {0, 1, 1}}, {-1, -kInf}, {kInf, 4}, {{1, {{0, 0, 1}, {1, 1, 1}}}}));
    const ConicProblemData* conic = r.conic();
    ASSERT_TRUE(conic) << r.out;
    ASSERT_EQ(conic->numColumns(), 3);
    EXPECT_EQ(conic->numRows(), 2);
    EXPECT_EQ(conic->lower()[2], 2.0);
    EXPECT_EQ(conic->upper()[2], 2.0);
    EXPECT_EQ(conic->columnCones[2], (ColumnCone{ConeKind::Quadratic, 0, 0, 3}));
    EXPECT_EQ(conic->columnCones[0], (ColumnCone{ConeKind::Quadratic, 0, 1, 3}));
    EXPECT_EQ(conic->columnCones[1], (ColumnCone{ConeKind::Quadratic, 0, 1, 3}));
    EXPECT_EQ(r.reformulator.numAddedColumns, 0);
}

TEST(ReformulatorQCPTest, UnequalDiagonalIsAGeneralConstraint) {
    // 2 x0² + x1² <= 4: y (2 columns), t, v = 0.5; two new rows; the row an equality at 4.
    Rewrite r(makeQcp(2, 1, {}, {-kInf}, {4}, {{0, {{0, 0, 2}, {1, 1, 1}}}}));
    const ConicProblemData* conic = r.conic();
    ASSERT_TRUE(conic) << r.out;
    ASSERT_EQ(conic->numColumns(), 6);
    ASSERT_EQ(conic->numRows(), 3);
    EXPECT_EQ(r.reformulator.numAddedColumns, 2);
    EXPECT_EQ(conic->lower()[5], 0.5);
    EXPECT_EQ(conic->upper()[5], 0.5);
    EXPECT_EQ(conic->lower()[6], 4.0);
    EXPECT_EQ(conic->upper()[6], 4.0);
    EXPECT_EQ(conic->columnCones[4], (ColumnCone{ConeKind::RotatedQuadratic, 0, 0, 3}));
    EXPECT_EQ(conic->columnCones[2], (ColumnCone{ConeKind::RotatedQuadratic, 0, 1, 3}));
}

TEST(ReformulatorQCPTest, RefusalsLeaveTheModelAsItWas) {
    struct Row {
        const char* what;
        std::vector<double> lower, upper;
        std::vector<std::tuple<int32_t, int32_t, double>> a, q;
        const char* line;
    };
    const Row rows[] = {
        {"range row", {-1}, {4}, {}, {{0, 0, 1}, {1, 1, 1}}, "Not a convex QCP, abort!\n"},
        {"ball of the outside", {-kInf}, {4}, {}, {{0, 0, -1}, {1, 1, -1}}, "Not a convex QCP, abort!\n"},
        {"ball of the outside (>=)", {4}, {kInf}, {}, {{0, 0, 1}, {1, 1, 1}}, "Not a convex QCP, abort!\n"},
        {"negative radius", {-kInf}, {-1}, {}, {{0, 0, 1}}, "Infeasible QCP constraints!\n"},
        {"indefinite", {-kInf}, {4}, {}, {{0, 0, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}}, "Not a convex QCP, abort!\n"},
    };
    for (const Row& row : rows) {
        auto qcp = makeQcp(2, 1, row.a, row.lower, row.upper, {{0, row.q}});
        const QcpProblemData* original = qcp.get();
        Rewrite r(std::move(qcp));
        EXPECT_EQ(&r.run.current(), original) << row.what;
        EXPECT_EQ(r.out, row.line) << row.what;
    }
}

// The flow ends with an internal error either way: a model it cannot rewrite says why on
// standard output, a rewritten one stops as the conic flow stops what it cannot solve. The
// run's problem is the model's as it came.
TEST(InteriorQcpFlowTest, EveryRunEndsWithAnInternalErrorThatSaysWhy) {
    const struct {
        const char* what;
        std::vector<double> lower, upper;
        const char* out;
        bool stopLine;
    } cases[] = {
        {"range row", {-1}, {4}, "Not a convex QCP, abort!\nReformulation Failed!\n", false},
        {"ball", {-kInf}, {4}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimplexRun run(makeQcp(2, 1, {}, c.lower, c.upper, {{0, {{0, 0, 1}, {1, 1, 1}}}}));
        const ProblemData* original = &run.current();
        InteriorFlowQcpIps flow;
        ::testing::internal::CaptureStdout();
        try {
            static_cast<IModule&>(flow).backward(run.ctx());
            ADD_FAILURE() << "no exception";
        } catch (const ErrorException& e) {
            EXPECT_EQ(e.resultCode(), -1);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
        EXPECT_TRUE(run.hasLine(" - Quad. cons. range  : [1.0e+00,1.0e+00]"));
        EXPECT_TRUE(run.hasLine("Reformulator started."));
        EXPECT_EQ(run.hasLineStartingWith("Reformulator terminated. Time : "), c.stopLine);
        EXPECT_EQ(run.hasLine("* * * STOP -- IPM HOOK UP IN PROGRESS * * *"), c.stopLine);
        EXPECT_EQ(&run.current(), original);
        EXPECT_EQ(run.current().modelType(), ModelType::QuadraticallyConstrained);
    }
}

// ---- Points of the QCP and of its cones -----------------------------------------------------

// The conic point of x: y from the new rows (y = R x), t from the constraint's row, v and ρ
// at their fixed values.
std::vector<double> mapPoint(const QcpProblemData& qcp, const ConicProblemData& conic, const std::vector<double>& x) {
    const int32_t n = qcp.numColumns(), m = qcp.numRows(), N = conic.numColumns();
    std::vector<double> z(static_cast<size_t>(N), 0.0), activity(static_cast<size_t>(conic.numRows()), 0.0);
    std::copy(x.begin(), x.end(), z.begin());
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = conic.columnStarts()[j]; p < conic.columnStarts()[j + 1]; ++p)
            activity[size_t(conic.rowIndices()[p])] += conic.values()[p] * x[size_t(j)];
    for (int32_t j = n; j < N; ++j) {
        if (conic.lower()[j] == conic.upper()[j]) {
            z[size_t(j)] = conic.lower()[j];
            continue;
        }
        const int32_t p = conic.columnStarts()[j];
        const int32_t row = conic.rowIndices()[p];
        const double g = conic.values()[p];
        // The column's row holds exactly: activity + g z = side.
        z[size_t(j)] = (row >= m ? 0.0 : conic.lower()[N + row]) - activity[size_t(row)];
        z[size_t(j)] /= g;
    }
    return z;
}

bool qcpHolds(const QcpProblemData& qcp, const std::vector<double>& x, double tol) {
    const int32_t n = qcp.numColumns();
    for (const QuadraticConstraint& qc : qcp.quadConstraints) {
        double value = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t p = qcp.columnStarts()[j]; p < qcp.columnStarts()[j + 1]; ++p)
                if (qcp.rowIndices()[p] == qc.row) value += qcp.values()[p] * x[size_t(j)];
            for (int32_t p = qc.columnStarts[size_t(j)]; p < qc.columnStarts[size_t(j) + 1]; ++p)
                value += qc.values[size_t(p)] * x[size_t(qc.rowIndices[size_t(p)])] * x[size_t(j)];
        }
        if (value < qcp.lower()[n + qc.row] - tol || value > qcp.upper()[n + qc.row] + tol) return false;
    }
    return true;
}

bool conicHolds(const ConicProblemData& conic, const std::vector<double>& z, double tol) {
    const int32_t N = conic.numColumns(), M = conic.numRows();
    std::vector<double> activity(static_cast<size_t>(M), 0.0);
    for (int32_t j = 0; j < N; ++j)
        for (int32_t p = conic.columnStarts()[j]; p < conic.columnStarts()[j + 1]; ++p)
            activity[size_t(conic.rowIndices()[p])] += conic.values()[p] * z[size_t(j)];
    for (int32_t i = 0; i < M; ++i)
        if (activity[size_t(i)] < conic.lower()[N + i] - tol || activity[size_t(i)] > conic.upper()[N + i] + tol)
            return false;
    // Cones by index and kind: leading values and the squared norm of the members.
    std::map<std::pair<int32_t, int32_t>, std::vector<double>> leads;
    std::map<std::pair<int32_t, int32_t>, double> members;
    for (int32_t j = 0; j < N; ++j) {
        const ColumnCone& c = conic.columnCones[size_t(j)];
        if (c.kind == ConeKind::None) continue;
        const auto key = std::make_pair(c.kind, c.coneIndex);
        if (c.position == 0) leads[key].push_back(z[size_t(j)]);
        else members[key] += z[size_t(j)] * z[size_t(j)];
    }
    for (const auto& [key, lead] : leads) {
        const double norm2 = members[key];
        if (key.first == ConeKind::Quadratic && !(lead[0] + tol >= std::sqrt(norm2))) return false;
        if (key.first == ConeKind::RotatedQuadratic && !(2 * lead[0] * lead[1] + tol >= norm2)) return false;
    }
    return true;
}

TEST(ReformulatorQCPTest, PointsMeetTheConesExactlyWhenTheyMeetTheConstraints) {
    struct Row {
        const char* what;
        std::unique_ptr<QcpProblemData> qcp;
        std::vector<std::vector<double>> points;  // inside, on and outside the feasible set
    };
    std::vector<Row> rows;
    // x0² + x1² <= 4.
    rows.push_back({"ball", makeQcp(2, 1, {}, {-kInf}, {4}, {{0, {{0, 0, 1}, {1, 1, 1}}}}),
                    {{1, 1}, {2, 0}, {0, -2}, {2, 1}, {-1.5, -1.5}}});
    // x0 + 2 x1 + x0² + x0 x1 + x1² <= 3.
    rows.push_back({"<= row with linear terms",
                    makeQcp(2, 1, {{0, 0, 1}, {0, 1, 2}}, {-kInf}, {3}, {{0, {{0, 0, 1}, {1, 0, 0.5}, {0, 1, 0.5}, {1, 1, 1}}}}),
                    {{0, 0}, {1, 0.5}, {1, 1}, {-1, 1}, {-3, 0}}});
    // x0 - x0² - x1² >= -2 (negative semidefinite Q on a >= row).
    rows.push_back({">= row with negative semidefinite Q",
                    makeQcp(2, 1, {{0, 0, 1}}, {-2}, {kInf}, {{0, {{0, 0, -1}, {1, 1, -1}}}}),
                    {{0, 0}, {2, 0}, {-1, 0}, {0, 1.5}, {3, 3}}});
    // Balls x0² + x1² <= 1 and x2² <= 4 among x0² + 2 x2² <= 9 (with x1 linear).
    rows.push_back({"balls among general rows",
                    makeQcp(3, 3, {{1, 1, 1}}, {-kInf, -kInf, -kInf}, {1, 9, 4},
                            {{0, {{0, 0, 1}, {1, 1, 1}}}, {1, {{0, 0, 1}, {2, 2, 2}}}, {2, {{2, 2, 1}}}}),
                    {{0, 0, 0}, {1, 0, 2}, {0.5, 0.5, 1}, {0, 0, 2.5}, {0.8, 0.8, 0}}});
    for (Row& row : rows) {
        const std::unique_ptr<ProblemData> copy = row.qcp->clone();
        const auto& qcp = static_cast<const QcpProblemData&>(*copy);
        Rewrite r(std::move(row.qcp));
        const ConicProblemData* conic = r.conic();
        ASSERT_TRUE(conic) << row.what << ": " << r.out;
        int feasible = 0;
        for (const std::vector<double>& x : row.points) {
            const bool meets = qcpHolds(qcp, x, 1e-12);
            feasible += meets;
            EXPECT_EQ(conicHolds(*conic, mapPoint(qcp, *conic, x), 1e-12), meets) << row.what << " at " << x[0];
        }
        EXPECT_GT(feasible, 0) << row.what;
        EXPECT_LT(feasible, int(row.points.size())) << row.what;
    }
}

// The QCP optima through the rewrite, the interior run of the conic model (default
// parameters) and the rewrite's backward: min x0 + x1 (+ x2) with the optima worked out by
// hand from the optimality conditions.
TEST(ReformulatorQCPTest, ConicRunGivesTheOptimaOfTheQcps) {
    struct Row {
        const char* what;
        std::unique_ptr<QcpProblemData> qcp;
        double optimum;
    };
    std::vector<Row> rows;
    // The ball of radius 2: x = -(√2, √2).
    rows.push_back({"ball", makeQcp(2, 1, {}, {-kInf}, {4}, {{0, {{0, 0, 1}, {1, 1, 1}}}}), -2.0 * std::sqrt(2.0)});
    // x0 = x1 + 1 from the gradients, 3 x1² + 6 x1 - 1 = 0 on the boundary: -1 - 4/√3.
    rows.push_back({"<= row with linear terms",
                    makeQcp(2, 1, {{0, 0, 1}, {0, 1, 2}}, {-kInf}, {3}, {{0, {{0, 0, 1}, {1, 0, 0.5}, {0, 1, 0.5}, {1, 1, 1}}}}),
                    -1.0 - 4.0 / std::sqrt(3.0)});
    // (x0 - 1/2)² + x1² <= 9/4: the centre minus 3/2 along (1, 1)/√2.
    rows.push_back({">= row with negative semidefinite Q",
                    makeQcp(2, 1, {{0, 0, 1}}, {-2}, {kInf}, {{0, {{0, 0, -1}, {1, 1, -1}}}}), 0.5 - 1.5 * std::sqrt(2.0)});
    // x2 = -2 from its ball, (x0, x1) = -(1, 1)/√2 from theirs; the general row stays slack.
    rows.push_back({"balls among general rows",
                    makeQcp(3, 3, {{1, 1, 1}}, {-kInf, -kInf, -kInf}, {1, 9, 4},
                            {{0, {{0, 0, 1}, {1, 1, 1}}}, {1, {{0, 0, 1}, {2, 2, 2}}}, {2, {{2, 2, 1}}}}),
                    -std::sqrt(2.0) - 2.0});
    for (Row& row : rows) {
        const std::unique_ptr<ProblemData> copy = row.qcp->clone();
        const auto& qcp = static_cast<const QcpProblemData&>(*copy);
        Rewrite r(std::move(row.qcp));
        ASSERT_TRUE(r.conic()) << row.what << ": " << r.out;
        r.run.params.setGeneralInt(GenInt::NumThreads, 1);
        InteriorAlgorithm interior;
        interior.backward(r.run.ctx());
        r.reformulator.backward(r.run.ctx());
        ASSERT_TRUE(r.run.result) << row.what;
        EXPECT_EQ(r.run.result->status, ModelStatus::Optimal) << row.what;
        EXPECT_EQ(r.run.current().numColumns(), qcp.numColumns()) << row.what;
        const std::vector<double> x(r.run.result->primal.begin(), r.run.result->primal.begin() + qcp.numColumns());
        double objective = 0.0;
        for (const double v : x) objective += v;
        EXPECT_NEAR(objective, row.optimum, 1e-6 * std::fabs(row.optimum)) << row.what;
        EXPECT_TRUE(qcpHolds(qcp, x, 1e-6)) << row.what;
    }
}

}  // namespace
