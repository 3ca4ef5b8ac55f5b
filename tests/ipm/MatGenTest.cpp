// The dense matrix: resizing, layout, transposition and the symmetric scaling kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "IpmTestSupport.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/algebra/TvxMatGen.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

struct Dense {
    TvxMatGen* m = nullptr;
    Dense(int32_t rows, int32_t cols, int32_t order, const std::vector<double>& values = {}) {
        EXPECT_EQ(createMatGen(&m, rows, cols, order, &m), 0);
        std::copy(values.begin(), values.end(), m->values);
    }
    ~Dense() { freeMatGen(&m); }
    std::vector<double> values() const { return std::vector<double>(m->values, m->values + int64_t(m->rows) * m->cols); }
};

TEST(IpsMatGen, CreationResizeAndClear) {
    Dense a(2, 3, 1);
    EXPECT_EQ(a.values(), std::vector<double>(6, 0.0));
    std::fill_n(a.m->values, 6, 4.0);
    ASSERT_EQ(a.m->resize(2, 3), 0);  // same size: contents kept
    EXPECT_EQ(a.m->values[5], 4.0);
    ASSERT_EQ(a.m->resize(3, 3), 0);  // another size: zeros
    EXPECT_EQ(a.values(), std::vector<double>(9, 0.0));
    ASSERT_EQ(a.m->resize(3, 0), 0);  // no columns: the values are freed
    EXPECT_EQ(a.m->values, nullptr);
    EXPECT_EQ(a.m->rows, 3);
    ASSERT_EQ(a.m->resize(2, 2), 0);  // from empty: storage of the new size
    EXPECT_NE(a.m->values, nullptr);
    {
        AllocationFailures failures(0);
        EXPECT_EQ(a.m->resize(5, 5), -2);
    }
    EXPECT_EQ(a.m->rows, 2);  // a failed resize leaves the matrix as it was
    EXPECT_NE(a.m->values, nullptr);
    a.m->clear();
    EXPECT_EQ(a.m->rows + a.m->cols, 0);

    TvxMatGen* empty = nullptr;
    ASSERT_EQ(createEmptyMatGen(&empty), 0);
    EXPECT_EQ(empty->values, nullptr);
    EXPECT_EQ(empty->storageOrder, 0);
    freeMatGen(&empty);
    freeMatGen(&empty);  // null: nothing
    {
        AllocationFailures failures(1);  // the record, not its values
        EXPECT_EQ(createMatGen(&empty, 4, 4, 1, nullptr), -2);
    }
    EXPECT_EQ(empty, nullptr);
}

TEST(IpsMatGen, TransposeAndNormalizeLayout) {
    Dense a(2, 3, 0, {1, 2, 3, 4, 5, 6});  // by rows: [[1, 2, 3], [4, 5, 6]]
    TvxMatGen* t = nullptr;
    ASSERT_EQ(a.m->transposeCopy(&t), 0);
    EXPECT_EQ(t->rows, 3);
    EXPECT_EQ(t->storageOrder, 0);
    EXPECT_EQ(t->owner, &a.m);
    EXPECT_EQ(t->at(2, 1), 6.0);
    EXPECT_EQ(t->at(0, 1), 4.0);
    freeMatGen(&t);
    ASSERT_EQ(a.m->normalizeLayout(), 0);
    EXPECT_EQ(a.m->storageOrder, 1);
    EXPECT_EQ(a.m->rows, 2);
    EXPECT_EQ(a.m->cols, 3);
    EXPECT_EQ(a.m->owner, &a.m);
    EXPECT_EQ(a.values(), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    ASSERT_EQ(a.m->normalizeLayout(), 0);  // already by columns: unchanged
    EXPECT_EQ(a.values(), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    Dense empty(0, 0, 7);
    ASSERT_EQ(empty.m->normalizeLayout(), 0);
    EXPECT_EQ(empty.m->storageOrder, 1);
}

TEST(IpsMatGen, DiagonalScaling) {
    Dense g(2, 2, 1, {4, 2, 2, 0});  // [[4, 2], [2, 0]] by columns
    double r[2], s[2];
    ASSERT_EQ(computeMatGenScaling(*g.m, kMatGenDiagonal, r, s, 0), 0);
    EXPECT_EQ(r[0], 0.5);
    EXPECT_EQ(r[1], 1e30);
    EXPECT_EQ(s[1], 1e30);
    EXPECT_EQ(g.m->at(0, 0), 1.0);
    EXPECT_EQ(g.m->at(0, 1), 0.5 * 1e30 * 2);
    EXPECT_EQ(g.m->at(1, 0), 2.0);  // the lower triangle is not touched
    Dense negative(2, 2, 1, {-9, 0, 0, 16});
    ASSERT_EQ(computeMatGenScaling(*negative.m, kMatGenDiagonal, r, r, 0), 0);  // r and s the same
    EXPECT_EQ(r[0], 1e30);
    EXPECT_EQ(r[1], 0.25);
    ASSERT_EQ(computeMatGenScaling(*negative.m, kMatGenNoScaling, r, s, 0), 0);
    EXPECT_EQ(r[1], 1.0);
    expectFatal([&] { computeMatGenScaling(*g.m, 2, r, s, 0); }, "src/Ips/Util/Algebra/TvxMatGen", 0, -1);
}

// One equilibration pass of the reference: the line norms of the full square.
std::vector<double> lineNorms(const std::vector<double>& m, int n, int norm) {
    std::vector<double> q(size_t(n), 0.0);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) {
            const double v = std::fabs(m[size_t(k + j * n)]);
            q[size_t(k)] = norm == 0 ? std::max(q[size_t(k)], v) : q[size_t(k)] + v * v;
        }
    if (norm == 2)
        for (double& x : q) x = std::sqrt(x);
    return q;
}

TEST(IpsMatGen, Equilibration) {
    {
        Dense identity(3, 3, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1});
        double r[3], s[3];
        ASSERT_EQ(computeMatGenScaling(*identity.m, kMatGenEquilibrate, r, s, kNormAlternating), 0);
        EXPECT_EQ(std::vector<double>(r, r + 3), std::vector<double>(3, 1.0));
        EXPECT_EQ(identity.values(), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    }
    // A badly scaled symmetric matrix needs several passes; norm -1 takes the largest magnitude
    // on passes 0 and 3 and the Euclidean norm on passes 1 and 2.
    const std::vector<double> start = {1e4, 3, 0.5, 3, 2e-3, 7, 0.5, 7, 50};
    std::vector<double> m = start;
    std::vector<double> factor(3, 1.0);
    for (int pass = 0; pass < 20; ++pass) {
        const std::vector<double> q = lineNorms(m, 3, pass % 3 == 0 ? 0 : 2);
        double deviation = 0.0;
        for (int k = 0; k < 3; ++k) deviation = std::max(deviation, std::fabs(1 - q[size_t(k)]));
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[size_t(k + 3 * j)] /= std::sqrt(q[size_t(k)] * q[size_t(j)]);
        for (int k = 0; k < 3; ++k) factor[size_t(k)] /= std::sqrt(q[size_t(k)]);
        ASSERT_TRUE(pass >= 3 || deviation > 0.001);  // the reference needs at least four passes
        if (deviation <= 0.001) break;
    }
    for (bool alias : {false, true}) {
        Dense g(3, 3, 1, start);
        double r[3], s[3];
        ASSERT_EQ(computeMatGenScaling(*g.m, kMatGenEquilibrate, r, alias ? r : s, kNormAlternating), 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(r[k], factor[size_t(k)]);
            EXPECT_EQ((alias ? r : s)[k], r[k]);
        }
        for (int e = 0; e < 9; ++e) EXPECT_DOUBLE_EQ(g.m->values[e], m[size_t(e)]);
    }
    Dense g(3, 3, 1, start);
    double r[3], s[3];
    expectFatal([&] { computeMatGenScaling(*g.m, kMatGenEquilibrate, r, s, 5); }, "src/Ips/Util/Algebra/TvxMatGen", 0, -1);
}

TEST(IpsMatGen, EquilibrationOfAZeroLineKeepsMatrixAndFactorsTogether) {
    const std::vector<double> start = {4, 0, 2, 0, 0, 0, 2, 0, 9};  // line 1 is all zero
    Dense g(3, 3, 1, start);
    double r[3], s[3];
    ASSERT_EQ(computeMatGenScaling(*g.m, kMatGenEquilibrate, r, s, kNormMax), 0);
    EXPECT_EQ(r[1], 1.0);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(g.m->at(k, j), r[k] * start[size_t(k + 3 * j)] * r[j], 1e-14) << k << "," << j;
    EXPECT_LT(std::fabs(r[0] * r[0] * 4 - 1), 0.01);  // the other lines really were scaled
}

TEST(IpsMatGen, GeometricScaling) {
    Dense g(3, 3, 1, std::vector<double>(9, 4.0));
    double r[3], s[3];
    ASSERT_EQ(computeMatGenScaling(*g.m, kMatGenGeometric, r, s, 0), 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i] * s[j], 0.25, 1e-12);
    EXPECT_NEAR(g.m->at(0, 2), 1.0, 1e-12);
    EXPECT_EQ(g.m->at(2, 0), 4.0);  // upper triangle only
    // Against the sparse scaling of the same matrix stored as its lower triangle.
    const std::vector<double> dense = {8, 1e-3, 0, 1e-3, 3e5, 2, 0, 2, 0.25};
    Dense h(3, 3, 1, dense);
    ASSERT_EQ(computeMatGenScaling(*h.m, kMatGenGeometric, r, s, 0), 0);
    TvxMatCmp* lower = nullptr;
    ASSERT_EQ(createMatCmp(&lower, 3, 3, 5, nullptr, 1), 0);
    const int32_t starts[] = {0, 2, 4, 5}, rows[] = {0, 1, 1, 2, 2};
    const double values[] = {8, 1e-3, 3e5, 2, 0.25};
    std::copy(starts, starts + 4, lower->starts);
    std::copy(rows, rows + 5, lower->indices);
    std::copy(values, values + 5, lower->values);
    double d1[3], d2[3];
    ASSERT_EQ(computeMatCmpScaling(*lower, kMatScaleGeometric, d1, d2, 0, nullptr), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r[i], d1[i], 1e-12 * d1[i]);
        EXPECT_NEAR(s[i], d2[i], 1e-12 * d2[i]);
    }
    destroyAndFreeObject(&lower);
}

TEST(IpsMatGen, GeometricScalingStopsOnAnInfiniteEntry) {
    const double inf = std::numeric_limits<double>::infinity();
    Dense g(2, 2, 1, {1, inf, inf, 2});
    double r[2], s[2];
    EXPECT_EQ(computeMatGenScaling(*g.m, kMatGenGeometric, r, s, 0), 0);  // returns at all
}

}  // namespace
