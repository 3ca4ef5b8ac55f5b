// The solver base of the semidefinite classes: loading the conic model into blocks, the data
// checks and their texts, the problem classes, the protocol of the four classes, the
// parameter record, the measures, starts and the run summary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "SdpTestSupport.h"
#include "core/Exceptions.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsModelKinds.h"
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

TEST(SdpLoad, OnlyBoundedLinearColumnsLeadTheBlockFormAndSolve) {
    // x_1 <= 10 and x_2 <= 0.5, no other linear column: the bounded block is block 1, the
    // matrix block 2, the slacks block 3; bound rows 3 and 4 join blocks 1 and 3.
    SdpProblem p = linearAndCone();
    p.upper = {{0, 10.0}, {1, 0.5}};
    {
        SdpRun run(p.build());
        ASSERT_EQ(run.load(), 0);
        TvxSdpBase& s = run.solver();
        ASSERT_EQ(s.objectiveMatrix.blockCount, 3);
        EXPECT_EQ(s.objectiveMatrix.blocks[1].kind, SdpBlockKind::Diagonal);
        EXPECT_EQ(s.objectiveMatrix.blocks[1].order, 2);
        EXPECT_EQ(s.objectiveMatrix.blocks[2].kind, SdpBlockKind::Dense);
        EXPECT_EQ(s.objectiveMatrix.blocks[3].order, 2);
        EXPECT_EQ(s.totalOrder, 6);
        ASSERT_EQ(s.constraintCount, 4);
        EXPECT_EQ(s.rhs[3], 10.0);
        EXPECT_EQ(s.rhs[4], 0.5);
        EXPECT_EQ(s.constraintLists[1]->blockIndex, 1);
        for (int32_t l = 1; l <= 2; ++l) {
            const SdpConstraintBlock* bound = s.constraintLists[2 + l];
            ASSERT_TRUE(bound && bound->next && !bound->next->next);
            EXPECT_EQ(bound->blockIndex, 1);
            EXPECT_EQ(bound->next->blockIndex, 3);
            EXPECT_EQ(entriesOf(bound), (std::vector<std::tuple<int32_t, int32_t, double>>{{l, l, 1.0}}));
        }
    }
    // Solved, it equals the model whose binding bound is a row x_2 + s = 0.5 with a
    // non-negative slack s (and x_1 free of its loose bound).
    SdpProblem rowForm = linearAndCone();
    rowForm.blocks[0].order = 3;
    rowForm.constraints.push_back({{0, 2, 2, 1.0}, {0, 3, 3, 1.0}});
    rowForm.rhs.push_back(0.5);
    double objective[2] = {0.0, 0.0};
    int32_t k = 0;
    for (const SdpProblem& q : {p, rowForm}) {
        ipmtest::DriverRun run(q.build());
        run.build(builtInSolverFactory());
        ASSERT_EQ(run.driver->solve(), 0);
        auto& s = dynamic_cast<TvxSdpBase&>(*run.driver->solver());
        EXPECT_EQ(s.terminationCode, kTermOptimal) << k;
        objective[k++] = s.primalObjective;
    }
    EXPECT_NEAR(objective[0], objective[1], 1e-6 * (1.0 + std::fabs(objective[1])));
}

TEST(SdpLoad, TheLowRankSolverGetsMinusCRowByRow) {
    // "Model/Solver" 5 adds list m + 1 with -C: the diagonal block whole, the upper triangle
    // of the dense block row by row; the low-rank copies double the off-diagonal values.
    SdpProblem p;
    p.blocks = {{false, 2}, {true, 3}};
    p.cost = {{0, 1, 1, 1.0}, {0, 2, 2, 2.0}, {1, 1, 2, 1.0}, {1, 1, 3, 2.0}, {1, 2, 2, 3.0}, {1, 2, 3, 4.0}};
    p.constraints = {{{0, 1, 1, 1.0}, {1, 1, 1, 1.0}}};
    p.rhs = {1.0};
    SdpRun run(p.build());
    ASSERT_EQ(run.load(5), 0);
    TvxSdpBase& s = run.solver();
    ASSERT_EQ(s.constraintListCount, 2);
    const SdpConstraintBlock* diagonal = s.constraintLists[2];
    ASSERT_TRUE(diagonal && diagonal->next && !diagonal->next->next);
    EXPECT_EQ(diagonal->constraintIndex, 2);
    EXPECT_EQ(entriesOf(diagonal), (std::vector<std::tuple<int32_t, int32_t, double>>{{1, 1, -1.0}, {2, 2, -2.0}}));
    const SdpConstraintBlock* dense = diagonal->next;
    EXPECT_EQ(dense->blockIndex, 2);
    EXPECT_EQ(entriesOf(dense), (std::vector<std::tuple<int32_t, int32_t, double>>{
                                    {1, 2, -1.0}, {1, 3, -2.0}, {2, 2, -3.0}, {2, 3, -4.0}}));
    ASSERT_NE(dense->lrsValues, nullptr);
    const double copies[] = {-2.0, -4.0, -3.0, -8.0};
    for (int32_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(dense->lrsValues[k], copies[k - 1]) << k;
        EXPECT_EQ(dense->lrsRows[k], dense->rows[k]) << k;
        EXPECT_EQ(dense->lrsCols[k], dense->cols[k]) << k;
    }
}

// An interior-point solver whose conic model reports one of its linear columns free.
class FreeColumnIps : public TvxSdpIps {
public:
    explicit FreeColumnIps(TvxIpsContext* ctx) : TvxSdpIps(ctx) {}
    int loadProblem() override {
        TvxIpsModelConic& model = conicModel();
        model.nfree = 1;
        --model.nlo;
        return TvxSdpIps::loadProblem();
    }
};

int createFreeColumnIps(TvxIpsBase** out, TvxIpsContext* ctx) {
    FreeColumnIps* solver = nullptr;
    const int code = createObject(&solver, ctx);
    *out = solver;
    if (code == 0) solver->status = 0;
    return code;
}

TEST(SdpLoad, SecondOrderConesAreRefusedAndFreeColumnsSplit) {
    {
        // Two linear columns forming a second-order cone.
        SdpProblem p = linearAndCone();
        p.cones = {{0, ColumnCone{ConeKind::Quadratic, 0, 0, 0}}, {1, ColumnCone{ConeKind::Quadratic, 0, 1, 0}}};
        SdpRun run(p.build(), 1);
        EXPECT_EQ(run.load(), -1);
        EXPECT_TRUE(contains(run.output(), "Second-order cones are not supported by the SDP solvers.\n"));
    }
    {
        // A free linear column that reached the load unsplit has no place in the block form:
        // the load refuses it with the count.
        TvxSolverFactory factory = builtInSolverFactory();
        factory.set(TvxSolverKind::SdpIps, createFreeColumnIps);
        SdpRun run(linearAndCone().build(), 1, factory);
        EXPECT_EQ(run.load(), -1);
        EXPECT_TRUE(contains(run.output(), "Linear variables must be non-negative or bounded in [0, u]: 1 free of 2.\n"))
            << run.output();
    }
    {
        // A free linear column reaches the block form split into its positive and negative
        // parts: x_2 = x_2+ - x_2- at positions 2 and 3 of the diagonal block.
        SdpProblem p = linearAndCone();
        p.freeColumns = {1};
        SdpRun run(p.build(), 1);
        ASSERT_EQ(run.load(), 0);
        const TvxSdpBase& s = run.solver();
        const SdpDataBlock& d = s.objectiveMatrix.blocks[1];
        ASSERT_EQ(d.order, 3);
        EXPECT_EQ(std::vector<double>(d.data + 1, d.data + 4), (std::vector<double>{1.0, 2.0, -2.0}));
        EXPECT_EQ(entriesOf(s.constraintLists[2]),
                  (std::vector<std::tuple<int32_t, int32_t, double>>{{2, 2, 1.0}, {3, 3, -1.0}}));
    }
}

// ---- Checks -------------------------------------------------------------------------

TEST(SdpChecks, FaultsOfTheDataGiveTheirTextsAndCodes) {
    {
        // S1: C(1, 2) != C(2, 1) in its only block.
        SdpRun one(sdptest::s1().build());
        ASSERT_EQ(one.load(), 0);
        one.solver().objectiveMatrix.blocks[1].data[2] = 7.0;
        one.text.str("");
        EXPECT_EQ(one.solver().checkObjective(), kSdpCNotSymmetric);
        EXPECT_TRUE(contains(one.output(), "C is not symmetric, 1, 1, 2\n")) << one.output();
    }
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

// ---- Protocol -----------------------------------------------------------------------

// Runs a slot and returns the code of the fatal error it raises (0 when none).
template <class F>
int fatalCodeOf(F&& slot) {
    try {
        slot();
    } catch (const TvxFatalError& e) {
        return e.code();
    }
    return 0;
}

TEST(SdpProtocol, TheSemiSmoothNewtonClassPrintsOnlyTheSummary) {
    SdpRun run(sdptest::s1().build(), 3);
    ASSERT_EQ(run.load(3), 0);
    TvxSdpBase& s = run.solver();
    EXPECT_STREQ(s.methodName(), "Semi-smooth Newton method");
    ASSERT_EQ(s.computeStart(), 0);
    run.text.str("");
    ASSERT_EQ(s.iterate(), 0);
    const std::string text = run.output();
    EXPECT_EQ(text.find("Terminated.\n"), 0u) << text;
    EXPECT_TRUE(contains(text, " - Method             : Semi-smooth Newton method.\n")) << text;
    EXPECT_FALSE(contains(text, " Iter ")) << text;
}

TEST(SdpProtocol, StartKindsAndRefusedFormulations) {
    {
        // The augmented-Lagrangian class needs the primal-dual formulation for start -1.
        SdpRun run(sdptest::s1().build());
        run.setInt("Ips/Solver/Type", 3);
        run.setInt("Ips/Action/Start/Type", -1);
        ASSERT_EQ(run.load(4), 0);
        EXPECT_EQ(fatalCodeOf([&] { run.solver().computeStart(); }), -1);
    }
    for (int32_t type : {0, 1}) {
        // Neither formulation: the interior-point class refuses to iterate.
        SdpRun run(sdptest::s1().build());
        run.setInt("Ips/Solver/Type", type);
        ASSERT_EQ(run.load(0), 0);
        TvxSdpBase& s = run.solver();
        ASSERT_EQ(s.computeStart(), 0);
        EXPECT_EQ(fatalCodeOf([&] { s.iterate(); }), -1) << type;
    }
    for (const auto& [b1, kind] : {std::pair<double, int32_t>{0.05, kSdpStartTrivial}, {1.0, kSdpStartMaxCut}}) {
        SdpProblem p = sdptest::s1();
        p.rhs = {b1, b1};
        SdpRun run(p.build());
        ASSERT_EQ(run.load(0), 0);
        ASSERT_EQ(run.solver().problemClass, kSdpClassMaxCut);
        EXPECT_EQ(run.solver().startKind(-1), kind) << b1;
        EXPECT_EQ(run.solver().startKind(0), 0);
    }
}

TEST(SdpProtocol, ATimeLimitOfZeroLeavesTheWholeTimeAndReleaseRepeats) {
    SdpRun run(sdptest::s1().build(), 1);
    run.run.params.setReal(kGeneralGroup, GenReal::MaxTime, 0.0);
    (void)run.run.driver->solve();
    EXPECT_EQ(run.run.driver->solver()->timeLimit, 1e100);
    TvxSdpBase& s = run.solver();
    EXPECT_EQ(s.freeHolders(), 0);
    EXPECT_EQ(s.freeHolders(), 0);
}

// ---- Starts, measures and the summary -------------------------------------------------

TEST(SdpStarts, TrivialAndMaxCutStarts) {
    SdpRun run(sdptest::s1().build(), 6);
    ASSERT_EQ(run.load(0), 0);
    TvxSdpBase& s = run.solver();
    run.text.str("");
    s.makeStartingPoint(kSdpStartTrivial);
    EXPECT_TRUE(contains(run.output(), "Generated a [trivial] starting point.\n"));
    for (SdpBlockStructure* M : {&s.X, &s.Z}) {
        EXPECT_EQ(denseEntry(M->blocks[1], 1, 1), 100.0);
        EXPECT_EQ(denseEntry(M->blocks[1], 2, 2), 100.0);
        EXPECT_EQ(denseEntry(M->blocks[1], 1, 2), 0.0);
    }
    EXPECT_EQ(s.y[1], 0.0);
    EXPECT_EQ(s.y[2], 0.0);
    EXPECT_EQ(s.tau, 1.0);
    EXPECT_EQ(s.kappa, 1.0);

    s.makeStartingPoint(kSdpStartMaxCut);
    const double r2 = std::sqrt(2.0);
    EXPECT_EQ(denseEntry(s.X.blocks[1], 1, 1), 1.0);
    EXPECT_EQ(denseEntry(s.X.blocks[1], 2, 2), 1.0);
    EXPECT_EQ(denseEntry(s.X.blocks[1], 1, 2), 0.0);
    EXPECT_DOUBLE_EQ(s.y[1], -r2);
    EXPECT_DOUBLE_EQ(s.y[2], -r2);
    EXPECT_DOUBLE_EQ(denseEntry(s.Z.blocks[1], 1, 1), r2);
    EXPECT_DOUBLE_EQ(denseEntry(s.Z.blocks[1], 2, 2), r2);
    EXPECT_EQ(denseEntry(s.Z.blocks[1], 1, 2), 1.0);
    EXPECT_EQ(denseEntry(s.Z.blocks[1], 2, 1), 1.0);
    EXPECT_EQ(fatalCodeOf([&] { s.makeStartingPoint(7); }), -1);
}

TEST(SdpMeasures, GapsObjectivesAndTheIterationLine) {
    SdpRun run(sdptest::s1().build(), 7);
    ASSERT_EQ(run.load(0), 0);
    TvxSdpBase& s = run.solver();
    const std::pair<int32_t, double> gaps[] = {{0, 0.1 / 9.95}, {1, 0.05 / 9.95}, {-1, 0.1 / 9.95}, {-2, 0.05 / 9.9}};
    for (const auto& [type, expected] : gaps) {
        s.sdpParams.gapType = type;
        EXPECT_NEAR(s.relativeGap(10.0, 9.9, 0.05, 1.0), expected, 1e-14 * expected) << type;
    }
    s.sdpParams.gapType = 0;

    // A maximisation with offset 5 at <C, X> = 2.
    sdpMatZero(s.X);
    s.X.blocks[1].data[1] = s.X.blocks[1].data[2] = 1.0;
    s.objectiveSense = 0;
    s.objectiveOffset = 5.0;
    double inner = 0.0;
    EXPECT_EQ(s.primalObjectiveOf(s.X, &inner, 1.0, 1), 3.0);
    EXPECT_EQ(inner, 2.0);
    EXPECT_EQ(s.primalObjectiveOf(s.X, &inner, 1.0, 0), 7.0);

    // The time field of the iteration line: the offset plus the run's own time so far (well
    // under a tenth of a second, so only the last digit of the finer forms may move).
    for (const auto& [offset, field] : {std::pair<double, const char*>{1234.4, "  1234s\n"},
                                        {150.2, " 150\\.[23]s\n"}, {12.3, " 12\\.3[0-9]s\n"}}) {
        run.run.driver->context().timeOffset = offset;
        run.text.str("");
        s.printIterationLine(1, -2.0, -2.0, 0.0, 0.0, 0.0, 0.0);
        const std::string line = run.output();
        ASSERT_GE(line.size(), 8u);
        EXPECT_TRUE(std::regex_match(line.substr(line.size() - 8), std::regex(field))) << line;
    }
}

TEST(SdpMeasures, ExportFollowsTheBlockOrder) {
    SdpRun run(linearAndCone().build());
    ASSERT_EQ(run.load(0), 0);
    TvxSdpBase& s = run.solver();
    // X: diag (1, 2), dense [[3, 4], [4, 5]] by columns; Z the negatives.
    s.X.blocks[1].data[1] = 1.0;
    s.X.blocks[1].data[2] = 2.0;
    double* x = s.X.blocks[2].data;
    x[0] = 3.0, x[1] = 4.0, x[2] = 4.0, x[3] = 5.0;
    sdpMatZero(s.Z);
    sdpMatAxpy(-1.0, s.X, s.Z);
    s.y[1] = 0.5;
    s.y[2] = -0.5;
    TvxIpsStat* stat = s.currentStat();
    ASSERT_TRUE(stat && stat->currentIterate);
    TvxIpsIterate* it = stat->currentIterate;
    EXPECT_EQ(it->x, nullptr);  // the set-up leaves the statistics' vectors to the hand-over
    EXPECT_EQ(stat->scratchIterate, nullptr);
    EXPECT_EQ(stat->workIterate, nullptr);
    s.exportSolution(s.X, s.Z, s.y, 1.0, 0.0, it);
    const double expected[] = {1, 2, 3, 4, 4, 5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(it->x[i], expected[i]) << i;
        EXPECT_EQ(it->z[i], -expected[i]) << i;
    }
}

TEST(SdpSummary, DimacsMeasuresOfAHandSetIterate) {
    SdpRun run(sdptest::s1().build(), 3);
    ASSERT_EQ(run.load(0), 0);
    TvxSdpBase& s = run.solver();
    ASSERT_EQ(s.computeStart(), 0);
    // Near the optimum: X = [[1, -0.9], [-0.9, 1.1]], y = (-1, -1.2), Z = [[1, 1], [1, 1.2]].
    double* x = s.X.blocks[1].data;
    double* z = s.Z.blocks[1].data;
    x[0] = 1.0, x[1] = -0.9, x[2] = -0.9, x[3] = 1.1;
    z[0] = 1.0, z[1] = 1.0, z[2] = 1.0, z[3] = 1.2;
    s.y[1] = -1.0;
    s.y[2] = -1.2;
    s.tau = 1.0;
    s.kappa = 0.0;
    s.terminationCode = 1;
    run.text.str("");
    s.printSummary(0);
    const std::string text = run.output();
    ASSERT_TRUE(contains(text, "Terminated.\n")) << text;
    // The measures from their definitions.
    const double primal = 2.0 * -0.9, dual = -1.0 - 1.2;
    const double normInfB = 1.0, normInfC = 1.0, bNorm1 = 2.0;
    const double r1 = 1.0 - 1.0, r2 = 1.0 - 1.1;
    const double e1 = std::sqrt(r1 * r1 + r2 * r2) / (1.0 + normInfB);
    // X's eigenvalues: (2.1 -+ sqrt(0.01 + 3.24)) / 2, both positive: e2 = e4 = 0.
    // Aᵀy + Z - C = diag(0, 0): e3 = 0.
    const double D = 1.0 + std::fabs(primal) + std::fabs(dual);
    const double e5 = std::fabs(dual - primal) / D;
    const double e6 = (1.0 - 0.9 - 0.9 + 1.1 * 1.2) / D;
    (void)bNorm1;
    char expected[200];
    std::snprintf(expected, sizeof expected, " - Primal objective   : %.13E\n - Dual objective     : %.13E\n", primal, dual);
    EXPECT_TRUE(contains(text, expected)) << text;
    std::snprintf(expected, sizeof expected, " - DIMACS             : %.4E %.4E %.4E %.4E %.4E %.4E\n", e1, 0.0, 0.0, 0.0,
                  e5, e6);
    EXPECT_TRUE(contains(text, expected)) << text << expected;
    (void)normInfC;

    // A certificate class suppresses the objective and DIMACS lines.
    s.terminationCode = kTermInfeasible;
    s.resultClass = ENM_SOL_STATUS_PRIM_INFEAS_CER;
    run.text.str("");
    s.printSummary(0);
    EXPECT_FALSE(contains(run.output(), " - DIMACS")) << run.output();
    EXPECT_FALSE(contains(run.output(), " - Primal objective")) << run.output();

    // Stopped without converging: the summary reports the saved best point, not the current one
    // (with the gap tweak off; its correction of that point is tested with the step routines).
    s.sdpParams.gapTweak = 0;
    s.saveBestIterate(s.X, s.Z, s.y, 1.0, 0.0);
    sdpMatZero(s.X);
    s.y[1] = s.y[2] = 0.0;
    s.terminationCode = kTermIterationLimit;
    s.resultClass = ENM_SOL_STATUS_NOT_AVAILABLE;
    run.text.str("");
    s.printSummary(0);
    EXPECT_EQ(s.X.blocks[1].data[1], -0.9);
    EXPECT_EQ(s.y[2], -1.2);
    EXPECT_DOUBLE_EQ(s.primalObjective, primal);
    EXPECT_DOUBLE_EQ(s.dualObjective, dual);
}

TEST(SdpSummary, TheGapTweakRaisesTheDualObjectiveOfAMaximisedModelAndKeepsItFeasible) {
    // S1 maximised: internally min <C, X> with C = -[[0, 1], [1, 0]], optimum -2 at X =
    // [[1, 1], [1, 1]], y = (-1, -1). A best point with y = (-1.1, -1.1) and Z = C - A'(y)
    // (dual feasible, b'y = -2.2 below <C, X> = -2): the tweak moves y along b and Z along
    // -I by 0.1, which closes the gap and keeps A'(y) + Z = C.
    SdpProblem p = sdptest::s1();
    p.maximise = true;
    SdpRun run(p.build(), 3);
    ASSERT_EQ(run.load(0), 0);
    TvxSdpBase& s = run.solver();
    ASSERT_EQ(s.computeStart(), 0);
    double* x = s.X.blocks[1].data;
    double* z = s.Z.blocks[1].data;
    x[0] = x[1] = x[2] = x[3] = 1.0;
    z[0] = z[3] = 1.1, z[1] = z[2] = -1.0;
    s.y[1] = s.y[2] = -1.1;
    s.saveBestIterate(s.X, s.Z, s.y, 1.0, 0.0);
    s.terminationCode = kTermSlowConvergence;
    s.resultClass = ENM_SOL_STATUS_NOT_AVAILABLE;
    s.printSummary(0);
    EXPECT_NEAR(s.y[1], -1.0, 1e-12);
    EXPECT_NEAR(s.y[2], -1.0, 1e-12);
    EXPECT_NEAR(s.Z.blocks[1].data[0], 1.0, 1e-12);
    EXPECT_NEAR(s.Z.blocks[1].data[1], -1.0, 1e-12);
    EXPECT_NEAR(s.primalObjective, 2.0, 1e-12);
    EXPECT_NEAR(s.dualObjective, 2.0, 1e-12);
    EXPECT_EQ(s.terminationCode, kTermOptimal);
}

TEST(SdpSummary, AHomogeneousBestPointIsJudgedDividedByTau) {
    // S1's optimum X = [[1, -1], [-1, 1]], y = (-1, -1), Z = [[1, 1], [1, 1]] scaled by tau =
    // 0.01 as a self-dual run keeps it, with X11 off by 5e-7: the solution it stands for
    // misses the primal tolerance 1e-7 by a factor 3.5 (the homogeneous point meets it).
    SdpRun run(sdptest::s1().build(), 3);
    ASSERT_EQ(run.load(0), 0);
    TvxSdpBase& s = run.solver();
    ASSERT_EQ(s.computeStart(), 0);
    const double tau = 0.01;
    double* x = s.X.blocks[1].data;
    double* z = s.Z.blocks[1].data;
    x[0] = tau * (1.0 + 5e-7), x[1] = x[2] = -tau, x[3] = tau;
    z[0] = z[1] = z[2] = z[3] = tau;
    s.y[1] = s.y[2] = -tau;
    s.sdpParams.primalFeasTol = s.sdpParams.dualFeasTol = s.sdpParams.gapFeasTol = 1e-7;
    s.sdpParams.gapTweak = 0;
    s.saveBestIterate(s.X, s.Z, s.y, tau, 1e-9);
    s.terminationCode = kTermSlowConvergence;
    s.resultClass = ENM_SOL_STATUS_NOT_AVAILABLE;
    s.printSummary(0);
    EXPECT_EQ(s.terminationCode, kTermSlowConvergence);
    EXPECT_NE(s.resultClass, ENM_SOL_STATUS_OPTIMAL);
    // Handed over divided by tau.
    EXPECT_NEAR(s.X.blocks[1].data[0], 1.0 + 5e-7, 1e-15);
    EXPECT_NEAR(s.y[1], -1.0, 1e-15);
    // At 1e-8 from the optimum it is optimal.
    x[0] = tau * (1.0 + 1e-8), x[1] = x[2] = -tau, x[3] = tau;
    sdpMatIdentity(s.Z);
    for (double* e = z; e != z + 4; ++e) *e = tau;
    s.y[1] = s.y[2] = -tau;
    s.saveBestIterate(s.X, s.Z, s.y, tau, 1e-9);
    s.tau = tau;
    s.terminationCode = kTermSlowConvergence;
    s.printSummary(0);
    EXPECT_EQ(s.terminationCode, kTermOptimal);
    EXPECT_EQ(s.resultClass, ENM_SOL_STATUS_OPTIMAL);
}

}  // namespace
