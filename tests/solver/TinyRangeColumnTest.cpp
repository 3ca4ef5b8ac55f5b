// A column whose range u is below the primal tolerance under a large coefficient a moves its
// row by a·u: x + y + a z >= b, x + y <= 1, 0 <= z <= u, min x + y, with the column's reach
// R = a·u. With b = 1 + R/2 the model is feasible and z must reach its upper bound (the
// optimum is 1 - R/2 where R < 2, else 0); with b = 1 + 3R/2 it is infeasible, the column
// half a reach short. Scaling z by 10^±6 changes neither. The truth is exact arithmetic on
// these numbers; a returned point is measured apart from the library, z held within its
// bounds.
// Then the IIS of big-M rows on a column fixed at 0 or held below 1e-9: the search ends with
// a set whose file reads back infeasible and irreducible (bench/IisCheck.h) and keeps z's
// bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../../bench/IisCheck.h"
#include "ScratchDir.h"
#include "api/ApiFixture.h"
#include "tarvex.h"

namespace {

constexpr int kOptimal = 1, kInfeasible = 2;
constexpr double kInf = 1e20;

struct Reach {
    double range, coefficient;
};

// The ranges 1e-12 to 1e-6 under coefficients 1e6 to 1e12, with reaches 0.01 to 10.
const Reach kReaches[] = {{1e-12, 1e10}, {1e-12, 1e12}, {1e-9, 1e7}, {1e-9, 1e9}, {1e-9, 1e10}, {1e-6, 1e6},
                          {1e-6, 1e7}};

// x + y + a z >= 1 + R (1 + gap), x + y <= 1 over x, y >= 0 and 0 <= z <= u, z scaled by
// `scale` (a·scale, u / scale); min x + y.
void buildModel(Tvx_Mdl* model, const Reach& r, double gap, double scale) {
    const double reach = r.range * r.coefficient;
    ASSERT_EQ(Tvx_addCol(model, 0, kInf, 1, 0, nullptr, nullptr, "x", 0), 0);
    ASSERT_EQ(Tvx_addCol(model, 0, kInf, 1, 0, nullptr, nullptr, "y", 0), 0);
    ASSERT_EQ(Tvx_addCol(model, 0, r.range / scale, 0, 0, nullptr, nullptr, "z", 0), 0);
    const int all[] = {0, 1, 2}, two[] = {0, 1};
    const double big[] = {1, 1, r.coefficient * scale}, ones[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(model, 1 + reach * (1 + gap), kInf, 3, all, big, "bigM"), 0);
    ASSERT_EQ(Tvx_addRow(model, -kInf, 1, 2, two, ones, "sum"), 0);
}

class TinyRangeColumnTest : public ::testing::Test {
protected:
    void SetUp() override { home_ = std::make_unique<apitest::HomeGuard>(apitest::installationHome().c_str()); }
    void TearDown() override { home_.reset(); }

    struct Outcome {
        int status = -1;
        double objective = NAN;
        std::vector<double> x;
    };

    static Outcome solve(const Reach& r, double gap, double scale, int method, int presolve) {
        Outcome out;
        Tvx_Mdl* model = nullptr;
        if (Tvx_createMdl(&model) != 0 || !model) return out;
        Tvx_setLogToConsole(model, 0);
        buildModel(model, r, gap, scale);
        EXPECT_EQ(Tvx_setIntParam(model, "Method", method), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
        EXPECT_EQ(Tvx_solveProb(model), 0);
        out.status = Tvx_getStatus(model);
        if (out.status == kOptimal) {
            Tvx_getRealAttr(model, "PrimalObjVal", &out.objective);
            out.x.assign(3, NAN);
            Tvx_getRealAttrArray(model, "PrimalSoln", 0, 3, out.x.data());
        }
        Tvx_freeMdl(&model);
        return out;
    }

private:
    std::unique_ptr<apitest::HomeGuard> home_;
};

// The row x + y + a' z' >= b measured with z' held within its bounds, and x + y <= 1, each to
// the primal tolerance 1e-6 of its side: what the column's range lets the row have.
void expectPointMeetsModel(const std::vector<double>& x, const Reach& r, double scale, const std::string& where) {
    const double reach = r.range * r.coefficient, b = 1 + reach / 2, p = 1e-6;
    const double z = std::clamp(x[2], 0.0, r.range / scale);
    EXPECT_GE(x[0], -p) << where;
    EXPECT_GE(x[1], -p) << where;
    EXPECT_GE(x[0] + x[1] + r.coefficient * scale * z, b - p * (1 + b)) << where;
    EXPECT_LE(x[0] + x[1], 1 + 2 * p) << where;
}

}  // namespace

TEST_F(TinyRangeColumnTest, FeasibleModelsEndOptimalAtTheirOptimumWhateverTheColumnScale) {
    for (const Reach& r : kReaches) {
        const double optimum = std::max(0.0, 1 - r.range * r.coefficient / 2);
        for (double scale : {1.0, 1e-6, 1e6})
            for (int method = -2; method <= 2; ++method)
                for (int presolve : {0, 1}) {
                    const std::string where = "u=" + std::to_string(r.range) + " a=" + std::to_string(r.coefficient) +
                                              " scale=" + std::to_string(scale) + " Method=" + std::to_string(method) +
                                              " Presolve=" + std::to_string(presolve);
                    const Outcome out = solve(r, -0.5, scale, method, presolve);
                    ASSERT_EQ(out.status, kOptimal) << where;
                    EXPECT_NEAR(out.objective, optimum, 1e-6 * (1 + optimum)) << where;
                    expectPointMeetsModel(out.x, r, scale, where);
                }
    }
}

TEST_F(TinyRangeColumnTest, InfeasibleTwinsEndInfeasibleWhateverTheColumnScale) {
    for (const Reach& r : kReaches)
        for (double scale : {1.0, 1e-6, 1e6})
            for (int method = -2; method <= 2; ++method)
                for (int presolve : {0, 1})
                    EXPECT_EQ(solve(r, 0.5, scale, method, presolve).status, kInfeasible)
                        << "u=" << r.range << " a=" << r.coefficient << " scale=" << scale << " Method=" << method
                        << " Presolve=" << presolve;
}

namespace {

// IIS marks: 6 outside the set.
int mark(Tvx_Mdl* model, const char* name, int index) {
    int value = -1;
    EXPECT_EQ(Tvx_getIntAttrIndex(model, name, index, &value), 0);
    return value;
}

// Random rows that a point in [0, 1]^n meets with room, over columns bounded by [0, 1], and
// `cores` infeasible big-M cores: x_a + x_b + M z >= 2 + t, x_a + x_b <= 1 + t (t the point's
// x_a + x_b), z fixed at 0 or held in [0, 1e-9] where M·1e-9 stays below one. Returns the
// index of the first core's z.
int buildGeneratedModel(Tvx_Mdl* model, uint32_t seed, int rows, int cores) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = rows;
    std::vector<double> point(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        point[size_t(j)] = unit(generator);
        EXPECT_EQ(Tvx_addCol(model, 0, 1, unit(generator), 0, nullptr, nullptr, nullptr, 0), 0);
    }
    for (int i = 0; i < rows - 2 * cores; ++i) {
        int cols[4];
        double values[4], activity = 0.0;
        for (int k = 0; k < 4; ++k) {
            cols[k] = int(generator() % uint32_t(n));
            while (std::find(cols, cols + k, cols[k]) != cols + k) cols[k] = (cols[k] + 1) % n;
            values[k] = 1 + 9 * unit(generator);
            activity += values[k] * point[size_t(cols[k])];
        }
        if (generator() % 2) EXPECT_EQ(Tvx_addRow(model, -kInf, activity + 5 * unit(generator), 4, cols, values, nullptr), 0);
        else EXPECT_EQ(Tvx_addRow(model, activity - 5 * unit(generator), kInf, 4, cols, values, nullptr), 0);
    }
    int firstZ = -1;
    for (int k = 0; k < cores; ++k) {
        const double bigM = std::pow(10.0, 6 + int(generator() % 7));
        const double upper = bigM * 1e-9 < 1 && generator() % 2 ? 1e-9 : 0.0;
        const int z = Tvx_getNumCols(model);
        if (firstZ < 0) firstZ = z;
        EXPECT_EQ(Tvx_addCol(model, 0, upper, 0, 0, nullptr, nullptr, nullptr, 0), 0);
        const int a = int(generator() % uint32_t(n)), b = (a + 1 + int(generator() % uint32_t(n - 1))) % n;
        const double t = point[size_t(a)] + point[size_t(b)];
        const int core[] = {a, b, z}, pair[] = {a, b};
        const double coreValues[] = {1, 1, bigM}, ones[] = {1, 1};
        EXPECT_EQ(Tvx_addRow(model, 2 + t, kInf, 3, core, coreValues, nullptr), 0);
        EXPECT_EQ(Tvx_addRow(model, -kInf, 1 + t, 2, pair, ones, nullptr), 0);
    }
    return firstZ;
}

}  // namespace

// x + y + M z >= 2, x + y <= 1 with z fixed at 0 or in [0, 1e-9], M from 1e6 to 1e12: the solve
// ends INFEASIBLE and the IIS holds both rows and z's upper bound.
TEST_F(TinyRangeColumnTest, BigMRowOnAHeldColumnHasAnIis) {
    static const ProcessScratchDir dir("tarvex_tiny_range_iis_");
    for (double bigM : {1e6, 1e7, 1e8, 1e10, 1e12})
        for (double upper : {0.0, 1e-9}) {
            if (bigM * upper >= 1) continue;
            Tvx_Mdl* model = nullptr;
            ASSERT_EQ(Tvx_createMdl(&model), 0);
            Tvx_setLogToConsole(model, 0);
            ASSERT_EQ(Tvx_addCol(model, 0, kInf, 1, 0, nullptr, nullptr, "x", 0), 0);
            ASSERT_EQ(Tvx_addCol(model, 0, kInf, 0, 0, nullptr, nullptr, "y", 0), 0);
            ASSERT_EQ(Tvx_addCol(model, 0, upper, 0, 0, nullptr, nullptr, "z", 0), 0);
            const int all[] = {0, 1, 2}, two[] = {0, 1};
            const double big[] = {1, 1, bigM}, ones[] = {1, 1};
            ASSERT_EQ(Tvx_addRow(model, 2, kInf, 3, all, big, "bigM"), 0);
            ASSERT_EQ(Tvx_addRow(model, -kInf, 1, 2, two, ones, "sum"), 0);
            const std::string where = "M=" + std::to_string(bigM) + " upper=" + std::to_string(upper);
            ASSERT_EQ(Tvx_solveProb(model), 0);
            EXPECT_EQ(Tvx_getStatus(model), kInfeasible) << where;
            ASSERT_EQ(Tvx_computeIIS(model), 0) << where;
            EXPECT_EQ(mark(model, "RowIIS", 0), 3) << where;
            EXPECT_EQ(mark(model, "RowIIS", 1), 2) << where;
            const int zMark = mark(model, "ColIIS", 2);
            EXPECT_TRUE(zMark == 2 || zMark == 5) << where << " z mark " << zMark;
            const std::string file = (dir.path() / "bigm.ilp").string();
            ASSERT_EQ(Tvx_writeProb(model, file.c_str()), 0);
            Tvx_freeMdl(&model);
            const IisFileCheck check = checkIisFile(file);
            EXPECT_TRUE(check.infeasible()) << where << " status " << check.status;
            EXPECT_TRUE(check.irreducible()) << where << (check.failures.empty() ? "" : " " + check.failures.front());
        }
}

// Generated models of 20 to 120 rows with one to three such cores: an IIS that keeps a core's
// z bound, read back infeasible and irreducible.
TEST_F(TinyRangeColumnTest, GeneratedModelsWithBigMCoresHaveAnIis) {
    static const ProcessScratchDir dir("tarvex_tiny_range_gen_");
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const int rows = 20 + int(seed * 12) % 101, cores = 1 + int(seed % 3);
        Tvx_Mdl* model = nullptr;
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        const int firstZ = buildGeneratedModel(model, seed, rows, cores);
        const std::string where = "seed " + std::to_string(seed) + " rows " + std::to_string(rows);
        ASSERT_EQ(Tvx_computeIIS(model), 0) << where;
        bool keepsZ = false;
        for (int z = firstZ; z < firstZ + cores; ++z) keepsZ = keepsZ || mark(model, "ColIIS", z) != 6;
        EXPECT_TRUE(keepsZ) << where;
        const std::string file = (dir.path() / ("generated_" + std::to_string(seed) + ".ilp")).string();
        ASSERT_EQ(Tvx_writeProb(model, file.c_str()), 0);
        Tvx_freeMdl(&model);
        const IisFileCheck check = checkIisFile(file);
        EXPECT_TRUE(check.infeasible()) << where << " status " << check.status;
        EXPECT_TRUE(check.irreducible()) << where << (check.failures.empty() ? "" : " " + check.failures.front());
    }
}
