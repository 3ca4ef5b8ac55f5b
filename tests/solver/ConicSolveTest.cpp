// Second-order cone programs through the interior algorithm module with default parameters:
// known optima, the point checked against rows and cones from the problem data alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "SimplexTestSupport.h"
#include "model/ModelRecords.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/InteriorAlgorithmModule.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

constexpr double kInf = std::numeric_limits<double>::max();

// A conic model assembled column by column.
struct ConicBuilder {
    std::vector<double> cost, lower, upper, rowLower, rowUpper;
    std::vector<std::vector<std::pair<int32_t, double>>> columns;
    std::vector<ColumnCone> cones;

    int32_t column(double c, double lo, double up, ColumnCone cone = {}) {
        cost.push_back(c);
        lower.push_back(lo);
        upper.push_back(up);
        columns.emplace_back();
        cones.push_back(cone);
        return int32_t(cost.size()) - 1;
    }
    // A cone of the kind over fresh free columns: the heads first (one or two), then members.
    std::vector<int32_t> cone(int32_t kind, int32_t id, int32_t size) {
        std::vector<int32_t> cols;
        const int32_t heads = kind == ConeKind::Quadratic ? 1 : 2;
        for (int32_t k = 0; k < size; ++k)
            cols.push_back(column(0.0, -kInf, kInf, ColumnCone{kind, id, k < heads ? 0 : 1, 3}));
        return cols;
    }
    int32_t row(double lo, double up, const std::vector<std::pair<int32_t, double>>& entries) {
        const int32_t r = int32_t(rowLower.size());
        rowLower.push_back(lo);
        rowUpper.push_back(up);
        for (const auto& [j, v] : entries) columns[size_t(j)].emplace_back(r, v);
        return r;
    }
    std::unique_ptr<ProblemData> build() const {
        std::vector<int32_t> starts{0}, rows;
        std::vector<double> values;
        for (const auto& col : columns) {
            for (const auto& [r, v] : col) rows.push_back(r), values.push_back(v);
            starts.push_back(int32_t(rows.size()));
        }
        return std::make_unique<ConicProblemData>(int32_t(cost.size()), int32_t(rowLower.size()), cost.data(),
                                                  upper.data(), lower.data(), rowUpper.data(), rowLower.data(),
                                                  int32_t(values.size()), values.data(), starts.data(), rows.data(),
                                                  0.0, cones.data());
    }
};

// The solved point: rows and bounds within tol (relative to the side), every cone of the data
// holding its point within tol; the objective cᵀx.
double checkConicPoint(const ConicProblemData& p, const std::vector<double>& x, double tol, const char* label) {
    const int32_t n = p.numColumns(), m = p.numRows();
    std::vector<double> ax(size_t(m), 0.0);
    double objective = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        objective += p.objective()[j] * x[size_t(j)];
        EXPECT_GE(x[size_t(j)], p.lower()[j] - tol * std::max(1.0, std::fabs(p.lower()[j]))) << label << " col " << j;
        EXPECT_LE(x[size_t(j)], p.upper()[j] + tol * std::max(1.0, std::fabs(p.upper()[j]))) << label << " col " << j;
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            ax[size_t(p.rowIndices()[k])] += p.values()[k] * x[size_t(j)];
    }
    for (int32_t i = 0; i < m; ++i) {
        EXPECT_GE(ax[size_t(i)], p.lower()[n + i] - tol * std::max(1.0, std::fabs(p.lower()[n + i]))) << label << " row " << i;
        EXPECT_LE(ax[size_t(i)], p.upper()[n + i] + tol * std::max(1.0, std::fabs(p.upper()[n + i]))) << label << " row " << i;
    }
    int32_t count = 0;
    std::vector<int32_t> starts, members, kinds;
    p.collectCones(count, starts, members, kinds);
    for (int32_t c = 0; c < count; ++c) {
        const int32_t* mem = members.data() + starts[size_t(c)];
        const int32_t size = starts[size_t(c) + 1] - starts[size_t(c)];
        double tail = 0.0;
        for (int32_t k = kinds[size_t(c)] == 1 ? 1 : 2; k < size; ++k) tail += x[size_t(mem[k])] * x[size_t(mem[k])];
        const double h0 = x[size_t(mem[0])];
        if (kinds[size_t(c)] == 1) {
            EXPECT_GE(h0, std::sqrt(tail) - tol * std::max(1.0, h0)) << label << " cone " << c;
        } else {
            const double h1 = x[size_t(mem[1])];
            EXPECT_GE(h0, -tol) << label << " cone " << c;
            EXPECT_GE(h1, -tol) << label << " cone " << c;
            EXPECT_GE(2.0 * h0 * h1, tail - tol * std::max(1.0, tail)) << label << " cone " << c;
        }
    }
    return objective;
}

// Runs the interior algorithm module on the model with default parameters.
struct ConicRun {
    explicit ConicRun(std::unique_ptr<ProblemData> p) : copy(p->clone()), run(std::move(p)) {}
    void solve() {
        InteriorAlgorithm module;
        module.backward(run.ctx());
    }
    std::vector<double> x() const {
        const int32_t n = copy->numColumns();
        return std::vector<double>(run.result->primal.begin(), run.result->primal.begin() + n);
    }
    const ConicProblemData& data() const { return dynamic_cast<const ConicProblemData&>(*copy); }
    std::unique_ptr<ProblemData> copy;
    SimplexRun run;
};

void expectSolved(ConicRun& r, double optimum, const char* label) {
    r.solve();
    ASSERT_TRUE(r.run.result) << label;
    EXPECT_EQ(r.run.result->status, ModelStatus::Optimal) << label;
    const double objective = checkConicPoint(r.data(), r.x(), 1e-6, label);
    EXPECT_LE(std::fabs(objective - optimum) / std::max(1.0, std::fabs(optimum)), 1e-6)
        << label << ": " << objective << " against " << optimum;
    for (const auto& line : r.run.logger.lines) std::printf("%s\n", line.c_str());
}

// min x0 subject to x1 = 1, x2 = 1, (x0, x1, x2) in a quadratic cone: x0 = sqrt 2.
TEST(ConicSolve, SquareRootOfTwo) {
    ConicBuilder b;
    const std::vector<int32_t> c = b.cone(ConeKind::Quadratic, 0, 3);
    b.cost[size_t(c[0])] = 1.0;
    b.row(1.0, 1.0, {{c[1], 1.0}});
    b.row(1.0, 1.0, {{c[2], 1.0}});
    ConicRun r(b.build());
    expectSolved(r, std::sqrt(2.0), "sqrt2");
}

}  // namespace
