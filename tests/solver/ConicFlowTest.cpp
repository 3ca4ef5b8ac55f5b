// The conic flow and the stages it shares with the semidefinite flow: the reordering of the
// columns, the conic standard form with its write-back, and the flow's run.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "ConicFamilies.h"
#include "SimplexTestSupport.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/RunStop.h"
#include "model/ModelRecords.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "reduce/DokMatrix.h"
#include "solver/ConicStandardForm.h"
#include "solver/Flows.h"
#include "solver/ReorderModule.h"

using namespace Tarvo;
using namespace simplextest;
using conicfamilies::ConicBuilder;
using conicfamilies::kInf;

namespace {

ColumnCone quad(int32_t id, int32_t position) { return ColumnCone{ConeKind::Quadratic, id, position, 3}; }
ColumnCone rotated(int32_t id, int32_t position) { return ColumnCone{ConeKind::RotatedQuadratic, id, position, 3}; }
ColumnCone entry(int32_t id, int32_t row, int32_t col) { return ColumnCone{ConeKind::SymMatEntry, id, row, col}; }

// One row touching every column (column j with coefficient j + 1, cost 10 + j); with
// `moreRows`, rows 1, 2, ... touch the columns j >= row with coefficient 100 row + j, so
// that the columns differ in length.
std::unique_ptr<ConicProblemData> modelOf(const std::vector<ColumnCone>& cones,
                                          const std::vector<std::pair<double, double>>& bounds = {},
                                          int32_t moreRows = 0) {
    ConicBuilder b;
    std::vector<std::pair<int32_t, double>> row;
    for (size_t j = 0; j < cones.size(); ++j) {
        const auto [lo, up] = j < bounds.size() ? bounds[j] : std::pair{0.0, kInf};
        row.emplace_back(b.column(10.0 + double(j), lo, up, cones[j]), double(j) + 1.0);
    }
    b.row(1.0, 1.0, row);
    for (int32_t i = 1; i <= moreRows; ++i) {
        std::vector<std::pair<int32_t, double>> entries;
        for (int32_t j = i; j < int32_t(cones.size()); ++j) entries.emplace_back(j, 100.0 * i + j);
        b.row(-kInf, 1.0, entries);
    }
    return b.build();
}

// Column j of a model's matrix as (row, value) pairs.
std::vector<std::pair<int32_t, double>> columnOf(const ProblemData& p, int32_t j) {
    std::vector<std::pair<int32_t, double>> out;
    for (int32_t e = p.columnStarts()[j]; e < p.columnStarts()[j + 1]; ++e)
        out.emplace_back(p.rowIndices()[e], p.values()[e]);
    return out;
}

void expectSameData(const ConicProblemData& a, const ConicProblemData& b) {
    const int32_t n = a.numColumns();
    ASSERT_EQ(n, b.numColumns());
    for (int32_t j = 0; j < n + a.numRows(); ++j) {
        EXPECT_EQ(a.lower()[j], b.lower()[j]) << j;
        EXPECT_EQ(a.upper()[j], b.upper()[j]) << j;
        EXPECT_EQ(a.objective()[j], b.objective()[j]) << j;
    }
    EXPECT_EQ(std::vector<int32_t>(a.columnStarts(), a.columnStarts() + n + 1),
              std::vector<int32_t>(b.columnStarts(), b.columnStarts() + n + 1));
    EXPECT_EQ(std::vector<double>(a.values(), a.values() + a.numNonzeros()),
              std::vector<double>(b.values(), b.values() + b.numNonzeros()));
    EXPECT_EQ(std::vector<int32_t>(a.rowIndices(), a.rowIndices() + a.numNonzeros()),
              std::vector<int32_t>(b.rowIndices(), b.rowIndices() + b.numNonzeros()));
    EXPECT_EQ(a.columnCones, b.columnCones);
}

// ---- Reorder -----------------------------------------------------------------------------

TEST(ReorderTest, ColumnOrderOfLinearColumnsAndCones) {
    struct Case {
        const char* what;
        std::vector<ColumnCone> cones;
        std::vector<std::pair<double, double>> bounds;
        std::vector<int32_t> order;  // oldIndex; empty for the identity
    };
    const ColumnCone none{};
    const std::vector<Case> cases = {
        {"free, boxed, cone 7 member, cone 7 head, one-sided",
         {none, none, quad(7, 1), quad(7, 0), none},
         {{-kInf, kInf}, {0, 1}, {0, kInf}, {0, kInf}, {0, kInf}},
         {0, 4, 1, 3, 2}},
        {"rotated positions (2, 0, 0, 3)", {rotated(0, 2), rotated(0, 0), rotated(0, 0), rotated(0, 3)}, {}, {1, 2, 0, 3}},
        {"cones 9 and 4: cone 4 first", {quad(9, 0), quad(9, 1), quad(4, 0), quad(4, 1)}, {}, {2, 3, 0, 1}},
        {"already in order", {none, quad(1, 0), quad(1, 1), rotated(2, 0), rotated(2, 0), rotated(2, 1)}, {}, {}},
    };
    for (const Case& c : cases) {
        SimplexRun run(modelOf(c.cones, c.bounds));
        Reorder reorder;
        reorder.forward(run.ctx());
        EXPECT_EQ(reorder.oldIndex, c.order) << c.what;
        EXPECT_EQ(reorder.newPosition.empty(), c.order.empty()) << c.what;
    }
    // A 3 × 3 matrix variable: the entry (2, 1) goes to offset 7 of its block.
    std::vector<ColumnCone> block;
    for (int32_t k = 8; k >= 0; --k) block.push_back(entry(0, k / 3, k % 3));
    SimplexRun run(modelOf(block));
    Reorder reorder;
    reorder.forward(run.ctx());
    EXPECT_EQ(reorder.coneCount3, 1);
    EXPECT_EQ(reorder.coneSizes3, std::vector<int32_t>{9});
    EXPECT_EQ(run.current().lower()[0], 0.0);
    EXPECT_EQ(dynamic_cast<ConicProblemData&>(run.current()).columnCones[7], entry(0, 2, 1));
}

TEST(ReorderTest, BackwardRestoresTheModelAndCarriesTheSolution) {
    const std::vector<ColumnCone> cones{ColumnCone{}, ColumnCone{}, quad(7, 1), quad(7, 0), ColumnCone{}};
    const std::vector<std::pair<double, double>> bounds{{-kInf, kInf}, {0, 1}, {0, kInf}, {0, kInf}, {0, kInf}};
    // Columns of lengths 1 to 4, so that the matrix entries move by different offsets.
    const std::unique_ptr<ConicProblemData> original = modelOf(cones, bounds, 3);
    // Through copies, and in place as the arrays of large matrix variables are moved; back by
    // the incoming cone records and column starts that the way in kept (as after a stop in the
    // presolve), or along the order once they were dropped (settle).
    for (const size_t budget : {size_t(256) << 20, size_t(0)})
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(std::string("budget ") + std::to_string(budget) + (settled ? ", settled" : ""));
        SimplexRun run(modelOf(cones, bounds, 3));
        Reorder reorder;
        reorder.copyBudget = budget;
        reorder.forward(run.ctx());
        if (settled) reorder.settle();
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_EQ(columnOf(run.current(), k), columnOf(*original, reorder.oldIndex[size_t(k)])) << k;
        // A solution of the reordered model: column k has value 100 + k, reduced cost -k.
        ModelResult& result = run.makeResult(ModelStatus::Optimal);
        for (int32_t k = 0; k < 5; ++k) result.primal[size_t(k)] = 100.0 + k, result.dual[size_t(k)] = -k;
        reorder.backward(run.ctx());
        expectSameData(dynamic_cast<const ConicProblemData&>(run.current()), *original);
        // Incoming column j sat at position newPosition[j] = (0, 2, 4, 3, 1)[j].
        const std::vector<int32_t> at{0, 2, 4, 3, 1};
        for (int32_t j = 0; j < 5; ++j) {
            EXPECT_EQ(run.result->primal[size_t(j)], 100.0 + at[size_t(j)]) << j;
            EXPECT_EQ(run.result->dual[size_t(j)], -at[size_t(j)]) << j;
        }
        EXPECT_TRUE(reorder.oldIndex.empty());
        EXPECT_EQ(reorder.linearColumns, 0);
    }
}

// A stop request (here a finished peer) ends the reorder with the model as it came.
TEST(ReorderTest, AStopLeavesTheModelAsItCame) {
    const std::vector<ColumnCone> cones{ColumnCone{}, ColumnCone{}, quad(7, 1), quad(7, 0), ColumnCone{}};
    const std::vector<std::pair<double, double>> bounds{{-kInf, kInf}, {0, 1}, {0, kInf}, {0, kInf}, {0, kInf}};
    const std::unique_ptr<ConicProblemData> original = modelOf(cones, bounds, 3);
    SimplexRun run(modelOf(cones, bounds, 3));
    RunControl control;
    control.requestStop(1);
    const RunStop stop(&control, 1e100);
    Reorder reorder;
    EXPECT_THROW(reorder.forward(run.ctx()), ConOptimizationTeminationException);
    expectSameData(dynamic_cast<const ConicProblemData&>(run.current()), *original);
}

TEST(ReorderTest, MalformedConeRecordsAreRefusedBeforeAnythingMoves) {
    struct Case {
        const char* what;
        std::vector<ColumnCone> cones;
    };
    const std::vector<Case> cases = {
        {"quadratic cone with two heads", {ColumnCone{}, quad(0, 0), quad(0, 0), quad(0, 1)}},
        {"rotated cone with one head", {ColumnCone{}, rotated(0, 0), rotated(0, 1), rotated(0, 1)}},
        {"matrix variable of 5 entries", {entry(0, 0, 0), entry(0, 0, 1), entry(0, 1, 0), entry(0, 1, 1), entry(0, 0, 0)}},
        {"entry outside its matrix", {entry(0, 0, 0), entry(0, 0, 1), entry(0, 1, 0), entry(0, 2, 1)}},
        {"repeated entry", {entry(0, 0, 0), entry(0, 0, 1), entry(0, 1, 1), entry(0, 1, 1)}},
        {"unknown kind", {ColumnCone{}, ColumnCone{5, 0, 0, 3}}},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<ConicProblemData> original = modelOf(c.cones);
        SimplexRun run(modelOf(c.cones));
        Reorder reorder;
        EXPECT_THROW(reorder.forward(run.ctx()), ErrorException) << c.what;
        expectSameData(dynamic_cast<const ConicProblemData&>(run.current()), *original);
    }
}

// ---- Conic standard form -------------------------------------------------------------------

// A reduction that writes the form it is handed back as it is.
struct PassThrough : ConeReductionModule {
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override { restoreSaved(ctx); }
    bool shouldApply(RunContext&, const ConicStandardForm&) override { return true; }
};

TEST(ConicStandardFormTest, BuildTakesTheLowerTriangleOfEachBlock) {
    // Two linear columns, then a 3 × 3 block; every entry in both rows; one cost of 1e-17.
    ConicBuilder b;
    b.column(1.0, -0.5, 3.0);
    b.column(1e-17, 0.0, kInf);
    std::vector<std::pair<int32_t, double>> row0, row1;
    row0 = {{0, 1.0}, {1, 2.0}};
    for (int32_t k = 0; k < 9; ++k) {
        const int32_t j = b.column(k == 4 ? 5.0 : 0.0, -kInf, kInf, entry(0, k / 3, k % 3));
        row0.emplace_back(j, 1.0 + k);
        row1.emplace_back(j, -1.0);
    }
    b.row(1.0, 1.0, row0);
    b.row(-kInf, 4.0, row1);
    SimplexRun run(b.build());
    PassThrough module;
    ConicStandardForm form;
    module.buildStandardForm(form, run.ctx());
    EXPECT_EQ(form.blockSizes, std::vector<int32_t>{3});
    EXPECT_EQ(module.numLinearColumns, 2);
    EXPECT_EQ(module.numPsdCones, 1);
    EXPECT_EQ(module.inputBlockOffsets, (std::vector<int32_t>{0, 9}));
    EXPECT_EQ(module.inputBlockStarts, (std::vector<int32_t>{0, 3}));
    // Six entries of the lower triangle per row, 1-based.
    EXPECT_EQ(form.aValue.size(), 12u);
    for (size_t e = 0; e < form.aValue.size(); ++e) EXPECT_GE(form.aBlockRow[e], form.aBlockCol[e]);
    EXPECT_EQ(form.aRow[0], 1);
    EXPECT_EQ(form.linearMatrix->nonZeros(), 2);
    EXPECT_EQ(form.linearObjective->nonZeros(), 1);  // the 1e-17 cost is left out
    EXPECT_EQ(form.cValue, std::vector<double>{5.0});
    EXPECT_EQ(form.cBlockRow, std::vector<int32_t>{2});
    EXPECT_EQ(form.rowLower->at(1, 0), -DBL_MAX);
    EXPECT_EQ(form.rowUpper->at(1, 0), 4.0);
    EXPECT_EQ(form.linearLower, (std::vector<double>{-0.5, 0.0}));
    form.releaseMatrices();
    EXPECT_EQ(form.linearMatrix, nullptr);
}

TEST(ConicStandardFormTest, WriteBackMirrorsOffDiagonalEntriesAndKeepsLinearBounds) {
    SimplexRun run(modelOf({ColumnCone{}}));
    ProblemData* before = &run.current();
    ConicStandardForm form;  // 0-based: one linear column, a 2 × 2 block, one row
    const int32_t r0 = 0, c0 = 0;
    const double one = 1.0;
    form.linearMatrix = new DokMatrix(1, &r0, &c0, &one, 1, 1);
    form.aRow = {0, 0};
    form.aBlock = {0, 0};
    form.aBlockRow = {1, 1};
    form.aBlockCol = {0, 1};
    form.aValue = {2.0, 3.0};
    form.cBlock = {0};
    form.cBlockRow = {1};
    form.cBlockCol = {0};
    form.cValue = {4.0};
    form.blockSizes = {2};
    form.rowLower = new DokMatrix(1, 1, 0.0);
    form.rowUpper = new DokMatrix(1, 1, 0.0);
    form.rowLower->set(1.0, 0, 0);
    form.rowUpper->set(1.0, 0, 0);
    form.linearLower = {-0.5};
    form.linearUpper = {3.0};
    form.linearObjective = new DokMatrix(1, 1, 0.0);
    form.linearObjective->set(7.0, 0, 0);
    ConicStandardForm matrices = form;  // shares the matrices, which the test frees
    PassThrough module;
    ::testing::internal::CaptureStdout();
    module.writeBack(run.ctx(), form);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "num_cols_linear=1 num_cones=1 num_rows=1 num_cols=5\n");
    const auto& p = dynamic_cast<const ConicProblemData&>(run.current());
    ASSERT_EQ(p.numColumns(), 5);
    EXPECT_EQ(module.savedProblem, before);
    // Columns: x, then (0,0), (0,1), (1,0), (1,1); the entry (1,0) also stands at (0,1).
    const std::vector<double> cost(p.objective(), p.objective() + 5);
    EXPECT_EQ(cost, (std::vector<double>{7.0, 0.0, 4.0, 4.0, 0.0}));
    std::vector<double> a(5, 0.0);
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t e = p.columnStarts()[j]; e < p.columnStarts()[j + 1]; ++e) a[size_t(j)] = p.values()[e];
    EXPECT_EQ(a, (std::vector<double>{1.0, 0.0, 2.0, 2.0, 3.0}));
    EXPECT_EQ(p.columnCones[3], entry(0, 1, 0));
    EXPECT_EQ(p.lower()[0], -0.5);
    EXPECT_EQ(p.upper()[0], 3.0);
    EXPECT_EQ(p.lower()[1], -DBL_MAX);
    module.backward(run.ctx());
    EXPECT_EQ(&run.current(), before);
    matrices.releaseMatrices();

    // Without blocks the new data is a linear program; a form without upper bounds writes +DBL_MAX.
    ConicStandardForm lp;
    lp.linearMatrix = new DokMatrix(1, &r0, &c0, &one, 1, 1);
    lp.rowLower = new DokMatrix(1, 1, 0.0);
    lp.rowUpper = new DokMatrix(1, 1, 0.0);
    lp.linearObjective = new DokMatrix(1, 1, 0.0);
    lp.linearLower = {0.0};
    ConicStandardForm lpMatrices = lp;
    ::testing::internal::CaptureStdout();
    module.writeBack(run.ctx(), lp);
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.current().modelType(), ModelType::Linear);
    EXPECT_EQ(run.current().lower()[0], 0.0);
    EXPECT_EQ(run.current().upper()[0], DBL_MAX);
    module.backward(run.ctx());
    lpMatrices.releaseMatrices();
}

// ---- The flow ------------------------------------------------------------------------------

TEST(InteriorConicFlowTest, ModelLeftToTheSolverStopsWithItsDataUnchanged) {
    // The least-squares cone model: presolve leaves it, the flow stops.
    ConicBuilder b;
    (void)conicfamilies::leastSquares(b, 6, 3, 5, 0.0);
    b.upper[0] = 1e30;  // a huge bound the bound correction changes
    std::unique_ptr<ConicProblemData> model = b.build();
    const std::unique_ptr<ProblemData> original = model->clone();
    SimplexRun run(std::move(model));
    run.params.setInt(kInteriorGroup, IpmInt::Method, 3);
    run.params.setGeneralInt(GenInt::SolutionTarget, 0);
    InteriorFlowConicIps flow;
    try {
        static_cast<IModule&>(flow).backward(run.ctx());
        ADD_FAILURE() << "no exception";
    } catch (const ErrorException& e) {
        EXPECT_EQ(e.resultCode(), -1);
    }
    EXPECT_TRUE(run.hasLine("* * * STOP -- IPM HOOK UP IN PROGRESS * * *"));
    ASSERT_EQ(&run.current(), run.problem.get());
    expectSameData(dynamic_cast<const ConicProblemData&>(run.current()), dynamic_cast<const ConicProblemData&>(*original));
    EXPECT_EQ(run.params.intValue(kInteriorGroup, IpmInt::Method), 0);
    EXPECT_EQ(run.params.intValue(kGeneralGroup, GenInt::SolutionTarget), 1);
    // The bound correction changed the huge bound and was undone on the way out.
    EXPECT_TRUE(run.hasLine("A numerically extreme bound value was detected."));
    EXPECT_TRUE(flow.boundCorrection.savedUpper.empty());
    EXPECT_TRUE(run.hasLine(" - Num. cones         : 1"));
    EXPECT_TRUE(run.hasLine(" - Num. conic vars.   : 7"));
}

TEST(InteriorConicFlowTest, FullyPresolvedModelIsRestoredThroughEveryStage) {
    // x0 fixed at 1, x0 + x1 = 2: presolve removes everything. "Presolve" 0 skips only the
    // bound correction and the equalizer; presolve itself still runs.
    for (const int presolve : {1, 0}) {
        ConicBuilder b;
        b.column(1.0, 1.0, 1.0);
        b.column(2.0, 0.0, 10.0);
        b.row(2.0, 2.0, {{0, 1.0}, {1, 1.0}});
        SimplexRun run(b.build());
        run.params.setGeneralInt(GenInt::Presolve, presolve);
        InteriorFlowConicIps flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        EXPECT_EQ(flow.stageFlags[1], presolve != 0);
        EXPECT_TRUE(run.hasLine("Model has been fully presolved.")) << presolve;
        ASSERT_EQ(&run.current(), run.problem.get());
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.result->interiorIterations, 0);
        EXPECT_EQ(run.result->primal[0], 1.0);
        EXPECT_EQ(run.result->primal[1], 1.0);
    }
}

}  // namespace
