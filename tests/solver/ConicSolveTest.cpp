// Second-order cone programs through the interior algorithm module with default parameters:
// known optima, the point checked against rows and cones from the problem data alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "SimplexTestSupport.h"
#include "core/ParameterTable.h"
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
    explicit ConicRun(std::unique_ptr<ProblemData> p, int threads = 1) : copy(p->clone()), run(std::move(p)) {
        run.params.setGeneralInt(GenInt::NumThreads, threads);
    }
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
    if (::testing::Test::HasFailure())
        for (const auto& line : r.run.logger.lines) std::printf("%s\n", line.c_str());
}

// A seeded generator of uniform values in [lo, hi).
struct Uniform {
    explicit Uniform(uint32_t seed) : state(seed) {}
    double operator()(double lo, double hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * double(state >> 8) / double(1u << 24);
    }
    uint32_t state;
};

// x of the dense system K x = r (K s x s, row-major), by Gaussian elimination with pivoting.
std::vector<double> solveDense(std::vector<double> K, std::vector<double> r) {
    const size_t s = r.size();
    for (size_t c = 0; c < s; ++c) {
        size_t piv = c;
        for (size_t i = c + 1; i < s; ++i)
            if (std::fabs(K[i * s + c]) > std::fabs(K[piv * s + c])) piv = i;
        for (size_t j = 0; j < s; ++j) std::swap(K[c * s + j], K[piv * s + j]);
        std::swap(r[c], r[piv]);
        for (size_t i = c + 1; i < s; ++i) {
            const double f = K[i * s + c] / K[c * s + c];
            for (size_t j = c; j < s; ++j) K[i * s + j] -= f * K[c * s + j];
            r[i] -= f * r[c];
        }
    }
    std::vector<double> x(s);
    for (size_t c = s; c-- > 0;) {
        double v = r[c];
        for (size_t j = c + 1; j < s; ++j) v -= K[c * s + j] * x[j];
        x[c] = v / K[c * s + c];
    }
    return x;
}

// min |A x - b| over free x (rows x columns, A dense row-major): the cone (t, r) with
// r - A x = -b; the optimum from the normal equations.
void leastSquares(ConicBuilder& b, int32_t rows, int32_t columns, uint32_t seed, double* optimum, double xLower = -kInf) {
    Uniform u(seed);
    std::vector<double> A(static_cast<size_t>(rows) * columns), rhs(static_cast<size_t>(rows));
    for (double& a : A) a = u(0.0, 1.0) < 0.3 ? u(-1.0, 1.0) : 0.0;
    for (int32_t i = 0; i < rows; ++i) A[size_t(i) * columns + size_t(i % columns)] += 1.0;
    for (double& v : rhs) v = u(-2.0, 2.0);
    std::vector<int32_t> x;
    for (int32_t j = 0; j < columns; ++j) x.push_back(b.column(0.0, xLower, kInf));
    const std::vector<int32_t> cone = b.cone(ConeKind::Quadratic, 0, rows + 1);
    b.cost[size_t(cone[0])] = 1.0;
    for (int32_t i = 0; i < rows; ++i) {
        std::vector<std::pair<int32_t, double>> entries{{cone[size_t(i) + 1], 1.0}};
        for (int32_t j = 0; j < columns; ++j)
            if (A[size_t(i) * columns + size_t(j)] != 0.0) entries.emplace_back(x[size_t(j)], -A[size_t(i) * columns + size_t(j)]);
        b.row(-rhs[size_t(i)], -rhs[size_t(i)], entries);
    }
    std::vector<double> K(size_t(columns) * columns, 0.0), g(size_t(columns), 0.0);
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j) {
            g[size_t(j)] += A[size_t(i) * columns + size_t(j)] * rhs[size_t(i)];
            for (int32_t k = 0; k < columns; ++k)
                K[size_t(j) * columns + size_t(k)] += A[size_t(i) * columns + size_t(j)] * A[size_t(i) * columns + size_t(k)];
        }
    const std::vector<double> xs = solveDense(K, g);
    double sum = 0.0;
    for (int32_t i = 0; i < rows; ++i) {
        double r = -rhs[size_t(i)];
        for (int32_t j = 0; j < columns; ++j) r += A[size_t(i) * columns + size_t(j)] * xs[size_t(j)];
        sum += r * r;
    }
    *optimum = std::sqrt(sum);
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

TEST(ConicSolve, LeastSquares) {
    ConicBuilder b;
    double optimum = 0.0;
    leastSquares(b, 12, 5, 7, &optimum);
    ConicRun r(b.build());
    expectSolved(r, optimum, "least squares");
}

// min t subject to 2 t v >= |x|², v = 1, sum x = 1 (x of size n): t = 1 / (2n). v alone in
// its row is a singleton of the rotated cone's leading pair.
TEST(ConicSolve, RotatedConeOfAnEvenSplit) {
    for (const int32_t n : {1, 4, 9}) {
        ConicBuilder b;
        const std::vector<int32_t> c = b.cone(ConeKind::RotatedQuadratic, 0, n + 2);
        b.cost[size_t(c[0])] = 1.0;
        b.lower[size_t(c[1])] = b.upper[size_t(c[1])] = 1.0;
        std::vector<std::pair<int32_t, double>> sum;
        for (int32_t k = 0; k < n; ++k) sum.emplace_back(c[size_t(k) + 2], 1.0);
        b.row(1.0, 1.0, sum);
        ConicRun r(b.build());
        expectSolved(r, 1.0 / (2.0 * n), "rotated");
    }
}

// A cone touching every one of 300 rows stands out from the sparse columns: it is dense and
// its rank-one term goes through the low-rank correction.
TEST(ConicSolve, DenseConeThroughTheLowRankCorrection) {
    ConicBuilder b;
    double optimum = 0.0;
    leastSquares(b, 300, 20, 11, &optimum);
    ConicRun r(b.build());
    expectSolved(r, optimum, "dense cone");
}

// Least squares over x >= 0: part of x ends at its bound, the cone at its boundary. Near the
// end the direct solve alone leaves residuals above the tolerances; the PCG refinement of
// the conic directions brings them down (sizes below and above the dense-cone threshold).
TEST(ConicSolve, NonNegativeLeastSquaresRefinedToTheTolerances) {
    for (const auto& [rows, columns, seed] : {std::tuple{60, 5, 11}, std::tuple{60, 5, 7}, std::tuple{300, 20, 11}}) {
        ConicBuilder b;
        double unused = 0.0;
        leastSquares(b, rows, columns, uint32_t(seed), &unused, 0.0);
        ConicRun r(b.build());
        r.solve();
        const std::string label = "nnls " + std::to_string(rows);
        ASSERT_TRUE(r.run.result) << label;
        EXPECT_EQ(r.run.result->status, ModelStatus::Optimal) << label;
        (void)checkConicPoint(r.data(), r.x(), 1e-6, label.c_str());
    }
}

// The leading pair of a rotated cone in two rows: no singleton, the split solve serves it.
// min t with 2 t v >= |x|², v + w = 2, v - w = 1 (v = 1.5), sum x = 1: t = 1 / (3n).
TEST(ConicSolve, RotatedConeWithoutSingletons) {
    const int32_t n = 4;
    ConicBuilder b;
    const std::vector<int32_t> c = b.cone(ConeKind::RotatedQuadratic, 0, n + 2);
    b.cost[size_t(c[0])] = 1.0;
    const int32_t w = b.column(0.0, 0.0, kInf);
    b.row(2.0, 2.0, {{c[1], 1.0}, {w, 1.0}});
    b.row(1.0, 1.0, {{c[1], 1.0}, {w, -1.0}});
    std::vector<std::pair<int32_t, double>> sum;
    for (int32_t k = 0; k < n; ++k) sum.emplace_back(c[size_t(k) + 2], 1.0);
    b.row(1.0, 1.0, sum);
    ConicRun r(b.build());
    expectSolved(r, 1.0 / (3.0 * n), "rotated without singletons");
}

// A robust LP: min cᵀx over free x with rows a_iᵀx + ‖P_i x‖ <= b_i, written as
// t_i + a_iᵀx = b_i, u_i - P_i x = 0, (t_i, u_i) in a quadratic cone. Planted: x*, and for the
// active rows a dual σ_i (1, -u_i/‖u_i‖) on the opposite ray of (t_i, u_i); c follows from the
// dual equations, the optimum is cᵀx*.
TEST(ConicSolve, RobustLinearProgramWithEllipsoidalRows) {
    for (const uint32_t seed : {3u, 17u}) {
        const int32_t n = 6, rowsCount = 10, k = 3;
        Uniform u(seed);
        std::vector<double> xs(n);
        for (double& v : xs) v = u(-1.0, 1.0);
        ConicBuilder b;
        std::vector<int32_t> x;
        for (int32_t j = 0; j < n; ++j) x.push_back(b.column(0.0, -kInf, kInf));
        std::vector<double> c(n, 0.0);
        for (int32_t i = 0; i < rowsCount; ++i) {
            std::vector<double> a(n), P(size_t(k) * n), ui(k, 0.0);
            for (double& v : a) v = u(-1.0, 1.0);
            for (double& v : P) v = u(0.0, 1.0) < 0.5 ? u(-1.0, 1.0) : 0.0;
            double ax = 0.0, norm = 0.0;
            for (int32_t j = 0; j < n; ++j) ax += a[size_t(j)] * xs[size_t(j)];
            for (int32_t r = 0; r < k; ++r) {
                for (int32_t j = 0; j < n; ++j) ui[size_t(r)] += P[size_t(r) * n + size_t(j)] * xs[size_t(j)];
                norm += ui[size_t(r)] * ui[size_t(r)];
            }
            norm = std::sqrt(norm);
            const bool active = i < 7;
            const std::vector<int32_t> cone = b.cone(ConeKind::Quadratic, i, k + 1);
            std::vector<std::pair<int32_t, double>> head{{cone[0], 1.0}};
            for (int32_t j = 0; j < n; ++j) head.emplace_back(x[size_t(j)], a[size_t(j)]);
            b.row(ax + norm + (active ? 0.0 : 0.5), ax + norm + (active ? 0.0 : 0.5), head);
            for (int32_t r = 0; r < k; ++r) {
                std::vector<std::pair<int32_t, double>> entries{{cone[size_t(r) + 1], 1.0}};
                for (int32_t j = 0; j < n; ++j)
                    if (P[size_t(r) * n + size_t(j)] != 0.0) entries.emplace_back(x[size_t(j)], -P[size_t(r) * n + size_t(j)]);
                b.row(0.0, 0.0, entries);
            }
            if (!active || norm == 0.0) continue;
            // y_t = -σ, y_u = σ u/‖u‖; the reduced costs of x vanish: c = y_t a - Pᵀ y_u.
            const double sigma = u(0.5, 2.0);
            for (int32_t j = 0; j < n; ++j) {
                c[size_t(j)] += -sigma * a[size_t(j)];
                for (int32_t r = 0; r < k; ++r)
                    c[size_t(j)] -= P[size_t(r) * n + size_t(j)] * sigma * ui[size_t(r)] / norm;
            }
        }
        double optimum = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            b.cost[size_t(x[size_t(j)])] = c[size_t(j)];
            optimum += c[size_t(j)] * xs[size_t(j)];
        }
        ConicRun r(b.build());
        expectSolved(r, optimum, "robust LP");
    }
}

// A portfolio: min -μᵀx over x >= 0 with Σx = 1 and the risk ‖F x‖ <= s (the head of the
// risk cone fixed at s). Planted: x* with two zero weights, s = ‖F x*‖, a budget dual y0, a
// cone dual σ (1, -u/‖u‖) and positive reduced costs at the zero weights; μ follows.
TEST(ConicSolve, PortfolioWithARiskCone) {
    const int32_t n = 8, k = 5;
    Uniform u(29);
    std::vector<double> xs(n), F(size_t(k) * n), uf(k, 0.0);
    double total = 0.0;
    for (int32_t j = 0; j < n; ++j) xs[size_t(j)] = j % 4 == 3 ? 0.0 : u(0.2, 1.0), total += xs[size_t(j)];
    for (double& v : xs) v /= total;
    for (double& v : F) v = u(-1.0, 1.0);
    double norm = 0.0;
    for (int32_t r = 0; r < k; ++r) {
        for (int32_t j = 0; j < n; ++j) uf[size_t(r)] += F[size_t(r) * n + size_t(j)] * xs[size_t(j)];
        norm += uf[size_t(r)] * uf[size_t(r)];
    }
    norm = std::sqrt(norm);
    ConicBuilder b;
    std::vector<int32_t> x;
    for (int32_t j = 0; j < n; ++j) x.push_back(b.column(0.0, 0.0, kInf));
    const std::vector<int32_t> cone = b.cone(ConeKind::Quadratic, 0, k + 1);
    b.lower[size_t(cone[0])] = b.upper[size_t(cone[0])] = norm;
    std::vector<std::pair<int32_t, double>> budget;
    for (int32_t j = 0; j < n; ++j) budget.emplace_back(x[size_t(j)], 1.0);
    b.row(1.0, 1.0, budget);
    for (int32_t r = 0; r < k; ++r) {
        std::vector<std::pair<int32_t, double>> entries{{cone[size_t(r) + 1], 1.0}};
        for (int32_t j = 0; j < n; ++j) entries.emplace_back(x[size_t(j)], -F[size_t(r) * n + size_t(j)]);
        b.row(0.0, 0.0, entries);
    }
    // Reduced cost of x_j: c_j - y0 + (Fᵀ y_u)_j with y_u = σ u/‖u‖; 0 where x*_j > 0.
    const double y0 = -0.7, sigma = 1.3;
    double optimum = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        double fy = 0.0;
        for (int32_t r = 0; r < k; ++r) fy += F[size_t(r) * n + size_t(j)] * sigma * uf[size_t(r)] / norm;
        const double reduced = xs[size_t(j)] > 0.0 ? 0.0 : u(0.1, 1.0);
        b.cost[size_t(x[size_t(j)])] = reduced + y0 - fy;
        optimum += b.cost[size_t(x[size_t(j)])] * xs[size_t(j)];
    }
    ConicRun r(b.build());
    expectSolved(r, optimum, "portfolio");
}

}  // namespace
