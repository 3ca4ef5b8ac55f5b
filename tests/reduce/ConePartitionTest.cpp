// The cone partition on small models with known faces: certificates, infeasibility, void
// rows and the tolerance band of the passes; the reduced form and the primal recovery; the
// dual recovery's multipliers and outcomes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "reduce/ConePartition.h"
#include "reduce/ConicFormBuilder.h"

namespace Tarvo {
namespace {

using testing::ConicFormBuilder;
constexpr double kInf = -1e300;

std::unique_ptr<ConePartition> partition(const ConicStandardForm& form, int32_t maxPasses = 100) {
    ConePartitionConfig config;
    config.max_passes = maxPasses;
    return std::make_unique<ConePartition>(form, config);
}

TEST(ConePartitionTest, IdentityRowWithZeroRightSideRemovesItsPositions) {
    // Block of order 3: X00 + X11 = 0, trace X = 1.
    ConicFormBuilder b(2, {}, {3});
    b.a(0, 0, 0, 0, 1.0).a(0, 0, 1, 1, 1.0);
    for (int32_t i = 0; i < 3; ++i) b.a(1, 0, i, i, 1.0);
    b.rhs(1, 1.0);
    const auto p = partition(b.form);
    ASSERT_TRUE(p->reduced_);
    EXPECT_FALSE(p->infeasible_);
    EXPECT_EQ(p->last_cert_, 0);
    EXPECT_EQ(p->recovery_.cert_rows_, (std::vector<int32_t>{0}));
    EXPECT_EQ(p->recovery_.cert_signs_, (std::vector<int32_t>{1}));
    EXPECT_EQ(p->recovery_.cert_blocks_->sets[0], (std::set<int32_t>{0, 1}));
    EXPECT_EQ(p->face_mask_, (std::vector<char>{0, 0, 1}));
    // The trace row now touches only what is left of the face.
    EXPECT_EQ(p->face_sets_->sets[1], (std::set<int32_t>{2}));
    const ConicStandardForm& f = *p->reduced_form_;
    EXPECT_EQ(f.blockSizes, (std::vector<int32_t>{1}));
    EXPECT_EQ(f.aRow, (std::vector<int32_t>{0}));
    EXPECT_EQ(f.aBlock, (std::vector<int32_t>{0}));
    EXPECT_EQ(f.aValue, (std::vector<double>{1.0}));
    EXPECT_EQ(f.rowLower, f.rowUpper);
    EXPECT_EQ(f.rowLower->at(0, 0), 1.0);
}

TEST(ConePartitionTest, BlockLosingEveryPositionDisappears) {
    // Blocks of order 2 and 2: block 0 is certified away, block 1 is renumbered 0.
    ConicFormBuilder b(2, {}, {2, 2});
    b.a(0, 0, 0, 0, 1.0).a(0, 0, 1, 1, 1.0);
    b.a(1, 1, 0, 0, 1.0).a(1, 1, 1, 1, 1.0).a(1, 1, 1, 0, 0.5).rhs(1, 1.0);
    b.c(1, 1, 0, 2.0);
    const auto p = partition(b.form);
    ASSERT_TRUE(p->reduced_);
    const ConicStandardForm& f = *p->reduced_form_;
    EXPECT_EQ(f.blockSizes, (std::vector<int32_t>{2}));
    EXPECT_EQ(f.aBlock, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(f.aBlockRow, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(f.aBlockCol, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(f.aValue, (std::vector<double>{1.0, 0.5, 1.0}));
    EXPECT_EQ(f.cBlock, (std::vector<int32_t>{0}));
    EXPECT_EQ(f.cBlockRow, (std::vector<int32_t>{1}));
    EXPECT_EQ(f.cBlockCol, (std::vector<int32_t>{0}));
    EXPECT_EQ(f.cValue, (std::vector<double>{2.0}));
    EXPECT_TRUE(f.linearLower.empty());
}

TEST(ConePartitionTest, RowVerdicts) {
    struct Case {
        const char* what;
        double sign;       // of the row's block [[1, 0], [0, 1]] on positions 0 and 1
        double rhs;        // of that row
        bool infeasible, reduced;
        int32_t certificates;
    };
    const Case cases[] = {
        {"definite, zero right side", 1.0, 0.0, false, true, 1},
        {"negative definite, zero right side", -1.0, 0.0, false, true, 1},
        {"definite, right side -1", 1.0, -1.0, true, false, -1},
        {"negative definite, right side +1", -1.0, 1.0, true, false, -1},
        {"definite, right side -1e-12 between the limits", 1.0, -1e-12, false, false, -1},
    };
    for (const Case& c : cases) {
        ConicFormBuilder b(2, {}, {3});
        b.a(0, 0, 0, 0, c.sign).a(0, 0, 1, 1, c.sign).rhs(0, c.rhs);
        b.a(1, 0, 2, 2, 1.0).rhs(1, 0.5);
        const auto p = partition(b.form);
        EXPECT_EQ(p->infeasible_, c.infeasible) << c.what;
        EXPECT_EQ(p->reduced_, c.reduced) << c.what;
        EXPECT_EQ(p->last_cert_, c.certificates - 1 + (c.certificates < 0 ? 1 : 0)) << c.what;
        EXPECT_EQ(bool(p->reduced_form_), c.reduced) << c.what;
        if (c.certificates > 0) { EXPECT_EQ(p->recovery_.cert_signs_[0], int32_t(c.sign)) << c.what; }
    }
}

TEST(ConePartitionTest, VoidRowsAndPasses) {
    // Row 1 touches only what row 0 certifies away: void afterwards. With a zero right side it
    // goes without a certificate; with -1 it proves infeasibility.
    for (const double rhs : {0.0, -1.0}) {
        ConicFormBuilder b(3, {}, {2});
        b.a(0, 0, 0, 0, 1.0).a(1, 0, 0, 0, 1.0).rhs(1, rhs).a(2, 0, 1, 1, 1.0).rhs(2, 1.0);
        const auto p = partition(b.form);
        EXPECT_EQ(p->infeasible_, rhs < 0.0) << rhs;
        if (rhs < 0.0) continue;
        EXPECT_EQ(p->last_cert_, 0);
        ASSERT_TRUE(p->reduced_);
        EXPECT_EQ(p->recovery_.num_kept_rows_, 1);  // only row 2
    }
    // Row 0, indefinite on {0, 1}, becomes definite once row 1 has removed position 1: a
    // second pass finds it, a single pass does not.
    for (const int32_t passes : {1, 100}) {
        ConicFormBuilder b(3, {}, {3});
        b.a(0, 0, 0, 0, 1.0).a(0, 0, 1, 1, -1.0).a(1, 0, 1, 1, 1.0).a(2, 0, 2, 2, 1.0).rhs(2, 1.0);
        const auto p = partition(b.form, passes);
        EXPECT_EQ(p->last_cert_ + 1, passes == 1 ? 1 : 2) << passes;
        EXPECT_EQ(p->num_passes_, passes == 1 ? 1 : 3) << passes;
    }
    // Nothing removable: neither outcome, no reduced form, empty bit vectors.
    ConicFormBuilder b(1, {}, {2});
    b.a(0, 0, 0, 0, 1.0).a(0, 0, 1, 1, 1.0).rhs(0, 1.0);
    const auto p = partition(b.form);
    EXPECT_FALSE(p->reduced_ || p->infeasible_);
    EXPECT_FALSE(p->reduced_form_);
    EXPECT_TRUE(p->recovery_.face_bits_.empty());
    EXPECT_TRUE(p->recovery_.nonneg_bits_.empty());
}

TEST(ConePartitionTest, NonnegativeColumnsOfOneSignLeaveTheFace) {
    // Columns: x0 free, x1, x2, x3 >= 0. Row 0: x1 + X00 = 0 removes x1 and position 0.
    // Row 1: x2 - x3 = 0 has mixed signs: no certificate. Row 2 touches the free column.
    ConicFormBuilder b(3, {kInf, 0.0, 0.0, 0.0}, {2});
    b.linear(0, 1, 1.0).a(0, 0, 0, 0, 1.0);
    b.linear(1, 2, 1.0).linear(1, 3, -1.0);
    b.linear(2, 0, 1.0).linear(2, 2, 1.0).a(2, 0, 1, 1, 1.0).a(2, 0, 0, 0, 1.0).rhs(2, 1.0);
    b.linearCost(0, 1.0).linearCost(1, 5.0).linearCost(3, 2.0);
    const auto p = partition(b.form);
    ASSERT_TRUE(p->reduced_);
    EXPECT_EQ(p->last_cert_, 0);
    EXPECT_EQ(p->recovery_.cert_cols_->sets[0], (std::set<int32_t>{0}));  // x1, as non-negative column 0
    EXPECT_EQ(p->nonneg_mask_, (std::vector<char>{0, 1, 1}));
    const ConicStandardForm& f = *p->reduced_form_;
    EXPECT_EQ(f.linearLower, (std::vector<double>{-1e32, 0.0, 0.0}));
    EXPECT_TRUE(f.linearUpper.empty());
    // Rows 1 and 2 over the columns x0, x2, x3.
    EXPECT_EQ(f.linearMatrix->rows, 2);
    EXPECT_EQ(f.linearMatrix->cols, 3);
    EXPECT_EQ(f.linearMatrix->at(0, 1), 1.0);
    EXPECT_EQ(f.linearMatrix->at(0, 2), -1.0);
    EXPECT_EQ(f.linearMatrix->at(1, 0), 1.0);
    EXPECT_EQ(f.linearMatrix->at(1, 1), 1.0);
    EXPECT_EQ(f.linearObjective->at(0, 0), 1.0);
    EXPECT_EQ(f.linearObjective->at(1, 0), 0.0);
    EXPECT_EQ(f.linearObjective->at(2, 0), 2.0);
    EXPECT_EQ(f.blockSizes, (std::vector<int32_t>{1}));

    // Primal recovery: the removed column and position are exact zeros.
    ConeReducedSolution sol;
    sol.linearValues = {0.5, 0.25, 0.125};
    sol.blockValues = {0.75};
    recoverConePrimal(*p, sol, p->recovery_);
    EXPECT_EQ(p->primal_lin_, (std::vector<double>{0.5, 0.0, 0.25, 0.125}));
    ASSERT_TRUE(p->primal_X_);
    EXPECT_EQ(p->primal_X_->rows, 2);
    EXPECT_EQ(p->primal_X_->at(1, 1), 0.75);
    EXPECT_EQ(p->primal_X_->nonZeros(), 1);

    // Destroying after the reduced form was released frees nothing twice.
    p->releaseReducedForm();
    p->releaseReducedForm();
    EXPECT_FALSE(p->reduced_form_);
}

// Block of order 4. Row 0: X00 = 0 (certificate 0, {0}); row 1: X11 plus couplings of
// positions 2 and 3 with 0 (certificate 1, {1}); row 2: X22 + X33 = 1 (kept). The cost
// makes the coupling candidates 3 and 7, of which only 7 makes the face definite.
TEST(ConePartitionTest, DualRecoveryTakesTheFirstCandidateThatMakesTheFaceDefinite) {
    ConicFormBuilder b(3, {}, {4});
    b.a(0, 0, 0, 0, 1.0);
    b.a(1, 0, 1, 1, 1.0).a(1, 0, 2, 0, 1.0).a(1, 0, 3, 0, 1.0);
    b.a(2, 0, 2, 2, 1.0).a(2, 0, 3, 3, 1.0).rhs(2, 1.0);
    b.c(0, 2, 0, -3.0).c(0, 3, 0, -7.0).c(0, 1, 1, -5.0).c(0, 2, 1, 1.0).c(0, 2, 2, 1.0).c(0, 3, 3, 1.0);
    const auto p = partition(b.form);
    ASSERT_TRUE(p->reduced_);
    ASSERT_EQ(p->recovery_.cert_rows_, (std::vector<int32_t>{0, 1}));
    ConeReducedSolution sol;
    sol.rowDuals = {0.0};
    recoverConeDual(*p, sol, p->recovery_);
    EXPECT_EQ(p->recovery_message_, "Dual recovery succeeds");
    EXPECT_TRUE(p->recovery_ok_);
    EXPECT_EQ(p->recovery_steps_, 2);
    EXPECT_EQ(p->dual_rows_[1], -7.0);
}

TEST(ConePartitionTest, DualRecoveryOutcomes) {
    // Row 0: s X00 = 0 (certificate, sign s), row 1: X11 = 1, row 2: a free column x = 5.
    // C = diag(-150, 1): the certificate needs a multiplier of 151; the search stops at the
    // bound max(100, 2 max |y'|).
    struct Case {
        double sign, farDual;
        const char* message;
        double certificateDual;
    };
    const Case cases[] = {
        {1.0, 10.0, "Dual recovery fails", 0.0},      // bound 100
        {1.0, 80.0, "Dual recovery succeeds", -151.0},  // bound 160
        {-1.0, 80.0, "Dual recovery succeeds", 151.0},  // a negative definite certificate
    };
    for (const Case& c : cases) {
        ConicFormBuilder b(3, {kInf}, {2});
        b.a(0, 0, 0, 0, c.sign).a(1, 0, 1, 1, 1.0).rhs(1, 1.0).linear(2, 0, 1.0).rhs(2, 5.0);
        b.c(0, 0, 0, -150.0).c(0, 1, 1, 1.0);
        const auto p = partition(b.form);
        ASSERT_TRUE(p->reduced_) << c.message;
        ConeReducedSolution sol;
        sol.rowDuals = {0.5, c.farDual};
        recoverConeDual(*p, sol, p->recovery_);
        EXPECT_EQ(p->recovery_message_, c.message);
        EXPECT_EQ(p->recovery_ok_, c.certificateDual != 0.0);
        EXPECT_EQ(p->recovery_steps_, c.certificateDual != 0.0 ? 1 : 2);
        EXPECT_EQ(p->dual_rows_, (std::vector<double>{c.certificateDual, 0.5, c.farDual})) << c.message;
    }

    // Only a void row removed: no certificate, the face test alone decides.
    ConicFormBuilder b(2, {}, {2});
    b.a(0, 0, 0, 0, 1.0).a(0, 0, 1, 1, 1.0).rhs(0, 1.0);
    b.c(0, 0, 0, 1.0).c(0, 1, 1, 1.0);
    const auto p = partition(b.form);
    ASSERT_TRUE(p->reduced_);
    ConeReducedSolution sol;
    sol.rowDuals = {0.5};
    recoverConeDual(*p, sol, p->recovery_);
    EXPECT_EQ(p->recovery_message_, "Dual recovery succeeds");
    EXPECT_EQ(p->recovery_steps_, 0);
    EXPECT_EQ(p->dual_rows_, (std::vector<double>{0.5, 0.0}));
    // A reduced slack that is not definite on the face ends the recovery there.
    sol.rowDuals = {2.0};
    recoverConeDual(*p, sol, p->recovery_);
    EXPECT_EQ(p->recovery_message_, "Slack not in largest dual cone");
}

}  // namespace
}  // namespace Tarvo
