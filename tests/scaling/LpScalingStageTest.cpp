#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>

#include "BenchData.h"
#include "DataFiles.h"
#include "core/Exceptions.h"
#include "io/MpsProblemData.h"
#include "scaling/LpScalingStage.h"
#include "scaling/MatrixScaler.h"
#include "scaling/ModelScaler.h"
#include "scaling/ScalingTestSupport.h"

using namespace Tarvo;
using scalingtest::ScalingRun;
using scalingtest::Snapshot;
using scalingtest::Tracked;

namespace {

// The stage's factors as plain values (rows, then columns).
std::pair<std::vector<double>, std::vector<double>> stageFactors(const LpScalingStage& stage,
                                                                 int32_t m, int32_t n) {
    std::vector<double> rows, columns;
    bool exponents = false;
    if (const AutoModelScaler* s = stage.modelScaler()) {
        rows = s->rowFactors;
        columns = s->columnFactors;
        exponents = s->holdsExponents();
    } else if (const MatrixScaler* s = stage.matrixScaler()) {
        rows = s->rowFactors();
        columns = s->columnFactors();
        exponents = s->holdsExponents();
    }
    rows.resize(size_t(m), exponents ? 0.0 : 1.0);
    columns.resize(size_t(n), exponents ? 0.0 : 1.0);
    if (exponents) {
        for (double& f : rows) f = std::ldexp(1.0, int(f));
        for (double& f : columns) f = std::ldexp(1.0, int(f));
    }
    return {rows, columns};
}

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12 * std::max(1.0, std::fabs(expected[i]))) << i;
}

}  // namespace

TEST(LpScalingStage, UnitMagnitudeModelsAreNeverCloned) {
    for (int postScaling : {-1, 0, 1, 2, 3}) {
        ScalingRun run(scalingtest::denseParts(2, 3, {1.0, -1.0, 0.0, 1.0, 1.0, -1.0}).linear());
        run.setInt(GenInt::PostScaling, postScaling);
        LpScalingStage stage;
        stage.forward(run.context);
        EXPECT_EQ(run.problem, run.original.get()) << postScaling;
        EXPECT_FALSE(stage.holdsSavedModel());
        EXPECT_EQ(stage.matrixScaler(), nullptr);
        EXPECT_EQ(stage.modelScaler(), nullptr);
    }
}

TEST(LpScalingStage, SolutionReturnsToTheOriginalSpace) {
    for (int postScaling : {-1, 1, 2, 3}) {
        SCOPED_TRACE(postScaling);
        ScalingRun run(scalingtest::badlyScaledLp().linear());
        run.setInt(GenInt::PostScaling, postScaling);
        const Snapshot before(*run.original);
        int operatorDestroyed = 0, factorDestroyed = 0;
        run.matrixOperator = makeSlotObject(std::make_unique<Tracked>(&operatorDestroyed));
        run.basisFactor = makeSlotObject(std::make_unique<Tracked>(&factorDestroyed));
        LpScalingStage stage;
        stage.forward(run.context);
        ASSERT_NE(run.problem, run.original.get());
        EXPECT_TRUE(Snapshot(*run.original) == before);
        EXPECT_EQ(postScaling == -1, stage.modelScaler() != nullptr);
        EXPECT_LT(scalingtest::entrySpread(*run.problem), scalingtest::entrySpread(*run.original));
        const ProblemData& scaled = *run.problem;
        const auto [r, c] = stageFactors(stage, 4, 5);
        // Finite bounds map back through the factors.
        for (int32_t j = 0; j < 5; ++j) {
            if (!run.original->hasFiniteUpper(j)) continue;
            EXPECT_DOUBLE_EQ(scaled.upper()[j] * c[size_t(j)], run.original->upper()[j]);
        }
        for (int32_t i = 0; i < 4; ++i) {
            if (!run.original->hasFiniteLower(5 + i)) continue;
            EXPECT_DOUBLE_EQ(scaled.lower()[5 + i] / r[size_t(i)], run.original->lower()[5 + i]);
        }

        // A solver's answer in the scaled space: x' = x / c, y' = y / r, with activities
        // and reduced costs from the scaled model.
        const std::vector<double> x = {1.0, -3.0, 0.25, 7.0, 2.0}, y = {-1.0, 2.0, 0.5, 3.0};
        ModelResult& result = run.makeResult(ModelStatus::Optimal);
        for (int32_t j = 0; j < 5; ++j) result.primal[size_t(j)] = x[size_t(j)] / c[size_t(j)];
        for (int32_t i = 0; i < 4; ++i) result.dual[size_t(5 + i)] = y[size_t(i)] / r[size_t(i)];
        result.computeRowActivities(scaled);
        result.computeReducedCosts(scaled);
        // A later stage built an operator and a factor for the scaled model.
        run.matrixOperator = makeSlotObject(std::make_unique<Tracked>(&operatorDestroyed));

        stage.backward(run.context);
        EXPECT_EQ(run.problem, run.original.get());
        EXPECT_TRUE(Snapshot(*run.original) == before);
        EXPECT_FALSE(run.matrixOperator);
        EXPECT_FALSE(run.basisFactor);
        EXPECT_EQ(operatorDestroyed, 2);
        EXPECT_EQ(factorDestroyed, 1);
        EXPECT_EQ(result.status, ModelStatus::Unknown);

        ModelResult truth(4, 5);
        std::copy(x.begin(), x.end(), truth.primal.begin());
        std::copy(y.begin(), y.end(), truth.dual.begin() + 5);
        truth.computeRowActivities(*run.original);
        truth.computeReducedCosts(*run.original);
        expectNear(result.primal, truth.primal);
        expectNear(result.dual, truth.dual);
    }
}

TEST(LpScalingStage, ModelScalerBackwardStatusRule) {
    for (int target : {0, 1}) {
        for (int32_t status : {ModelStatus::Optimal, ModelStatus::SubOptimal}) {
            ScalingRun run(scalingtest::badlyScaledLp().linear());
            run.setInt(GenInt::SolutionTarget, target);
            LpScalingStage stage;
            stage.forward(run.context);
            ASSERT_NE(stage.modelScaler(), nullptr);
            run.makeResult(status);
            stage.backward(run.context);
            const bool reset = target == 0 && status == ModelStatus::Optimal;
            EXPECT_EQ(run.result->status, reset ? ModelStatus::Unknown : status);
        }
    }
}

TEST(LpScalingStage, ExistingResultStopsTheForward) {
    ScalingRun run(scalingtest::badlyScaledLp().linear());
    run.setInt(GenInt::PostScaling, 2);
    ModelResult& result = run.makeResult(ModelStatus::Unknown);
    result.primal.assign(result.primal.size(), 3.0);
    LpScalingStage stage;
    stage.forward(run.context);
    EXPECT_EQ(run.problem, run.original.get());
    EXPECT_EQ(stage.matrixScaler(), nullptr);
    EXPECT_FALSE(stage.holdsSavedModel());
    stage.backward(run.context);
    EXPECT_EQ(result.primal, std::vector<double>(result.primal.size(), 3.0));
}

TEST(LpScalingStage, AForwardForgetsTheScalersOfAnEarlierOne) {
    ScalingRun run(scalingtest::badlyScaledLp().linear());
    LpScalingStage stage;
    stage.forward(run.context);
    ASSERT_NE(stage.modelScaler(), nullptr);
    // The run was abandoned before backward; a new forward finds a result and returns early.
    ModelResult& result = run.makeResult(ModelStatus::Optimal);
    result.primal.assign(result.primal.size(), 3.0);
    stage.forward(run.context);
    EXPECT_EQ(run.problem, run.original.get());
    EXPECT_EQ(stage.modelScaler(), nullptr);
    stage.backward(run.context);
    EXPECT_EQ(result.status, ModelStatus::Optimal);
    EXPECT_EQ(result.primal, std::vector<double>(result.primal.size(), 3.0));
    EXPECT_EQ(run.problem, run.original.get());
}

TEST(LpScalingStage, MissingProblemRaisesArgumentNull) {
    ScalingContext empty;
    LpScalingStage stage;
    EXPECT_THROW(stage.forward(empty), ArgumentNullException);
}

TEST(LpScalingStage, ScalingMeasures) {
    ScalingRun small(fixtures::smallLp().linear());
    ProblemStatistics stats = small.problem->computeStatistics(small.parameters);
    ScalingMeasures m = computeScalingMeasures(*small.problem, stats);
    EXPECT_DOUBLE_EQ(m.bound, 1.5);     // row 1: largest entry 3 against its side 2
    EXPECT_DOUBLE_EQ(m.objective, 4.0); // column 2: largest entry 2 against cost 0.5
    EXPECT_TRUE(small.problem->hasRowwiseCache());

    auto parts = scalingtest::denseParts(1, 1, {2.0});
    parts.columnUpper = {0.5};
    parts.objective = {0.25};
    ScalingRun tiny(parts.linear());
    stats = tiny.problem->computeStatistics(tiny.parameters);
    m = computeScalingMeasures(*tiny.problem, stats);
    EXPECT_DOUBLE_EQ(m.bound, 8.0);
    EXPECT_DOUBLE_EQ(m.objective, 32.0);
}

TEST(LpScalingStage, AutomaticChoiceOfTheScaler) {
    ProblemStatistics wellScaled;
    wellScaled.minAbsMatrix = 1.0;
    wellScaled.maxAbsMatrix = 10.0;
    wellScaled.minAbsCost = 1.0;
    wellScaled.maxAbsCost = 50.0;
    const ScalingMeasures small{8.0, 8.0};
    EXPECT_FALSE(prefersModelScaler(wellScaled, small, 300000, 250000, 1000000));
    EXPECT_TRUE(prefersModelScaler(wellScaled, small, 300000, 150000, 1000000));
    EXPECT_TRUE(prefersModelScaler(wellScaled, small, 150000, 250000, 1000000));
    EXPECT_TRUE(prefersModelScaler(wellScaled, small, 300000, 250000, 750000));
    EXPECT_TRUE(prefersModelScaler(wellScaled, ScalingMeasures{9.0, 9.0}, 300000, 250000, 1000000));
    ProblemStatistics spreadMatrix = wellScaled;
    spreadMatrix.maxAbsMatrix = 50.0;
    EXPECT_TRUE(prefersModelScaler(spreadMatrix, small, 300000, 250000, 1000000));
    ProblemStatistics spreadCost = wellScaled;
    spreadCost.maxAbsCost = 100.0;
    EXPECT_TRUE(prefersModelScaler(spreadCost, small, 300000, 250000, 1000000));
}

TEST(LpScalingStage, LargeWellScaledModelTakesTheSinglePassScaler) {
    // 300000 columns, 250000 rows, 1000000 entries between 1 and 10, costs between 1 and
    // 50, each column's entries at most 8 times its cost, column bounds [0, 10].
    const int32_t n = 300000, m = 250000;
    fixtures::LinearParts p;
    p.n = n;
    p.m = m;
    p.starts.reserve(size_t(n) + 1);
    p.values.reserve(1000000);
    p.rows.reserve(1000000);
    p.objective.resize(size_t(n));
    for (int32_t j = 0; j < n; ++j) {
        const double cost = 1.0 + j % 50;
        p.objective[size_t(j)] = cost;
        const int32_t count = j < 100000 ? 4 : 3;
        const int32_t first = int32_t((int64_t(j) * 5) % (m - 4));
        for (int32_t t = 0; t < count; ++t) {
            p.rows.push_back(first + t);
            p.values.push_back(std::min(8.0 * cost, 1.0 + (j + t) % 10));
        }
        p.starts.push_back(int32_t(p.values.size()));
    }
    p.columnLower.assign(size_t(n), 0.0);
    p.columnUpper.assign(size_t(n), 10.0);
    p.rowLower.assign(size_t(m), -fixtures::kInf);
    p.rowUpper.assign(size_t(m), 100.0);
    ScalingRun run(p.linear());
    ASSERT_EQ(run.problem->numNonzeros(), 1000000);
    LpScalingStage stage;
    stage.forward(run.context);
    EXPECT_NE(dynamic_cast<const ScalerA*>(stage.matrixScaler()), nullptr);
    EXPECT_EQ(stage.modelScaler(), nullptr);
    EXPECT_TRUE(stage.matrixScaler()->holdsExponents());
    stage.backward(run.context);
    EXPECT_EQ(run.problem, run.original.get());
}

namespace {

// A run context shaped like the flows' one, with typed owning slots of its own.
struct Counted {
    int* destroyed;
};
struct CountedDeleter {
    void operator()(Counted* object) const {
        ++*object->destroyed;
        delete object;
    }
};
using CountedSlot = std::unique_ptr<Counted, CountedDeleter>;
struct FlowRunContext {
    ProblemData** problem = nullptr;
    std::unique_ptr<ModelResult>* result = nullptr;
    CountedSlot* matrix = nullptr;
    CountedSlot* factor = nullptr;
    ParameterTable* params = nullptr;
    RunControl* control = nullptr;
    SolverLogger* logger = nullptr;
};

}  // namespace

TEST(LpScalingStage, RunsOnTheFlowsRunContext) {
    auto original = scalingtest::badlyScaledLp().linear();
    ProblemData* problem = original.get();
    std::unique_ptr<ModelResult> result;
    int matrixDestroyed = 0, factorDestroyed = 0;
    CountedSlot matrix(new Counted{&matrixDestroyed}), factor(new Counted{&factorDestroyed});
    ParameterTable params;
    params.setGeneralInt(GenInt::PostScaling, 2);
    FlowRunContext ctx{&problem, &result, &matrix, &factor, &params};

    LpScalingStage stage;
    runScalingStep(ctx, [&](ScalingContext& s) { stage.forward(s); });
    EXPECT_NE(problem, original.get());
    EXPECT_EQ(matrix, nullptr);  // held by the scaler for the unscaled model
    EXPECT_NE(factor, nullptr);
    EXPECT_EQ(matrixDestroyed, 0);

    // A failing step still leaves the objects in their slots.
    matrix.reset(new Counted{&matrixDestroyed});
    EXPECT_THROW(runScalingStep(ctx, [](ScalingContext&) { throw ErrorException(); }), ErrorException);
    EXPECT_NE(matrix, nullptr);
    EXPECT_NE(factor, nullptr);

    result = std::make_unique<ModelResult>(4, 5);
    result->status = ModelStatus::Optimal;
    runScalingStep(ctx, [&](ScalingContext& s) { stage.backward(s); });
    EXPECT_EQ(problem, original.get());
    EXPECT_EQ(matrix, nullptr);
    EXPECT_EQ(factor, nullptr);
    EXPECT_EQ(matrixDestroyed, 2);  // the scaled model's operator, then the held one
    EXPECT_EQ(factorDestroyed, 1);
    EXPECT_EQ(result->status, ModelStatus::Unknown);
}

namespace {

// The exponents the stage applied (rows, then columns).
std::pair<std::vector<double>, std::vector<double>> stageExponents(const LpScalingStage& stage) {
    if (const AutoModelScaler* s = stage.modelScaler()) return {s->rowFactors, s->columnFactors};
    const MatrixScaler* s = stage.matrixScaler();
    return {s->rowFactors(), s->columnFactors()};
}

}  // namespace

TEST(LpScalingStage, NetlibModelsScaleExactlyAndComeBackUntouched) {
    const std::filesystem::path folder = testdata::benchSet("netlib");
    TARVEX_SKIP_WITHOUT(folder.string());
    int scaled = 0;
    for (const std::filesystem::path& file : datafiles::filesIn(folder)) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        for (int postScaling : {-1, 1, 2, 3}) {
            ScalingRun run(readMpsProblemData(file.string()));
            run.setInt(GenInt::PostScaling, postScaling);
            const Snapshot before(*run.original);
            LpScalingStage stage;
            stage.forward(run.context);
            const ProblemData& o = *run.original;
            const ProblemData& s = *run.problem;
            // Left alone, or found not worth scaling: nothing to compare.
            const bool applied = stage.modelScaler() ||
                                 (stage.matrixScaler() && stage.matrixScaler()->holdsExponents());
            scaled += applied;
            const auto [er, ec] = applied ? stageExponents(stage) : std::make_pair(
                std::vector<double>(size_t(o.numRows()), 0.0), std::vector<double>(size_t(o.numColumns()), 0.0));
            const int32_t n = o.numColumns();
            bool exact = true;
            for (int32_t j = 0; j < n && exact; ++j) {
                for (int32_t k = o.columnStarts()[j]; k < o.columnStarts()[j + 1]; ++k)
                    exact = exact && s.values()[k] == std::ldexp(o.values()[k], int(er[size_t(o.rowIndices()[k])] + ec[size_t(j)]));
                exact = exact && s.objective()[j] == std::ldexp(o.objective()[j], int(ec[size_t(j)]));
                exact = exact && s.upper()[j] == (o.hasFiniteUpper(j) ? std::ldexp(o.upper()[j], -int(ec[size_t(j)])) : DBL_MAX);
                exact = exact && s.lower()[j] == (o.hasFiniteLower(j) ? std::ldexp(o.lower()[j], -int(ec[size_t(j)])) : -DBL_MAX);
            }
            for (int32_t i = 0; i < o.numRows() && exact; ++i) {
                exact = exact && s.upper()[n + i] == (o.hasFiniteUpper(n + i) ? std::ldexp(o.upper()[n + i], int(er[size_t(i)])) : DBL_MAX);
                exact = exact && s.lower()[n + i] == (o.hasFiniteLower(n + i) ? std::ldexp(o.lower()[n + i], int(er[size_t(i)])) : -DBL_MAX);
            }
            EXPECT_TRUE(exact) << postScaling;
            stage.backward(run.context);
            EXPECT_EQ(run.problem, run.original.get());
            EXPECT_TRUE(Snapshot(*run.original) == before);
        }
    }
    EXPECT_GT(scaled, 200);
}
