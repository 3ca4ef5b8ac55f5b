#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SimplexTestSupport.h"
#include "scaling/Scaling.h"
#include "scaling/ScalingTestSupport.h"
#include "solver/InteriorScaling.h"
#include "solver/SimplexModules.h"
#include "io/MpsProblemData.h"

using namespace Tarvo;
using namespace simplextest;
using scalingtest::Snapshot;

namespace {

double objectiveOf(const ProblemData& p, const ModelResult& r) {
    double cx = 0.0;
    for (int32_t j = 0; j < p.numColumns(); ++j) cx += p.objective()[j] * r.primal[size_t(j)];
    return cx - p.objectiveConstant;
}

TEST(InteriorScaling, ModeChoosesTheScaler) {
    struct Case {
        int32_t mode;
        const char* expected;
    } cases[] = {{0, nullptr}, {1, "C"}, {2, "A"}, {3, "B"}, {7, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SimplexRun run(scalingtest::badlyScaledLp().linear());
        const Snapshot before(*run.problem);
        InteriorScaling scaling;
        scaling.mode = c.mode;
        scaling.forward(run.ctx());
        MatrixScaler* s = scaling.scaler.get();
        if (!c.expected) {
            EXPECT_EQ(s, nullptr);
            EXPECT_TRUE(run.objects.problemRestored());
            continue;
        }
        ASSERT_NE(s, nullptr);
        const std::string kind = dynamic_cast<ScalerC*>(s) ? "C" : dynamic_cast<ScalerB*>(s) ? "B" : "A";
        EXPECT_EQ(kind, c.expected);
        if (auto* b = dynamic_cast<ScalerB*>(s)) {
            EXPECT_EQ(b->passLimit, 8);
            EXPECT_EQ(b->improvementRatio, 0.85);
            EXPECT_EQ(b->ratioThreshold, 1000.0);
        }
        EXPECT_LT(scalingtest::entrySpread(run.current()), scalingtest::entrySpread(*run.problem));
        scaling.backward(run.ctx());
        EXPECT_TRUE(run.objects.problemRestored());
        EXPECT_TRUE(Snapshot(*run.problem) == before);
    }
}

TEST(InteriorScaling, AutomaticChoiceSolvesToTheSameOptimumAndTrialsTouchNothing) {
    struct Known {
        const char* file;
        double optimum;
    } problems[] = {{"afiro.mps.gz", -4.6475314286e+02}, {"sc50a.mps.gz", -6.4575077059e+01},
                    {"israel.mps.gz", -8.9664482186e+05}};
    for (const Known& k : problems) {
        SCOPED_TRACE(k.file);
        SimplexRun run(readMpsProblemData(tarvexBenchFile("netlib", k.file)));
        const Snapshot before(*run.problem);
        // The trials alone leave the model as it was.
        const InteriorScalerChoice choice = chooseInteriorScaler(*run.problem, run.ctx());
        EXPECT_NE(choice, InteriorScalerChoice::None);
        EXPECT_TRUE(Snapshot(*run.problem) == before);
        EXPECT_TRUE(run.objects.problemRestored());

        InteriorScaling scaling;
        scaling.mode = -1;
        InteriorScalingObj objective;
        objective.mode = -1;
        scaling.forward(run.ctx());
        EXPECT_EQ(scaling.lastChoice, choice);
        objective.forward(run.ctx());
        DualSimplex().backward(run.ctx());
        objective.backward(run.ctx());
        scaling.backward(run.ctx());
        EXPECT_TRUE(run.objects.problemRestored());
        EXPECT_TRUE(Snapshot(*run.problem) == before);
        ASSERT_TRUE(run.result->status == ModelStatus::Optimal || run.result->status == ModelStatus::Unknown);
        EXPECT_NEAR(objectiveOf(*run.problem, *run.result), k.optimum, 1e-6 * std::fabs(k.optimum));
    }
}

// n columns, one row over all of them, Q diagonal with the given entries (zeros skipped).
std::unique_ptr<ProblemData> diagonalQp(int32_t n, const std::vector<double>& q, double columnLower) {
    fixtures::LinearParts p;
    p.n = n;
    p.m = 1;
    p.objective.assign(size_t(n), 0.0);
    p.columnLower.assign(size_t(n), columnLower);
    p.columnUpper.assign(size_t(n), fixtures::kInf);
    p.rowLower = {1.0};
    p.rowUpper = {1.0};
    std::vector<double> values;
    std::vector<int32_t> starts{0}, rows;
    for (int32_t j = 0; j < n; ++j) {
        p.rows.push_back(0);
        p.values.push_back(1.0);
        p.starts.push_back(j + 1);
        if (q[size_t(j)] != 0.0) {
            values.push_back(q[size_t(j)]);
            rows.push_back(j);
        }
        starts.push_back(int32_t(values.size()));
    }
    return p.quadratic(values, starts, rows);
}

TEST(InteriorScaling, QuadraticModelOfSingleEntryFreeColumnsWithTinyQIsNotScaled) {
    std::vector<double> q(10, 1.0);
    q[3] = 0.001;
    SimplexRun tiny(diagonalQp(10, q, -fixtures::kInf));
    InteriorScaling scaling;
    scaling.mode = -1;
    scaling.forward(tiny.ctx());
    EXPECT_EQ(scaling.scaler, nullptr);
    EXPECT_TRUE(tiny.objects.problemRestored());

    q[3] = 0.02;  // no entry below 0.01: the automatic choice runs
    SimplexRun plain(diagonalQp(10, q, -fixtures::kInf));
    EXPECT_NE(chooseInteriorScaler(*plain.problem, plain.ctx()), InteriorScalerChoice::None);
}

TEST(InteriorScaling, QuadraticObjectiveAutomaticChoice) {
    // Zero costs and a Q range of 1e11 over more than 1000 entries ask for both scalers,
    // except with exactly 1595 entries.
    struct Case {
        int32_t n;
        bool cost, diagonal;
    } cases[] = {{1596, true, true}, {1595, false, false}, {20, false, true}, {21, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<double> q(size_t(c.n), 1.0);
        q[0] = 1e11;
        SimplexRun run(diagonalQp(c.n, q, 0.0));
        InteriorScalingObjQp scaling;
        scaling.mode = -1;
        scaling.forward(run.ctx());
        EXPECT_EQ(scaling.costScaler != nullptr, c.cost);
        EXPECT_EQ(scaling.diagonalScaler != nullptr, c.diagonal);
        scaling.backward(run.ctx());
        EXPECT_TRUE(run.objects.problemRestored());
    }
}

// Records the order of its scale and unscale calls.
class RecordingScaler : public MatrixScaler {
public:
    RecordingScaler(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void scale(ScalingContext&) override { log_.push_back("scale " + name_); }
    void unscale(ScalingContext&) override { log_.push_back("unscale " + name_); }
    std::unique_ptr<MatrixScaler> clone() const override { return nullptr; }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST(InteriorScaling, QuadraticObjectiveUnscalesInReverseOrder) {
    std::vector<std::string> log;
    SimplexRun run(diagonalQp(3, {1.0, 2.0, 3.0}, 0.0));
    InteriorScalingObjQp scaling;  // mode 0 builds nothing and runs the scalers it holds
    scaling.costScaler = std::make_unique<RecordingScaler>(log, "cost");
    scaling.diagonalScaler = std::make_unique<RecordingScaler>(log, "diagonal");
    scaling.forward(run.ctx());
    scaling.backward(run.ctx());
    EXPECT_EQ(log, (std::vector<std::string>{"scale cost", "scale diagonal", "unscale diagonal", "unscale cost"}));
}

TEST(InteriorScaling, ObjectiveAutomaticChoice) {
    struct Case {
        double a;            // matrix entry of the second column
        const char* expected;
    } cases[] = {{1.0, "objective"}, {5.0, "columns"}, {50.0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        fixtures::LinearParts p = scalingtest::denseParts(1, 2, {1.0, c.a});
        p.objective = {1.0, 1e5};  // cost ratio 5e4
        p.rowUpper = {10.0};
        SimplexRun run(p.linear());
        InteriorScalingObj scaling;
        scaling.mode = -1;
        scaling.forward(run.ctx());
        MatrixScaler* s = scaling.scaler.get();
        if (!c.expected) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(dynamic_cast<ObjectiveScaler*>(s) ? "objective" : "columns", std::string(c.expected));
        scaling.backward(run.ctx());
    }
}

}  // namespace

// A module run again (the SDP flow's second run, without presolve) scales by its mode of
// that pass alone: the factors of an earlier pass are not applied a second time.
TEST(InteriorScaling, APassWithoutAScalerAfterAScaledOneScalesNothing) {
    const fixtures::LinearParts parts = scalingtest::badlyScaledLp();
    std::vector<ColumnCone> cones(parts.objective.size());
    cones[0] = {ConeKind::Quadratic, 0, 0, 3};
    cones[1] = {ConeKind::Quadratic, 0, 1, 3};
    SimplexRun run(parts.conic(cones));
    const Snapshot before(*run.problem);
    InteriorScaling scaling;
    InteriorScalingObjConic objective;
    scaling.mode = 2;
    objective.mode = 2;
    scaling.forward(run.ctx());
    objective.forward(run.ctx());
    ASSERT_NE(scaling.scaler, nullptr);
    ASSERT_NE(objective.scaler, nullptr);
    objective.backward(run.ctx());
    scaling.backward(run.ctx());
    ASSERT_TRUE(Snapshot(*run.problem) == before);
    scaling.mode = objective.mode = 0;
    scaling.forward(run.ctx());
    objective.forward(run.ctx());
    EXPECT_EQ(scaling.scaler, nullptr);
    EXPECT_EQ(objective.scaler, nullptr);
    EXPECT_TRUE(run.objects.problemRestored());
    EXPECT_TRUE(Snapshot(run.current()) == before);
}

TEST(InteriorScaling, ConicModelWithAStructureCodeIsNeverScaled) {
    const fixtures::LinearParts parts = scalingtest::badlyScaledLp();
    // One second-order cone over the first two columns: a conic model (type 2).
    std::vector<ColumnCone> cones(parts.objective.size());
    cones[0] = {ConeKind::Quadratic, 0, 0, 3};
    cones[1] = {ConeKind::Quadratic, 0, 1, 3};
    for (int32_t code : {0, 3}) {
        SCOPED_TRACE(code);
        auto model = parts.conic(cones);
        model->structureCode = code;
        ASSERT_EQ(model->modelType(), ModelType::Conic);
        SimplexRun run(std::move(model));
        const Snapshot before(*run.problem);
        InteriorScaling scaling;
        scaling.mode = 1;
        scaling.forward(run.ctx());
        EXPECT_EQ(scaling.scaler == nullptr, code != 0);
        if (code != 0) { EXPECT_TRUE(run.objects.problemRestored()); }
        scaling.backward(run.ctx());
        EXPECT_TRUE(Snapshot(*run.problem) == before);
    }
}
