// Convex QPs without rows: free columns and columns with bounds, positive definite and nearly
// singular Hessians, 1 to 50 columns, every "Method", presolve on and off, with and without the
// interior point's iteration limit. Each optimum is known apart from the solver: a dense
// Cholesky solve of Q x = -c in long double where every column is free, or a point planted
// through the optimality conditions where bounds hold some columns. Where every column is free
// the run has no complementarity to drive, and its start (x = 0) must still not be the answer.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "CertificateChecker.h"
#include "GeneratedVerdictModels.h"
#include "api/ApiFixture.h"
#include "api/Handles.h"
#include "api/Model.h"
#include "model/ModelResult.h"
#include "tarvex.h"

using verdictmodels::GeneratedModel;
namespace ModelStatus = Tarvo::ModelStatus;

namespace {

constexpr double kInf = 1e30;

GeneratedModel withoutRows(const std::string& name, int n) {
    GeneratedModel g;
    g.name = name;
    g.quadratic = true;
    g.n = n;
    g.colLower.assign(size_t(n), -kInf);
    g.colUpper.assign(size_t(n), kInf);
    g.cost.assign(size_t(n), 0.0);
    g.q.assign(size_t(n) * size_t(n), 0.0);
    return g;
}

double objectiveAt(const GeneratedModel& g, const std::vector<double>& x) {
    long double f = 0.0L;
    for (int j = 0; j < g.n; ++j) {
        f += (long double)g.cost[size_t(j)] * x[size_t(j)];
        for (int k = 0; k < g.n; ++k) f += 0.5L * x[size_t(j)] * (long double)g.q[size_t(j) * g.n + k] * x[size_t(k)];
    }
    return double(f);
}

// Every column free: x = -Q⁻¹c by a dense Cholesky factorisation in long double.
void solveFree(GeneratedModel& g) {
    const int n = g.n;
    std::vector<long double> l(size_t(n) * n, 0.0L), x(static_cast<size_t>(n), 0.0L);
    for (int j = 0; j < n; ++j) {
        long double d = g.q[size_t(j) * n + j];
        for (int k = 0; k < j; ++k) d -= l[size_t(j) * n + k] * l[size_t(j) * n + k];
        ASSERT_GT(d, 0.0L) << g.name << ": Q is not positive definite";
        l[size_t(j) * n + j] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            long double v = g.q[size_t(i) * n + j];
            for (int k = 0; k < j; ++k) v -= l[size_t(i) * n + k] * l[size_t(j) * n + k];
            l[size_t(i) * n + j] = v / l[size_t(j) * n + j];
        }
    }
    for (int i = 0; i < n; ++i) {  // L w = -c
        long double v = -(long double)g.cost[size_t(i)];
        for (int k = 0; k < i; ++k) v -= l[size_t(i) * n + k] * x[size_t(k)];
        x[size_t(i)] = v / l[size_t(i) * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {  // Lᵀ x = w
        long double v = x[size_t(i)];
        for (int k = i + 1; k < n; ++k) v -= l[size_t(k) * n + i] * x[size_t(k)];
        x[size_t(i)] = v / l[size_t(i) * n + i];
    }
    g.solution.assign(x.begin(), x.end());
    g.optimum = objectiveAt(g, g.solution);
    g.optimal = true;
}

// Q = BᵀB + shift·I with B of `rank` rows of multiples of 1/8 in [-1, 1]: positive definite
// with rank n, nearly singular with rank n - 1 and a small shift.
void fillHessian(GeneratedModel& g, std::mt19937& draw, int rank, double shift) {
    std::uniform_int_distribution<int> eighths(-8, 8);
    std::vector<double> b(size_t(rank) * g.n);
    for (double& v : b) v = eighths(draw) / 8.0;
    for (int i = 0; i < g.n; ++i)
        for (int j = 0; j < g.n; ++j) {
            double v = i == j ? shift : 0.0;
            for (int r = 0; r < rank; ++r) v += b[size_t(r) * g.n + i] * b[size_t(r) * g.n + j];
            g.q[size_t(i) * g.n + j] = v;
        }
}

GeneratedModel freeColumns(const std::string& name, int n, bool nearlySingular, uint32_t seed) {
    GeneratedModel g = withoutRows(name, n);
    std::mt19937 draw(seed);
    fillHessian(g, draw, nearlySingular ? n - 1 : n, nearlySingular ? 1e-4 : 0.5);
    std::uniform_int_distribution<int> quarters(-20, 20);
    for (double& c : g.cost) c = quarters(draw) / 4.0;
    solveFree(g);
    return g;
}

// A planted optimum x*: columns j with j % 4 = 1 rest at a lower bound and j % 4 = 2 at an
// upper bound, each with a reduced cost of the right sign; j % 4 = 3 lie inside a box; the
// others are free. c = z - Q x* makes x* meet the optimality conditions of the convex QP.
GeneratedModel boundedColumns(const std::string& name, int n, bool nearlySingular, uint32_t seed) {
    GeneratedModel g = withoutRows(name, n);
    std::mt19937 draw(seed);
    fillHessian(g, draw, nearlySingular ? n - 1 : n, nearlySingular ? 1e-4 : 0.5);
    std::uniform_int_distribution<int> quarters(-12, 12), positive(2, 8);
    g.solution.resize(size_t(n));
    std::vector<double> z(size_t(n), 0.0);
    for (int j = 0; j < n; ++j) {
        const double x = quarters(draw) / 4.0;
        g.solution[size_t(j)] = x;
        switch (j % 4) {
            case 1: g.colLower[size_t(j)] = x, z[size_t(j)] = positive(draw) / 4.0; break;
            case 2: g.colUpper[size_t(j)] = x, z[size_t(j)] = -positive(draw) / 4.0; break;
            case 3: g.colLower[size_t(j)] = x - 1.0, g.colUpper[size_t(j)] = x + 2.0; break;
            default: break;
        }
    }
    for (int j = 0; j < n; ++j) {
        long double c = z[size_t(j)];
        for (int k = 0; k < n; ++k) c -= (long double)g.q[size_t(j) * n + k] * g.solution[size_t(k)];
        g.cost[size_t(j)] = double(c);
    }
    g.optimum = objectiveAt(g, g.solution);
    g.optimal = true;
    return g;
}

// min ½xᵀQx + cᵀx over free columns with a 2 x 2 Q given by its entries.
GeneratedModel twoColumns(const std::string& name, double q11, double q12, double q22, double c1, double c2) {
    GeneratedModel g = withoutRows(name, 2);
    g.q = {q11, q12, q12, q22};
    g.cost = {c1, c2};
    return g;
}

std::vector<GeneratedModel> tableOfModels() {
    std::vector<GeneratedModel> models;
    auto freeOne = [&](GeneratedModel g) {
        solveFree(g);
        models.push_back(g);
    };
    // The reported ones: optima -1 at (1, -1), -0.5 at (1, 1) and -5000 at (1e4, 1e4).
    freeOne(twoColumns("identity", 1, 0, 1, -1, 1));
    freeOne(twoColumns("coupled", 1, -1, 2, 0, -1));
    freeOne(twoColumns("coupled nearly singular", 1, -1, 1 + 1e-4, 0, -1));
    uint32_t seed = 20261230u;
    for (int n : {1, 7, 50}) models.push_back(freeColumns("free PD n " + std::to_string(n), n, false, seed++));
    for (int n : {2, 10, 50}) models.push_back(freeColumns("free nearly singular n " + std::to_string(n), n, true, seed++));
    for (int n : {4, 50}) models.push_back(boundedColumns("bounded PD n " + std::to_string(n), n, false, seed++));
    for (int n : {12, 50}) models.push_back(boundedColumns("bounded nearly singular n " + std::to_string(n), n, true, seed++));
    // Q singular along (1, 1), along which the cost falls: no optimum.
    models.push_back(twoColumns("singular, cost along the null direction", 1, -1, 1, 0, -1));
    return models;
}

// The last " - Dual objective   : " of the interior point's summaries in the log.
double loggedDualObjective(const std::string& log) {
    static const std::regex line(R"( - Dual objective\s*: (\S+))");
    double value = NAN;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        value = std::stod((*it)[1].str());
    return value;
}

// What the reported duals give: -½xᵀQx plus each reduced cost at the finite bound its sign
// meets.
double dualObjectiveOf(const GeneratedModel& g, const std::vector<double>& x, const std::vector<double>& z) {
    long double d = 0.0L;
    for (int j = 0; j < g.n; ++j) {
        for (int k = 0; k < g.n; ++k) d -= 0.5L * x[size_t(j)] * (long double)g.q[size_t(j) * g.n + k] * x[size_t(k)];
        const double bound = z[size_t(j)] > 0.0 ? g.colLower[size_t(j)] : g.colUpper[size_t(j)];
        if (std::fabs(bound) < 1e20) d += (long double)z[size_t(j)] * bound;
    }
    return double(d);
}

bool allFree(const GeneratedModel& g) {
    for (int j = 0; j < g.n; ++j)
        if (std::fabs(g.colLower[size_t(j)]) < 1e20 || std::fabs(g.colUpper[size_t(j)]) < 1e20) return false;
    return true;
}

std::vector<double> values(Tvx_Mdl* model, const char* attribute, int count) {
    std::vector<double> v(size_t(count), NAN);
    EXPECT_EQ(Tvx_getRealAttrArray(model, attribute, 0, count, v.data()), 0) << attribute;
    return v;
}

bool near(double value, double expected, double relative) {
    return std::fabs(value - expected) <= relative * std::max(1.0, std::fabs(expected));
}

struct Setting {
    int method, presolve;
    bool limited;  // "IPM/MaxIterations" 2
};

std::string describe(const GeneratedModel& g, const Setting& s) {
    return g.name + ": Method " + std::to_string(s.method) + " Presolve " + std::to_string(s.presolve) +
           (s.limited ? " IPM/MaxIterations 2" : "");
}

// Solves the model in the setting and judges what it ends with. The simplex methods refuse a
// QP (-9011). Without a limit the interior point ends OPTIMAL at the optimum (the objective
// within 1e-9 relative where every column is free, the point within its bounds and
// stationary, the logged dual objective that of the reported duals), or UNBOUNDED with a ray
// the checker proves where there is no optimum; a limit may end it with its own code instead,
// never with an answer at the start.
void solveAndJudge(const GeneratedModel& g, const Setting& s) {
    const std::string where = describe(g, s);
    SCOPED_TRACE(where);
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    Tvx_Mdl* model = nullptr;
    ASSERT_EQ(Tvx_createMdl(&model), 0);
    std::string log;
    Tvx_setLogToConsole(model, 0);
    Tvx_setLogCallback(model, apitest::collectLine, &log);
    ASSERT_EQ(verdictmodels::loadModel(model, g), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", s.method), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Presolve", s.presolve), 0);
    if (s.limited) {
        ASSERT_EQ(Tvx_setIntParam(model, "IPM/MaxIterations", 2), 0);
    }
    const TvxResult code = Tvx_solveProb(model);
    const int status = Tvx_getStatus(model);
    if (s.method != -1 && s.method != 2) {
        EXPECT_EQ(code, -9011);
        EXPECT_EQ(status, ModelStatus::Unknown);
    } else if (s.limited && code == -9000) {
        EXPECT_EQ(status, ModelStatus::Unknown) << log;
    } else if (!g.optimal) {
        EXPECT_EQ(code, 0) << log;
        ASSERT_EQ(status, ModelStatus::Unbounded) << log;
        const Tarvo::ModelResult* result = Tarvo::toModel(model)->result.get();
        ASSERT_TRUE(result && result->primalRay);
        const certcheck::Verdict ray =
            certcheck::provesUnbounded(verdictmodels::checkerModel(g), result->primal, *result->primalRay, 1e-6);
        EXPECT_TRUE(ray.holds) << ray.why;
    } else {
        EXPECT_EQ(code, 0) << log;
        ASSERT_EQ(status, ModelStatus::Optimal) << log;
        double objective = NAN;
        EXPECT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
        // Without bounds the run's measures see an error e of x linearly (the dual residual Q e),
        // the objective only quadratically (½ eᵀQe): it ends far within 1e-9. Where bounds hold
        // columns it ends on its gap tolerance, as every interior run with complementarity does.
        const double tolerance = allFree(g) ? 1e-9 : 1e-8;
        EXPECT_TRUE(near(objective, g.optimum, tolerance)) << objective << " against " << g.optimum;
        const std::vector<double> x = values(model, "PrimalSoln", g.n), z = values(model, "ReducedCost", g.n);
        EXPECT_TRUE(near(objectiveAt(g, x), g.optimum, tolerance)) << objectiveAt(g, x) << " against " << g.optimum;
        const certcheck::Verdict point = certcheck::pointWithinTolerance(verdictmodels::checkerModel(g), x, 1e-9);
        EXPECT_TRUE(point.holds) << point.why;
        const verdictmodels::Shortfall shortfall = verdictmodels::optimalityShortfall(g, x, {}, z);
        EXPECT_LE(shortfall.worst(), 1e-6) << "stationarity " << shortfall.stationarity << ", dual sign "
                                           << shortfall.dualSign << ", complementarity " << shortfall.complementarity;
        const double dual = dualObjectiveOf(g, x, z), logged = loggedDualObjective(log);
        EXPECT_TRUE(near(dual, g.optimum, 1e-8)) << dual;
        EXPECT_TRUE(near(logged, dual, 1e-8)) << logged << " logged against " << dual << "\n" << log;
    }
    Tvx_freeMdl(&model);
}

// The construction holds what it claims: the optimum meets Q x + c = z with z of the bound's
// sign and zero off the bounds.
TEST(QpWithoutRows, KnownOptimaMeetTheOptimalityConditions) {
    const std::vector<GeneratedModel> models = tableOfModels();
    EXPECT_NEAR(models[0].optimum, -1.0, 1e-15);
    EXPECT_NEAR(models[1].optimum, -0.5, 1e-15);
    EXPECT_NEAR(models[2].optimum, -5000.0, 1e-9);
    for (const GeneratedModel& g : models) {
        if (!g.optimal) continue;
        std::vector<double> z(size_t(g.n));
        for (int j = 0; j < g.n; ++j) {
            long double v = g.cost[size_t(j)];
            for (int k = 0; k < g.n; ++k) v += (long double)g.q[size_t(j) * g.n + k] * g.solution[size_t(k)];
            z[size_t(j)] = double(v);
        }
        const verdictmodels::Shortfall s = verdictmodels::optimalityShortfall(g, g.solution, {}, z);
        EXPECT_LE(s.worst(), 1e-10) << g.name;
    }
}

TEST(QpWithoutRows, EveryModelEndsAtItsOptimumInEverySetting) {
    for (const GeneratedModel& g : tableOfModels())
        for (int method : {-2, -1, 0, 1, 2})
            for (int presolve : {0, 1})
                for (bool limited : {false, true}) solveAndJudge(g, Setting{method, presolve, limited});
}

}  // namespace
