// Second-order cone programs through the interior algorithm module with default parameters:
// known optima (closed forms or planted through the optimality conditions), the point checked
// against rows and cones from the problem data alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ConicFamilies.h"
#include "SimplexTestSupport.h"
#include "core/ParameterTable.h"
#include "model/ModelRecords.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/InteriorAlgorithmModule.h"

using namespace Tarvo;
using namespace simplextest;
using namespace conicfamilies;

namespace {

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

// Solves and checks: optimal, x in bounds, rows and cones to 1e-6, and (when the optimum is
// known) the objective within 1e-6 relative.
void expectSolved(ConicRun& r, double optimum, const std::string& label) {
    r.solve();
    ASSERT_TRUE(r.run.result) << label;
    EXPECT_EQ(r.run.result->status, ModelStatus::Optimal) << label;
    double objective = 0.0;
    EXPECT_LE(conicViolation(r.data(), r.x(), &objective), 1e-6) << label;
    if (!std::isnan(optimum)) {
        EXPECT_LE(std::fabs(objective - optimum) / std::max(1.0, std::fabs(optimum)), 1e-6)
            << label << ": " << objective << " against " << optimum;
    }
    if (::testing::Test::HasFailure())
        for (const auto& line : r.run.logger.lines) std::printf("%s\n", line.c_str());
}

// min x0 subject to x1 = 1, x2 = 1, (x0, x1, x2) in a quadratic cone: x0 = sqrt 2. x1 and x2
// alone in their rows are singleton members.
TEST(ConicSolve, SquareRootOfTwo) {
    ConicBuilder b;
    const std::vector<int32_t> c = b.cone(ConeKind::Quadratic, 0, 3);
    b.cost[size_t(c[0])] = 1.0;
    b.row(1.0, 1.0, {{c[1], 1.0}});
    b.row(1.0, 1.0, {{c[2], 1.0}});
    ConicRun r(b.build());
    expectSolved(r, std::sqrt(2.0), "sqrt2");
}

// Least squares over free x. With 10 % of A set, the cone touching every one of 300 rows
// stands out from the columns of x by more than DenseColumnTol: it is dense, its rank-one term
// goes through the low-rank correction, and no cone is left for the sparse cone vectors.
TEST(ConicSolve, LeastSquaresWithSparseAndDenseCones) {
    for (const auto& [rows, columns, seed, density] : {std::tuple{12, 5, 7, 0.3}, std::tuple{300, 20, 11, 0.1}}) {
        ConicBuilder b;
        const double optimum = leastSquares(b, rows, columns, uint32_t(seed), -kInf, density);
        ConicRun r(b.build());
        expectSolved(r, optimum, "least squares " + std::to_string(rows));
    }
}

// Least squares over x >= 0: part of x ends at its bound, the cone at its boundary. Near the
// end the direct solve alone leaves residuals above the tolerances; the PCG refinement of
// the conic directions brings them down (sizes below and above the dense-cone threshold).
TEST(ConicSolve, NonNegativeLeastSquaresRefinedToTheTolerances) {
    for (const auto& [rows, columns, seed] : {std::tuple{60, 5, 11}, std::tuple{60, 5, 7}, std::tuple{300, 20, 11}}) {
        ConicBuilder b;
        const double unknown = leastSquares(b, rows, columns, uint32_t(seed), 0.0);
        ConicRun r(b.build());
        expectSolved(r, unknown, "nnls " + std::to_string(rows));
    }
}

// The rotated cones: one cone of n members whose second head is fixed (a singleton of its
// leading pair), and n small cones of one member each; both give 1/(2n).
TEST(ConicSolve, RotatedCones) {
    for (const int32_t n : {1, 4, 9}) {
        ConicBuilder one, many;
        const double a = rotatedEvenSplit(one, n), c = manyRotatedCones(many, n);
        ConicRun r1(one.build()), r2(many.build());
        expectSolved(r1, a, "rotated " + std::to_string(n));
        expectSolved(r2, c, "rotated cones " + std::to_string(n));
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

// A robust LP with ellipsoidal rows and a portfolio with a risk cone, optima planted.
TEST(ConicSolve, PlantedRobustLpAndPortfolio) {
    for (const uint32_t seed : {3u, 17u}) {
        ConicBuilder robust, assets;
        const double a = robustLp(robust, 6, 10, 3, seed), c = portfolio(assets, 8, 5, seed + 26);
        ConicRun r1(robust.build()), r2(assets.build());
        expectSolved(r1, a, "robust LP " + std::to_string(seed));
        expectSolved(r2, c, "portfolio " + std::to_string(seed));
    }
}

// The answer does not depend on the thread count: the same iterations and the same point to
// the bit on one, two and four threads (a dense cone through the low-rank correction, many
// small cones through the cone loops of the forming).
TEST(ConicSolve, SameAnswerOnEveryThreadCount) {
    struct Case {
        const char* what;
        std::function<void(ConicBuilder&)> make;
    };
    const std::vector<Case> cases = {
        {"dense cone", [](ConicBuilder& b) { (void)leastSquares(b, 300, 20, 11, -kInf, 0.1); }},
        {"many cones", [](ConicBuilder& b) { (void)robustLp(b, 50, 100, 4, 450); }},
    };
    for (const Case& c : cases) {
        std::vector<double> first;
        int32_t iterations = -1;
        for (const int threads : {1, 2, 4}) {
            ConicBuilder b;
            c.make(b);
            ConicRun r(b.build(), threads);
            r.solve();
            ASSERT_TRUE(r.run.result) << c.what;
            EXPECT_EQ(r.run.result->status, ModelStatus::Optimal) << c.what << " on " << threads;
            if (threads == 1) {
                first = r.x();
                iterations = r.run.result->interiorIterations;
                continue;
            }
            EXPECT_EQ(r.run.result->interiorIterations, iterations) << c.what << " on " << threads;
            const std::vector<double> x = r.x();
            size_t differ = 0;
            for (size_t i = 0; i < x.size(); ++i) differ += x[i] == first[i] ? 0 : 1;
            EXPECT_EQ(differ, 0u) << c.what << " on " << threads;
        }
    }
}

}  // namespace
