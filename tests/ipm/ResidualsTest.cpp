// Residuals, feasibility and gap measures, the back-transformed solution and the merit of an
// iterate, against hand-computed values on small fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsMerit.h"
#include "ipm/model/TvxIpsIterateInfo.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// n = 3 (column 0 free, 1 lower-bounded, 2 boxed with u = 4), m = 2, c = (1, 2, 3), b = (1, 2),
// A = [[1, 1, 0], [0, 1, 1]].
struct BoxedRun : LoadedRun<FakeLinear> {
    explicit BoxedRun(int32_t flags = 0x14) : LoadedRun(flags) {
        data.n = 3;
        data.m = 2;
        data.nfree = 1;
        data.nlo = 1;
        data.nub = 1;
        data.u = {4};
        data.c = {1, 2, 3};
        data.b = {1, 2};
        data.dense = {1, 1, 0, 0, 1, 1};
        install();
    }
};

TEST(IpsResiduals, EvaluationsResidualsAndGap) {
    BoxedRun run;
    IterateOwner o(&run.ctx);
    // x = (0, 2, 2), w = 3; z = (0, 0.25, 0.25), v = 0.5; y = (1.5, 5).
    o.set({0, 2, 2, 3}, {0, 0.25, 0.25, 0.5}, {1.5, 5});
    int32_t status = 0;
    auto* e = o.info<TvxIpsIterateInfoConsEvals>(kInfoConsEvals, &status);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(std::vector<double>(e->primalEval, e->primalEval + 2), (std::vector<double>{1, 2}));  // A x - b
    // Aᵀy + z' - c with z' = (0, 0.25, 0.25 - 0.5).
    EXPECT_EQ(std::vector<double>(e->dualEval, e->dualEval + 3), (std::vector<double>{0.5, 4.75, 1.75}));
    auto* r = o.info<TvxIpsIterateInfoConsResids>(kInfoConsResids, &status);
    EXPECT_EQ(r->boundResidual[0], 1.0);  // 2 + 3 - 4
    EXPECT_EQ(r->primalResidualNormInf, 2.0);
    EXPECT_DOUBLE_EQ(r->primalResidualNorm2, std::sqrt(5.0));
    EXPECT_EQ(r->dualResidualNormInf, 4.75);
    // b·y - u·v - c·x = 11.5 - 2 - 10.
    EXPECT_EQ(r->gapResidual, -0.5);
    EXPECT_EQ(r->gapResidualAbs, 0.5);
}

TEST(IpsResiduals, GapMeasureByObjectiveAndComplementarityGaps) {
    BoxedRun run;
    IterateOwner o(&run.ctx);
    // P = c·x = 10, D = b·y - u·v = 9.5, complementarity x·z over 3 pairs = 2 (mu = 2/3).
    o.set({0, 2, 2, 2}, {0, 0.25, 0.25, 0.5}, {1.5, 5});
    auto* f = o.info<TvxIpsIterateInfoConsFeas>(kInfoConsFeas);
    EXPECT_EQ(f->feasType, 2);
    EXPECT_DOUBLE_EQ(f->gapFeas, 2 / 9.5);  // 0.5 / 10.5 <= 0.1: the larger gap, divided by |D|
    EXPECT_DOUBLE_EQ(f->gapAbs, 0.5);
    // D = 5: the objective gap is more than a tenth of 1 + |D| and is used alone.
    o.set({0, 2, 2, 2}, {0, 0.25, 0.25, 0.5}, {1.5, 2.75});
    f = o.info<TvxIpsIterateInfoConsFeas>(kInfoConsFeas);
    EXPECT_DOUBLE_EQ(f->gapFeas, 1.0);
    EXPECT_DOUBLE_EQ(f->gapAbs, 5.0);
    // Another solver value is a fault of the gap step.
    run.setInt("Model/Solver", 1);
    o.it->markInfosStale();
    TvxIpsIterateInfo* info = nullptr;
    int32_t status = 0;
    expectFatal([&] { o.it->getInfo(kInfoConsFeas, &info, &run.ctx, &status); }, kTvxIpsIterateInfoUnit, 0, -1);
}

// Self-dual with tau = 1.5: A x - tau b = (0.5, 1), bound residual 2 + 3.5 - 6 = -0.5.
struct SelfDualFeas {
    BoxedRun run{0x18};
    IterateOwner o{&run.ctx};
    SelfDualFeas(int32_t normType, const char* primAndUbd) {
        run.setInt("Ips/Model/IterateInfo/FeasType", 0);
        run.setInt("Ips/Model/IterateInfo/NormType", normType);
        EXPECT_EQ(run.params.setString("Ips/Model/IterateInfo/FeasPrimAndUbd", primAndUbd, 1, 0), 0);
        run.model->primalScale = 2.0;
        o.set({0, 2, 2, 3.5, 1.5}, {0, 1, 1, 1, 1}, {0, 0});
    }
};

TEST(IpsResiduals, FeasibilityMeasuresOfFeasType0) {
    struct Case {
        int32_t normType;
        const char* primAndUbd;
        double r, boundFeas;
    };
    for (const Case c : {Case{1, "YES", 1.0, 0.0}, Case{0, "YES", std::sqrt(1.5), 0.0},
                         Case{1, "NO", 1.0, 0.5 / 1.5}, Case{0, "NO", std::sqrt(1.25), 0.5 / 1.5}}) {
        SelfDualFeas s(c.normType, c.primAndUbd);
        auto* f = s.o.info<TvxIpsIterateInfoConsFeas>(kInfoConsFeas);
        SCOPED_TRACE(std::string(c.primAndUbd) + " " + std::to_string(c.normType));
        EXPECT_DOUBLE_EQ(f->primalFeasAbs, c.r * 2.0);
        EXPECT_DOUBLE_EQ(f->primalFeas, c.r * 2.0 / 1.5);
        EXPECT_DOUBLE_EQ(f->boundFeas, c.boundFeas);
        EXPECT_DOUBLE_EQ(f->boundFeasAbs, c.boundFeas);
        EXPECT_DOUBLE_EQ(f->dualFeas, f->dualFeasAbs);
    }
}

// Without rows the dual residual z - c is all that separates a point from the optimum: the
// dual measures carry it (x = 0 with z = 0 is no answer of min x₀ - 2 x₁).
TEST(IpsResiduals, DualMeasuresOfAModelWithoutRows) {
    LoadedRun<FakeLinear> run;
    run.data.n = 2;
    run.data.nfree = 1;
    run.data.nlo = 1;
    run.data.c = {1, -2};
    run.install();
    IterateOwner o(&run.ctx);
    o.set({3, 1}, {0, 0.5});
    auto* f = o.info<TvxIpsIterateInfoConsFeas>(kInfoConsFeas);
    EXPECT_EQ(f->dualFeasAbs, 2.5);                 // |z₁ - c₁|
    EXPECT_DOUBLE_EQ(f->dualFeas, 2.5 / (1 + 2));  // over 1 + ‖c‖∞
    EXPECT_EQ(f->primalFeas, 0.0);
}

TEST(IpsResiduals, OrigOfAnUntransformedModel) {
    BoxedRun run;
    IterateOwner o(&run.ctx);
    o.set({1, 2, 3, 1}, {0, 4, 5, 6}, {7, 8});
    int32_t status = 0;
    auto* orig = o.info<TvxIpsIterateInfoOrig>(kInfoOrig, &status);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(std::vector<double>(orig->primal, orig->primal + 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(std::vector<double>(orig->dual, orig->dual + 2), (std::vector<double>{7, 8}));
    EXPECT_EQ(std::vector<double>(orig->reducedCost, orig->reducedCost + 3), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(orig->boundDual, nullptr);
}

TEST(IpsResiduals, OrigUndoesTheTransformationsInOrder) {
    BoxedRun run;
    FakeLinear& model = *run.model;
    int32_t permutation[] = {2, 0, 1};  // input column -> internal position
    int32_t first[] = {0}, second[] = {2};
    model.flippedRows = {0};
    model.rowScales = {{1, 2.0}};
    model.columnPermutation = permutation;
    model.shifts = {{0, 10.0}};
    model.negatedColumns = {1};
    model.splitFreeCount = 1;
    model.splitFreeFirst = first;
    model.splitFreeSecond = second;
    model.boundRowColumns = {1};  // the last row belongs to column 1
    IterateOwner o(&run.ctx);
    o.set({1, 2, 3, 1}, {0, 4, 5, 6}, {4, 6});
    auto* orig = o.info<TvxIpsIterateInfoOrig>(kInfoOrig);
    // Permuted (3, 1, 2), shifted (13, 1, 2), negated (13, -1, 2), split pair (11, -1, 2).
    EXPECT_EQ(std::vector<double>(orig->primal, orig->primal + 3), (std::vector<double>{11, -1, 2}));
    // Row 0 flipped, row 1 divided by 2.
    EXPECT_EQ(std::vector<double>(orig->dual, orig->dual + 2), (std::vector<double>{-4, 3}));
    ASSERT_NE(orig->boundDual, nullptr);
    EXPECT_EQ(std::vector<double>(orig->boundDual, orig->boundDual + 3), (std::vector<double>{0, 3, 0}));
    o.it->resetInfos(&run.ctx);
    model.columnPermutation = nullptr;
    model.splitFreeFirst = model.splitFreeSecond = nullptr;
    model.splitFreeCount = 0;
}

// The merit holder of a run, selected as the solver does.
struct MeritRun : BoxedRun {
    explicit MeritRun(int32_t flags = 0x14) : BoxedRun(flags) {
        EXPECT_EQ(createIpsMeritHolder(&solver.meritHolder, &ctx), 0);
        EXPECT_EQ(solver.meritHolder->kind, 1);
        EXPECT_EQ(solver.readMeritType(), 0);
    }
    ~MeritRun() { freeIpsActionHolder(&solver.meritHolder, &ctx); }
};

TEST(IpsMerit, InfeasibilityPotentialOfEachFormulation) {
    for (int32_t flags : {0x14, 0x18}) {
        for (int32_t scaleType : {0, 1}) {
            MeritRun run(flags);
            run.setInt("Ips/Action/MeritInfPot/ScaleType", scaleType);
            IterateOwner o(&run.ctx);
            if (flags == 0x18)
                o.set({0, 2, 2, 3, 1.25}, {0, 0.25, 0.25, 0.5, 2}, {1.5, 5});
            else
                o.set({0, 2, 2, 3}, {0, 0.25, 0.25, 0.5}, {1.5, 5});
            int32_t status = 0;
            const double merit = o.info<TvxIpsIterateInfoMerit>(kInfoMerit, &status)->merit;
            EXPECT_EQ(status, 10002);
            auto* f = o.info<TvxIpsIterateInfoConsFeas>(kInfoConsFeas);
            const double mu = o.info<TvxIpsIterateInfoMu>(kInfoMu)->mu;
            const double p = flags == 0x18 ? 4 : 3;
            auto sq = [&](double a) { return scaleType == 1 ? a * a : a; };
            double expected = sq(f->primalFeas) + sq(f->boundFeas) + sq(f->dualFeas) + sq(p * mu);
            if (flags == 0x18) expected += sq(f->gapFeas);
            EXPECT_DOUBLE_EQ(merit, expected) << flags << " " << scaleType;
        }
    }
}

TEST(IpsMerit, LogarithmicFormAndPrimalFormulation) {
    MeritRun run;
    run.setReal("Ips/Action/MeritInfPot/Rho", 2.0);
    IterateOwner o(&run.ctx);
    o.set({0, 2, 2, 3}, {0, 0.25, 0.25, 0.5}, {1.5, 5});
    const double merit = o.info<TvxIpsIterateInfoMerit>(kInfoMerit)->merit;
    auto* f = o.info<TvxIpsIterateInfoConsFeas>(kInfoConsFeas);
    const double mu = o.info<TvxIpsIterateInfoMu>(kInfoMu)->mu;
    const double sumLog = o.info<TvxIpsIterateInfoSumLogPrimMulDual>(kInfoSumLogPrimMulDual)->sumLog;
    const double total = f->primalFeas + f->boundFeas + f->dualFeas + 3 * mu;
    EXPECT_DOUBLE_EQ(merit, 3 * std::log(total) - sumLog / 2);

    // Primal formulation with rho 0: zero whenever the logarithm is finite.
    MeritRun primal(0x11);
    IterateOwner p(&primal.ctx);
    p.set({0, 2, 2, 3}, {0, 0.25, 0.25, 0.5}, {1.5, 5});
    int32_t status = 0;
    EXPECT_EQ(p.info<TvxIpsIterateInfoMerit>(kInfoMerit, &status)->merit, 0.0);
    EXPECT_EQ(status, 10002);
}

// A merit whose primal-dual value is set by the test.
class FixedMerit : public TvxIpsMerit {
public:
    FixedMerit(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsMerit(holder, 0, clockKind) {}
    int hasMeritPrimalDual() override { return 1; }
    int meritPrimalDual(TvxIpsContext*, TvxIpsIterate*, double* value, int32_t* status) override {
        *value = next;
        *status = nextStatus;
        return nextCode;
    }
    double next = 0.0;
    int32_t nextStatus = 10002;
    int nextCode = 0;
};

TEST(IpsMerit, EvaluateChecksTheRangeAndCountsCalls) {
    BoxedRun run;
    TvxIpsAction* slot = nullptr;
    ASSERT_EQ(createIpsAction<FixedMerit>(&slot, nullptr, kClockWall), 0);
    AlignedPtr<TvxIpsAction> owned(slot);
    auto& merit = *static_cast<FixedMerit*>(slot);
    IterateOwner o(&run.ctx);
    struct Case {
        double value;
        int32_t status;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case c : {Case{1e99, 10002}, Case{-1e99, 10002}, Case{1.0000001e99, -8280}, Case{-1.0000001e99, -8280},
                         Case{nan, -8280}, Case{INFINITY, -8280}}) {
        merit.next = c.value;
        double value = 0;
        int32_t status = 0;
        EXPECT_EQ(merit.evaluate(&run.ctx, o.it, &value, &status), 0);
        EXPECT_EQ(status, c.status) << c.value;
    }
    EXPECT_EQ(merit.callCount, 6);
    // A status other than 10002 is passed on unchecked and counted; a fault is not counted.
    merit.next = nan;
    merit.nextStatus = 10001;
    double value = 0;
    int32_t status = 0;
    EXPECT_EQ(merit.evaluate(&run.ctx, o.it, &value, &status), 0);
    EXPECT_EQ(status, 10001);
    merit.nextCode = -7;
    EXPECT_EQ(merit.evaluate(&run.ctx, o.it, &value, &status), -7);
    EXPECT_EQ(merit.callCount, 7);
}

}  // namespace
