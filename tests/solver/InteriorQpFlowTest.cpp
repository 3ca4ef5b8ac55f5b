// The interior QP flow: small Maros-Meszaros problems solved through the C interface and
// through the flow with the rewrite of Q and the self-dual formulation, checked from the
// problem data alone; the test of Q by the Cholesky factorisation and the rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "BenchData.h"
#include "SimplexTestSupport.h"
#include "api/ApiFixture.h"
#include "api/Handles.h"
#include "api/Model.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "io/MpsProblemData.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/InteriorQpFlow.h"
#include "solver/QpReformulation.h"
#include "tarvex.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

struct Case {
    const char* file;
    double optimum;
};

const Case kSmallProblems[] = {
    {"QPTEST.SIF", 4.3718750e+00}, {"HS21.SIF", -9.9960000e+01},    {"HS35.SIF", 1.1111111e-01},
    {"HS76.SIF", -4.6818182e+00},  {"HS118.SIF", 6.6482045e+02},    {"GENHS28.SIF", 9.2717369e-01},
    {"QAFIRO.SIF", -1.5907818e+00}, {"DUALC1.SIF", 6.1552508e+03},
};

std::string problemPath(const Case& c) { return tarvexBenchFile("maros-meszaros", c.file); }

const QpProblemData& asQp(const ProblemData& p) { return dynamic_cast<const QpProblemData&>(p); }

// (Q x)_j from both stored triangles.
std::vector<double> qTimes(const QpProblemData& qp, const std::vector<double>& x) {
    std::vector<double> qx(x.size(), 0.0);
    for (int32_t j = 0; j < qp.numColumns(); ++j)
        for (int32_t p = qp.quadColumnStarts()[j]; p < qp.quadColumnStarts()[j + 1]; ++p)
            qx[size_t(qp.quadRowIndices()[p])] += qp.quadValues()[p] * x[size_t(j)];
    return qx;
}

// The solution (x, row duals y, reduced costs d) of the problem: bounds and rows within 1e-6
// (relative to the side), d = c + Qx - Aᵀy, and c0 + cᵀx + ½xᵀQx within 1e-6 of the optimum.
void expectOptimalQpSolution(const QpProblemData& qp, const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<double>& d, double optimum, const std::string& label) {
    const int32_t n = qp.numColumns(), m = qp.numRows();
    auto near = [](double violation, double scale) { return violation <= 1e-6 * std::max(1.0, std::fabs(scale)); };
    for (int32_t j = 0; j < n; ++j) {
        EXPECT_TRUE(near(qp.lower()[j] - x[size_t(j)], qp.lower()[j])) << label << " column " << j;
        EXPECT_TRUE(near(x[size_t(j)] - qp.upper()[j], qp.upper()[j])) << label << " column " << j;
    }
    std::vector<double> ax(static_cast<size_t>(m), 0.0), aty(static_cast<size_t>(n), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = qp.columnStarts()[j]; p < qp.columnStarts()[j + 1]; ++p) {
            ax[size_t(qp.rowIndices()[p])] += qp.values()[p] * x[size_t(j)];
            aty[size_t(j)] += qp.values()[p] * y[size_t(qp.rowIndices()[p])];
        }
    for (int32_t i = 0; i < m; ++i) {
        EXPECT_TRUE(near(qp.lower()[n + i] - ax[size_t(i)], qp.lower()[n + i])) << label << " row " << i;
        EXPECT_TRUE(near(ax[size_t(i)] - qp.upper()[n + i], qp.upper()[n + i])) << label << " row " << i;
    }
    const std::vector<double> qx = qTimes(qp, x);
    double objective = -qp.objectiveConstant;
    for (int32_t j = 0; j < n; ++j) {
        objective += (qp.objective()[j] + 0.5 * qx[size_t(j)]) * x[size_t(j)];
        const double expected = qp.objective()[j] + qx[size_t(j)] - aty[size_t(j)];
        EXPECT_NEAR(d[size_t(j)], expected, 1e-9 * (1.0 + std::fabs(expected))) << label << " reduced cost " << j;
    }
    EXPECT_LE(std::fabs(objective - optimum) / std::max(1.0, std::fabs(optimum)), 1e-6)
        << label << ": " << objective << " against " << optimum;
}

// The arrays of two QPs agree exactly.
void expectSameProblem(const QpProblemData& a, const QpProblemData& b, const std::string& label) {
    const int32_t n = a.numColumns(), m = a.numRows();
    ASSERT_EQ(n, b.numColumns()) << label;
    ASSERT_EQ(m, b.numRows()) << label;
    ASSERT_EQ(a.numNonzeros(), b.numNonzeros()) << label;
    ASSERT_EQ(a.quadNumNonzeros(), b.quadNumNonzeros()) << label;
    EXPECT_EQ(std::vector<double>(a.lower(), a.lower() + n + m), std::vector<double>(b.lower(), b.lower() + n + m)) << label;
    EXPECT_EQ(std::vector<double>(a.upper(), a.upper() + n + m), std::vector<double>(b.upper(), b.upper() + n + m)) << label;
    EXPECT_EQ(std::vector<double>(a.objective(), a.objective() + n), std::vector<double>(b.objective(), b.objective() + n))
        << label;
    EXPECT_EQ(std::vector<double>(a.values(), a.values() + a.numNonzeros()),
              std::vector<double>(b.values(), b.values() + b.numNonzeros()))
        << label;
    EXPECT_EQ(std::vector<double>(a.quadValues(), a.quadValues() + a.quadNumNonzeros()),
              std::vector<double>(b.quadValues(), b.quadValues() + b.quadNumNonzeros()))
        << label;
    EXPECT_EQ(a.objectiveConstant, b.objectiveConstant) << label;
}

class InteriorQpSmall : public ::testing::TestWithParam<Case> {};

// Defaults through Tvx_solveProb: optimal, the solution checked from the file's data, and the
// model's problem data as it was before the solve.
TEST_P(InteriorQpSmall, SolvesThroughTheInterfaceWithDefaults) {
    const Case c = GetParam();
    const std::unique_ptr<ProblemData> fromFile = readMpsProblemData(problemPath(c));
    ASSERT_TRUE(fromFile);
    const QpProblemData& qp = asQp(*fromFile);
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    Tvx_Mdl* handle = nullptr;
    ASSERT_EQ(Tvx_createMdl(&handle), 0);
    Tvx_setLogToConsole(handle, 0);
    ASSERT_EQ(Tvx_readProb(handle, problemPath(c).c_str()), 0);
    ASSERT_EQ(Tvx_solveProb(handle), 0);
    EXPECT_EQ(Tvx_getStatus(handle), 1) << c.file;
    const int n = qp.numColumns(), m = qp.numRows();
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m)), d(static_cast<size_t>(n));
    ASSERT_EQ(Tvx_getRealAttrArray(handle, "PrimalSoln", 0, n, x.data()), 0);
    ASSERT_EQ(Tvx_getRealAttrArray(handle, "DualSoln", 0, m, y.data()), 0);
    ASSERT_EQ(Tvx_getRealAttrArray(handle, "ReducedCost", 0, n, d.data()), 0);
    expectOptimalQpSolution(qp, x, y, d, c.optimum, c.file);
    double objective = NAN;
    Tvx_getRealAttr(handle, "PrimalObjVal", &objective);
    EXPECT_LE(std::fabs(objective - c.optimum) / std::max(1.0, std::fabs(c.optimum)), 1e-6) << c.file;
    const Model* model = toModel(handle);
    ASSERT_TRUE(model->problem);
    expectSameProblem(asQp(*model->problem), qp, c.file);
    Tvx_freeMdl(&handle);
}

// The flow on a run of its own with interior settings the interface does not reach: the rewrite
// of Q as ½yᵀy (interior int 3 = 2) and the self-dual formulation (interior int 14 = 1) with
// its predictor-corrector start (interior int 16 = 3).
void solveThroughTheFlow(const Case& c, std::initializer_list<std::pair<int, int>> settings) {
    std::unique_ptr<ProblemData> problem = readMpsProblemData(problemPath(c));
    ASSERT_TRUE(problem);
    const std::unique_ptr<ProblemData> before = problem->clone();
    SimplexRun run(std::move(problem));
    for (const auto& [key, value] : settings) run.params.setInt(kInteriorGroup, key, value);
    InteriorFlowQpIps flow;
    static_cast<IModule&>(flow).backward(run.ctx());
    ASSERT_EQ(&run.current(), run.problem.get()) << c.file;
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal) << c.file;
    const QpProblemData& qp = asQp(*before);
    const int32_t n = qp.numColumns(), m = qp.numRows();
    ASSERT_EQ(run.result->primal.size(), size_t(n + m));
    const std::vector<double> x(run.result->primal.begin(), run.result->primal.begin() + n);
    const std::vector<double> y(run.result->dual.begin() + n, run.result->dual.end());
    const std::vector<double> d(run.result->dual.begin(), run.result->dual.begin() + n);
    expectOptimalQpSolution(qp, x, y, d, c.optimum, c.file);
    expectSameProblem(asQp(*run.problem), qp, c.file);
}

TEST_P(InteriorQpSmall, SolvesWithQRewrittenAsASumOfSquares) {
    solveThroughTheFlow(GetParam(), {{IpmInt::QpReformulation, 2}});
}

TEST_P(InteriorQpSmall, SolvesWithTheSelfDualFormulation) {
    solveThroughTheFlow(GetParam(), {{IpmInt::Formulation, 1}, {IpmInt::StartType, 3}});
}

INSTANTIATE_TEST_SUITE_P(MarosMeszaros, InteriorQpSmall, ::testing::ValuesIn(kSmallProblems), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

// ---- The test of Q ----------------------------------------------------------------------

SparseColumns upperOf(int32_t n, const std::vector<int32_t>& starts, const std::vector<int32_t>& rows,
                      const std::vector<double>& values) {
    std::vector<int32_t> position;
    return compressedUpperTriangle(n, starts.data(), rows.data(), values.data(), position);
}

// The verdict of the test on small matrices: a pivot within rounding of zero (or raised to the
// tolerance) passes, an eigenvalue below -1e-8 on the scale of the diagonal fails.
TEST(QpCholeskyTest, PivotRuleTellsSemidefiniteFromIndefinite) {
    struct Row {
        const char* what;
        std::vector<int32_t> starts, rows;
        std::vector<double> values;
        bool factorises;
    };
    const Row rows[] = {
        {"[-1]", {0, 1}, {0}, {-1.0}, false},
        {"[[1,1],[1,1]]", {0, 2, 4}, {0, 1, 0, 1}, {1.0, 1.0, 1.0, 1.0}, true},
        {"diag(-1e-15, 1)", {0, 1, 2}, {0, 1}, {-1e-15, 1.0}, true},
        {"diag(1e-20, 1)", {0, 1, 2}, {0, 1}, {1e-20, 1.0}, true},
        {"[[4,2],[2,3]]", {0, 2, 4}, {0, 1, 0, 1}, {4.0, 2.0, 2.0, 3.0}, true},
        {"[[1,2],[2,1]]", {0, 2, 4}, {0, 1, 0, 1}, {1.0, 2.0, 2.0, 1.0}, false},
        {"[[0,1],[1,0]]", {0, 2, 4}, {0, 1, 0, 1}, {0.0, 1.0, 1.0, 0.0}, false},
        {"[[1,1],[1,1-1e-12]]", {0, 2, 4}, {0, 1, 0, 1}, {1.0, 1.0, 1.0, 1.0 - 1e-12}, true},
        {"[[1,1],[1,1-1e-6]]", {0, 2, 4}, {0, 1, 0, 1}, {1.0, 1.0, 1.0, 1.0 - 1e-6}, false},
    };
    for (const Row& r : rows) {
        SemidefiniteFactor factor;
        const int32_t n = int32_t(r.starts.size()) - 1;
        EXPECT_EQ(factorizeSemidefinite(upperOf(n, r.starts, r.rows, r.values), 1e-14, 1e-8, factor), r.factorises)
            << r.what;
    }
}

// A tridiagonal Q: L Lᵀ reproduces Q + 1e-8·diag(Q) in the factor's order.
TEST(QpCholeskyTest, FactorReproducesTheShiftedMatrixInItsOrder) {
    const int32_t n = 5;
    std::vector<int32_t> starts{0}, rows;
    std::vector<double> values;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = std::max(0, j - 1); i <= std::min(n - 1, j + 1); ++i) {
            rows.push_back(i);
            values.push_back(i == j ? 4.0 : -1.0);
        }
        starts.push_back(int32_t(rows.size()));
    }
    SemidefiniteFactor factor;
    ASSERT_TRUE(factorizeSemidefinite(upperOf(n, starts, rows, values), 1e-14, 1e-8, factor));
    const SparseColumns& L = factor.L;
    std::vector<double> dense(size_t(n * n), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = L.starts[size_t(j)]; p < L.starts[size_t(j) + 1]; ++p)
            dense[size_t(L.indices[size_t(p)] * n + j)] = L.values[size_t(p)];
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double product = 0.0;
            const int32_t a = factor.position[size_t(i)], b = factor.position[size_t(j)];
            for (int32_t k = 0; k < n; ++k) product += dense[size_t(a * n + k)] * dense[size_t(b * n + k)];
            EXPECT_NEAR(product, i == j ? 4.0 * (1.0 + 1e-8) : (std::abs(i - j) == 1 ? -1.0 : 0.0), 1e-12);
        }
}

// CVXQP1_L's Q (10000 columns, singular): convex, and found singular; taken 1e-6 of its
// diagonal off, it is not. Its test honours the run's time limit.
TEST(QpCholeskyTest, LargeSingularSemidefiniteQIsConvex) {
    TARVEX_SKIP_WITHOUT(tarvexBenchFile("maros-meszaros", "CVXQP1_L.SIF"));
    const std::unique_ptr<ProblemData> problem =
        readMpsProblemData(tarvexBenchFile("maros-meszaros", "CVXQP1_L.SIF"));
    const QpProblemData& qp = asQp(*problem);
    std::vector<int32_t> position;
    SparseColumns K = compressedUpperTriangle(qp.numColumns(), qp.quadColumnStarts(), qp.quadRowIndices(),
                                              qp.quadValues(), position);
    SemidefiniteFactor factor;
    ASSERT_TRUE(factorizeSemidefinite(K, 1e-14, 1e-8, factor));
    EXPECT_LT(factor.smallestPivotShare, 1e-6);
    {
        RunControl control;
        const RunStop stop(&control, 0.0);
        EXPECT_THROW(factorizeSemidefinite(K, 1e-14, 1e-8, factor), TimeLimitException);
    }
    for (int32_t j = 0; j < K.cols; ++j) K.values[size_t(K.starts[size_t(j) + 1] - 1)] *= 1.0 - 1e-6;
    EXPECT_FALSE(factorizeSemidefinite(K, 1e-14, 1e-8, factor));
}

// A QP of n columns and one row x0 + x1 + x2 >= 1 with the given Q (both triangles).
std::unique_ptr<QpProblemData> smallQp(int32_t n, const std::vector<int32_t>& qStarts, const std::vector<int32_t>& qRows,
                                       const std::vector<double>& qValues) {
    std::vector<double> cost(size_t(n), 1.0), lower(size_t(n), 0.0), upper(size_t(n), 10.0), rowUpper{1e30},
        rowLower{1.0}, a(size_t(n), 1.0);
    std::vector<int32_t> starts, rows(size_t(n), 0);
    for (int32_t j = 0; j <= n; ++j) starts.push_back(j);
    return std::make_unique<QpProblemData>(n, 1, cost.data(), upper.data(), lower.data(), rowUpper.data(),
                                           rowLower.data(), n, a.data(), starts.data(), rows.data(), 0.0,
                                           int32_t(qValues.size()), qValues.data(), qStarts.data(), qRows.data());
}

TEST(ReformulatorQPTest, NotSemidefiniteQWarnsAndAsksForTheIndefiniteSystem) {
    SimplexRun run(smallQp(1, {0, 1}, {0}, {-1.0}));
    run.params.setInt(kInteriorGroup, IpmInt::QpReformulation, 1);
    ReformulatorQP reformulator;
    reformulator.forward(run.ctx());
    EXPECT_TRUE(run.hasLine(
        "WARNING: Quadratic matrix is not positive semidefinite. Numerical issue may occur in optimization."));
    EXPECT_EQ(asQp(run.current()).definiteness, -1);
    EXPECT_EQ(run.params.intValue(kInteriorGroup, IpmInt::LinSysApproach), 0);
    EXPECT_EQ(&run.current(), run.problem.get());
}

// Level 1: a positive definite Q leaves the approach alone; a singular one is convex but not
// safely definite, and asks for the indefinite augmented system without the warning.
TEST(ReformulatorQPTest, SingularSemidefiniteQAsksForTheAugmentedSystemAtLevelOne) {
    struct Row {
        std::vector<double> values;
        bool singular;
    };
    for (const Row& row : {Row{{2.0, 1.0, 1.0, 2.0}, false}, Row{{1.0, 1.0, 1.0, 1.0}, true}}) {
        SimplexRun run(smallQp(2, {0, 2, 4}, {0, 1, 0, 1}, row.values));
        run.params.setInt(kInteriorGroup, IpmInt::QpReformulation, 1);
        const int approach = run.params.intValue(kInteriorGroup, IpmInt::LinSysApproach);
        ReformulatorQP reformulator;
        reformulator.forward(run.ctx());
        EXPECT_EQ(asQp(run.current()).definiteness, 1);
        EXPECT_EQ(run.params.intValue(kInteriorGroup, IpmInt::LinSysApproach), row.singular ? 0 : approach);
        EXPECT_FALSE(run.hasLineStartingWith("WARNING"));
    }
}

// Level 2 with Q on columns 0 and 2 of 3: two new columns and rows; backward gives the QP's
// own sizes back with reduced costs that include Qx.
TEST(ReformulatorQPTest, RewriteAddsOneColumnAndRowPerColumnOfQ) {
    SimplexRun run(smallQp(3, {0, 1, 1, 2}, {0, 2}, {2.0, 3.0}));
    run.params.setInt(kInteriorGroup, IpmInt::QpReformulation, 2);
    ReformulatorQP reformulator;
    reformulator.forward(run.ctx());
    const QpProblemData& rewritten = asQp(run.current());
    ASSERT_EQ(rewritten.numColumns(), 5);
    ASSERT_EQ(rewritten.numRows(), 3);
    EXPECT_EQ(reformulator.numAddedColumns, 2);
    EXPECT_EQ(rewritten.quadNumNonzeros(), 2);
    EXPECT_EQ(std::vector<int32_t>(rewritten.columnStarts(), rewritten.columnStarts() + 6),
              (std::vector<int32_t>{0, 2, 3, 5, 6, 7}));
    EXPECT_NEAR(rewritten.values()[1], std::sqrt(2.0), 1e-15);  // L(0,0) in row m + 0
    EXPECT_NEAR(rewritten.values()[4], std::sqrt(3.0), 1e-15);  // L(1,1) in row m + 1
    // A result for the rewritten model: x = (1, 0, 2, ...), y = 0.
    run.result = makeSlackBasisResult(rewritten, run.params);
    run.result->primal[0] = 1.0;
    run.result->primal[2] = 2.0;
    run.result->status = ModelStatus::Optimal;
    reformulator.backward(run.ctx());
    ASSERT_EQ(&run.current(), run.problem.get());
    ASSERT_EQ(run.result->primal.size(), 4u);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
    EXPECT_DOUBLE_EQ(run.result->dual[0], 1.0 + 2.0 * 1.0);
    EXPECT_DOUBLE_EQ(run.result->dual[1], 1.0);
    EXPECT_DOUBLE_EQ(run.result->dual[2], 1.0 + 3.0 * 2.0);
}

// A driver that answers a scripted solution status per run and records the linear-system
// approach each run was given; values and duals stay zero.
class ScriptedDriver : public InteriorDriverPort {
public:
    ScriptedDriver(int32_t status, int32_t iterations) : status_(status), iterations_(iterations) {}
    int solve() override { return 0; }
    int32_t iterationCount() override { return iterations_; }
    int32_t modelSolverParam() override { return 0; }
    int32_t terminationCode() override { return 1; }
    int32_t solutionStatus() override { return status_; }
    void copyPrimal(double*) override {}
    void copyRowDuals(double*) override {}
    void releaseBuffers() override {}
    void releaseSolver() override {}

private:
    int32_t status_, iterations_;
};

// A failed or sub-optimal run with the reduced KKT system runs again with the indefinite
// augmented system; the second answer stands unless it is worse, the approach comes back,
// and the iterations of both runs are counted. Without presolve, a flow still unsettled then
// runs once more scaled (two runs again), whose answer stands only when optimal: the failed
// one's with the iterations of all four, the sub-optimal one with its own two.
TEST(InteriorQpFlowTest, UnsettledRunTriesTheAugmentedSystem) {
    struct Row {
        int32_t first, second;
        int32_t status;  // of the result
        size_t runs;
        int32_t iterations;  // of the result
    };
    const Row rows[] = {
        {InteriorSolutionStatus::NotAvailable, InteriorSolutionStatus::Optimal, ModelStatus::Optimal, 2, 14},
        {InteriorSolutionStatus::NearOptimal, InteriorSolutionStatus::NotAvailable, ModelStatus::SubOptimal, 4, 14},
        {InteriorSolutionStatus::NotAvailable, InteriorSolutionStatus::NotAvailable, ModelStatus::Unknown, 4, 28},
        {InteriorSolutionStatus::Optimal, InteriorSolutionStatus::Optimal, ModelStatus::Optimal, 1, 7},
    };
    for (const Row& row : rows) {
        SimplexRun run(smallQp(2, {0, 1, 2}, {0, 1}, {1.0, 1.0}));
        run.params.setGeneralInt(GenInt::Presolve, 0);
        std::vector<int> approaches;
        InteriorFlowQpIps flow;
        flow.interiorDriver = [&](RunContext& ctx) {
            approaches.push_back(ctx.params->intValue(kInteriorGroup, IpmInt::LinSysApproach));
            return std::make_unique<ScriptedDriver>(approaches.size() == 1 ? row.first : row.second, 7);
        };
        static_cast<IModule&>(flow).backward(run.ctx());
        ASSERT_EQ(approaches.size(), row.runs);
        EXPECT_EQ(approaches[0], 3);
        if (row.runs > 1) { EXPECT_EQ(approaches[1], 0); }
        if (row.runs == 4) {
            EXPECT_EQ(approaches[2], 3);
            EXPECT_EQ(approaches[3], 0);
        }
        EXPECT_EQ(run.params.intValue(kInteriorGroup, IpmInt::LinSysApproach), 3);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(&run.current(), run.problem.get());
        EXPECT_EQ(run.result->interiorIterations, row.iterations);
        if (row.status != ModelStatus::Optimal) { EXPECT_EQ(run.result->status, row.status); }
    }
}

// A driver that ends every run near optimal (SUB-OPTIMAL, converged slowly) at a given point.
class NearOptimalDriver : public ScriptedDriver {
public:
    explicit NearOptimalDriver(std::vector<double> x) : ScriptedDriver(InteriorSolutionStatus::NearOptimal, 5), x_(std::move(x)) {}
    void copyPrimal(double* out) override { std::copy(x_.begin(), x_.end(), out); }

private:
    std::vector<double> x_;
};

// min ½x² + 0.6·x on [0, 1]: the optimum is x = 0 (reduced cost 0.6 at the lower bound). A run
// that stops short of its own tolerances there is OPTIMAL, as the check on the model shows;
// one that stops at x = 0.5 (reduced cost 1.1 off both bounds) stays SUB-OPTIMAL, with the
// presolve setting either way.
TEST(InteriorQpFlowTest, SubOptimalRunAtAPointThatPassesTheCheckIsOptimal) {
    struct Row {
        double x;
        int presolve;
        int32_t status;
    };
    const Row table[] = {{0.0, 0, ModelStatus::Optimal},
                         {0.0, -1, ModelStatus::Optimal},
                         {0.5, 0, ModelStatus::SubOptimal},
                         {0.5, -1, ModelStatus::SubOptimal}};
    const std::string line =
        "The run stopped short of its own tolerances at a point that passes the check on the model: OPTIMAL.";
    for (const Row& row : table) {
        const std::vector<double> cost{0.6}, lower{0.0}, upper{1.0}, rowUpper{1.0}, rowLower{-1e30}, a{1.0}, q{1.0};
        const std::vector<int32_t> starts{0, 0}, rows{0}, qStarts{0, 1}, qRows{0};
        SimplexRun run(std::make_unique<QpProblemData>(1, 0, cost.data(), upper.data(), lower.data(), rowUpper.data(),
                                                       rowLower.data(), 0, a.data(), starts.data(), rows.data(), 0.0,
                                                       1, q.data(), qStarts.data(), qRows.data()));
        run.params.setGeneralInt(GenInt::Presolve, row.presolve);
        InteriorFlowQpIps flow;
        flow.interiorDriver = [&](RunContext&) { return std::make_unique<NearOptimalDriver>(std::vector<double>{row.x}); };
        static_cast<IModule&>(flow).backward(run.ctx());
        const std::string label = "x " + std::to_string(row.x) + ", Presolve " + std::to_string(row.presolve);
        ASSERT_TRUE(run.result) << label;
        EXPECT_EQ(run.result->status, row.status) << label;
        EXPECT_EQ(run.hasLine(line), row.status == ModelStatus::Optimal) << label;
        EXPECT_DOUBLE_EQ(run.result->primal[0], row.x) << label;
    }
}

// "Presolve" 0: the scaling modes off and the two presolve stages off; the user's scalings do
// not reach the flow.
// min q·x² + 0.6·x on [0, 1], without rows or with the row x <= 1. With q = -1 the interior
// method stops at x = 0.3, where the derivative vanishes: a maximum, so the run must not end
// OPTIMAL; with q = 1 the minimum x = 0 is optimal.
TEST(InteriorQpFlowTest, StationaryPointOfANonConvexObjectiveIsNotOptimal) {
    struct Row {
        double q;
        int32_t rows;
        int32_t status;
    };
    const Row table[] = {{-1.0, 0, ModelStatus::SubOptimal}, {-1.0, 1, ModelStatus::SubOptimal},
                         {1.0, 0, ModelStatus::Optimal},     {1.0, 1, ModelStatus::Optimal}};
    const std::string line =
        "The quadratic objective is not convex: the solution is a stationary point, not a proven minimum.";
    for (const Row& row : table) {
        const std::vector<double> cost{0.6}, lower{0.0}, upper{1.0}, rowUpper{1.0}, rowLower{-1e30}, a{1.0},
            q{2.0 * row.q};
        const std::vector<int32_t> starts{0, row.rows}, rows{0}, qStarts{0, 1}, qRows{0};
        SimplexRun run(std::make_unique<QpProblemData>(1, row.rows, cost.data(), upper.data(), lower.data(),
                                                       rowUpper.data(), rowLower.data(), row.rows, a.data(),
                                                       starts.data(), rows.data(), 0.0, 1, q.data(), qStarts.data(),
                                                       qRows.data()));
        InteriorFlowQpIps flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        const std::string label = "q " + std::to_string(row.q) + ", rows " + std::to_string(row.rows);
        ASSERT_TRUE(run.result) << label;
        EXPECT_EQ(run.result->status, row.status) << label;
        EXPECT_EQ(run.hasLine(line), row.q < 0) << label;
        EXPECT_GE(run.result->primal[0], -1e-9) << label;
        EXPECT_LE(run.result->primal[0], 1.0 + 1e-9) << label;
    }
}

TEST(InteriorQpFlowTest, PresolveOffTurnsScalingsAndPresolveStagesOff) {
    SimplexRun run(smallQp(2, {0, 1, 2}, {0, 1}, {1.0, 1.0}));
    run.params.setGeneralInt(GenInt::Presolve, 0);
    run.params.setGeneralInt(GenInt::PreScaling, 2);
    InteriorFlowQpIps flow;
    flow.configure(run.ctx());
    EXPECT_EQ(flow.preScaling.mode, 0);
    EXPECT_EQ(flow.postScaling.mode, 0);
    EXPECT_EQ(flow.objectiveScaling.mode, 0);
    EXPECT_FALSE(flow.freeColumnsOn);
    EXPECT_FALSE(flow.pairedRowsOn);
    EXPECT_TRUE(flow.boundCorrectionOn);
    EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::PreScaling), 0);
    EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::PostScaling), -1);
}

}  // namespace
