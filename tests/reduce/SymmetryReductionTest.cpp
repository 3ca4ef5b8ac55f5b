// The symmetry reduction on small models: the vectorised model, a failed factorisation, a
// linear model and cyclically symmetric blocks through refinement, diagonalisation (or its
// fallback), the reduced form and the postsolve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reduce/ConicFormBuilder.h"
#include "reduce/SymmetryReduction.h"

namespace Tarvo {
namespace {

using testing::ConicFormBuilder;

// The reduction of the form, its standard output kept in `out`.
std::unique_ptr<SymmetryReduction> reduce(const ConicStandardForm& form, std::string& out) {
    ::testing::internal::CaptureStdout();
    auto r = std::make_unique<SymmetryReduction>(form, SymmetryReductionConfig{});
    out = ::testing::internal::GetCapturedStdout();
    return r;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One block of order 6: X_ii = 1, cost the adjacency of the 6-cycle; with `sumRow` also
// sum_ij X_ij = 0. Invariant under the cyclic shift.
void cyclicModel(ConicFormBuilder& b, bool sumRow) {
    const int32_t n = 6;
    for (int32_t i = 0; i < n; ++i) b.a(i, 0, i, i, 1.0).rhs(i, 1.0);
    if (sumRow)
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j <= i; ++j) b.a(n, 0, i, j, 1.0);
    for (int32_t i = 0; i < n; ++i) b.c(0, i, (i + 1) % n, 1.0);
}

TEST(SymmetryReductionTest, VectorisedModelMirrorsBlockEntries) {
    ConicFormBuilder b(2, {}, {2});
    b.a(0, 0, 1, 0, 3.0).a(0, 0, 1, 1, 5.0).a(1, 0, 0, 0, 1.0).rhs(0, 1.0).rhs(1, 1.0);
    b.c(0, 0, 0, 2.0).c(0, 1, 0, 7.0);
    std::string out;
    const auto r = reduce(b.form, out);
    const DokMatrix& a = *r->orig_A_;
    EXPECT_EQ(a.at(0, 1), 3.0);
    EXPECT_EQ(a.at(0, 2), 3.0);
    EXPECT_EQ(a.at(0, 3), 5.0);  // the two halves of a diagonal entry summed
    EXPECT_EQ(a.at(0, 0), 0.0);
    // A diagonal cost counts once, an off-diagonal one at both mirrored positions.
    const DokMatrix& c = *r->orig_c_;
    EXPECT_EQ(c.at(0, 0), 2.0);
    EXPECT_EQ(c.at(1, 0), 7.0);
    EXPECT_EQ(c.at(2, 0), 7.0);
    EXPECT_EQ(r->sq_offsets_, (std::vector<int32_t>{0, 4}));
}

TEST(SymmetryReductionTest, DependentRowsStopWithoutReduction) {
    ConicFormBuilder b(2, {}, {2});
    b.a(0, 0, 0, 0, 1.0).a(1, 0, 0, 0, 1.0).rhs(0, 1.0).rhs(1, 1.0);
    std::string out;
    const auto r = reduce(b.form, out);
    EXPECT_TRUE(out == "schol: Failed to perform initial chol.\nSTOP: Failed to perform initial chol.\n" ||
                out == "chol: Failed to perform initial chol.\nSTOP: Failed to perform initial chol.\n")
        << out;
    EXPECT_EQ(r->reduced_dim_, 0);
    EXPECT_EQ(r->orig_dim_, 0);
    EXPECT_FALSE(r->reduced());
}

TEST(SymmetryReductionTest, ZeroRightSideLeavesNoPointToStandIn) {
    // x0 - x1 = 0 with both costing 1: the minimum-norm solution is empty.
    ConicFormBuilder b(1, {0, 0}, {});
    b.linear(0, 0, 1.0).linear(0, 1, -1.0).linearCost(0, 1.0).linearCost(1, 1.0);
    std::string out;
    const auto r = reduce(b.form, out);
    EXPECT_TRUE(contains(out, "allthesame=1, sumUp=0.000000e+00")) << out;
    EXPECT_EQ(r->reduced_dim_, 1);  // the cost's class
    EXPECT_EQ(r->orig_dim_, 2);
}

TEST(SymmetryReductionTest, LinearModelReducesToOneClass) {
    // x0 + x1 + x2 = 3, minimise their sum; x3 >= 0 appears nowhere and belongs to no class.
    ConicFormBuilder b(1, {0, 0, 0, 0}, {});
    for (int32_t j = 0; j < 3; ++j) b.linear(0, j, 1.0).linearCost(j, 1.0);
    b.rhs(0, 3.0);
    std::string out;
    const auto r = reduce(b.form, out);
    ASSERT_TRUE(r->reduced());
    EXPECT_EQ(r->reduced_dim_, 1);
    EXPECT_EQ(r->orig_dim_, 4);
    EXPECT_TRUE(contains(out, "Done linear: coneIdx = 1 orig_K_.s=0 partition_.size()=1\n")) << out;
    // The unclassed position gives the random element a zero eigenvalue whose component
    // carries no class: one component is left.
    EXPECT_TRUE(r->diag_success_);
    ASSERT_EQ(r->reduced_K_.size(), 1u);
    EXPECT_EQ(r->reduced_K_[0].l, 1);
    // Reduced model: 3 x_c = 3, x_c - s = 0, s >= 0; x_c free.
    const ConicStandardForm& f = r->reduced_form_;
    EXPECT_TRUE(f.blockSizes.empty());
    EXPECT_EQ(f.linearLower, (std::vector<double>{-1e32, 0.0}));
    EXPECT_EQ(f.rowLower, f.rowUpper);
    EXPECT_EQ(f.linearMatrix->at(0, 0), 3.0);
    EXPECT_EQ(f.linearMatrix->at(1, 0), 1.0);
    EXPECT_EQ(f.linearMatrix->at(1, 1), -1.0);
    EXPECT_EQ(f.linearObjective->at(0, 0), 3.0);

    r->releaseMatrices();
    std::vector<double> x{1.0, 1.0};
    ::testing::internal::CaptureStdout();
    r->recoverSolution(x);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "num_cols_without_slacks = 1 orig_A_->col() = 2 num_added_cols = 1\n");
    EXPECT_EQ(x, (std::vector<double>{1.0, 1.0, 1.0, 0.0}));
}

TEST(SymmetryReductionTest, CirculantBlockDiagonalisesIntoScalars) {
    ConicFormBuilder b(7, {}, {6});
    cyclicModel(b, true);
    std::string out;
    const auto r = reduce(b.form, out);
    ASSERT_TRUE(r->reduced());
    // Classes by cyclic distance 0..3: a commutative algebra of four eigenspaces.
    EXPECT_EQ(r->reduced_dim_, 4);
    EXPECT_EQ(r->orig_dim_, 21);
    EXPECT_TRUE(r->diag_success_);
    EXPECT_TRUE(contains(out, "\nBlock Sizes are: \nOne-dimension block number is 4 \n")) << out;
    const ConicStandardForm& f = r->reduced_form_;
    EXPECT_TRUE(f.blockSizes.empty());
    EXPECT_TRUE(f.aValue.empty());
    // 7 rows and one per component; 4 class variables and 4 slacks.
    EXPECT_EQ(f.linearMatrix->rows, 11);
    EXPECT_EQ(f.linearMatrix->cols, 8);
    EXPECT_EQ(f.linearLower, (std::vector<double>{-1e32, -1e32, -1e32, -1e32, 0.0, 0.0, 0.0, 0.0}));
    // Recovery: the class values spread over their positions, the matrix symmetric.
    r->releaseMatrices();
    std::vector<double> x{0.5, 0.25, -0.5, 1.0, 9.0, 9.0, 9.0, 9.0};
    ::testing::internal::CaptureStdout();
    r->recoverSolution(x);
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_EQ(x.size(), 36u);
    for (int32_t i = 0; i < 6; ++i)
        for (int32_t j = 0; j < 6; ++j) {
            const int32_t distance = std::min((i - j + 6) % 6, (j - i + 6) % 6);
            EXPECT_EQ(x[size_t(i * 6 + j)], x[size_t(j * 6 + i)]);
            EXPECT_EQ(x[size_t(i * 6 + j)], x[size_t(distance)]) << i << " " << j;
        }
}

TEST(SymmetryReductionTest, UniformSolutionOfTheConstraintsKeepsItsClasses) {
    // X_ii = 1 on an order-3 block whose cost couples only vertices 0 and 1: the minimum-norm
    // solution, the identity, is the only thing that reaches (2, 2). It keeps a class (a unit
    // vector in its place would leave the row X_22 = 1 without an entry in the reduced model,
    // which then has no feasible point), and the reduced model is an LP in three classes.
    ConicFormBuilder b(3, {}, {3});
    for (int32_t i = 0; i < 3; ++i) b.a(i, 0, i, i, 1.0).rhs(i, 1.0);
    b.c(0, 1, 0, 1.0);
    std::string out;
    const auto r = reduce(b.form, out);
    EXPECT_TRUE(contains(out, "allthesame=1, sumUp=3.000000e+00")) << out;
    ASSERT_TRUE(r->reduced());
    EXPECT_EQ(r->reduced_dim_, 3);  // {00, 11}, {22}, {01, 10}
    EXPECT_EQ(r->orig_dim_, 6);
    EXPECT_TRUE(r->diag_success_);
    const ConicStandardForm& f = r->reduced_form_;
    EXPECT_TRUE(f.blockSizes.empty());
    for (int32_t row = 0; row < 3; ++row) {
        double sum = 0.0;
        for (int32_t c = 0; c < f.linearMatrix->cols; ++c) sum += std::fabs(f.linearMatrix->at(row, c));
        EXPECT_EQ(sum, 1.0) << row;  // X_ii is one class variable
    }
}

TEST(SymmetryReductionTest, NonCommutativeClassesKeepTheBlock) {
    // X_ii = 1 on an order-4 block whose cost is invariant under the swap (0 1)(2 3) alone:
    // classes {00, 11}, {22, 33}, {01}, {23}, {02, 13}, {03, 12}, the invariant matrices of a
    // permutation with repeated characters, an algebra that is not commutative.
    ConicFormBuilder b(4, {}, {4});
    for (int32_t i = 0; i < 4; ++i) b.a(i, 0, i, i, 1.0).rhs(i, 1.0);
    b.c(0, 1, 0, 1.0).c(0, 3, 2, 2.0).c(0, 2, 0, 3.0).c(0, 3, 1, 3.0).c(0, 3, 0, 5.0).c(0, 2, 1, 5.0);
    std::string out;
    const auto r = reduce(b.form, out);
    ASSERT_TRUE(r->reduced());
    EXPECT_EQ(r->reduced_dim_, 6);
    EXPECT_EQ(r->orig_dim_, 10);
    EXPECT_FALSE(r->diag_success_);
    EXPECT_TRUE(contains(out, "Dimensions do not match up.")) << out;
    const ConicStandardForm& f = r->reduced_form_;
    ASSERT_EQ(f.blockSizes, (std::vector<int32_t>{4}));
    // 4 rows, then one row per lower-triangle entry: class weights there minus the entry.
    EXPECT_EQ(f.linearMatrix->rows, 4 + 10);
    EXPECT_EQ(f.linearMatrix->cols, 6);
    ASSERT_EQ(f.aValue.size(), 10u);
    for (size_t e = 0; e < f.aValue.size(); ++e) {
        EXPECT_EQ(f.aRow[e], 4 + int32_t(e));
        EXPECT_EQ(f.aBlock[e], 0);
        // Off the diagonal the entry counts in both mirrored columns: half each.
        EXPECT_EQ(f.aValue[e], f.aBlockRow[e] == f.aBlockCol[e] ? -1.0 : -0.5);
    }
    for (int32_t row = 4; row < 14; ++row) {
        double sum = 0.0;
        for (int32_t c = 0; c < 6; ++c) sum += f.linearMatrix->at(row, c);
        EXPECT_EQ(sum, 1.0) << row;  // each position lies in exactly one class
    }
    // The rows X_00 = 1 and X_11 = 1 read alike in the class variables: any split of their
    // duals solves the reduced model, and the recovered duals are made constant on the
    // classes, with b'y kept.
    r->releaseMatrices();
    const std::vector<double> y = r->recoverRowDuals({3.0, 1.0, -1.0, 5.0});
    ASSERT_EQ(y.size(), 4u);
    EXPECT_NEAR(y[0], 2.0, 1e-12);
    EXPECT_NEAR(y[1], 2.0, 1e-12);
    EXPECT_NEAR(y[2], 2.0, 1e-12);
    EXPECT_NEAR(y[3], 2.0, 1e-12);
}

}  // namespace
}  // namespace Tarvo
