// The reducers inside the simplex flow: each acts on a model built for it, and the flow ends
// at the same optimum with the reducers on and off.
#include <gtest/gtest.h>

#include <functional>

#include "ReducerTestSupport.h"
#include "io/MpsProblemData.h"
#include "solver/FlowCounters.h"

using namespace Tarvo;
using namespace reducertest;

namespace {

// One model per reducer: a slot of the flow that must act on it. The main presolve would
// take some patterns apart before their reducer sees them; those cases run without it. The
// equitable-partition reducer, which would collapse their repeated blocks first, stays off.
struct FlowCase {
    const char* name;
    std::function<RowModel()> build;
    int slot;
    bool withoutPresolve;
};

// The flow's parts without the presolve modules, for one scope.
class WithoutPresolve {
public:
    explicit WithoutPresolve(bool active) : active_(active) {
        if (!active_) return;
        SimplexFlowParts parts = currentSimplexFlowParts();
        parts.presolveModule = [](const ParameterTable&, int) -> ModulePtr { return nullptr; };
        previous_ = setSimplexFlowParts(parts);
    }
    ~WithoutPresolve() {
        if (active_) setSimplexFlowParts(previous_);
    }

private:
    bool active_;
    SimplexFlowParts previous_;
};

RowModel uniformRows() {
    RowModel model;
    for (int j = 0; j < 8; ++j) model.addColumn(0.0, 10.0, j < 6 ? double(j % 3) - 1.0 : -1.0);
    model.addRow(6.0, 6.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    model.addRow(4.0, 4.0, {{3, 2.0}, {4, 2.0}, {5, 2.0}});
    model.addRow(-kInf, 20.0, {{0, 2.0}, {1, 2.0}, {2, 2.0}, {6, 1.0}, {3, 1.0}});
    model.addRow(-kInf, 15.0, {{3, 3.0}, {4, 3.0}, {5, 3.0}, {7, 1.0}});
    model.addRow(-3.0, 12.0, {{0, -1.0}, {1, -1.0}, {2, -1.0}, {6, 1.0}, {7, 1.0}});
    return model;
}

// 120 |w| patterns tied together by a budget row on the z columns.
RowModel absoluteValues() {
    RowModel model;
    std::vector<std::pair<int32_t, double>> budget;
    for (int i = 0; i < 120; ++i) {
        const double b = (i % 2 ? -1.0 : 1.0) * (2.0 + i % 5);
        const int32_t d = model.addColumn(0.0, kInf, 1.0 + i % 3);
        const int32_t w = model.addColumn(-kInf, kInf, 0.0);
        const int32_t z = model.addColumn(-2.0, 2.0, 0.0);
        model.addRow(0.0, kInf, {{d, 1.0}, {w, -1.0}});
        model.addRow(0.0, kInf, {{d, 1.0}, {w, 1.0}});
        model.addRow(b, b, {{w, 1.0}, {z, 1.0}});
        budget.push_back({z, 1.0 + i % 2});
    }
    model.addRow(-30.0, 30.0, budget);
    return model;
}

// Pairs x - y of opposite columns, three rows each, so that merging them saves entries.
RowModel oppositeColumns() {
    RowModel model;
    for (int k = 0; k < 6; ++k) {
        const int32_t x = model.addColumn(0.0, 4.0 + k, 1.0 + k % 3);
        const int32_t y = model.addColumn(0.0, 3.0, 2.0);
        const int32_t s = model.addColumn(0.0, 10.0, -1.0 - k % 2);
        model.addRow(-kInf, 5.0 + k, {{x, 1.0}, {y, -1.0}, {s, 1.0}});
        model.addRow(-2.0, kInf, {{x, -2.0}, {y, 2.0}, {s, 0.5}});
        model.addRow(-kInf, 8.0, {{x, 0.5}, {y, -0.5}, {s, 1.0}});
    }
    return model;
}

// Blocks q + s >= r_b with q implied free, coupled by Σ q + s <= 1000 and Σ s >= 20.
RowModel singleLocks() {
    RowModel model;
    std::vector<std::pair<int32_t, double>> coupling, least;
    for (int b = 0; b < 50; ++b) {
        const int32_t q = model.addColumn(-10.0, 10.0, 1.0);
        const int32_t s = model.addColumn(0.0, 5.0, 2.0 - 0.05 * b);
        model.addRow(3.0 + b % 4, kInf, {{q, 1.0}, {s, 1.0}});
        coupling.push_back({q, 1.0}), coupling.push_back({s, 1.0});
        least.push_back({s, 1.0});
    }
    model.addRow(-kInf, 1000.0, coupling);
    model.addRow(20.0, kInf, least);
    return model;
}

TEST(ReducersInTheSimplexFlow, EachActsAndTheOptimumStays) {
    const FlowCase cases[] = {
        {"uniform rows", uniformRows, AutoSimplexFlow::kReducerF, false},
        {"absolute values", absoluteValues, AutoSimplexFlow::kReducerD, true},
        {"single locks", singleLocks, AutoSimplexFlow::kReducerA, false},
    };
    SimplexFlowCounters& counters = simplexFlowCounters();
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        WithoutPresolve parts(c.withoutPresolve);
        const std::unique_ptr<ProblemData> model = c.build().linear();
        const int64_t before = counters.reducersApplied[c.slot];
        const std::unique_ptr<ModelResult> on = solveWithFlow(*model, 1, 0);
        EXPECT_GT(counters.reducersApplied[c.slot], before);
        const int64_t afterOn = counters.reducersApplied[c.slot];
        const std::unique_ptr<ModelResult> off = solveWithFlow(*model, 0);
        EXPECT_EQ(counters.reducersApplied[c.slot], afterOn);
        ASSERT_EQ(on->status, ModelStatus::Optimal);
        ASSERT_EQ(off->status, ModelStatus::Optimal);
        EXPECT_NEAR(objectiveOf(*model, on->primal), objectiveOf(*model, off->primal), 1e-7);
        EXPECT_LE(primalViolation(*model, on->primal), 1e-7);
    }
}

TEST(ReducersInTheSimplexFlow, OppositeColumnsOnThePrimalPath) {
    WithoutPresolve parts(true);
    const std::unique_ptr<ProblemData> model = oppositeColumns().linear();
    SimplexFlowCounters& counters = simplexFlowCounters();
    const int64_t before = counters.reducersApplied[AutoSimplexFlow::kReducerE];
    std::unique_ptr<ModelResult> results[2];
    for (int on : {1, 0}) {
        simplextest::SimplexRun run(model->clone());
        for (int key : {int(GenInt::UniformRowReducer), int(GenInt::SplitMergeReducers),
                        int(GenInt::SingleLockReducer)})
            run.params.setGeneralInt(key, on);
        run.params.setGeneralInt(GenInt::Method, 0);
        AutoSimplexFlow flow;
        static_cast<IModule&>(flow).backward(run.ctx());
        results[on] = std::move(run.result);
    }
    EXPECT_GT(counters.reducersApplied[AutoSimplexFlow::kReducerE], before);
    ASSERT_EQ(results[1]->status, ModelStatus::Optimal);
    ASSERT_EQ(results[0]->status, ModelStatus::Optimal);
    EXPECT_NEAR(objectiveOf(*model, results[1]->primal), objectiveOf(*model, results[0]->primal), 1e-7);
    EXPECT_LE(primalViolation(*model, results[1]->primal), 1e-7);
}

TEST(ReducersInTheSimplexFlow, NetlibOptimaAreTheSameWithAndWithout) {
    for (const char* file : {"afiro.mps.gz", "sc50a.mps.gz", "adlittle.mps.gz", "blend.mps.gz", "share2b.mps.gz",
                             "kb2.mps.gz", "recipe.mps.gz", "scagr7.mps.gz"}) {
        SCOPED_TRACE(file);
        const std::unique_ptr<ProblemData> model = readMpsProblemData(tarvexBenchFile("netlib", file));
        const std::unique_ptr<ModelResult> on = solveWithFlow(*model, 1);
        const std::unique_ptr<ModelResult> off = solveWithFlow(*model, 0);
        ASSERT_EQ(on->status, ModelStatus::Optimal);
        ASSERT_EQ(off->status, ModelStatus::Optimal);
        const double a = objectiveOf(*model, on->primal), b = objectiveOf(*model, off->primal);
        EXPECT_LE(std::fabs(a - b), 1e-7 * std::max(1.0, std::fabs(b)));
    }
}

}  // namespace
