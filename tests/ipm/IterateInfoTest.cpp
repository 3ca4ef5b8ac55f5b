// The complementarity, scaling and scalar informations of an iterate against hand-computed
// values on small fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsMerit.h"
#include "ipm/model/TvxIpsIterateInfo.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

template <class T>
std::vector<T> head(const T* v, int n) {
    return std::vector<T>(v, v + n);
}

// n = 3 (column 0 free, 1 lower-bounded, 2 boxed with u = 4), m = 2, c = (1, 2, 3), b = (1, 2).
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

TEST(IpsIterateInfo, VectorsOfABoxedModel) {
    BoxedRun run;
    IterateOwner o(&run.ctx);
    o.set({5, 2, 1, 3}, {7, 4, 2, 6}, {1, 1});  // w = 3, v = 6
    int32_t status = 0;
    auto* quotient = o.info<TvxIpsIterateInfoDualDivPrim>(kInfoDualDivPrim, &status);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(head(quotient->values, 4), (std::vector<double>{0, 2, 2, 2}));
    EXPECT_EQ(quotient->boundPart, quotient->values + 3);
    EXPECT_EQ(quotient->homogeneousPart, nullptr);
    EXPECT_EQ(head(o.info<TvxIpsIterateInfoPrimMulDual>(kInfoPrimMulDual)->values, 4), (std::vector<double>{0, 8, 2, 18}));
    const double* invSq = o.info<TvxIpsIterateInfoInvPrimSq>(kInfoInvPrimSq)->values;
    EXPECT_EQ(head(invSq, 3), (std::vector<double>{0, 0.25, 1}));
    EXPECT_DOUBLE_EQ(invSq[3], 1.0 / 9);
    const double* inv = o.info<TvxIpsIterateInfoInvPrimSubInvBound>(kInfoInvPrimSubInvBound)->values;
    EXPECT_EQ(inv[1], 0.5);
    EXPECT_DOUBLE_EQ(inv[2], 1 - 1.0 / 3);
    EXPECT_EQ(head(o.info<TvxIpsIterateInfoDualSubBound>(kInfoDualSubBound)->values, 3), (std::vector<double>{0, 4, -4}));
    auto* ubd = o.info<TvxIpsIterateInfoUbdMul>(kInfoUbdMul, &status);
    EXPECT_EQ(status, 10002);
    EXPECT_DOUBLE_EQ(ubd->boundRatio[0], 4.0 / 3);
    EXPECT_DOUBLE_EQ(ubd->boundRatioDual[0], 8.0);
    EXPECT_DOUBLE_EQ(ubd->boundRatioSum, 4.0 / 3);
    EXPECT_DOUBLE_EQ(ubd->boundWeightedSum, 32.0);

    auto* d = o.info<TvxIpsIterateInfoDiagD>(kInfoDiagD);
    EXPECT_EQ(head(d->diag, 3), (std::vector<double>{0, 2, 4}));  // the boxed column adds v / w
    EXPECT_EQ(head(d->diagInv, 3), (std::vector<double>{0, 0.5, 0.25}));
    EXPECT_DOUBLE_EQ(d->diagSqrt[1], std::sqrt(2.0));
    EXPECT_EQ(d->diagInvSqrt[2], 0.5);
    EXPECT_EQ(d->diagExt, d->diag);
    const double* unit = d->diagonalWithUnitFrees(&run.ctx);
    EXPECT_NE(unit, d->diagInvSqrt);
    EXPECT_EQ(unit[0], 1.0);
    EXPECT_EQ(unit[2], 0.5);

    auto* norms = o.info<TvxIpsIterateInfoVarNorm>(kInfoVarNorm);
    EXPECT_DOUBLE_EQ(norms->primalNorm2, std::sqrt(30.0));
    EXPECT_EQ(norms->primalNormInf, 5.0);
    EXPECT_EQ(norms->boundNorm2, 3.0);
    EXPECT_DOUBLE_EQ(norms->dualNorm2, std::sqrt(69.0));
    EXPECT_EQ(norms->boundDualNormInf, 6.0);

    auto* obj = o.info<TvxIpsIterateInfoObj>(kInfoObj);
    EXPECT_EQ(obj->costDotPrimal, 12.0);
    EXPECT_EQ(obj->primalObjective, 12.0);
    EXPECT_EQ(obj->rhsDotDual, 3.0);
    EXPECT_EQ(obj->boundDotBoundDual, 24.0);
    EXPECT_EQ(obj->dualObjective, -21.0);  // b.y - u.v
}

TEST(IpsIterateInfo, PrimalFormulationScalesByInverseSquares) {
    BoxedRun run(0x11);
    IterateOwner o(&run.ctx);
    o.set({5, 2, 1, 3}, {7, 4, 2, 6}, {1, 1});
    auto* d = o.info<TvxIpsIterateInfoDiagD>(kInfoDiagD);
    EXPECT_EQ(d->diag[1], 0.25);
    EXPECT_DOUBLE_EQ(d->diag[2], 1 + 1.0 / 9);
    run.solver.flags = 0x12;
    o.it->markInfosStale();
    int32_t status = 0;
    TvxIpsIterateInfo* info = nullptr;
    expectFatal([&] { o.it->getInfo(kInfoDiagD, &info, &run.ctx, &status); }, "src/Ips/Model/TvxIpsIterateInfo", 0, -1);
    expectFatal([&] { o.it->getInfo(kInfoDiagDMod, &info, &run.ctx, &status); }, "src/Ips/Model/TvxIpsIterateInfo", 0, -1);
}

TEST(IpsIterateInfo, SelfDualEntries) {
    BoxedRun run(0x18);
    IterateOwner o(&run.ctx);
    o.set({5, 2, 1, 3, 2}, {7, 4, 2, 6, 3}, {1, 1});  // tau 2, kappa 3
    auto* quotient = o.info<TvxIpsIterateInfoDualDivPrim>(kInfoDualDivPrim);
    EXPECT_EQ(quotient->homogeneousPart, quotient->values + 4);
    EXPECT_EQ(quotient->values[4], 1.5);                                              // kappa / tau
    EXPECT_EQ(o.info<TvxIpsIterateInfoPrimMulDual>(kInfoPrimMulDual)->values[4], 6.0);  // tau kappa
    EXPECT_EQ(o.info<TvxIpsIterateInfoInvPrimSq>(kInfoInvPrimSq)->values[4], 0.25);    // 1 / tau²
    // Objectives divide by tau: K = (5 + 4 + 3) / 2, H = (1 + 2) / 2 - 4 * 6 / 2.
    auto* obj = o.info<TvxIpsIterateInfoObj>(kInfoObj);
    EXPECT_EQ(obj->costDotPrimal, 12.0);
    EXPECT_EQ(obj->primalObjective, 6.0);
    EXPECT_EQ(obj->dualObjective, -10.5);
}

TEST(IpsIterateInfo, AllFreeModel) {
    LoadedRun<FakeLinear> run(0x14);
    run.data.n = 2;
    run.data.m = 1;
    run.data.nfree = 2;
    run.data.dense = {1, 1};
    run.install();
    IterateOwner o(&run.ctx);
    o.set({3, -4}, {1, 2}, {1});
    int32_t status = 0;
    EXPECT_EQ(o.info<TvxIpsIterateInfoMu>(kInfoMu, &status)->mu, 0.0);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(head(o.info<TvxIpsIterateInfoDualDivPrim>(kInfoDualDivPrim)->values, 2), (std::vector<double>{0, 0}));
    EXPECT_EQ(o.info<TvxIpsIterateInfoDualDivPrim>(kInfoDualDivPrim)->boundPart, nullptr);
    auto* d = o.info<TvxIpsIterateInfoDiagD>(kInfoDiagD);
    EXPECT_EQ(head(d->diag, 2), (std::vector<double>{0, 0}));
    EXPECT_EQ(head(d->diagInv, 2), (std::vector<double>{0, 0}));
    auto* mod = o.info<TvxIpsIterateInfoDiagDMod>(kInfoDiagDMod);
    EXPECT_EQ(head(mod->diag, 2), (std::vector<double>{0, 0}));
    auto* ubd = o.info<TvxIpsIterateInfoUbdMul>(kInfoUbdMul, &status);
    EXPECT_EQ(status, 10001);
    EXPECT_EQ(ubd->boundRatioSum, 1e99);
    EXPECT_EQ(o.info<TvxIpsIterateInfoVarNorm>(kInfoVarNorm)->boundNorm2, 1e99);
}

TEST(IpsIterateInfo, UnitFreesWithoutFreeColumnsIsTheRootItself) {
    LoadedRun<FakeLinear> run(0x14);
    run.data.n = 2;
    run.data.m = 1;
    run.data.dense = {1, 1};
    run.install();
    IterateOwner o(&run.ctx);
    o.set({1, 4}, {4, 1}, {1});
    auto* d = o.info<TvxIpsIterateInfoDiagD>(kInfoDiagD);
    EXPECT_EQ(d->diagonalWithUnitFrees(&run.ctx), d->diagInvSqrt);
    EXPECT_EQ(d->diagInvSqrt[1], 2.0);
}

TEST(IpsIterateInfo, MuFloorsAndFormulations) {
    {
        LoadedRun<FakeLinear> run(0x14);
        run.data.n = 2;
        run.data.m = 1;
        run.install();
        IterateOwner o(&run.ctx);
        o.set({0, 1}, {1, 0}, {0});
        int32_t status = 0;
        EXPECT_EQ(o.info<TvxIpsIterateInfoMu>(kInfoMu, &status)->mu, 1e-128);
        EXPECT_EQ(status, 10003);
    }
    {
        LoadedRun<FakeLinear> run(0x11);  // primal formulation: |P - D| / p
        run.data.n = 5;
        run.data.m = 1;
        run.data.c = {2, 2, 2, 2, 2};
        run.data.b = {9.5};
        run.install();
        IterateOwner o(&run.ctx);
        o.set({1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1});
        int32_t status = 0;
        EXPECT_DOUBLE_EQ(o.info<TvxIpsIterateInfoMu>(kInfoMu, &status)->mu, 0.1);
        EXPECT_EQ(status, 10002);
    }
    for (int32_t flags : {0x14, 0x18}) {
        LoadedRun<FakeConic> run(flags);  // 3 orthant columns, 2 quadratic cones, 1 rotated cone
        run.data.n = 12;
        run.data.m = 1;
        run.install();
        int32_t first[] = {3, 6, 9}, sizes[] = {3, 3, 3};
        run.model->orthantEnd = 3;
        run.model->quadConeCount = 2;
        run.model->quadConeFirst = first;
        run.model->quadConeSizes = sizes;
        run.model->rotConeCount = 1;
        run.model->rotConeFirst = first + 2;
        run.model->rotConeSizes = sizes + 2;
        IterateOwner o(&run.ctx);
        // The self-dual form (0x18) adds tau and kappa: 13 entries in x and z, otherwise 12.
        const std::vector<double> ones(flags == 0x18 ? 13 : 12, 1.0);
        o.set(ones, ones, {0});
        const double sum = static_cast<double>(ones.size());
        EXPECT_DOUBLE_EQ(o.info<TvxIpsIterateInfoMu>(kInfoMu)->mu, sum / 7) << flags;
    }
}

TEST(IpsIterateInfo, ObjectivesOfMaximisationAndQuadraticModels) {
    {
        BoxedRun run;
        run.model->objSense = 0;
        run.model->objConstant = 5;
        run.model->objScale = 2;
        IterateOwner o(&run.ctx);
        o.set({5, 2, 1, 3}, {7, 4, 2, 6}, {1, 1});
        auto* obj = o.info<TvxIpsIterateInfoObj>(kInfoObj);
        EXPECT_EQ(obj->primalObjective, (5 - 12) * 2.0);
        EXPECT_EQ(obj->dualObjective, (5 - (-21)) * 2.0);
    }
    LoadedRun<FakeQuadratic> run(0x18);
    run.data.n = 2;
    run.data.m = 1;
    run.data.c = {1, 1};
    run.data.dense = {1, 1};
    run.install();
    double q[] = {2, 0};
    run.model->qDiagonal = q;
    IterateOwner o(&run.ctx);
    o.set({2, 4, 2}, {1, 1, 1}, {0});  // tau = 2: x'Qx = 8 enters as 8 / 8 = 1
    auto* qx = o.info<TvxIpsIterateInfoQx>(kInfoQx);
    EXPECT_EQ(head(qx->qx, 2), (std::vector<double>{4, 0}));
    EXPECT_EQ(qx->xQx, 8.0);
    auto* obj = o.info<TvxIpsIterateInfoObj>(kInfoObj);
    EXPECT_EQ(obj->primalObjective, 1 + 2 + 1.0);
    EXPECT_EQ(obj->dualObjective, -1.0);
}

TEST(IpsIterateInfo, QxOfASparseQ) {
    LoadedRun<FakeQuadratic> run(0x14);
    run.data.n = 2;
    run.data.m = 1;
    run.data.dense = {1, 1};
    run.install();
    double values[] = {2, 1, 3};  // lower triangle of [[2, 1], [1, 3]] by columns
    int32_t rows[] = {0, 1, 1}, starts[] = {0, 2, 3};
    run.model->qValues = values;
    run.model->qRowIndices = rows;
    run.model->qColStarts = starts;
    IterateOwner o(&run.ctx);
    o.set({1, 2}, {1, 1}, {0});
    auto* qx = o.info<TvxIpsIterateInfoQx>(kInfoQx);
    EXPECT_EQ(head(qx->qx, 2), (std::vector<double>{4, 7}));
    EXPECT_EQ(qx->xQx, 18.0);
    run.model->qColStarts = nullptr;
}

TEST(IpsIterateInfo, SumOfLogarithms) {
    BoxedRun run;
    IterateOwner o(&run.ctx);
    o.set({5, 2, 1, 3}, {7, 4, 2, 6}, {1, 1});
    int32_t status = 0;
    EXPECT_DOUBLE_EQ(o.info<TvxIpsIterateInfoSumLogPrimMulDual>(kInfoSumLogPrimMulDual, &status)->sumLog,
                     std::log(8.0) + std::log(2.0) + std::log(18.0));
    EXPECT_EQ(status, 10002);
    o.set({5, 0, 1, 3}, {7, 4, 2, 6}, {1, 1});  // one product 0: ln(mu) (N - nfree)
    EXPECT_DOUBLE_EQ(o.info<TvxIpsIterateInfoSumLogPrimMulDual>(kInfoSumLogPrimMulDual, &status)->sumLog,
                     std::log(20.0 / 3) * 3);
    EXPECT_EQ(status, 10002);
    o.set({5, 0, 1, 3}, {7, 4, 0, 0}, {1, 1});  // all products 0: mu is floored, the sum ends there
    o.info<TvxIpsIterateInfoSumLogPrimMulDual>(kInfoSumLogPrimMulDual, &status);
    EXPECT_EQ(status, 10003);
}

// Sets the statistics action's reference iterate (the point a strategy steps from), copied
// in as a strategy does; with stepped false its vectors only hold the values, as fresh
// vectors hold whatever the allocator left, and no step has been taken from it.
struct Reference {
    IterateOwner owner;
    Reference(BoxedRun& run, const std::vector<double>& x, const std::vector<double>& z, const std::vector<double>& y,
              bool stepped = true)
        : owner(&run.ctx) {
        IterateOwner point(&run.ctx);
        point.set(x, z, y);
        if (stepped)
            EXPECT_EQ(owner.it->assign(point.it, &run.ctx), 0);
        else
            owner.set(x, z, y);
        run.solver.statHolder->kind = 0;
        run.solver.stat()->workIterate = owner.it;
    }
};

TEST(IpsIterateInfo, IndicatorClassifiesAgainstTheReference) {
    BoxedRun run;
    IterateOwner o(&run.ctx);
    o.set({5, 2, 1, 3}, {7, 4, 0.05, 6}, {1, 1});
    auto* flags = o.info<TvxIpsIterateInfoIndicator>(kInfoIndicator);  // no reference yet
    EXPECT_EQ(head(flags->atBound, 4), (std::vector<int32_t>{0, 0, 0, 0}));
    {
        // Before the first step the reference's vectors were never written: whatever they
        // hold, nothing is classified.
        Reference ref(run, {5.001, 2, 1.001, 3}, {7.001, 8, 0.1, 3}, {1.5, 1}, false);
        o.it->markInfosStale();
        flags = o.info<TvxIpsIterateInfoIndicator>(kInfoIndicator);
        EXPECT_EQ(head(flags->atBound, 4), (std::vector<int32_t>{0, 0, 0, 0}));
        EXPECT_EQ(head(flags->basic, 4), (std::vector<int32_t>{0, 0, 0, 0}));
    }
    {
        Reference ref(run, {5.001, 2, 1.001, 3}, {7.001, 8, 0.1, 3}, {1.5, 1});
        o.it->markInfosStale();
        flags = o.info<TvxIpsIterateInfoIndicator>(kInfoIndicator);
        // Free column: basic; column 1: at its bound; column 2 (x / z = 20) basic, but its
        // bound pair (w unchanged, v halved) puts it at the bound.
        EXPECT_EQ(head(flags->atBound, 4), (std::vector<int32_t>{0, 1, 1, 1}));
        EXPECT_EQ(head(flags->basic, 4), (std::vector<int32_t>{1, 0, 0, 0}));
        std::vector<int32_t> list = {9, 9};
        flags->notAtBoundIndices(list);
        EXPECT_EQ(list, (std::vector<int32_t>{0}));
    }
    {
        Reference ref(run, {5, 2.5, 1.5, 3}, {7.5, 8, 0.1, 9}, {2, 1});  // first entry unchanged
        o.it->markInfosStale();
        flags = o.info<TvxIpsIterateInfoIndicator>(kInfoIndicator);
        EXPECT_EQ(head(flags->basic, 4), (std::vector<int32_t>{0, 0, 0, 0}));
    }
}

TEST(IpsIterateInfo, ModifiedDiagonalSkipsUpperSlackPositions) {
    BoxedRun run;
    IterateOwner o(&run.ctx);
    o.set({5, 2, 1, 3}, {7, 4, 2, 6}, {1, 1});
    // Every variable moved by 10 % on both sides: nothing is at a bound, so the list holds the
    // upper-slack position 3, which stands for the bound of column 2, not for column 0.
    Reference ref(run, {5.5, 2.2, 1.1, 3.3}, {7.7, 4.4, 2.2, 6.6}, {1.5, 1.5});
    auto* mod = o.info<TvxIpsIterateInfoDiagDMod>(kInfoDiagDMod);
    EXPECT_EQ(mod->ratio, 2.0);  // d = (0, 2, 4) over columns 1 and 2
    EXPECT_EQ(head(mod->diag, 3), (std::vector<double>{0, 2, 4}));  // no cap: DiagD's diagonal
    EXPECT_EQ(mod->diagInv[2], 0.25);

    mod->ratioCap = 1.5;  // the smallest entry is raised to 4 / 1.5, then a least-squares factor
    o.it->markInfosStale();
    mod = o.info<TvxIpsIterateInfoDiagDMod>(kInfoDiagDMod);
    EXPECT_EQ(mod->raisedCount, 1);
    const double raised = 4 / 1.5, t = (raised * 2 + 16) / (raised * raised + 16);
    EXPECT_DOUBLE_EQ(mod->diag[1], raised * t);
    EXPECT_DOUBLE_EQ(mod->diag[2], 4 * t);
    EXPECT_DOUBLE_EQ(mod->diagInv[1], 1 / (raised * t));
    EXPECT_EQ(mod->diagInv[0], 0.0);

    mod->ratioCap = 100;  // a cap that nothing violates leaves the diagonal (t = 1)
    o.it->markInfosStale();
    mod = o.info<TvxIpsIterateInfoDiagDMod>(kInfoDiagDMod);
    EXPECT_EQ(head(mod->diag, 3), (std::vector<double>{0, 2, 4}));
}

class TestMerit : public TvxIpsMerit {
public:
    TestMerit(TvxIpsActionHolder* holder, int32_t clockKind) : TvxIpsMerit(holder, 0, clockKind) {}
    int hasInit() override { return 1; }
    int init(TvxIpsContext*) override { return ++inits, 0; }
    int evaluate(TvxIpsContext*, TvxIpsIterate* iterate, double* merit, int32_t* status) override {
        *status = 10002;
        *merit = iterate->x[1] * 10;
        return 0;
    }
    int inits = 0;
};

int meritFactory(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
    return createIpsAction<TestMerit>(slot, holder, clockKind);
}

TEST(IpsIterateInfo, MeritFromTheMeritAction) {
    BoxedRun run;
    IterateOwner o(&run.ctx);
    o.set({5, 2, 1, 3}, {7, 4, 2, 6}, {1, 1});
    int32_t status = 0;
    EXPECT_EQ(o.info<TvxIpsIterateInfoMerit>(kInfoMerit, &status)->merit, 1e99);  // no merit action
    EXPECT_EQ(status, 10001);
    const TvxIpsActionFactory factories[] = {meritFactory};
    ASSERT_EQ(createIpsActionHolder(&run.solver.meritHolder, &run.ctx, 1, factories, 0), 0);
    for (double x1 : {2.0, 3.0}) {
        o.it->x[1] = x1;
        o.it->markInfosStale();
        EXPECT_EQ(o.info<TvxIpsIterateInfoMerit>(kInfoMerit, &status)->merit, x1 * 10);
    }
    EXPECT_EQ(static_cast<TestMerit*>(run.solver.meritHolder->at(0))->inits, 1);
    freeIpsActionHolder(&run.solver.meritHolder, &run.ctx);
}

}  // namespace
