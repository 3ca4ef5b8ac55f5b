// Model reducer B: the row weights, the merge of linked opposite pairs into a smaller model
// with the same optimum, the statuses backward gives the full model, and the models it
// leaves alone.
#include <gtest/gtest.h>

#include <random>

#include "../presolve/PresolveRoundTrip.h"
#include "../presolve/SimplexPresolverFixtures.h"
#include "core/Logging.h"
#include "core/RunControl.h"
#include "solver/ModelReducerB.h"
#include "solver/RunObjects.h"

using namespace Tarvo;
using presolvefixture::DenseLp;
using presolvefixture::kInf;

namespace {

TEST(ModelReducerB, RowWeightsComeFromTheSeededTwister) {
    std::mt19937 generator(666);
    EXPECT_EQ(generator(), 3008354540u);
    const std::vector<double> w = reducerBRowWeights(2);
    EXPECT_DOUBLE_EQ(w[0], 1.7004371240503242);
    EXPECT_DOUBLE_EQ(w[1], 1.1026177113183349);
}

// Two opposite pairs (x0, x1) and (x2, x3) tied by x0 - x1 - x2 + x3 = 0:
// min x0 + 2 x1 + x2 + 3 x3, x0 - x1 >= 1, x2 - x3 >= 2, x0 - x1 + x2 - x3 <= 10, x >= 0.
// The optimum is x0 = x2 = 2, x1 = x3 = 0 with objective 4.
DenseLp linkedPairs(double lowerOfX2 = 0.0) {
    return DenseLp{{1, 2, 1, 3},
                   {0, 0, lowerOfX2, 0},
                   {kInf, kInf, kInf, kInf},
                   {{1, -1, 0, 0}, {0, 0, 1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}},
                   {1, 2, -kInf, 0},
                   {kInf, kInf, 10, 0}};
}

struct ReducerRun {
    explicit ReducerRun(const DenseLp& lp) : problem(lp.linear()), objects(problem.get(), result, params, control, logger) {
        logger.setMuted(true);
        problem->name = "pairs";
    }
    RunContext& ctx() { return objects.context(); }
    ProblemData& current() { return *ctx().problem[0]; }

    std::unique_ptr<ProblemData> problem;
    ResultSlot result;
    ParameterTable params;
    RunControl control;
    SolverLogger logger;
    RunObjects objects;
};

TEST(ModelReducerB, LinkedPairsMergeIntoOnePairAndBackwardGivesABasisOfTheFullModel) {
    ReducerRun run(linkedPairs());
    ModelReducerPtr reducer = createModelReducerB(*run.problem, run.params);
    ASSERT_NE(reducer, nullptr);
    auto& b = static_cast<ModelReducerB&>(*reducer);
    ASSERT_EQ(b.pairs.size(), 2u);
    EXPECT_TRUE(b.rowRemoved(3));
    EXPECT_EQ(b.mergeTarget[2], b.mergeTarget[0]);
    EXPECT_EQ(b.mergeTarget[3], b.mergeTarget[1]);

    reducer->forward(run.ctx());
    ProblemData& reduced = run.current();
    EXPECT_EQ(reduced.name, "reduced_pairs");
    ASSERT_EQ(reduced.numColumns(), 2);
    ASSERT_EQ(reduced.numRows(), 3);
    EXPECT_LT(reduced.numNonzeros(), run.problem->numNonzeros());
    // x0 and x2 merge into one column of cost 2, x1 and x3 into one of cost 5; the third
    // row holds the sums 2 and -2.
    const int32_t a = b.reducedColumnOf[0], bb = b.reducedColumnOf[1];
    EXPECT_DOUBLE_EQ(reduced.objective()[a], 2.0);
    EXPECT_DOUBLE_EQ(reduced.objective()[bb], 5.0);
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t k = reduced.columnStarts()[j]; k < reduced.columnStarts()[j + 1]; ++k)
            if (reduced.rowIndices()[k] == 2) { EXPECT_DOUBLE_EQ(reduced.values()[k], j == a ? 2.0 : -2.0); }

    // The simplex on the reduced model reaches the full model's optimum 4.
    const std::unique_ptr<ProblemData> copy = reduced.clone();
    const std::unique_ptr<ModelResult> solved = presolvetest::solveBySimplexFlow(*copy);
    ASSERT_EQ(solved->status, ModelStatus::Optimal);
    EXPECT_NEAR(2.0 * solved->primal[size_t(a)] + 5.0 * solved->primal[size_t(bb)], 4.0, 1e-9);

    // The reduced optimum: A = 2 basic, B at lower, the second row at its lower side (dual 2).
    std::vector<double> x(2, 0.0);
    x[size_t(a)] = 2.0;
    std::vector<uint8_t> statuses(5, BasisStatus::Basic);
    statuses[size_t(bb)] = BasisStatus::AtLower;
    statuses[2 + 1] = BasisStatus::AtLower;
    *run.ctx().result = presolvebtest::reducedSolution(reduced, x, {0, 2, 0}, statuses);
    reducer->backward(run.ctx());
    ASSERT_EQ(run.ctx().problem[0], run.problem.get());
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
    const std::vector<uint8_t> expected{BasisStatus::Basic,   BasisStatus::AtLower, BasisStatus::Basic,
                                        BasisStatus::AtLower, BasisStatus::Basic,   BasisStatus::AtLower,
                                        BasisStatus::Basic,   BasisStatus::AtLower};
    EXPECT_EQ(run.result->basis, expected);
}

TEST(ModelReducerB, ModelsLeftAlone) {
    struct Case {
        const char* what;
        DenseLp lp;
    };
    DenseLp noRoom = linkedPairs();
    noRoom.rows[0] = {0, 0, 0, 0};  // the pair columns hold fewer than ten entries
    noRoom.rows[1] = {0, 0, 0, 0};
    const Case cases[] = {
        {"pairs linked across different lower bounds", linkedPairs(1.0)},
        {"too few entries of pair columns", noRoom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<ProblemData> model = c.lp.linear();
        ParameterTable params;
        EXPECT_EQ(createModelReducerB(*model, params), nullptr);
    }
}

// A four-entry zero row whose outside columns belong to two different pairs links nothing.
TEST(ModelReducerB, FindLinkedPairNeedsOnePairOfOutsideColumns) {
    // (x0, x1), (x2, x3) and (x4, x5) are pairs; the row ties x0, x1 to x2 and x5.
    DenseLp lp{{1, 1, 1, 1, 1, 1},
               {0, 0, 0, 0, 0, 0},
               {kInf, kInf, kInf, kInf, kInf, kInf},
               {{1, -1, 0, 0, 0, 0}, {0, 0, 1, -1, 0, 0}, {0, 0, 0, 0, 1, -1}, {1, -1, -1, 0, 0, 1}},
               {1, 1, 1, 0},
               {kInf, kInf, kInf, 0}};
    const std::unique_ptr<ProblemData> model = lp.linear();
    ModelReducerB reducer;
    reducer.pairOf = {0, 0, 1, 1, 2, 2};
    const auto rows = model->rebuildRowwiseMatrix();
    int32_t j = -1, i = -1;
    EXPECT_EQ(reducer.findLinkedPair(*rows, 3, 0, 1, j, i), -1);
}

}  // namespace
