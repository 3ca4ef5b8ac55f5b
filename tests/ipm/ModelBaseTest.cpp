// The problem-model base: holder, cached norms, cone member counts, dense-column ratio, the
// free-variable treatment and the linear-system approach choice.
#include <gtest/gtest.h>

#include <cmath>

#include "FrameworkTestSupport.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

TEST(IpsModelBase, FreshHolderAndCachedNorms) {
    TvxIpsModelHolder* holder = nullptr;
    ASSERT_EQ(createIpsModelHolder(&holder), 0);
    EXPECT_EQ(holder->loaded, 0);
    EXPECT_EQ(holder->model, nullptr);
    EXPECT_EQ(holder->kind, 3);
    EXPECT_EQ(holder->approach, 5);
    EXPECT_EQ(holder->freeMode, 5);
    expectFatal([&] { getIpsModelMatrix(holder); }, "src/Ips/Model/TvxIpsModel", 0, -1);
    expectFatal([&] { hasNoQuadraticMatrix(holder); }, "src/Ips/Model/TvxIpsModel", 0, -1);

    FakeLinear model(0, holder, kClockWall);
    EXPECT_EQ(model.rhsNormInf(), 0.0);  // m = 0
    EXPECT_EQ(model.upperBoundNorm(), 0.0);
    EXPECT_EQ(model.upperBoundNormInf(), 0.0);
    double b[] = {1, -7, 3};
    double u[] = {3, 4};
    model.m = 3;
    model.b = b;
    model.nub = 2;
    model.u = u;
    EXPECT_EQ(model.rhsNormInf(), 0.0);  // cached until the next load
    model.clearCachedNorms();
    EXPECT_EQ(model.rhsNormInf(), 7.0);
    EXPECT_EQ(model.upperBoundNorm(), 5.0);
    EXPECT_EQ(model.upperBoundNormInf(), 4.0);
    u[1] = 40;
    EXPECT_EQ(model.upperBoundNormInf(), 4.0);
    freeIpsModelHolder(&holder);
    EXPECT_EQ(holder, nullptr);
}

TEST(IpsModelBase, ModelMatrixAndQuadraticQuery) {
    LoadedRun<FakeQuadratic> run;
    run.data.n = 2;
    run.data.m = 1;
    run.data.dense = {1, 2};
    run.install();
    EXPECT_EQ(getIpsModelMatrix(run.solver.modelHolder), run.model->matrix);
    EXPECT_EQ(hasNoQuadraticMatrix(run.solver.modelHolder), 1);
    int32_t starts[] = {0, 1, 1};
    run.model->qColStarts = starts;
    EXPECT_EQ(hasNoQuadraticMatrix(run.solver.modelHolder), 0);
    run.model->qColStarts = nullptr;
}

TEST(IpsModelConic, FiltersAndConeSizes) {
    TvxIpsModelHolder holder{};
    FakeConic cone(&holder, kClockWall);
    int32_t first[] = {0, 3}, sizes[] = {3, 2};
    cone.quadConeCount = 2;
    cone.quadConeFirst = first;
    cone.quadConeSizes = sizes;
    cone.rotConeCount = 1;
    cone.rotConeFirst = first + 1;
    cone.rotConeSizes = sizes + 1;
    // Without mark arrays: kinds 1, 4, 6 keep everything, 2, 3, 5, 7 leave everything out.
    for (int32_t k : {0, 1, 4, 6}) EXPECT_EQ(cone.quadConeSize(0, k), 3) << k;
    for (int32_t k : {2, 3, 5, 7}) EXPECT_EQ(cone.quadConeSize(0, k), 0) << k;
    expectFatal([&] { cone.isVarFiltered(0, 8); }, "src/Ips/Model/TvxIpsModelConic", 0, -1);

    int32_t singleton[] = {1, 0, 0, 1, 0}, denseCone[] = {0, 1, 1, 0, 0}, denseColumn[] = {0, 0, 1, 0, 1};
    cone.singletonMark = singleton;
    cone.denseConeMark = denseCone;
    cone.denseColumnMark = denseColumn;
    const int32_t expectedCone0[] = {3, 0, 2, 1, 1, 1, 2, 1};  // kinds 0..7 on members 0, 1, 2
    for (int32_t k = 0; k <= 7; ++k) EXPECT_EQ(cone.quadConeSize(0, k), expectedCone0[k]) << k;
    EXPECT_EQ(cone.roQuadConeSize(0, 3), 1);  // members 3, 4: only 3 is a singleton
    EXPECT_EQ(cone.roQuadConeSize(0, 0), 2);
}

TEST(IpsModelConic, DenseColumnRatio) {
    const std::pair<int32_t, double> cases[] = {
        {0, 0.75},      {500, 0.75},     {501, 0.5},      {1000, 0.5},      {1001, 0.1},      {2001, 0.05},
        {10000, 0.05},  {10001, 0.01},   {20001, 0.002},  {50000, 0.002},   {100001, 0.001},  {1000000, 0.001},
        {1000001, 0.0005},
    };
    for (auto [n, ratio] : cases) EXPECT_EQ(getDenseColumnRatio(n), ratio) << n;
}

// A linear system that counts how many were made.
class CountingLinSys : public TvxIpsLinSys {
public:
    static int create(TvxIpsLinSys** slot, TvxIpsContext*, TvxIpsLinSysHolder*, int32_t, int32_t) {
        CountingLinSys* s = nullptr;
        const int code = createObject(&s);
        *slot = s;
        ++made;
        return code;
    }
    static inline int made = 0;
};
const TvxIpsLinSysFactory kCountingFactories[5] = {CountingLinSys::create, CountingLinSys::create,
                                                  CountingLinSys::create, nullptr, nullptr};

// A model of m rows and n columns with one unit entry per column (row j mod m).
void shapeModel(FakeLinear& model, int32_t m, int32_t n, double value = 1.0) {
    std::vector<Triplet> entries;
    for (int32_t j = 0; j < n; ++j) entries.push_back({j % m, j, value});
    destroyAndFreeObject(&model.matrix);
    model.matrix = matrixFromTriplets(m, n, entries);
    model.m = m;
    model.n = n;
}

struct ChoiceRun : LoadedRun<FakeLinear> {
    ChoiceRun() {
        data.n = 1;
        data.m = 1;
        install();
    }
};

TEST(IpsApproachChoice, RuleList) {
    {
        ChoiceRun run;  // m = 500, n = 6000, no free column: rule 1
        shapeModel(*run.model, 500, 6000);
        EXPECT_EQ(chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 0, 6000, 0.0, 0.0), 1);
        EXPECT_EQ(run.getReal("Ips/Model/Model/DenseColumnProp"), 0.0);
        EXPECT_EQ(run.getReal("Ips/Model/LinSysSqd/RegUL"), 4e-4);
    }
    {
        ChoiceRun run;  // 20 % free, M = 3000: rule 2, then the small-system regularisation
        shapeModel(*run.model, 1000, 2000);
        EXPECT_EQ(chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 400, 2000, 0.2, 0.0), 2);
        EXPECT_EQ(run.getReal("Ips/Model/LinSysSqd/RegUL"), 1e-6);
        EXPECT_EQ(run.getReal("Ips/Model/LinSysSqd/RegLR"), 1e-6);
        EXPECT_EQ(run.getInt("Ips/Model/LinSysSqd/PivotSetting"), 2);  // the default
    }
    {
        ChoiceRun run;  // 60 % free: rule 2 also switches the pivoting
        shapeModel(*run.model, 1000, 2000);
        EXPECT_EQ(chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 1200, 2000, 0.6, 0.0), 2);
        EXPECT_EQ(run.getInt("Ips/Model/LinSysSqd/PivotSetting"), 1);
    }
    {
        ChoiceRun run;  // no free column, sparse and square: rule 11 chooses the normal equations
        shapeModel(*run.model, 3000, 3500);
        run.model->normalDensity = 0.01;
        EXPECT_EQ(chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 0, 3500, 0.0, 0.0), 1);
        EXPECT_EQ(run.getReal("Ips/Model/LinSysSqd/RegUL"), 4e-4);  // no final writes for 1
    }
}

TEST(IpsApproachChoice, QuadraticModels) {
    LoadedRun<FakeQuadratic> run;
    run.data.n = 1;
    run.data.m = 1;
    run.install();
    std::vector<Triplet> entries;
    for (int32_t j = 0; j < 3000; ++j) entries.push_back({j % 1000, j, 1.0});
    destroyAndFreeObject(&run.model->matrix);
    run.model->matrix = matrixFromTriplets(1000, 3000, entries);
    run.model->m = 1000;
    run.model->n = 3000;
    // Without Q matrix and M < 5000 with a sparse A: rule 3 gives the indefinite system at
    // once, without the final adjustment.
    EXPECT_EQ(chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 0, 3000, 0.0, 0.0), 0);
    EXPECT_EQ(run.getReal("Ips/Model/LinSysSqd/RegUL"), 4e-4);
    // With 20 % free columns rule 2 decides first.
    EXPECT_EQ(chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 600, 3000, 0.2, 0.0), 2);
    // With a Q matrix rule 3 gives the quasi-definite system (K = 0).
    int32_t starts[3001] = {};
    run.model->qColStarts = starts;
    EXPECT_EQ(chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 0, 3000, 0.0, 0.0), 2);
    run.model->qColStarts = nullptr;
}

TEST(IpsApproachChoice, TinyEntriesWriteEvenWithAFixedApproach) {
    ChoiceRun run;
    shapeModel(*run.model, 50, 200, 1e-5);
    run.setInt("Ips/Model/LinSys/Approach", 3);
    EXPECT_EQ(chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 0, 200, 0.0, 0.0), 3);
    EXPECT_EQ(run.getReal("Ips/Model/LinSysSqdReducedKKT/RegUL"), 1e-12);
    EXPECT_EQ(run.getReal("Ips/Model/LinSysSqdReducedKKT/RegLR"), 1e-12);
    EXPECT_EQ(run.getInt("Ips/Model/LinSysSqdReducedKKT/Scaling"), 1);
    EXPECT_EQ(run.getInt("Ips/Model/LinSysSqdReducedKKT/PivotSetting"), 1);
    EXPECT_EQ(run.getReal("Ips/Model/LinSysSqd/RegUL"), 0.0);
    EXPECT_EQ(run.getReal("Ips/Model/LinSysSqd/RegLR"), 0.0);
    EXPECT_EQ(run.getInt("Ips/Model/LinSysSqd/Scaling"), 1);
    EXPECT_EQ(run.getInt("Ips/Model/LinSysSqd/PivotSetting"), 1);
}

TEST(IpsApproachChoice, FailingWriteAndBadApproach) {
    ChoiceRun run;
    shapeModel(*run.model, 500, 6000);
    // A protected value stays (warning, 0); an undeclared name ends the choice with -1100.
    TvxParams bare;
    TvxParamsList list;
    ASSERT_EQ(declareModelParams(bare), 0);
    ASSERT_EQ(bare.declareIntegerRange("Ips/Model/LinSys/Approach", "", -1, 4, -1, ""), 0);
    list.setDeclarations(&bare);
    run.ctx.params = &list;
    shapeModel(*run.model, 50, 200, 1e-5);  // tiny entries write undeclared names
    EXPECT_EQ(chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 0, 200, 0.0, 0.0), -1100);
    run.ctx.params = &run.params;
    shapeModel(*run.model, 500, 6000);
    run.solver.modelHolder->kind = 7;
    expectFatal([&] { chooseLinSysApproach(run.solver.modelHolder, &run.ctx, 0, 6000, 0.0, 0.0); },
                "src/Ips/Model/TvxIpsModel", 0, -1);
    run.solver.modelHolder->kind = 0;
}

TEST(IpsApproachChoice, DenseNormalMatrixRebuildsTheLiveLinearSystems) {
    ChoiceRun run;
    run.solver.freeHolders();
    run.solver.linSysFactories = kCountingFactories;
    CountingLinSys::made = 0;
    ASSERT_EQ(run.solver.createHolders(), 0);
    // createHolders made a new model holder: put the fake model back.
    ASSERT_EQ(createObject(&run.model, 0, run.solver.modelHolder, kClockWall), 0);
    run.solver.modelHolder->model = run.model;
    run.solver.modelHolder->kind = 0;
    run.install();
    TvxIpsLinSysHolder* live = run.solver.linSysHolder;
    const TvxIpsLinSys* before = live->items[1];
    EXPECT_EQ(CountingLinSys::made, 3);
    live->enabled = 1;
    // m = 100, n = 120, dense A and no estimate of A Aᵀ: rule 4.
    std::vector<Triplet> entries;
    for (int32_t j = 0; j < 120; ++j)
        for (int32_t i = 0; i < 100; ++i) entries.push_back({i, j, 1.0 + i});
    destroyAndFreeObject(&run.model->matrix);
    run.model->matrix = matrixFromTriplets(100, 120, entries);
    run.model->m = 100;
    run.model->n = 120;
    run.model->colLower = nullptr;
    EXPECT_EQ(resolveFreeVariableMode(run.solver.modelHolder, &run.ctx, run.model->matrix, 0), 0);
    EXPECT_EQ(run.solver.linSysHolder, live);  // the same holder, its systems made anew
    EXPECT_EQ(CountingLinSys::made, 6);
    EXPECT_NE(live->items[1], nullptr);
    EXPECT_EQ(live->enabled, 1);
    EXPECT_EQ(live->approach, 1);
    EXPECT_EQ(run.solver.modelHolder->approach, 1);
    EXPECT_EQ(run.getInt("Ips/Model/LinSys/SparseSolver"), 1);
    EXPECT_EQ(run.getInt("Ips/Model/LinSys/Approach"), 1);
    EXPECT_EQ(run.getInt("Ips/Model/Model/FreeVariable"), 0);
    EXPECT_EQ(run.getReal("Ips/Model/Model/DenseColumnProp"), 0.0);
    (void)before;
}

TEST(IpsFreeVariableMode, Resolution) {
    {
        ChoiceRun run;  // approach 1 with FreeVariable 3: rewritten to 0
        run.setInt("Ips/Model/LinSys/Approach", 1);
        run.setInt("Ips/Model/Model/FreeVariable", 3);
        EXPECT_EQ(resolveFreeVariableMode(run.solver.modelHolder, &run.ctx, run.model->matrix, 0), 0);
        EXPECT_EQ(run.getInt("Ips/Model/Model/FreeVariable"), 0);
        EXPECT_EQ(run.solver.modelHolder->freeMode, 0);
        run.setInt("Ips/Model/Model/FreeVariable", 4);  // resolved once: kept
        EXPECT_EQ(resolveFreeVariableMode(run.solver.modelHolder, &run.ctx, run.model->matrix, 0), 0);
    }
    struct ConicCase {
        int32_t approachParam, approach, mode;
    };
    // A conic model has only the normal equations, whatever the parameter asks for; its free
    // linear columns are split (mode 0).
    for (const ConicCase& c : {ConicCase{-1, 1, 0}, ConicCase{0, 1, 0}, ConicCase{2, 1, 0}, ConicCase{3, 1, 0}}) {
        LoadedRun<FakeConic> run;
        run.data.n = 1;
        run.data.m = 1;
        run.install();
        run.setInt("Ips/Model/LinSys/Approach", c.approachParam);
        EXPECT_EQ(resolveFreeVariableMode(run.solver.modelHolder, &run.ctx, run.model->matrix, 0), c.mode);
        EXPECT_EQ(run.solver.modelHolder->approach, c.approach) << c.approachParam;
        EXPECT_EQ(run.solver.linSysHolder->approach, c.approach);
    }
    {
        ChoiceRun run;  // reduced KKT with more than 1.5 % free columns: mode 3 and its writes
        run.model->n = 100;
        run.setInt("Ips/Model/LinSys/Approach", 3);
        EXPECT_EQ(resolveFreeVariableMode(run.solver.modelHolder, &run.ctx, run.model->matrix, 2), 3);
        EXPECT_EQ(run.getReal("Ips/Model/LinSysSqd/RegUL"), 4e-4);
        EXPECT_EQ(run.getInt("Ips/Model/LinSysSqd/PivotSetting"), 1);
    }
    {
        ChoiceRun run;  // reduced KKT with few free columns: mode 4
        run.model->n = 1000;
        run.setInt("Ips/Model/LinSys/Approach", 3);
        EXPECT_EQ(resolveFreeVariableMode(run.solver.modelHolder, &run.ctx, run.model->matrix, 2), 4);
    }
    {
        ChoiceRun run;  // the model's dense-column statistics failing is fatal with its code
        run.model->statsCode = -2;
        expectFatal([&] { resolveFreeVariableMode(run.solver.modelHolder, &run.ctx, run.model->matrix, 0); },
                    "src/Ips/Model/TvxIpsModel", 0, -2);
    }
}

TEST(IpsFreeVariableMode, CensusCountsFreeColumns) {
    LoadedRun<FakeQuadratic> run;
    run.data.n = 4;
    run.data.m = 1;
    run.data.dense = {1, 1, 1, 1};
    run.data.colLower = {-1e100, -1e100, 0, -1e100};
    run.data.colUpper = {1e100, 1e100, 1e100, 5};
    run.install();
    double q[] = {0.0, 2.0, 0.0, 0.0};  // column 1 is free but has curvature
    run.model->qDiagonal = q;
    run.setInt("Ips/Model/LinSys/Approach", 3);
    run.model->n = 4;
    // One counted free column of four: 25 % > 1.5 %, so the reduced KKT system takes mode 3.
    EXPECT_EQ(countFreeForApproach(run.solver.modelHolder, &run.ctx), 3);
}

}  // namespace
