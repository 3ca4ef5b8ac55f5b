// The basis recomputations of the result object against dense stand-ins of the basis factor
// and the matrix operator.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "model/BasisServices.h"
#include "model/ModelResult.h"
#include "ProblemFixtures.h"

using namespace Tarvo;

namespace {

using Dense = std::vector<std::vector<double>>;

Dense denseMatrix(const ProblemData& p) {
    Dense a(size_t(p.numRows()), std::vector<double>(size_t(p.numColumns()), 0.0));
    for (int32_t j = 0; j < p.numColumns(); ++j)
        for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            a[size_t(p.rowIndices()[k])][size_t(j)] = p.values()[k];
    return a;
}

// Gaussian elimination with partial pivoting on a copy.
std::vector<double> solve(Dense b, std::vector<double> r) {
    const size_t m = r.size();
    for (size_t c = 0; c < m; ++c) {
        size_t pivot = c;
        for (size_t i = c + 1; i < m; ++i)
            if (std::fabs(b[i][c]) > std::fabs(b[pivot][c])) pivot = i;
        std::swap(b[c], b[pivot]);
        std::swap(r[c], r[pivot]);
        for (size_t i = c + 1; i < m; ++i) {
            const double f = b[i][c] / b[c][c];
            for (size_t k = c; k < m; ++k) b[i][k] -= f * b[c][k];
            r[i] -= f * r[c];
        }
    }
    std::vector<double> z(m);
    for (size_t c = m; c-- > 0;) {
        double s = r[c];
        for (size_t k = c + 1; k < m; ++k) s -= b[c][k] * z[k];
        z[c] = s / b[c][c];
    }
    return z;
}

class DenseMatrixProducts : public ConstraintMatrixProducts {
public:
    explicit DenseMatrixProducts(Dense a) : a_(std::move(a)) {}
    void addScaledProduct(double x, const double* v, double* y) const override {
        for (size_t i = 0; i < a_.size(); ++i)
            for (size_t j = 0; j < a_[i].size(); ++j) y[i] += x * a_[i][j] * v[j];
    }
    void columnDots(int32_t k, const int32_t* cols, const double* y, double* out) const override {
        for (int32_t p = 0; p < k; ++p) {
            out[p] = 0.0;
            for (size_t i = 0; i < a_.size(); ++i) out[p] += y[i] * a_[i][size_t(cols[p])];
        }
    }

private:
    Dense a_;
};

// B holds the columns of [A -I] named by the header.
class DenseBasisFactor : public BasisFactorSolver {
public:
    DenseBasisFactor(const Dense& a, const std::vector<int32_t>& header) {
        const size_t m = a.size(), n = m ? a[0].size() : 0;
        b_.assign(m, std::vector<double>(m, 0.0));
        for (size_t p = 0; p < m; ++p) {
            const size_t j = size_t(header[p]);
            for (size_t i = 0; i < m; ++i) b_[i][p] = j < n ? a[i][j] : (i == j - n ? -1.0 : 0.0);
        }
    }
    void solveDense(double* work) override {
        ++denseSolves;
        const auto z = solve(b_, std::vector<double>(work, work + b_.size()));
        std::copy(z.begin(), z.end(), work);
    }
    void solveTransposed(const double* values, const int32_t* positions, int32_t count,
                         double* y) override {
        std::vector<double> c(b_.size(), 0.0);
        for (int32_t k = 0; k < count; ++k) c[size_t(positions[k])] = values[positions[k]];
        Dense bt(b_.size(), std::vector<double>(b_.size()));
        for (size_t i = 0; i < b_.size(); ++i)
            for (size_t k = 0; k < b_.size(); ++k) bt[i][k] = b_[k][i];
        const auto z = solve(bt, c);
        std::copy(z.begin(), z.end(), y);
    }
    int denseSolves = 0;

private:
    Dense b_;
};

// The small LP with a basis given by its header and status bytes, and the dense stand-ins.
struct SmallLpBasis {
    SmallLpBasis(std::vector<int32_t> header, std::vector<uint8_t> status,
                 std::vector<double> values)
        : lp(fixtures::smallLp().linear()),
          a(denseMatrix(*lp)),
          matrix(a),
          factor(a, header),
          result(2, 3) {
        header.push_back(-1);
        result.basisHeader = header;
        result.basis = std::move(status);
        result.primal = std::move(values);
    }
    std::unique_ptr<ProblemData> lp;
    Dense a;
    DenseMatrixProducts matrix;
    DenseBasisFactor factor;
    ModelResult result;
    BasisWork work1, work2;
};

}  // namespace

TEST(BasisRecompute, SlackBasis) {
    SmallLpBasis b({3, 4}, {3, 2, 3, 1, 1}, {0.0, 10.0, -5.0, 99.0, 99.0});
    ModelResult& r = b.result;
    DenseBasisFactor& factor = b.factor;
    r.computeBasicPrimals(factor, b.matrix, b.work1);
    EXPECT_EQ(r.primal, (std::vector<double>{0.0, 10.0, -5.0, -10.0, 35.0}));
    EXPECT_EQ(factor.denseSolves, 1);
    // The residual is the rows' miss itself, with no floor from a row's value: a row of 35
    // widens no test when the solves meet it exactly.
    EXPECT_EQ(r.primalResidual, 0.0);

    r.dual = {9.0, 9.0, 9.0, 0.0, 0.0};
    r.computeDualsFromBasis(factor, *b.lp, b.matrix, b.work1, b.work2, 1e-6);
    EXPECT_EQ(r.dual, (std::vector<double>{1.0, -2.0, 0.5, 0.0, 0.0}));
    EXPECT_EQ(r.dualResidual, 0.0);
}

TEST(BasisRecompute, LargeNonbasicValuesAreSolvedApart) {
    SmallLpBasis b({3, 4}, {3, 4, 3, 1, 1}, {0.0, 2e6, -5.0, 0.0, 0.0});
    ModelResult& r = b.result;
    r.computeBasicPrimals(b.factor, b.matrix, b.work1);
    EXPECT_EQ(b.factor.denseSolves, 2);
    EXPECT_EQ(r.primal[3], -10.0);
    EXPECT_EQ(r.primal[4], 6000005.0);
}

TEST(BasisRecompute, StructuralBasisGivesTheKnownOptimum) {
    SmallLpBasis b({1, 2}, {3, 1, 1, 2, 5}, {0.0, -7.0, 42.0, 6.0, 2.0});
    ModelResult& r = b.result;
    r.computeBasicPrimals(b.factor, b.matrix, b.work1);
    EXPECT_NEAR(r.primal[1], 5.0 / 3.0, 1e-14);
    EXPECT_NEAR(r.primal[2], 3.0, 1e-14);
    EXPECT_LT(r.primalResidual, 1e-12);

    r.dual.assign(5, 0.0);
    r.computeDualsFromBasis(b.factor, *b.lp, b.matrix, b.work1, b.work2, 1e-6);
    EXPECT_NEAR(r.dual[0], 13.0 / 12.0, 1e-14);
    EXPECT_NEAR(r.dual[3], -1.0 / 12.0, 1e-14);
    EXPECT_NEAR(r.dual[4], -2.0 / 3.0, 1e-14);
    EXPECT_EQ(r.dual[1], 0.0);
    EXPECT_EQ(r.dual[2], 0.0);
    EXPECT_LT(r.dualResidual, 1e-12);

    // A basic reduced cost within the tolerance stays as a shift of its cost; a larger one
    // becomes 0.
    r.dual[1] = 1e-8;
    r.dual[2] = 0.5;
    r.computeDualsFromBasis(b.factor, *b.lp, b.matrix, b.work1, b.work2, 1e-6);
    EXPECT_EQ(r.dual[1], 1e-8);
    EXPECT_EQ(r.dual[2], 0.0);
    const double y1 = (-2.0 - 1e-8) / 3.0, y0 = (0.5 + y1) / 2.0;
    EXPECT_NEAR(r.dual[4], y1, 1e-14);
    EXPECT_NEAR(r.dual[3], y0, 1e-14);
    EXPECT_NEAR(r.dual[0], 1.0 - y0, 1e-14);
    EXPECT_GE(r.dualResidual, 1e-13 * 0.5);
    EXPECT_LT(r.dualResidual, 1e-12);

    // The recomputed values pass the quality check.
    const SolutionQuality q = r.computeViolationStats(*b.lp);
    EXPECT_LT(q.maxRowResidual, 1e-12);
    EXPECT_LT(q.maxReducedCostResidual, 1e-12);
}
