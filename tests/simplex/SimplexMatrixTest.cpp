#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <random>
#include <vector>

#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"

using namespace Tarvo;

namespace {

std::unique_ptr<ProblemData> randomProblem(int m, int n, int perColumn, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> row(0, m - 1);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::vector<int32_t> starts = {0}, rows;
    std::vector<double> values;
    for (int j = 0; j < n; ++j) {
        std::vector<int> picked;
        for (int k = 0; k < perColumn; ++k) {
            const int i = row(rng);
            if (std::find(picked.begin(), picked.end(), i) == picked.end()) picked.push_back(i);
        }
        std::sort(picked.begin(), picked.end());
        for (int i : picked) {
            rows.push_back(i);
            values.push_back(value(rng));
        }
        starts.push_back(int32_t(rows.size()));
    }
    std::vector<double> cost(n, 0.0), upper(n, 1.0), lower(n, 0.0), rowUpper(m, 1.0), rowLower(m, 0.0);
    return std::make_unique<ProblemData>(n, m, cost.data(), upper.data(), lower.data(), rowUpper.data(),
                                         rowLower.data(), int32_t(values.size()), values.data(), starts.data(),
                                         rows.data(), 0.0);
}

}  // namespace

TEST(SimplexMatrixOps, ColumnProducts) {
    // A = [[1, 0], [2, 3], [0, 4]] (3 rows, 2 columns).
    const int32_t starts[] = {0, 2, 4}, rows[] = {0, 1, 1, 2};
    const double values[] = {1.0, 2.0, 3.0, 4.0};
    const double zeros[3] = {0, 0, 0}, ones[3] = {1, 1, 1};
    ProblemData problem(2, 3, zeros, ones, zeros, ones, zeros, 4, values, starts, rows, 0.0);
    auto a = createSimplexMatrix(problem);
    EXPECT_EQ(a->numCols(), 2);
    EXPECT_EQ(a->numRows(), 3);
    EXPECT_EQ(a->prepare(), 0);
    const double y[] = {5.0, 6.0, 7.0};
    EXPECT_EQ(a->columnDot(2 + 2, y), -7.0);
    EXPECT_EQ(a->columnDot(1, y), 46.0);
    const int32_t cols[] = {1, 0};
    double out[2];
    a->columnDots(2, cols, y, out);
    EXPECT_EQ(out[0], 46.0);
    EXPECT_EQ(out[1], 17.0);
    double d[2] = {50.0, 50.0};
    a->subtractColumnDots(2, cols, y, d);
    EXPECT_EQ(d[0], 33.0);
    EXPECT_EQ(d[1], 4.0);
    const double yz[] = {0.0, 0.0, 1.0};
    int32_t count = -1, outCols[2];
    a->sparseColumnDots(2, cols, yz, out, count, outCols);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(outCols[0], 1);
    double acc[3] = {0, 0, 0};
    const double v[] = {0.0, NAN};
    a->addScaledProduct(2.0, v, acc);
    EXPECT_EQ(acc[0], 0.0);
    EXPECT_TRUE(std::isnan(acc[1]));
    auto subset = createColumnSubsetMatrix(0, nullptr, problem);
    EXPECT_EQ(subset->numCols(), 0);
    EXPECT_EQ(subset->numRows(), 3);
    const int32_t one[] = {1};
    auto second = createColumnSubsetMatrix(1, one, problem);
    EXPECT_EQ(second->columnDot(0, y), 46.0);
}

TEST(SimplexMatrixOps, PivotRowKernelsAgree) {
    const int m = 60, n = 90;
    auto problem = randomProblem(m, n, 4, 17);
    auto a = createSimplexMatrix(*problem);
    ModelResult solution(m, n);
    std::mt19937 rng(4);
    for (int j = 0; j < n + m; ++j) solution.basis[j] = (j % 3 == 0) ? 1 : 3;
    solution.nonbasicNonzeros = 0;
    for (int j = 0; j < n; ++j)
        if (solution.basis[j] != 1) solution.nonbasicNonzeros += problem->columnStarts()[j + 1] - problem->columnStarts()[j];
    const double t = ParameterTable().spxReal(SpxReal::LuDropTolerance).value;
    const double x = -1.5;
    UnpackedVector work;
    work.reserve(std::max(n, m));
    PackedVector r;
    r.reserve(std::max(n, m));

    struct Case {
        int k;
        bool withSolution;
        double weight19;
    };
    // k = 0, 1, 2; k = 5 (pattern kernel); ~m/2 rows (dense kernel, and column-wise with a
    // solution and a large weight).
    const Case cases[] = {{0, false, 1}, {1, false, 1}, {2, false, 1}, {5, false, 1},
                          {m / 2, false, 1}, {m / 2, true, 20}, {5, true, 0}};
    for (const Case& c : cases) {
        ParameterTable params;
        params.spxReal(SpxReal::DenseRowProductRatio).value = c.weight19;
        std::vector<double> rho(m, 0.0);
        std::vector<int> rows;
        while (int(rows.size()) < c.k) {
            const int i = std::uniform_int_distribution<int>(0, m - 1)(rng);
            if (rho[i] != 0.0) continue;
            rho[i] = std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
            rows.push_back(i);
        }
        std::vector<double> reference(n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int q = problem->columnStarts()[j]; q < problem->columnStarts()[j + 1]; ++q)
                reference[j] += x * rho[problem->rowIndices()[q]] * problem->values()[q];
        for (int slot = 0; slot < 2; ++slot) {
            r.clear();
            if (c.k == 0) {
                r.indices[0] = 7;
                r.values[0] = 1.0;
                r.count = 1;
            }
            PackedVector rp;
            UnpackedVector ru;
            rp.reserve(m);
            ru.reserve(m);
            for (int i : rows) {
                rp.indices[rp.count] = i;
                rp.values[rp.count++] = rho[i];
                ru.indices[ru.count++] = i;
                ru.values[i] = rho[i];
            }
            const ModelResult* sol = c.withSolution ? &solution : nullptr;
            if (slot == 0)
                a->pivotRowPacked(sol, params, x, rp, work, r);
            else
                a->pivotRowUnpacked(sol, params, x, ru, work, r);
            EXPECT_EQ(work.count, 0);
            for (int i = 0; i < std::max(n, m); ++i) ASSERT_EQ(work.values[i], 0.0) << "k=" << c.k;
            if (c.k == 0) {
                EXPECT_EQ(r.count, 1);
                EXPECT_EQ(r.indices[0], 7);
                continue;
            }
            std::vector<double> got(n, 0.0);
            std::vector<int> seen(n, 0);
            for (int p = 0; p < r.count; ++p) {
                ASSERT_LT(r.indices[p], n);
                ++seen[r.indices[p]];
                got[r.indices[p]] = r.values[p];
                EXPECT_GT(std::fabs(r.values[p]), t);
            }
            for (int p = r.count; p < r.dimension; ++p) ASSERT_EQ(r.values[p], 0.0);
            for (int j = 0; j < n; ++j) {
                EXPECT_LE(seen[j], 1);
                if (solution.basis[j] == 1) continue;
                if (std::fabs(reference[j]) > 1e-9)
                    EXPECT_NEAR(got[j], reference[j], 1e-12) << "k=" << c.k << " j=" << j;
                else
                    EXPECT_NEAR(got[j], 0.0, 1e-9);
            }
        }
    }
}

// The row products for a solution read only the nonbasic part of a partitioned row copy;
// basis changes move a column's entries between the parts, and a dropped partition (also on
// an exception through the scope) reads whole rows again.
TEST(SimplexMatrixOps, NonbasicRowPartitionFollowsBasisChanges) {
    const int m = 50, n = 80;
    auto problem = randomProblem(m, n, 5, 23);
    auto a = createSimplexMatrix(*problem);
    ModelResult solution(m, n);
    std::mt19937 rng(9);
    for (int j = 0; j < n + m; ++j) solution.basis[j] = (j % 4 == 1) ? 1 : 3;
    solution.nonbasicNonzeros = 0;
    ParameterTable params;
    params.spxReal(SpxReal::DenseRowProductRatio).value = 0.0;  // never the column-wise form
    const double t = params.spxReal(SpxReal::LuDropTolerance).value;
    UnpackedVector work;
    work.reserve(std::max(n, m));
    PackedVector r;
    r.reserve(std::max(n, m));

    // Every nonbasic column with a non-zero product appears once with its value; basic
    // columns appear only when wanted.
    auto checkProducts = [&](bool basicAllowed, const std::string& when) {
        for (int k : {1, 2, 5, m / 2}) {
            std::vector<double> rho(m, 0.0);
            PackedVector rp;
            rp.reserve(m);
            while (rp.count < k) {
                const int i = std::uniform_int_distribution<int>(0, m - 1)(rng);
                if (rho[i] != 0.0) continue;
                rho[i] = std::uniform_real_distribution<double>(0.5, 2.0)(rng);
                rp.indices[rp.count] = i;
                rp.values[rp.count++] = rho[i];
            }
            std::vector<double> reference(n, 0.0);
            for (int j = 0; j < n; ++j)
                for (int q = problem->columnStarts()[j]; q < problem->columnStarts()[j + 1]; ++q)
                    reference[j] += rho[problem->rowIndices()[q]] * problem->values()[q];
            r.clear();
            a->pivotRowPacked(&solution, params, 1.0, rp, work, r);
            std::vector<int> seen(n, 0);
            std::vector<double> got(n, 0.0);
            for (int p = 0; p < r.count; ++p) {
                ++seen[r.indices[p]];
                got[r.indices[p]] = r.values[p];
            }
            bool basicSeen = false;
            for (int j = 0; j < n; ++j) {
                ASSERT_LE(seen[j], 1) << when;
                const bool basic = solution.basis[j] == 1;
                if (basic) {
                    basicSeen = basicSeen || seen[j] > 0;
                    if (!basicAllowed) {
                        EXPECT_EQ(seen[j], 0) << when << " k=" << k << " j=" << j;
                    }
                    continue;
                }
                const double expected = std::fabs(reference[j]) > 1e-9 ? reference[j] : 0.0;
                EXPECT_NEAR(got[j], expected, std::max(t, 1e-9)) << when << " k=" << k << " j=" << j;
            }
            if (basicAllowed && k == m / 2) {
                EXPECT_TRUE(basicSeen) << when;
            }
            for (int p = r.count; p < r.dimension; ++p) ASSERT_EQ(r.values[p], 0.0) << when;
        }
    };

    {
        const NonbasicRowScope scope(*a, solution.basis.data());
        ASSERT_TRUE(a->rowPartitionActive());
        checkProducts(false, "fresh");
        for (int step = 0; step < 60; ++step) {
            // A basis change: one column enters, another leaves (slacks included), now and
            // then a repeated or slack-only call that must change nothing.
            const int e = std::uniform_int_distribution<int>(0, n + m - 1)(rng);
            const int l = std::uniform_int_distribution<int>(0, n + m - 1)(rng);
            solution.basis[e] = 1;
            solution.basis[l] = l == e ? 1 : 3;
            a->setColumnBasic(e, true);
            a->setColumnBasic(l, solution.basis[l] == 1);
            a->setColumnBasic(l, solution.basis[l] == 1);
            ASSERT_TRUE(a->rowPartitionAgrees(solution.basis.data())) << "step " << step;
            if (step % 10 == 9) checkProducts(false, "step " + std::to_string(step));
        }
        solution.basis[0] = 3;  // a status change the partition was not told of
        solution.basis[1] = 1;
        EXPECT_FALSE(a->rowPartitionAgrees(solution.basis.data()));
        a->setColumnBasic(0, false);
        a->setColumnBasic(1, true);
    }
    EXPECT_FALSE(a->rowPartitionActive());
    for (int j = 0; j < n; ++j) solution.basis[j] = (j % 2 == 0) ? 1 : 3;
    checkProducts(true, "dropped");

    try {
        const NonbasicRowScope scope(*a, solution.basis.data());
        checkProducts(false, "rebuilt");
        throw std::runtime_error("leaves the loop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(a->rowPartitionActive());
}
