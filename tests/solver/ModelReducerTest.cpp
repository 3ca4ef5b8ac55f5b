// The reducer protocol: the swaps of forward and backward, their early returns and failures,
// and two reducers chained the way the flows chain them.
#include <gtest/gtest.h>

#include "SimplexTestSupport.h"
#include "solver/ModelReducer.h"

using namespace Tarvo;

namespace {

// Drops the last column (fixed at its lower bound by the test models); backward puts that
// column back at its lower bound and copies everything else.
class DropLastColumn : public ModelReducer {
public:
    explicit DropLastColumn(const ProblemData& model, bool rename = false) : rename_(rename) {
        const int32_t n = model.numColumns() - 1, m = model.numRows();
        const int32_t nz = model.columnStarts()[n];
        std::vector<double> cost(model.objective(), model.objective() + n);
        std::vector<double> lo(model.lower(), model.lower() + n), up(model.upper(), model.upper() + n);
        auto reduced = std::make_unique<ProblemData>(n, m, cost.data(), up.data(), lo.data(), model.upper() + n + 1,
                                                     model.lower() + n + 1, nz, model.values(),
                                                     model.columnStarts(), model.rowIndices(), 0.0);
        reduced->name = "inner";
        setReduced(std::move(reduced));
    }
    int calls = 0;

protected:
    void expandResult(RunContext&, const ProblemData& original, const ProblemData& small, const ModelResult& from,
                      ModelResult& to) override {
        ++calls;
        const int32_t n = small.numColumns(), m = small.numRows();
        for (int32_t j = 0; j < n; ++j) to.primal[j] = from.primal[j];
        to.primal[n] = original.lower()[n];
        for (int32_t i = 0; i < m; ++i) to.primal[n + 1 + i] = from.primal[n + i];
    }
    bool renamesReduced() const override { return rename_; }

private:
    bool rename_;
};

// 3 columns, the last fixed at 0; one row x0 + x1 + x2 <= 4.
std::unique_ptr<ProblemData> threeColumns() {
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 1;
    p.objective = {1, 2, 3};
    p.columnLower = {0, 0, 0};
    p.columnUpper = {10, 10, 0};
    p.rowLower = {-1e101};
    p.rowUpper = {4};
    p.starts = {0, 1, 2, 3};
    p.rows = {0, 0, 0};
    p.values = {1, 1, 1};
    auto model = p.linear();
    model->name = "outer";
    return model;
}

TEST(ModelReducer, ChainedReducersRestoreTheOriginalModelInReverseOrder) {
    simplextest::SimplexRun run(threeColumns());
    ProblemData* original = &run.current();
    DropLastColumn first(*original, true);
    first.forward(run.ctx());
    ASSERT_EQ(run.current().numColumns(), 2);
    EXPECT_EQ(run.current().name, "reduced_outer");
    EXPECT_EQ(first.inputProblem(), original);
    EXPECT_EQ(first.reducedProblem(), nullptr);

    DropLastColumn second(run.current());
    ProblemData* middle = &run.current();
    second.forward(run.ctx());
    ASSERT_EQ(run.current().numColumns(), 1);
    EXPECT_EQ(run.current().name, "inner");  // this one does not rename

    run.result = makeSlackBasisResult(run.current(), run.params);  // a result of the 1-column model
    run.result->status = ModelStatus::Optimal;
    run.result->primal = {4.0, 4.0};
    run.result->simplexIterations = 7;
    run.result->interiorIterations = 3;

    second.backward(run.ctx());
    EXPECT_EQ(&run.current(), middle);
    first.backward(run.ctx());
    EXPECT_EQ(&run.current(), original);
    const ModelResult& full = *run.result;
    ASSERT_EQ(full.numColumns(), 3);
    EXPECT_EQ(full.status, ModelStatus::Optimal);
    EXPECT_EQ(full.simplexIterations, 7);
    EXPECT_EQ(full.interiorIterations, 3);
    EXPECT_EQ(full.primal, (std::vector<double>{4.0, 0.0, 0.0, 4.0}));
    // Backward again is a no-op: the reducers hold no model any more.
    first.backward(run.ctx());
    EXPECT_EQ(&run.current(), original);
}

TEST(ModelReducer, ForwardLeavesSettledOrEmptyRunsAlone) {
    {  // a result with a status other than 0 survives; backward then does nothing
        simplextest::SimplexRun run(threeColumns());
        DropLastColumn reducer(run.current());
        ModelResult* settled = &run.makeResult(ModelStatus::Infeasible);
        reducer.forward(run.ctx());
        EXPECT_EQ(&run.current(), run.problem.get());
        EXPECT_EQ(run.result.get(), settled);
        EXPECT_NE(reducer.reducedProblem(), nullptr);
        reducer.backward(run.ctx());
        EXPECT_EQ(run.result.get(), settled);
        EXPECT_EQ(reducer.calls, 0);
    }
    {  // a status-0 result is dropped by forward
        simplextest::SimplexRun run(threeColumns());
        DropLastColumn reducer(run.current());
        run.makeResult(ModelStatus::Unknown);
        reducer.forward(run.ctx());
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.current().numColumns(), 2);
    }
    {  // a model without rows is not swapped
        fixtures::LinearParts p;
        p.n = 2;
        p.objective = {1, 1};
        p.columnLower = {0, 0};
        p.columnUpper = {1, 1};
        p.starts = {0, 0, 0};
        simplextest::SimplexRun run(p.linear());
        DropLastColumn reducer(*threeColumns());
        reducer.forward(run.ctx());
        EXPECT_EQ(&run.current(), run.problem.get());
        EXPECT_FALSE(reducer.forwarded());
    }
}

TEST(ModelReducer, MissingProblemOrResultRaisesAndLeavesTheRun) {
    simplextest::SimplexRun run(threeColumns());
    DropLastColumn reducer(run.current());
    ProblemData* held = *run.ctx().problem;
    *run.ctx().problem = nullptr;
    EXPECT_THROW(reducer.forward(run.ctx()), ArgumentNullException);
    *run.ctx().problem = held;
    reducer.forward(run.ctx());
    ProblemData* reduced = &run.current();
    EXPECT_THROW(reducer.backward(run.ctx()), ArgumentNullException);  // no result
    EXPECT_EQ(&run.current(), reduced);
    EXPECT_TRUE(reducer.forwarded());
}

TEST(ModelReducer, ResultOfOtherDimensionsBecomesASlackBasisOfTheOriginal) {
    simplextest::SimplexRun run(threeColumns());
    DropLastColumn reducer(run.current());
    reducer.forward(run.ctx());
    run.result = std::make_unique<ModelResult>(5, 5);  // not the reduced model's shape
    run.result->status = ModelStatus::Unbounded;
    run.result->simplexIterations = 2;
    reducer.backward(run.ctx());
    EXPECT_EQ(reducer.calls, 0);
    ASSERT_EQ(run.result->numColumns(), 3);
    ASSERT_EQ(run.result->numRows(), 1);
    EXPECT_EQ(run.result->status, ModelStatus::Unbounded);
    EXPECT_EQ(run.result->simplexIterations, 2);
    EXPECT_EQ(run.result->basis[3], BasisStatus::Basic);
}

}  // namespace
