#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <vector>

#include "SimplexTestSupport.h"
#include "solver/Perturbation.h"
#include "solver/SimplexFlow.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

constexpr double kInf = DBL_MAX;

// Three columns, three rows: an equality, a row a x <= 5 and a range row.
fixtures::LinearParts threeRows() {
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 3;
    p.objective = {3.0, 400.0, -1.0};
    p.columnLower = {0.0, 0.0, -kInf};
    p.columnUpper = {10.0, 10.0, kInf};
    p.rowLower = {1.0, -kInf, 0.0};
    p.rowUpper = {1.0, 5.0, 4.0};
    p.starts = {0, 2, 4, 6};
    p.rows = {0, 1, 1, 2, 0, 2};
    p.values = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    return p;
}

std::vector<double> all(const double* v, const ProblemData& p) {
    return std::vector<double>(v, v + p.numColumns() + p.numRows());
}
std::vector<double> matrixOf(const ProblemData& p) {
    return std::vector<double>(p.values(), p.values() + p.numNonzeros());
}

double firstDraw() {
    std::mt19937 generator(666);
    return double(generator()) / 4294967295.0;
}

TEST(Perturbation, DefaultsChangeNothing) {
    SimplexRun run(threeRows().linear());
    auto before = threeRows().linear();
    run.makeResult(ModelStatus::Unknown);
    PerturbationBound bound;
    PerturbationObj cost;
    ModelRandomizer randomizer(0.1, 0.0);
    for (IModule* m : std::initializer_list<IModule*>{&bound, &cost, &randomizer}) m->forward(run.ctx());
    EXPECT_EQ(&run.current(), run.problem.get());
    EXPECT_EQ(all(run.problem->upper(), *run.problem), all(before->upper(), *before));
    EXPECT_EQ(all(run.problem->lower(), *run.problem), all(before->lower(), *before));
    EXPECT_EQ(all(run.problem->objective(), *run.problem), all(before->objective(), *before));
    EXPECT_NE(run.result, nullptr);
    EXPECT_FALSE(bound.savedUpper);
    EXPECT_FALSE(cost.savedCost);
}

TEST(Perturbation, BoundRelaxesWideRowsAndBackwardRestoresExactly) {
    SimplexRun run(threeRows().linear());
    run.params.setSpxReal(16, 0.01);
    PerturbationBound bound;
    bound.forward(run.ctx());
    const ProblemData& p = *run.problem;
    EXPECT_EQ(p.lower()[3], 1.0);  // the equality is untouched
    EXPECT_EQ(p.upper()[3], 1.0);
    EXPECT_GE(p.upper()[4], 5.01);
    EXPECT_LE(p.upper()[4], 5.02);
    EXPECT_LT(p.lower()[4], -1e100);
    EXPECT_GE(p.upper()[5], 4.01);
    EXPECT_LE(p.lower()[5], -0.01);
    EXPECT_EQ(p.lower()[0], 0.0);  // columns are not touched
    run.makeResult(ModelStatus::Optimal);
    bound.backward(run.ctx());
    auto before = threeRows().linear();
    EXPECT_EQ(all(p.upper(), p), all(before->upper(), *before));
    EXPECT_EQ(all(p.lower(), p), all(before->lower(), *before));
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
}

TEST(Perturbation, ObjectiveMovesBoundedCostsAwayFromTheirBound) {
    SimplexRun run(threeRows().linear());
    run.params.setSpxReal(16, 0.01);
    PerturbationObj cost;
    cost.forward(run.ctx());
    // g = 0.01 x sqrt(400) = 0.2: the first cost grows by u (3.2 x 0.01 + 0.01).
    EXPECT_DOUBLE_EQ(run.problem->objective()[0], 3.0 + firstDraw() * (3.2 * 0.01 + 0.01));
    EXPECT_GT(run.problem->objective()[1], 400.0);
    EXPECT_EQ(run.problem->objective()[2], -1.0);  // free column
    run.makeResult(ModelStatus::Optimal);
    cost.backward(run.ctx());
    EXPECT_EQ(run.problem->objective()[0], 3.0);
    EXPECT_EQ(run.problem->objective()[1], 400.0);
    EXPECT_EQ(run.result->status, ModelStatus::Unknown);
}

TEST(Perturbation, ShuffleOfTwoAlwaysSwaps) {
    for (uint32_t seed : {1u, 2u, 666u, 4000000000u}) {
        std::mt19937 generator(seed);
        EXPECT_EQ(shuffledOrder(2, generator), (std::vector<int32_t>{1, 0}));
    }
}

// Key 650 permutes columns then rows, on a copy: the model keeps its data, and backward maps
// a result of the copy back onto it.
TEST(Perturbation, RandomizerWorksOnACopyAndMapsBack) {
    SimplexRun run(threeRows().linear());
    run.params.setSpxInt(SpxInt::RandomizerKey, 650);
    run.makeResult(ModelStatus::Unknown);
    ModelRandomizer randomizer(0.1, 0.0);
    randomizer.forward(run.ctx());
    EXPECT_EQ(run.result, nullptr);
    ASSERT_NE(&run.current(), run.problem.get());
    auto expected = permuteRows(*permuteColumns(*run.problem, 650), 650);
    EXPECT_EQ(all(run.current().objective(), run.current()), all(expected->objective(), *expected));
    EXPECT_EQ(all(run.current().upper(), run.current()), all(expected->upper(), *expected));
    EXPECT_EQ(matrixOf(run.current()), matrixOf(*expected));
    EXPECT_EQ(matrixOf(*run.problem), matrixOf(*threeRows().linear()));

    // A result of the copy whose values name the copy's variables: column k value k, row r
    // value 10 + r.
    std::vector<int32_t> order, position;
    permuteRows(*permuteColumns(*run.problem, 650, &order), 650, &position);
    run.result = std::make_unique<ModelResult>(3, 3);
    for (int k = 0; k < 6; ++k) run.result->primal[k] = k < 3 ? k : 10 + (k - 3);
    run.result->status = ModelStatus::Optimal;
    randomizer.backward(run.ctx());
    EXPECT_EQ(&run.current(), run.problem.get());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(run.result->primal[order[k]], k);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run.result->primal[3 + i], 10 + position[i]);
    EXPECT_EQ(run.result->status, ModelStatus::Optimal);
}

TEST(Perturbation, RandomizerKeysBeyondTheTableOnlyClearTheRun) {
    SimplexRun run(threeRows().linear());
    run.params.setSpxInt(SpxInt::RandomizerKey, 800);
    run.makeResult(ModelStatus::Optimal);
    ModelRandomizer randomizer(0.1, 0.0);
    randomizer.forward(run.ctx());
    EXPECT_EQ(run.result, nullptr);
    EXPECT_EQ(&run.current(), run.problem.get());
}

// Scaling and perturbing keys: the model is unchanged on the way out; a scaled copy's values
// come back unscaled, a perturbed copy's with status 0.
TEST(Perturbation, RandomizerScalingAndPerturbationMapBack) {
    struct Case {
        int key;
        int status;
    } cases[] = {{150, ModelStatus::Optimal}, {750, ModelStatus::Optimal}, {250, ModelStatus::Unknown},
                 {350, ModelStatus::Unknown}, {450, ModelStatus::Unknown}};
    for (const Case& c : cases) {
        SimplexRun run(threeRows().linear());
        run.params.setSpxInt(SpxInt::RandomizerKey, c.key);
        run.params.setSpxReal(SpxReal::RandomizerSelectShare, 1.0);
        run.params.setSpxReal(SpxReal::RandomizerMagnitude, 1.0);
        ModelRandomizer randomizer(0.1, 0.0);
        randomizer.forward(run.ctx());
        ASSERT_NE(&run.current(), run.problem.get()) << c.key;
        // x of the copy at its scaled point: x'_j = x_j / f_j = x_j a'_0j / a_0j.
        run.result = std::make_unique<ModelResult>(3, 3);
        const std::vector<double> x{1.0, 2.0, 3.0};
        for (int j = 0; j < 3; ++j) {
            const double f = run.current().values()[run.current().columnStarts()[j]] /
                             run.problem->values()[run.problem->columnStarts()[j]];
            run.result->primal[j] = x[j] / f;
        }
        run.result->status = ModelStatus::Optimal;
        randomizer.backward(run.ctx());
        EXPECT_EQ(&run.current(), run.problem.get());
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(run.result->primal[j], x[j], 1e-12) << c.key;
        EXPECT_EQ(run.result->status, c.status) << c.key;
        auto before = threeRows().linear();
        EXPECT_EQ(all(run.problem->upper(), *run.problem), all(before->upper(), *before));
        EXPECT_EQ(all(run.problem->objective(), *run.problem), all(before->objective(), *before));
        EXPECT_EQ(matrixOf(*run.problem), matrixOf(*before));
    }
}

}  // namespace

namespace {

// The simplex flow with the randomiser switched on solves a transformed copy with the
// library's engines and reports the model's own optimum, the model's data unchanged.
TEST(Perturbation, SimplexFlowWithTheRandomizerReachesTheModelsOptimum) {
    // min x0 + 2 x1 + 3 x2 s.t. x0 + x1 + x2 >= 6, -2 <= x0 - x1 <= 2, x in [0, 10]:
    // optimum x = (4, 2, 0), value 8.
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 2;
    p.objective = {1.0, 2.0, 3.0};
    p.columnLower = {0.0, 0.0, 0.0};
    p.columnUpper = {10.0, 10.0, 10.0};
    p.rowLower = {6.0, -2.0};
    p.rowUpper = {kInf, 2.0};
    p.starts = {0, 2, 4, 5};
    p.rows = {0, 1, 0, 1, 0};
    p.values = {1.0, 1.0, 1.0, -1.0, 1.0};
    for (int key : {0, 7, 150, 650, 750}) {
        SimplexRun run(p.linear());
        run.logger.setMuted(true);
        run.params.setSpxInt(SpxInt::RandomizerKey, key);
        AutoSimplexFlow flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        EXPECT_EQ(&run.current(), run.problem.get());
        ASSERT_NE(run.result, nullptr) << key;
        EXPECT_EQ(run.result->status, ModelStatus::Optimal) << key;
        const std::vector<double> x{4.0, 2.0, 0.0};
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(run.result->primal[j], x[j], 1e-9) << key;
        EXPECT_NEAR(run.result->primal[3], 6.0, 1e-9) << key;
        EXPECT_EQ(matrixOf(*run.problem), p.values);
        EXPECT_EQ(all(run.problem->objective(), *run.problem), (std::vector<double>{1, 2, 3, 0, 0}));
    }
}

}  // namespace
