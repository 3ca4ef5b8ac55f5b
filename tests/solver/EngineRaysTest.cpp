// The rays that the simplex engines prove INFEASIBLE and UNBOUNDED with become the result's
// own certificates, so that the final check of such a status only measures them and solves
// nothing again. The certificates are measured here from their definitions, apart from the
// solver's rule: a row combination y whose sides' least value lies strictly above the largest
// value (Aᵀy)ᵀx takes over the column bounds (no weight on an infinite side or bound); a
// direction d that moves the columns and rows toward infinite bounds and sides only, with
// cᵀd < 0 in the minimised objective, from a point within the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/EngineRays.h"
#include "solver/FlowCounters.h"
#include "solver/FlowDispatch.h"
#include "solver/RunObjects.h"
#include "solver/ScalingModules.h"
#include "solver/SimplexModules.h"

namespace ModelStatus = Tarvo::ModelStatus;

namespace {

constexpr double kInf = 1e300;

// A small LP in the user's terms: dense rows, bounds and sides (beyond 1e100: infinite).
struct Lp {
    std::string name;
    std::vector<std::vector<double>> a;  // m rows of n entries
    std::vector<double> cost, colLower, colUpper, rowLower, rowUpper;
    bool maximise = false;
    int status = ModelStatus::Infeasible;  // what it is, by construction

    int n() const { return int(cost.size()); }
    int m() const { return int(a.size()); }
    void columnArrays(std::vector<int>& starts, std::vector<int>& rows, std::vector<double>& values) const {
        starts.assign(1, 0);
        rows.clear();
        values.clear();
        for (int j = 0; j < n(); ++j) {
            for (int i = 0; i < m(); ++i)
                if (a[size_t(i)][size_t(j)] != 0.0) {
                    rows.push_back(i);
                    values.push_back(a[size_t(i)][size_t(j)]);
                }
            starts.push_back(int(rows.size()));
        }
    }
    // The minimised form the solver's problem data holds: costs negated for a maximisation.
    std::unique_ptr<Tarvo::ProblemData> problemData() const {
        std::vector<int> starts, rows;
        std::vector<double> values;
        columnArrays(starts, rows, values);
        std::vector<double> c(cost);
        if (maximise)
            for (double& v : c) v = -v;
        return std::make_unique<Tarvo::ProblemData>(n(), m(), c.data(), colUpper.data(), colLower.data(),
                                                    rowUpper.data(), rowLower.data(), std::move(values),
                                                    std::move(starts), std::move(rows), 0.0);
    }
};

bool finite(double bound) { return std::fabs(bound) <= 1e100; }

// The Farkas certificate in the result's form, y (m) then Aᵀy (n): the least value of yᵀr over
// the row sides, less the largest value of (Aᵀy)ᵀx over the column bounds, relative to the
// largest term; -1 when a weight meets an infinite side or bound, or Aᵀy is not what is stored.
double farkasGap(const Lp& lp, const std::vector<double>& ray) {
    if (ray.size() != size_t(lp.m() + lp.n())) return -1.0;
    double yMax = 0.0;
    for (int i = 0; i < lp.m(); ++i) yMax = std::max(yMax, std::fabs(ray[size_t(i)]));
    if (!(yMax > 0.0)) return -1.0;
    double sides = 0.0, bounds = 0.0, scale = 0.0;
    for (int i = 0; i < lp.m(); ++i) {
        const double y = ray[size_t(i)] / yMax;
        if (y == 0.0) continue;
        const double side = y > 0.0 ? lp.rowLower[size_t(i)] : lp.rowUpper[size_t(i)];
        if (!finite(side)) return -1.0;
        sides += y * side;
        scale = std::max(scale, std::fabs(y * side));
    }
    for (int j = 0; j < lp.n(); ++j) {
        long double w = 0.0L, size = 0.0L;
        for (int i = 0; i < lp.m(); ++i) {
            w += (long double)lp.a[size_t(i)][size_t(j)] * ray[size_t(i)];
            size += std::fabs((long double)lp.a[size_t(i)][size_t(j)] * ray[size_t(i)]);
        }
        if (std::fabs(double(w) - ray[size_t(lp.m() + j)]) > 1e-12 * (1.0 + double(size))) return -1.0;
        // A sum of terms that cancel leaves rounding, no weight.
        const double weight = std::fabs(double(w)) <= 1e-14 * double(size) ? 0.0 : double(w) / yMax;
        if (weight == 0.0) continue;
        const double bound = weight > 0.0 ? lp.colUpper[size_t(j)] : lp.colLower[size_t(j)];
        if (!finite(bound)) return -1.0;
        bounds += weight * bound;
        scale = std::max(scale, std::fabs(weight * bound));
    }
    return (sides - bounds) / (1.0 + scale);
}

// The ray in the result's form, d (n) then A d (m): the largest step of d or A d toward a
// finite bound or side, relative to the size of d (and -1 when A d is not what is stored).
double rayViolation(const Lp& lp, const std::vector<double>& ray) {
    if (ray.size() != size_t(lp.m() + lp.n())) return 1.0;
    double dMax = 0.0;
    for (int j = 0; j < lp.n(); ++j) dMax = std::max(dMax, std::fabs(ray[size_t(j)]));
    if (!(dMax > 0.0)) return 1.0;
    double worst = 0.0;
    for (int j = 0; j < lp.n(); ++j) {
        const double d = ray[size_t(j)] / dMax;
        if (finite(lp.colLower[size_t(j)])) worst = std::max(worst, -d);
        if (finite(lp.colUpper[size_t(j)])) worst = std::max(worst, d);
    }
    for (int i = 0; i < lp.m(); ++i) {
        double r = 0.0;
        for (int j = 0; j < lp.n(); ++j) r += lp.a[size_t(i)][size_t(j)] * ray[size_t(j)];
        if (std::fabs(r - ray[size_t(lp.n() + i)]) > 1e-12 * (1.0 + std::fabs(r))) return 1.0;
        r /= dMax;
        if (finite(lp.rowLower[size_t(i)])) worst = std::max(worst, -r);
        if (finite(lp.rowUpper[size_t(i)])) worst = std::max(worst, r);
    }
    return worst;
}

// cᵀd in the minimised objective, per unit of the largest |d_j|.
double raySlope(const Lp& lp, const std::vector<double>& ray) {
    double dMax = 0.0, slope = 0.0;
    for (int j = 0; j < lp.n(); ++j) dMax = std::max(dMax, std::fabs(ray[size_t(j)]));
    for (int j = 0; j < lp.n(); ++j) slope += (lp.maximise ? -1.0 : 1.0) * lp.cost[size_t(j)] * ray[size_t(j)];
    return slope / dMax;
}

// The largest miss of a bound or side by the column values x.
double pointViolation(const Lp& lp, const std::vector<double>& x) {
    double worst = 0.0;
    for (int j = 0; j < lp.n(); ++j) {
        if (finite(lp.colLower[size_t(j)])) worst = std::max(worst, lp.colLower[size_t(j)] - x[size_t(j)]);
        if (finite(lp.colUpper[size_t(j)])) worst = std::max(worst, x[size_t(j)] - lp.colUpper[size_t(j)]);
    }
    for (int i = 0; i < lp.m(); ++i) {
        double r = 0.0;
        for (int j = 0; j < lp.n(); ++j) r += lp.a[size_t(i)][size_t(j)] * x[size_t(j)];
        if (finite(lp.rowLower[size_t(i)])) worst = std::max(worst, lp.rowLower[size_t(i)] - r);
        if (finite(lp.rowUpper[size_t(i)])) worst = std::max(worst, r - lp.rowUpper[size_t(i)]);
    }
    return worst;
}

// The result's certificate of the model's status, measured from the definitions.
void expectOwnCertificate(const Lp& lp, const Tarvo::ModelResult& result, const std::string& where) {
    ASSERT_EQ(result.status, lp.status) << where;
    if (lp.status == ModelStatus::Infeasible) {
        ASSERT_TRUE(result.dualRay.has_value()) << where;
        EXPECT_GT(farkasGap(lp, *result.dualRay), 1e-9) << where;
        return;
    }
    ASSERT_TRUE(result.primalRay.has_value()) << where;
    EXPECT_LE(rayViolation(lp, *result.primalRay), 1e-12) << where;
    EXPECT_LT(raySlope(lp, *result.primalRay), -1e-6) << where;
    EXPECT_LE(pointViolation(lp, result.primal), 1e-9) << where;
}

std::vector<Lp> models() {
    const double inf = kInf;
    return {
        // x, y in [0, 1] cannot make x + y >= 3.
        {"row beyond the bounds", {{1, 1}}, {1, 1}, {0, 0}, {1, 1}, {3}, {inf}},
        // x + y >= 5 and x + 2y <= 3 with x, y >= 0: y = (1, -1) leaves -y <= 0 against 2.
        {"two rows and a bound", {{1, 1}, {1, 2}}, {1, 0}, {0, 0}, {inf, inf}, {5, -inf}, {inf, 3}},
        // Free columns: x + y = 1 and x + y = 2 (and a third row) clash without any bound.
        {"free columns, equal rows", {{1, 1}, {1, 1}, {2, -1}}, {0, 1}, {-inf, -inf}, {inf, inf}, {1, 2, 0},
         {1, 2, 0}},
        // x in [0, 4], y fixed at 1, z in [0, 2]: x + y - z = 10 needs x >= 9; maximised.
        {"fixed and boxed columns", {{1, 1, -1}, {0, 1, 1}}, {1, 1, 1}, {0, 1, 0}, {4, 1, 2}, {10, -inf}, {10, 5},
         true},
        // min -x - y with x - y <= 1 and x, y >= 0: along (1, 1).
        {"two columns along a row", {{1, -1}}, {-1, -1}, {0, 0}, {inf, inf}, {-inf}, {1}, false,
         ModelStatus::Unbounded},
        // min -x with x - y = 0, both free: along (1, 1), the row's activity unchanged.
        {"free columns through an equality", {{1, -1}}, {-1, 0}, {-inf, -inf}, {inf, inf}, {0}, {0}, false,
         ModelStatus::Unbounded},
        // max 2y - x with -x + y <= 1, x >= 0, y free: along (1, 1).
        {"maximised", {{-1, 1}, {1, 1}}, {-1, 2}, {0, -inf}, {inf, inf}, {-inf, -3}, {1, inf}, true,
         ModelStatus::Unbounded},
        // min -x with x - y >= -2, x >= 0, y in [0, 3]: the row's activity grows toward its
        // infinite upper side.
        {"row toward its infinite side", {{1, -1}, {0, 1}}, {-1, 1}, {0, 0}, {inf, 3}, {-2, 0}, {inf, 3}, false,
         ModelStatus::Unbounded},
    };
}

class EngineRaysTest : public apitest::ApiTest {
protected:
    // Loads and solves the model with the setting; the status, or the failure code.
    int solve(const Lp& lp, int method) {
        std::vector<int> starts, rows;
        std::vector<double> values;
        lp.columnArrays(starts, rows, values);
        EXPECT_EQ(Tvx_loadModel(model, lp.n(), lp.m(), starts.data(), rows.data(), values.data(), lp.colLower.data(),
                                lp.colUpper.data(), lp.cost.data(), nullptr, 0.0, lp.maximise ? 0 : 1,
                                lp.rowLower.data(), lp.rowUpper.data(), nullptr, nullptr),
                  0);
        EXPECT_EQ(Tvx_setIntParam(model, "Method", method), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "Presolve", 0), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "NumThreads", 1), 0);
        const int code = Tvx_solveProb(model);
        return code != 0 ? code : Tvx_getStatus(model);
    }
};

// Without presolve, the primal and the dual simplex: the status comes with the engine's own
// certificate, and the solve runs one simplex flow, its own (the check searched nothing).
TEST_F(EngineRaysTest, VerdictsWithoutPresolveCarryTheEnginesCertificates) {
    Tarvo::SimplexFlowCounters& counters = Tarvo::simplexFlowCounters();
    for (const Lp& lp : models())
        for (int method : {0, 1}) {
            const std::string where = lp.name + ", Method " + std::to_string(method);
            const int64_t flows = counters.simplexFlows;
            ASSERT_EQ(solve(lp, method), lp.status) << where << "\n" << log;
            EXPECT_EQ(counters.simplexFlows - flows, 1) << where;
            ASSERT_NE(object().result, nullptr) << where;
            expectOwnCertificate(lp, *object().result, where);
            log.clear();
        }
}

// One run on a run context of its own, with rays kept.
struct ContextRun {
    explicit ContextRun(const Lp& lp) : problem(lp.problemData()), objects(problem.get(), result, params, control, logger) {
        params.setSpxInt(Tarvo::SpxInt::StoreRays, 1);
        logger.setMuted(true);
    }
    Tarvo::RunContext& ctx() { return objects.context(); }
    std::unique_ptr<Tarvo::ProblemData> problem;
    Tarvo::ResultSlot result;
    Tarvo::ParameterTable params;
    Tarvo::RunControl control;
    Tarvo::SolverLogger logger;
    Tarvo::RunObjects objects;
};

// Badly scaled versions of the models: row i times 10^(3i - 2), column j times 10^(2 - 3j),
// bounds and sides along (what is infinite stays so).
Lp badlyScaled(const Lp& lp) {
    Lp s = lp;
    s.name += ", scaled";
    for (int i = 0; i < s.m(); ++i) {
        const double r = std::pow(10.0, 3 * i - 2);
        for (int j = 0; j < s.n(); ++j) s.a[size_t(i)][size_t(j)] *= r * std::pow(10.0, 2 - 3 * j);
        for (double* side : {&s.rowLower[size_t(i)], &s.rowUpper[size_t(i)]})
            if (finite(*side)) *side *= r;
    }
    for (int j = 0; j < s.n(); ++j) {
        const double c = std::pow(10.0, 2 - 3 * j);
        s.cost[size_t(j)] *= c;
        for (double* bound : {&s.colLower[size_t(j)], &s.colUpper[size_t(j)]})
            if (finite(*bound)) *bound /= c;
    }
    return s;
}

// A scaled run: the rays come back out of the scaled space with the solution and, shaped on
// the model, are its certificates.
TEST(EngineRays, RaysComeBackThroughTheMatrixScaling) {
    for (const Lp& plain : models())
        for (bool dual : {false, true}) {
            const Lp lp = badlyScaled(plain);
            const std::string where = lp.name + (dual ? ", dual simplex" : ", primal simplex");
            ContextRun run(lp);
            Tarvo::MatrixScalingModule scaling;
            scaling.forward(run.ctx());
            ASSERT_TRUE(scaling.stage().holdsSavedModel()) << where;
            if (dual) Tarvo::DualSimplex().backward(run.ctx());
            else Tarvo::PrimalSimplex().backward(run.ctx());
            scaling.backward(run.ctx());
            ASSERT_TRUE(run.result) << where;
            Tarvo::shapeEngineRays(*run.problem, *run.result);
            expectOwnCertificate(lp, *run.result, where);
        }
}

// The simplex flow on a transformed copy of the model (columns and rows permuted; every column
// scaled by a factor between 1/101 and 101): the rays come back onto the model.
TEST(EngineRays, RaysComeBackFromTheRandomizedCopy) {
    for (const Lp& lp : models())
        for (int key : {650, 150}) {
            const std::string where = lp.name + ", randomizer " + std::to_string(key);
            ContextRun run(lp);
            run.params.setGeneralInt(Tarvo::GenInt::Presolve, 0);
            run.params.setSpxInt(Tarvo::SpxInt::RandomizerKey, key);
            run.params.setSpxReal(Tarvo::SpxReal::RandomizerSelectShare, 1.0);
            run.params.setSpxReal(Tarvo::SpxReal::RandomizerMagnitude, 2.0);
            Tarvo::runFlow(Tarvo::FlowKind::Simplex, run.ctx());
            ASSERT_TRUE(run.result) << where;
            expectOwnCertificate(lp, *run.result, where);
        }
}

// The engines' signs and rounding: the certificate is -y with the rounding of the solve set to
// 0 (here on a free row, where any weight would void it), and Aᵀy recomputed. Rays that do not
// belong to the status, or of another size, do not reach the result.
TEST(EngineRays, OnlyTheStatusCertificateOfTheRightSizeIsKept) {
    // x + y >= 3 and a free row x - y, with x, y in [0, 1].
    const Lp lp{"row beyond the bounds, free row", {{1, 1}, {1, -1}}, {1, 1}, {0, 0}, {1, 1}, {3, -kInf},
                {kInf, kInf}};
    const std::unique_ptr<Tarvo::ProblemData> problem = lp.problemData();
    Tarvo::ModelResult result(lp.m(), lp.n());
    result.status = ModelStatus::Infeasible;
    // As the engines leave it: y, then the pivot row -yᵀa_j.
    result.dualRay = std::vector<double>{-1.0, 1e-17, 1.0, 1.0};
    result.primalRay = std::vector<double>(size_t(lp.m() + lp.n()), 1.0);
    Tarvo::shapeEngineRays(*problem, result);
    ASSERT_TRUE(result.dualRay.has_value());
    EXPECT_EQ(*result.dualRay, (std::vector<double>{1.0, 0.0, 1.0, 1.0}));
    EXPECT_DOUBLE_EQ(farkasGap(lp, *result.dualRay), 0.25);  // (3 - 2) / (1 + 3)
    EXPECT_FALSE(result.primalRay.has_value());

    result.status = ModelStatus::Unbounded;
    result.primalRay = std::vector<double>(2, 1.0);
    Tarvo::shapeEngineRays(*problem, result);
    EXPECT_FALSE(result.dualRay.has_value());
    EXPECT_FALSE(result.primalRay.has_value());

    result.status = ModelStatus::Optimal;
    result.primalRay = std::vector<double>(size_t(lp.m() + lp.n()), 1.0);
    Tarvo::shapeEngineRays(*problem, result);
    EXPECT_FALSE(result.primalRay.has_value());
}

}  // namespace
