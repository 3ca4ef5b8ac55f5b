// Detection of two-stage structure and the stage problems cut out of it.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "BenchData.h"
#include "SimplexTestSupport.h"
#include "TwoStageModels.h"
#include "solver/CopyMerge.h"
#include "solver/DualBlock.h"
#include "solver/StochasticDecomposition.h"
#include "solver/TwoStageStructure.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "io/MpsProblemData.h"

using namespace Tarvo;

namespace {

constexpr double kInf = DBL_MAX;

std::unique_ptr<ProblemData> toProblem(const twostage::LpArrays& lp) {
    return std::make_unique<ProblemData>(lp.numColumns, lp.numRows, lp.objective.data(), lp.columnUpper.data(),
                                         lp.columnLower.data(), lp.rowUpper.data(), lp.rowLower.data(),
                                         int32_t(lp.values.size()), lp.values.data(), lp.starts.data(),
                                         lp.rows.data(), 0.0);
}

twostage::LpArrays model(int32_t scenarios, bool firstStageLast = false, bool sameCosts = false) {
    twostage::Options options;
    options.scenarios = scenarios;
    options.firstStageLast = firstStageLast;
    options.sameCosts = sameCosts;
    return twostage::makeModel(options);
}

std::unique_ptr<StochasticDecomposition> detect(ProblemData& problem, double maxDensity = 0.001) {
    return detectBlockStructure(problem, 300, 0.6, maxDensity, 10);
}

TEST(TwoStageDetection, ThreeHundredBlocksGiveTheShape) {
    const twostage::LpArrays lp = model(300);
    std::unique_ptr<ProblemData> problem = toProblem(lp);
    std::unique_ptr<StochasticDecomposition> module = detect(*problem);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->firstStageColumns, twostage::kFirstColumns);
    EXPECT_EQ(module->firstStageRows, twostage::kFirstRows);
    EXPECT_EQ(module->columnsPerBlock, twostage::kBlockColumns);
    EXPECT_EQ(module->rowsPerBlock, twostage::kBlockRows);
    EXPECT_EQ(module->blockCount, 300);
    EXPECT_EQ(module->cutGroups, 10);
    EXPECT_EQ(module->explicitBlocks, 0);
    EXPECT_EQ(module->sameObjective, 0);  // the scenarios' costs differ
    EXPECT_EQ(module->sameRowLower, 0);   // and their demands
    EXPECT_EQ(module->masterNonzeros, twostage::kFirstColumns);
    EXPECT_EQ(module->blockNonzeros, 40);
    // Already first-stage-first: no renumbered copy, no orders.
    EXPECT_FALSE(module->orderedProblem);
    EXPECT_TRUE(module->rowOrder.empty());
    EXPECT_TRUE(module->columnOrder.empty());
    EXPECT_TRUE(problem->hasRowwiseCache());
    // The template is block 0 with its rows numbered from 0; the master the first stage.
    ASSERT_TRUE(module->blockTemplate);
    EXPECT_EQ(module->blockTemplate->numColumns(), twostage::kBlockColumns);
    EXPECT_EQ(module->blockTemplate->numRows(), twostage::kBlockRows);
    EXPECT_EQ(module->blockTemplate->numNonzeros(), 40);
    EXPECT_EQ(module->blockTemplate->objective()[3], problem->objective()[twostage::kFirstColumns + 3]);
    EXPECT_EQ(module->blockTemplate->lower()[twostage::kBlockColumns + 5],
              problem->lower()[problem->numColumns() + twostage::kFirstRows + 5]);
    ASSERT_TRUE(module->masterProblem);
    EXPECT_EQ(module->masterProblem->numColumns(), twostage::kFirstColumns + 10);
    EXPECT_EQ(module->masterProblem->numRows(), twostage::kFirstRows);
}

TEST(TwoStageDetection, FirstStageLastIsRenumbered) {
    const twostage::LpArrays lp = model(300, true);
    std::unique_ptr<ProblemData> problem = toProblem(lp);
    std::unique_ptr<StochasticDecomposition> module = detect(*problem);
    ASSERT_TRUE(module);
    ASSERT_TRUE(module->orderedProblem);
    EXPECT_EQ(module->columnOrder, lp.columnOrder);
    EXPECT_EQ(module->rowOrder, lp.rowOrder);
    EXPECT_EQ(module->blockCount, 300);
    // The renumbered copy is the first-stage-first model.
    const std::unique_ptr<ProblemData> first = toProblem(model(300, false));
    const ProblemData& ordered = *module->orderedProblem;
    ASSERT_EQ(ordered.numNonzeros(), first->numNonzeros());
    for (int32_t k = 0; k < first->numNonzeros(); ++k) {
        ASSERT_EQ(ordered.rowIndices()[k], first->rowIndices()[k]) << k;
        ASSERT_EQ(ordered.values()[k], first->values()[k]) << k;
    }
    for (int32_t k = 0; k < first->numColumns() + first->numRows(); ++k) {
        ASSERT_EQ(ordered.lower()[k], first->lower()[k]) << k;
        ASSERT_EQ(ordered.upper()[k], first->upper()[k]) << k;
    }
}

TEST(TwoStageDetection, RefusedModels) {
    struct Case {
        const char* name;
        int32_t scenarios;
        std::function<void(twostage::LpArrays&)> change;
        bool found;
        bool sameObjective = false;
    };
    const int32_t firstBlockColumn = twostage::kFirstColumns + 7 * twostage::kBlockColumns;
    const std::vector<Case> cases = {
        {"299 blocks", 299, [](twostage::LpArrays&) {}, false},
        {"upper bound 2e10", 300, [](twostage::LpArrays& lp) { lp.columnUpper[2] = 2e10; }, false},
        {"upper bound 1e101", 300, [](twostage::LpArrays& lp) { lp.columnUpper[2] = 1e101; }, true},
        {"lower bound -1e100 is finite", 300, [](twostage::LpArrays& lp) { lp.rowLower[0] = -1e100; }, false},
        {"one coefficient differs", 300,
         [&](twostage::LpArrays& lp) { lp.values[size_t(lp.starts[size_t(firstBlockColumn)])] *= 1.001; }, false},
        {"one column bound becomes infinite", 300,
         [&](twostage::LpArrays& lp) { lp.columnUpper[size_t(firstBlockColumn)] = kInf; }, false},
        {"one row bound becomes infinite", 300,
         [](twostage::LpArrays& lp) {
             lp.rowLower[size_t(twostage::kFirstRows + 9 * twostage::kBlockRows + twostage::kCapacityRows)] = -kInf;
         },
         false},
    };
    for (const Case& c : cases) {
        twostage::LpArrays lp = model(c.scenarios);
        c.change(lp);
        std::unique_ptr<ProblemData> problem = toProblem(lp);
        EXPECT_EQ(bool(detect(*problem)), c.found) << c.name;
    }
    // Only the costs differ, or not even they.
    for (bool same : {false, true}) {
        std::unique_ptr<ProblemData> problem = toProblem(model(300, false, same));
        std::unique_ptr<StochasticDecomposition> module = detect(*problem);
        ASSERT_TRUE(module);
        EXPECT_EQ(module->sameObjective, same ? 1 : 0);
    }
}

TEST(TwoStageDetection, DensityJustAboveTheLimitBuildsNothing) {
    std::unique_ptr<ProblemData> problem = toProblem(model(300));
    const double n = problem->numColumns(), m = problem->numRows(), nnz = problem->numNonzeros();
    const double density = (nnz + 1.0) / ((m + 1.0) * (n + 1.0));
    EXPECT_LT(density, 0.001);
    EXPECT_FALSE(detect(*problem, density * (1.0 - 1e-12)));
    EXPECT_FALSE(problem->hasRowwiseCache());
    EXPECT_TRUE(detect(*problem, density));
}

TEST(TwoStageDetection, CutGroupsFollowTheSimplexParameter) {
    const twostage::LpArrays lp = model(500);
    for (int32_t requested : {10, 1000}) {
        simplextest::SimplexRun run(toProblem(lp));
        if (requested != 10) run.params.setSpxInt(SpxInt::CutGroups, requested);
        ModulePtr module = makeTwoStageDecomposition(run.ctx());
        auto* decomposition = dynamic_cast<StochasticDecomposition*>(module.get());
        ASSERT_TRUE(decomposition);
        EXPECT_EQ(decomposition->cutGroups, std::min(requested, 500));
        EXPECT_EQ(decomposition->masterProblem->numColumns(), twostage::kFirstColumns + std::min(requested, 500));
    }
}

// No Netlib problem has 300 identical blocks, tied by linking columns, by linking rows or in
// split form: each detector refuses each (most of them at the density test).
TEST(TwoStageDetection, NetlibProblemsAreRefused) {
    const char* const files[] = {
    "25fv47.mps.gz",
    "adlittle.mps.gz",
    "afiro.mps.gz",
    "agg.mps.gz",
    "agg3.mps.gz",
    "beaconfd.mps.gz",
    "blend.mps.gz",
    "bnl1.mps.gz",
    "boeing1.mps.gz",
    "bore3d.mps.gz",
    "capri.mps.gz",
    "d6cube.mps.gz",
    "degen2.mps.gz",
    "dfl001.mps.gz",
    "e226.mps.gz",
    "etamacro.mps.gz",
    "fffff800.mps.gz",
    "finnis.mps.gz",
    "fit1d.mps.gz",
    "fit2d.mps.gz",
    "gfrd-pnc.mps.gz",
    "greenbea.mps.gz",
    "grow15.mps.gz",
    "grow7.mps.gz",
    "israel.mps.gz",
    "kb2.mps.gz",
    "lotfi.mps.gz",
    "maros-r7.mps.gz",
    "maros.mps.gz",
    "modszk1.mps.gz",
    "pilot.mps.gz",
    "pilot4.mps.gz",
    "recipe.mps.gz",
    "sc105.mps.gz",
    "sc205.mps.gz",
    "sc50a.mps.gz",
    "sc50b.mps.gz",
    "scagr7.mps.gz",
    "scfxm1.mps.gz",
    "scfxm2.mps.gz",
    "scorpion.mps.gz",
    "scrs8.mps.gz",
    "scsd1.mps.gz",
    "scsd6.mps.gz",
    "sctap1.mps.gz",
    "sctap2.mps.gz",
    "seba.mps.gz",
    "share1b.mps.gz",
    "share2b.mps.gz",
    "shell.mps.gz",
    "ship04l.mps.gz",
    "ship04s.mps.gz",
    "ship08s.mps.gz",
    "ship12l.mps.gz",
    "sierra.mps.gz",
    "standata.mps.gz",
    "standgub.mps.gz",
    "standmps.mps.gz",
    "stocfor1.mps.gz",
    "tuff.mps.gz",
    "vtpbase.mps.gz",
    "woodw.mps.gz"};
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib", files));
    for (const char* file : files) {
        std::unique_ptr<ProblemData> problem = readMpsProblemData(tarvexBenchFile("netlib", file));
        ASSERT_TRUE(problem) << file;
        EXPECT_FALSE(detect(*problem)) << file;
        EXPECT_FALSE(detectDualBlockStructure(*problem, 300, 0.6, 0.001, 1e-10)) << file;
        EXPECT_FALSE(detectLinkedCopyStructure(*problem, 300, 0.6, 0.001, 1e-6)) << file;
    }
}

// A model with n1 = 3, m1 = 2 and K = 3 blocks of one column and one row: block column
// 3 + k in block row 2 + k, first-stage column 0 in every block row.
fixtures::LinearParts threeBlocks() {
    fixtures::LinearParts p;
    p.n = 6;
    p.m = 5;
    p.objective = {1.0, 2.0, 3.0, 1.0, 1.0, 1.0};
    p.columnLower.assign(6, 0.0);
    p.columnUpper.assign(6, 10.0);
    p.rowLower = {1.0, 0.0, 1.0, 2.0, 3.0};
    p.rowUpper = {kInf, 4.0, kInf, kInf, kInf};
    // Column 0: rows 0, 2, 3, 4; column 1: rows 0, 1; column 2: row 1; blocks: own row.
    p.starts = {0, 4, 6, 7, 8, 9, 10};
    p.rows = {0, 2, 3, 4, 0, 1, 1, 2, 3, 4};
    p.values = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    return p;
}

TEST(TwoStageStageProblems, InitialMasterAndExplicitBlocks) {
    std::unique_ptr<ProblemData> problem = threeBlocks().linear();
    const BlockShape shape{3, 2, 1, 1, 3};
    std::optional<BlockSimilarity> similarity = compareBlocks(*problem, shape);
    ASSERT_TRUE(similarity);
    EXPECT_EQ(similarity->masterNonzeros, 4);
    EXPECT_EQ(similarity->blockNonzeros, 1);

    std::unique_ptr<ProblemData> master = buildMasterProblem(*problem, shape, *similarity, 10);
    ASSERT_EQ(master->numColumns(), 13);
    ASSERT_EQ(master->numRows(), 2);
    EXPECT_EQ(master->numNonzeros(), 4);
    for (int32_t j = 3; j < 13; ++j) {
        EXPECT_EQ(master->lower()[j], -DBL_MAX);
        EXPECT_EQ(master->upper()[j], DBL_MAX);
        EXPECT_EQ(master->objective()[j], 0.0);
        EXPECT_EQ(master->columnStarts()[j + 1], master->columnStarts()[j]);
    }
    EXPECT_EQ(master->objectiveConstant, 0.0);

    std::unique_ptr<StochasticDecomposition> module =
        createStochasticDecomposition(*problem, shape, nullptr, nullptr, 10);
    ASSERT_TRUE(module);
    EXPECT_FALSE(module->orderedProblem);
    EXPECT_EQ(module->cutGroups, 3);
    struct Step {
        bool added;
        int32_t explicitBlocks, cutGroups, columns, rows, links;
    } steps[] = {{true, 1, 2, 3 + 1 + 2, 3, 1}, {true, 2, 1, 3 + 2 + 1, 4, 2}, {false, 2, 1, 3 + 2 + 1, 4, 2}};
    for (const Step& step : steps) {
        EXPECT_EQ(module->addExplicitBlock(*problem), step.added);
        EXPECT_EQ(module->explicitBlocks, step.explicitBlocks);
        EXPECT_EQ(module->cutGroups, step.cutGroups);
        EXPECT_EQ(module->explicitLinkNonzeros, step.links);
        EXPECT_EQ(module->masterProblem->numColumns(), step.columns);
        EXPECT_EQ(module->masterProblem->numRows(), step.rows);
        EXPECT_EQ(module->masterProblem->numNonzeros(), step.explicitBlocks + step.links + 4);
    }
}

TEST(TwoStageStageProblems, SecondStageRowBoundsAndPermutation) {
    // One column with coefficient 2 in row 0 ([-inf, 5]); row 1 ([1, 3]) has no entry of it.
    fixtures::LinearParts p;
    p.n = 2;
    p.m = 2;
    p.objective = {0.0, 0.0};
    p.columnLower = {0.0, 0.0};
    p.columnUpper = {10.0, 10.0};
    p.rowLower = {-kInf, 1.0};
    p.rowUpper = {5.0, 3.0};
    p.starts = {0, 1, 3};
    p.rows = {0, 0, 1};
    p.values = {2.0, 1.0, 3.0};
    std::unique_ptr<ProblemData> problem = p.linear();
    ParameterTable params;
    std::unique_ptr<ModelResult> x = makeSlackBasisResult(*problem, params);
    x->primal[0] = 1.5;
    std::vector<double> lower, upper;
    secondStageRowBounds(lower, upper, *problem, 1, *x);
    EXPECT_EQ(lower, (std::vector<double>{-kInf, 1.0}));
    EXPECT_EQ(upper, (std::vector<double>{2.0, 3.0}));

    const int32_t rowOrder[] = {1, 0}, columnOrder[] = {0, 1};
    std::unique_ptr<ProblemData> swapped = permuteProblem(*problem, 2, rowOrder, 2, columnOrder);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->lower()[2], 1.0);
    EXPECT_EQ(swapped->upper()[2], 3.0);
    EXPECT_EQ(swapped->lower()[3], -kInf);
    EXPECT_EQ(swapped->upper()[3], 5.0);
    EXPECT_EQ(std::vector<int32_t>(swapped->rowIndices(), swapped->rowIndices() + 3),
              (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(std::vector<double>(swapped->values(), swapped->values() + 3), (std::vector<double>{2.0, 3.0, 1.0}));
    EXPECT_FALSE(permuteProblem(*problem, 3, rowOrder, 2, columnOrder));
}

}  // namespace
