// The solver base of the semidefinite classes: loading the conic model into blocks, the data
// checks and their texts, the problem classes, the protocol of the four classes, the
// parameter record, the measures, starts and the run summary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "SdpTestSupport.h"
#include "core/Exceptions.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxSdpIpsParams.h"

using namespace Tarvo;
using sdptest::SdpProblem;
using sdptest::SdpRun;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The entries of one record as (row, col, value) triples.
std::vector<std::tuple<int32_t, int32_t, double>> entriesOf(const SdpConstraintBlock* rec) {
    std::vector<std::tuple<int32_t, int32_t, double>> out;
    for (int32_t k = 1; k <= rec->entryCount; ++k) out.emplace_back(rec->rows[k], rec->cols[k], rec->values[k]);
    return out;
}

// C of a dense block, 1-based (row, col).
double denseEntry(const SdpDataBlock& b, int32_t r, int32_t c) { return b.data[int64_t(c - 1) * b.order + (r - 1)]; }

// Two non-negative variables and one 2 x 2 matrix variable.
SdpProblem linearAndCone() {
    SdpProblem p;
    p.blocks = {{false, 2}, {true, 2}};
    p.cost = {{0, 1, 1, 1.0}, {0, 2, 2, 2.0}, {1, 1, 1, 3.0}, {1, 1, 2, -0.5}, {1, 2, 2, 4.0}};
    p.constraints = {{{0, 1, 1, 1.0}, {1, 1, 2, 2.0}}, {{0, 2, 2, 1.0}, {1, 2, 2, 1.0}}};
    p.rhs = {1.0, 2.0};
    return p;
}

TEST(SdpLoad, LinearColumnsAndAConeBecomeADiagonalAndADenseBlock) {
    SdpRun run(linearAndCone().build());
    ASSERT_EQ(run.load(), 0);
    TvxSdpBase& s = run.solver();
    ASSERT_EQ(s.objectiveMatrix.blockCount, 2);
    const SdpDataBlock& d = s.objectiveMatrix.blocks[1];
    const SdpDataBlock& x = s.objectiveMatrix.blocks[2];
    EXPECT_EQ(d.kind, SdpBlockKind::Diagonal);
    EXPECT_EQ(d.order, 2);
    EXPECT_EQ(x.kind, SdpBlockKind::Dense);
    EXPECT_EQ(x.order, 2);
    EXPECT_EQ(s.totalOrder, 4);
    EXPECT_EQ(d.data[1], 1.0);
    EXPECT_EQ(d.data[2], 2.0);
    EXPECT_EQ(denseEntry(x, 1, 1), 3.0);
    EXPECT_EQ(denseEntry(x, 1, 2), -0.5);
    EXPECT_EQ(denseEntry(x, 2, 1), -0.5);
    EXPECT_EQ(denseEntry(x, 2, 2), 4.0);
    ASSERT_EQ(s.constraintCount, 2);
    EXPECT_EQ(s.rhs[1], 1.0);
    EXPECT_EQ(s.rhs[2], 2.0);
    // Records in ascending block order, one triangle (row <= col), 1-based.
    const SdpConstraintBlock* first = s.constraintLists[1];
    ASSERT_TRUE(first && first->next && !first->next->next);
    EXPECT_EQ(first->blockIndex, 1);
    EXPECT_EQ(entriesOf(first), (std::vector<std::tuple<int32_t, int32_t, double>>{{1, 1, 1.0}}));
    EXPECT_EQ(first->next->blockIndex, 2);
    EXPECT_EQ(entriesOf(first->next), (std::vector<std::tuple<int32_t, int32_t, double>>{{1, 2, 2.0}}));
    EXPECT_EQ(entriesOf(s.constraintLists[2]->next), (std::vector<std::tuple<int32_t, int32_t, double>>{{2, 2, 1.0}}));
    EXPECT_EQ(s.constraintLists[2]->constraintIndex, 2);
}

TEST(SdpLoad, BoundedVariablesGetTheirOwnBlockAndSlackRows) {
    // x_2 <= 5: the block form holds x_1 in block 1, x_2 in block 2, the matrix in block 3 and
    // the slack of x_2 + s = 5 in block 4 (row 3).
    SdpProblem p = linearAndCone();
    p.upper = {{1, 5.0}};
    SdpRun run(p.build());
    ASSERT_EQ(run.load(), 0);
    TvxSdpBase& s = run.solver();
    ASSERT_EQ(s.objectiveMatrix.blockCount, 4);
    const int32_t kinds[] = {SdpBlockKind::Diagonal, SdpBlockKind::Diagonal, SdpBlockKind::Dense,
                             SdpBlockKind::Diagonal};
    const int32_t orders[] = {1, 1, 2, 1};
    for (int32_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(s.objectiveMatrix.blocks[k].kind, kinds[k - 1]) << k;
        EXPECT_EQ(s.objectiveMatrix.blocks[k].order, orders[k - 1]) << k;
    }
    EXPECT_EQ(s.objectiveMatrix.blocks[1].data[1], 1.0);
    EXPECT_EQ(s.objectiveMatrix.blocks[2].data[1], 2.0);
    EXPECT_EQ(s.objectiveMatrix.blocks[4].data[1], 0.0);
    EXPECT_EQ(s.totalOrder, 5);
    ASSERT_EQ(s.constraintCount, 3);
    EXPECT_EQ(s.rhs[3], 5.0);
    // Row 2 puts x_2 in the bounded block.
    EXPECT_EQ(s.constraintLists[2]->blockIndex, 2);
    // Row 3: x_2 + s = 5.
    const SdpConstraintBlock* bound = s.constraintLists[3];
    ASSERT_TRUE(bound && bound->next && !bound->next->next);
    EXPECT_EQ(bound->blockIndex, 2);
    EXPECT_EQ(bound->next->blockIndex, 4);
    EXPECT_EQ(entriesOf(bound), (std::vector<std::tuple<int32_t, int32_t, double>>{{1, 1, 1.0}}));
    EXPECT_EQ(entriesOf(bound->next), (std::vector<std::tuple<int32_t, int32_t, double>>{{1, 1, 1.0}}));
}

TEST(SdpLoad, ModelsTheBlockFormCannotTakeAreRefused) {
    {
        // Two linear columns forming a second-order cone.
        SdpProblem p = linearAndCone();
        p.cones = {{0, ColumnCone{ConeKind::Quadratic, 0, 0, 0}}, {1, ColumnCone{ConeKind::Quadratic, 0, 1, 0}}};
        SdpRun run(p.build(), 1);
        EXPECT_EQ(run.load(), -1);
        EXPECT_TRUE(contains(run.output(), "Second-order cones are not supported by the SDP solvers.\n"));
    }
}

// ---- Checks -------------------------------------------------------------------------

TEST(SdpChecks, FaultsOfTheDataGiveTheirTextsAndCodes) {
    SdpRun run(sdptest::s2().build());
    ASSERT_EQ(run.load(), 0);
    TvxSdpBase& s = run.solver();
    ASSERT_EQ(s.checkObjective(), 0);
    ASSERT_EQ(s.checkConstraints(), 0);
    SdpDataBlock& c = s.objectiveMatrix.blocks[2];
    // C(1, 2) != C(2, 1) in block 2 (order 3).
    c.data[3] = 7.0;
    run.text.str("");
    EXPECT_EQ(s.checkObjective(), kSdpCNotSymmetric);
    EXPECT_TRUE(contains(run.output(), "C is not symmetric, 2, 1, 2\n")) << run.output();
    c.data[3] = c.data[1];

    // An empty row.
    SdpConstraintBlock* saved = s.constraintLists[2];
    s.constraintLists[2] = nullptr;
    run.text.str("");
    EXPECT_EQ(s.checkConstraints(), kSdpBadConstraint);
    EXPECT_TRUE(contains(run.output(), "Constraint 2 is empty!\n"));
    s.constraintLists[2] = saved;

    // An off-diagonal entry in the diagonal block, then a duplicate entry.
    SdpConstraintBlock* diag = s.constraintLists[1];
    ASSERT_EQ(diag->blockIndex, 1);
    diag->cols[1] = 2;
    run.text.str("");
    EXPECT_EQ(s.checkConstraints(), kSdpBadConstraint);
    EXPECT_TRUE(contains(run.output(), "Off diagonal entry in diagonal block!\n"));
    diag->cols[1] = 1;
    SdpConstraintBlock* dense = diag->next;
    ASSERT_EQ(dense->entryCount, 2);
    const int32_t row = dense->rows[2], col = dense->cols[2];
    dense->rows[2] = dense->rows[1];
    dense->cols[2] = dense->cols[1];
    run.text.str("");
    EXPECT_EQ(s.checkConstraints(), kSdpBadConstraint);
    EXPECT_TRUE(contains(run.output(), "Duplicate entry!\n"));
    dense->rows[2] = row;
    dense->cols[2] = col;
    EXPECT_EQ(s.checkConstraints(), 0);
}

TEST(SdpChecks, RankOneObjectiveAndSymmetricNonzeroCounts) {
    // A dense C block of all 2.5 is reported rank-one.
    SdpProblem p = sdptest::s1();
    p.cost = {{0, 1, 1, 2.5}, {0, 1, 2, 2.5}, {0, 2, 2, 2.5}};
    SdpRun run(p.build(), 7);
    ASSERT_EQ(run.load(), 0);
    EXPECT_TRUE(contains(run.output(), "C[1] is rank-one; val = 2.5.\n")) << run.output();

    for (int32_t n : {1, 4, 9}) {
        std::vector<double> identity(size_t(n) * n, 0.0), ones(size_t(n) * n, 1.0);
        for (int32_t i = 0; i < n; ++i) identity[size_t(i) * n + i] = 1.0;
        EXPECT_EQ(countSymmetricNonzeros(n, n, identity.data()), n);
        EXPECT_EQ(countSymmetricNonzeros(n, n, ones.data()), int64_t(n) * n);
    }
}

// ---- Classes ------------------------------------------------------------------------

// One dense block of order n: trace(X) = 1 and X(1, j) = 0 for j = 2..n; C all ones
// (dense) or a diagonal one.
SdpProblem unitTrace(int32_t n, bool denseC) {
    SdpProblem p;
    p.blocks = {{true, n}};
    std::vector<SdpProblem::Entry> trace;
    for (int32_t i = 1; i <= n; ++i) trace.push_back({0, i, i, 1.0});
    p.constraints.push_back(trace);
    p.rhs.push_back(1.0);
    for (int32_t j = 2; j <= n; ++j) {
        p.constraints.push_back({{0, 1, j, 1.0}});
        p.rhs.push_back(0.0);
    }
    for (int32_t c = 1; c <= n; ++c)
        for (int32_t r = denseC ? 1 : c; r <= c; ++r) p.cost.push_back({0, r, c, 1.0});
    return p;
}

TEST(SdpClasses, StructuresAreRecognised) {
    struct Case {
        const char* name;
        SdpProblem problem;
        int32_t expected;
    };
    const Case cases[] = {
        {"S1", sdptest::s1(), kSdpClassMaxCut},
        {"S2", sdptest::s2(), kSdpClassGeneral},
        {"unit trace, sparse C", unitTrace(6, false), kSdpClassUnitTrace},
        {"unit trace, dense C", unitTrace(6, true), kSdpClassUnitTraceDenseC},
        {"unit trace, order 1024", unitTrace(1024, false), kSdpClassUnitTraceLarge},
    };
    for (const Case& c : cases) {
        SdpRun run(c.problem.build());
        ASSERT_EQ(run.load(), 0) << c.name;
        EXPECT_EQ(run.solver().problemClass, c.expected) << c.name;
        EXPECT_TRUE(contains(run.output(), "Problem type is: " + std::to_string(c.expected) + "\n")) << c.name;
    }
}

TEST(SdpClasses, ShapeOfOneDenseBlockOf800And3380Rows) {
    SdpProblem p;
    p.blocks = {{true, 800}};
    for (int32_t i = 0; i < 3380; ++i) {
        const int32_t d = 1 + i % 800;
        p.constraints.push_back({{0, d, d, 1.0 + i / 800}});
        p.rhs.push_back(1.0 + i % 3);
    }
    p.cost = {{0, 1, 2, 1.0}};
    SdpRun run(p.build());
    ASSERT_EQ(run.load(), 0);
    EXPECT_EQ(run.solver().problemClass, kSdpClassShape4);
}

// ---- Parameter record ---------------------------------------------------------------

TEST(SdpParams, TheRecordPrintsItsDefaultsAndRefusesAnUnknownGapType) {
    TvxSdpIpsParams fresh;
    EXPECT_EQ(fresh.primalFeasTol, 1e-8);
    EXPECT_EQ(fresh.dualFeasTol, 1e-8);
    EXPECT_EQ(fresh.gapFeasTol, 1e-8);
    EXPECT_EQ(std::string(sdpScalingName(2)), "Unknown");

    // A solve reads the stopping values from the framework's parameters.
    SdpRun run(sdptest::s1().build(), 4);
    ASSERT_EQ(run.load(), 0);
    const std::string text = run.output();
    ASSERT_TRUE(contains(text, "Parameters.\n")) << text;
    const std::string block = text.substr(text.find("Parameters.\n"));
    int feasibilityLines = 0;
    for (size_t at = block.find("1.00000000E-07"); at != std::string::npos; at = block.find("1.00000000E-07", at + 1))
        ++feasibilityLines;
    EXPECT_EQ(feasibilityLines, 3) << block;
    EXPECT_TRUE(contains(block, " - Infeas")) << block;
    const std::string infeas = block.substr(block.find(" - Infeas"));
    EXPECT_TRUE(contains(infeas.substr(0, infeas.find('\n')), "1.00000000E-09")) << infeas;
    const std::string iters = block.substr(block.find(" - Max iters"));
    EXPECT_TRUE(contains(iters.substr(0, iters.find('\n')), "400")) << iters;
    EXPECT_FALSE(contains(block, "(Relative)")) << block;

    // gapType 7: fatal -1, nothing printed after the dual-feasibility line.
    TvxSdpIpsParams bad;
    bad.gapType = 7;
    run.text.str("");
    try {
        printSdpParameters(bad, run.run.driver->messenger());
        ADD_FAILURE() << "gap type 7 printed";
    } catch (const TvxFatalError& e) {
        EXPECT_EQ(e.code(), -1);
    }
    const std::string partial = run.output();
    ASSERT_FALSE(partial.empty());
    const std::string last = partial.substr(partial.rfind('\n', partial.size() - 2) + 1);
    EXPECT_TRUE(contains(last, "Dual")) << partial;
}

}  // namespace
