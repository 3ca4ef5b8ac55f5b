// The reduced KKT system on the 3 x 4 LP of the fixtures with column 0 free and column 2
// dense: K's pattern, the forming's values, the solve against a dense solve of the full
// regularised augmented system, the factorisation recovery and the quality control; and the
// Kolm quasi-definite back end against a dense LDLᵀ.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <vector>

#include "DirectionTestSupport.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsLinSolKolmSqd.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysKkt.h"
#include "ipm/model/TvxIpsLinSysSqd.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

const TvxIpsLinSysFactory* kktFactories() {
    static const TvxIpsLinSysFactory f[] = {nullptr, createIpsLinSysSpd, nullptr, createIpsLinSysSqdReducedKKT, nullptr};
    return f;
}

// The LP with x = (1, 2, 3, 4) and z = scale / x (so d = scale / x²... d_j = z_j / x_j), column
// 0 free (d = 0), dense list {0, 2}, sparse list {1, 3}.
struct KktRun : LoadedRun<FakeLinear> {
    IterateOwner* point = nullptr;
    std::vector<int32_t> denseList{0, 2}, sparseList{1, 3}, marks{1, 0, 1, 0};
    std::vector<double> x{1, 2, 3, 4}, z;

    KktRun(int32_t sparseSolver, int32_t scaling, double reg, int32_t regType, double zScale = 1.0)
        : LoadedRun(0x14) {
        ctx.solver = &solver;
        setInt("Ips/Model/LinSys/SparseSolver", sparseSolver);
        setInt("Ips/Model/LinSysSqdReducedKKT/Scaling", scaling);
        setReal("Ips/Model/LinSysSqdReducedKKT/RegUL", reg);
        setReal("Ips/Model/LinSysSqdReducedKKT/RegLR", reg);
        setInt("Ips/Model/LinSysSqdReducedKKT/RegType", regType);
        data.n = 4;
        data.m = 3;
        data.nfree = 1;
        data.nlo = 3;
        data.dense = {1, 0, 2, 1,  //
                      0, 1, 3, 0,  //
                      1, 1, 4, 0};
        install();
        model->numDenseCols = 2;
        model->numSparseCols = 2;
        model->denseCols = denseList.data();
        model->sparseCols = sparseList.data();
        model->inDenseList = marks.data();
        solver.linSysFactories = kktFactories();
        solver.linSysHolder->factories = kktFactories();
        EXPECT_EQ(rebuildIpsLinSysItems(solver.linSysHolder, &ctx), 0);
        solver.linSysHolder->approach = kLinSysSqdReducedKKT;
        solver.statHolder->kind = 0;
        point = new IterateOwner(&ctx);
        for (double v : x) z.push_back(zScale / v);
        point->set(x, z, {0, 0, 0});
        solver.stat()->currentIterate = point->it;
    }
    ~KktRun() {
        (void)system()->reset(&ctx);
        model->denseCols = model->sparseCols = model->inDenseList = nullptr;
        model->numDenseCols = model->numSparseCols = 0;
        if (solver.stat()) solver.stat()->currentIterate = nullptr;
        delete point;
    }
    TvxIpsLinSysSqdReducedKKT* system() {
        return static_cast<TvxIpsLinSysSqdReducedKKT*>(solver.linSysHolder->items[kLinSysSqdReducedKKT]);
    }
    double d(int32_t j) const { return j == 0 ? 0.0 : z[size_t(j)] / x[size_t(j)]; }
    double a(int32_t i, int32_t j) const { return data.dense[size_t(i) * 4 + j]; }
    // Set-up and forming.
    void form() {
        int32_t status = 0;
        ASSERT_EQ(system()->initialize(&ctx), 0);
        ASSERT_EQ(system()->form(&ctx, &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
    }
    // The value of K at (row, col) of the stored lower triangle (0 when not stored).
    double k(int32_t row, int32_t col) {
        const TvxMatCmp& K = *system()->kktMatrix;
        for (int32_t p = K.starts[col]; p < K.starts[col + 1]; ++p)
            if (K.indices[p] == row) return K.values[p];
        return 0.0;
    }
    // M = A_S Θ_S A_Sᵀ at (i, j), Θ = 1/d.
    double mEntry(int32_t i, int32_t j) const {
        double s = 0;
        for (int32_t c : sparseList) s += a(i, c) * a(j, c) / d(c);
        return s;
    }
    // The dense solution of [-(d + δ_UL on the dense list)  Aᵀ; A  δ_LR I] s = rhs.
    std::vector<double> fullSolve(std::vector<double> rhs, double deltaUL, double deltaLR) const {
        const int32_t L = 7;
        std::vector<double> K(size_t(L) * L, 0.0);
        for (int32_t j = 0; j < 4; ++j) K[size_t(j) * L + j] = -d(j) - (marks[size_t(j)] ? deltaUL : 0.0);
        for (int32_t i = 0; i < 3; ++i) {
            K[size_t(4 + i) * L + 4 + i] = deltaLR;
            for (int32_t j = 0; j < 4; ++j) K[size_t(j) * L + 4 + i] = K[size_t(4 + i) * L + j] = a(i, j);
        }
        std::vector<lapack_int> piv(static_cast<size_t>(L));
        EXPECT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, L, 1, K.data(), L, piv.data(), rhs.data(), 1), 0);
        return rhs;
    }
};

TEST(IpsLinSysKkt, PatternHoldsTheDenseBlockThenM) {
    KktRun run(1, 0, 4e-4, 0);
    run.form();
    TvxIpsLinSysSqdReducedKKT& s = *run.system();
    const TvxMatCmp& K = *s.kktMatrix;
    const int32_t nnzAD = 2 + 3;  // column 0: rows 0, 2; column 2: rows 0, 1, 2
    EXPECT_EQ(K.cols, 2 + 3);
    EXPECT_EQ(s.numADEntries, nnzAD);
    EXPECT_EQ(K.nnz, nnzAD + 2 + s.numMEntries);
    EXPECT_EQ(s.numQDEntries, 0);
    // Dense column 0 (variable 0): its diagonal, then A_D's column shifted by nd.
    EXPECT_EQ(std::vector<int32_t>(K.indices + K.starts[0], K.indices + K.starts[1]), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(std::vector<int32_t>(K.indices + K.starts[1], K.indices + K.starts[2]),
              (std::vector<int32_t>{1, 2, 3, 4}));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(K.indices[s.mDiagPos[i]], 2 + i);
}

TEST(IpsLinSysKkt, FormingByRegularisationRule) {
    const double r2 = 4e-4 * 4e-4;
    {
        // Scaling 0, RegType 0: H = -d - reg², the free one -reg², M's diagonal + reg².
        KktRun run(1, 0, 4e-4, 0);
        run.form();
        EXPECT_DOUBLE_EQ(run.k(0, 0), -r2);
        EXPECT_DOUBLE_EQ(run.k(1, 1), -run.d(2) - r2);
        EXPECT_DOUBLE_EQ(run.k(2, 0), 1.0);  // A_D keeps its values
        for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(run.k(2 + i, 2 + i), run.mEntry(i, i) + r2, 1e-15);
        EXPECT_NEAR(run.k(3, 2), run.mEntry(1, 0), 1e-15);
    }
    {
        // RegType 1 with µ = 1e-9: both capped at 1e-13.
        KktRun run(1, 0, 4e-4, 1, 1e-9);
        TvxIpsIterateInfoMu* mu = run.point->info<TvxIpsIterateInfoMu>(kInfoMu);
        ASSERT_LT(mu->mu, 1e-8);
        ASSERT_GT(mu->mu, 1e-10);
        run.form();
        EXPECT_DOUBLE_EQ(run.k(0, 0), -1e-13);
        EXPECT_DOUBLE_EQ(run.k(1, 1), -run.d(2) - 1e-13);
        EXPECT_NEAR(run.k(2, 2), run.mEntry(0, 0) + 1e-13, 1e-6 * run.mEntry(0, 0));
    }
    {
        // Scaling 2: H = -reg, A_D scaled by 1/√(d + reg²), M / reg + reg.
        KktRun run(1, 2, 4e-4, 0);
        run.form();
        EXPECT_DOUBLE_EQ(run.k(0, 0), -4e-4);
        EXPECT_DOUBLE_EQ(run.k(1, 1), -4e-4);
        EXPECT_DOUBLE_EQ(run.k(2, 1), 2.0 / std::sqrt(run.d(2) + r2));
        EXPECT_NEAR(run.k(2, 2), run.mEntry(0, 0) / 4e-4 + 4e-4, 1e-9);
    }
}

struct SolveCase {
    int32_t sparseSolver, scaling, regType;
    double reg;
};

class IpsLinSysKktSolve : public ::testing::TestWithParam<SolveCase> {};

TEST_P(IpsLinSysKktSolve, ExpandedSolutionSolvesTheFullSystem) {
    const SolveCase c = GetParam();
    KktRun run(c.sparseSolver, c.scaling, c.reg, c.regType);
    TvxIpsLinSysSqdReducedKKT& s = *run.system();
    int32_t status = 0;
    ASSERT_EQ(s.formAndFactorize(&run.ctx, &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    const std::vector<double> rhs{0.5, -1, 2, 0.25, 1, -2, 3};
    std::vector<double> sol(7, 0.0);
    ASSERT_EQ(s.solveCore(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    const double r2 = c.reg * c.reg;
    const std::vector<double> expected = run.fullSolve(rhs, r2, r2);
    for (int32_t i = 0; i < 7; ++i) EXPECT_NEAR(sol[size_t(i)], expected[size_t(i)], 1e-9 * (1 + std::fabs(expected[size_t(i)]))) << i;
    // Two right-hand sides are refused.
    EXPECT_EQ(s.solveCore(&run.ctx, rhs.data(), 2, sol.data(), &status), -1);
}

INSTANTIATE_TEST_SUITE_P(ModesAndBackEnds, IpsLinSysKktSolve,
                         ::testing::Values(SolveCase{1, 0, 0, 1e-3}, SolveCase{1, 1, 0, 1e-3}, SolveCase{1, 2, 0, 1e-3},
                                           SolveCase{0, 0, 0, 1e-3}, SolveCase{0, 1, 0, 1e-3},
                                           SolveCase{0, 2, 0, 1e-3}));


TEST(IpsLinSysKkt, BreakdownRecovery) {
    {
        // PivotSetting 0: three reformings, the regularisation x10 each time, capped at 1e-3.
        KktRun run(1, 0, 4e-4, 0);
        run.setInt("Ips/Model/LinSysSqdReducedKKT/PivotSetting", 0);
        run.form();
        TvxIpsLinSysSqdReducedKKT& s = *run.system();
        s.releaseLinSol(&run.ctx);
        auto* failing = new (ipsAlignedAlloc(sizeof(FailingLinSol))) FailingLinSol(kLinSolQuasiDefinite, "LDLT");
        s.linSol = failing;
        int32_t status = 0;
        ASSERT_EQ(s.factorize(&run.ctx, &status), 0);
        EXPECT_EQ(status, kIpsFactorizationFailed);
        EXPECT_EQ(failing->factorizations, 4);
        EXPECT_DOUBLE_EQ(s.regUL, 1e-3);
        EXPECT_DOUBLE_EQ(s.regLR, 1e-3);
        EXPECT_DOUBLE_EQ(run.k(0, 0), -1e-6);  // formed again with the last value
    }
    {
        // PivotSetting 2: one rebuild with the holder's fallback kind (dense Bunch-Kaufman).
        KktRun run(1, 0, 4e-4, 0);
        run.form();
        TvxIpsLinSysSqdReducedKKT& s = *run.system();
        s.releaseLinSol(&run.ctx);
        s.linSol = new (ipsAlignedAlloc(sizeof(FailingLinSol))) FailingLinSol(kLinSolQuasiDefinite, "LDLT");
        int32_t status = 0;
        ASSERT_EQ(s.factorize(&run.ctx, &status), 0);
        EXPECT_EQ(status, kIpsStatusNormal);
        const char* name = "";
        s.linSol->factorTypeName(&name);
        EXPECT_STREQ(name, "LBLT");
        EXPECT_EQ(s.refineOutcomeCount, 1);
        EXPECT_DOUBLE_EQ(s.regUL, 4e-4);
    }
}

TEST(IpsLinSysKkt, RegularisationChangesOfTheProgressWatch) {
    KktRun run(1, 0, 4e-4, 0);
    run.form();
    TvxIpsLinSysSqdReducedKKT& s = *run.system();
    s.regUL = s.regLR = 0.002;
    EXPECT_EQ(s.increaseRegularization(&run.ctx), 0);
    s.regUL = s.regLR = 1e-5;
    EXPECT_EQ(s.increaseRegularization(&run.ctx), 1);
    EXPECT_EQ(s.regLR, 0.001);
    s.regUL = s.regLR = 1e-5;
    EXPECT_EQ(s.reviseRegularization(&run.ctx), 0);
    s.regUL = s.regLR = 4e-4;
    EXPECT_EQ(s.reviseRegularization(&run.ctx), 1);
    EXPECT_EQ(s.regUL, 1e-5);
    double written = 0;
    run.params.getNumber("Ips/Model/LinSysSqdReducedKKT/RegLR", written);
    EXPECT_EQ(written, 1e-5);
}

// The quality control with its two measurements replaced.
class ScriptedKkt : public TvxIpsLinSysSqdReducedKKT {
public:
    using TvxIpsLinSysSqdReducedKKT::TvxIpsLinSysSqdReducedKKT;
    int measureSolveQuality(TvxIpsContext*, const double*, const double*, double* q) override {
        *q = before;
        return 0;
    }
    int iterativeRefinement(TvxIpsContext*, const double*, double* x, int32_t, int32_t* steps, double* q) override {
        x[0] += 100;  // a worse solution
        *steps = 3;
        *q = after;
        ++refinements;
        return 0;
    }
    double before = 0.5, after = 0.9;  // TRY_ITER_REF at µ = 2.5, and worse afterwards
    int32_t refinements = 0;
};

TEST(IpsLinSysKkt, QualityControlRestoresAWorseRefinementAndLimitsRepartitions) {
    KktRun run(1, 0, 4e-4, 0);
    run.setInt("Ips/Model/LinSys/IrIterLimit", 10);
    run.setReal("Ips/Model/LinSys/ResidErrTol", 1e-6);
    TvxIpsLinSysHolder* h = run.solver.linSysHolder;
    TvxIpsLinSys* original = h->items[kLinSysSqdReducedKKT];
    original->releaseLinSol(&run.ctx);
    destroyAndFreeObject(&original);
    ScriptedKkt* spy = nullptr;
    ASSERT_EQ(createObject(&spy, h, int32_t(kLinSysSqdReducedKKT), int32_t(kLinSolDenseSqd)), 0);
    h->items[kLinSysSqdReducedKKT] = spy;
    run.form();
    run.solver.iterating = 1;
    std::vector<double> rhs(7, 1.0), sol{1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> before = sol;
    int32_t status = 0;
    ASSERT_EQ(spy->refine(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(status, kIpsFinalStepRejected);
    EXPECT_EQ(sol, before);               // the backup came back
    EXPECT_EQ(spy->refinements, 2);       // the second one in extended precision
    EXPECT_EQ(spy->diagSelectMode, 1);
    EXPECT_EQ(spy->irIterLimit, 10 + 50 + 100);
    // Outside the iteration loop nothing is measured.
    run.solver.iterating = 0;
    ASSERT_EQ(spy->refine(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(status, kIpsStatusNeutral);
    EXPECT_EQ(spy->refinements, 2);

    // Repartition: candidates that bring the dense list to 80 % of the columns, then a
    // fourth repartition, give this formulation up.
    std::vector<int32_t> candidates(4), flags(4);
    spy->sqdLRTol = 1e10;  // every sparse column is a candidate: (2 + 2) / 4 >= 0.8
    ASSERT_EQ(spy->repartition(&run.ctx, 1.0, candidates.data(), flags.data(), &status), 0);
    EXPECT_EQ(status, kIpsStepFailedFloored);
    spy->sqdLRTol = 1e-6;
    spy->repartitionCount = 3;
    ASSERT_EQ(spy->repartition(&run.ctx, 1.0, candidates.data(), flags.data(), &status), 0);
    EXPECT_EQ(status, kIpsStepFailedFloored);
}

// A 50 x 50 quasi-definite matrix [-(D1) Bᵀ; B D2] (lower triangle, 0-based).
TvxMatCmp* quasiDefinite(std::vector<double>& full) {
    const int32_t n = 50, p = 20;
    full.assign(size_t(n) * n, 0.0);
    for (int32_t j = 0; j < n; ++j) full[size_t(j) * n + j] = j < p ? -(1.0 + 0.1 * j) : 0.5 + 0.01 * j;
    for (int32_t i = p; i < n; ++i)
        for (int32_t j = 0; j < p; ++j)
            if ((i * 7 + j * 3) % 5 == 0) full[size_t(i) * n + j] = full[size_t(j) * n + i] = 0.3 + 0.01 * (i - j);
    std::vector<Triplet> t;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = j; i < n; ++i)
            if (full[size_t(i) * n + j] != 0.0) t.push_back({i, j, full[size_t(i) * n + j]});
    return matrixFromTriplets(n, n, t);
}

// Solves the 50 x 50 matrix a (full: its dense copy) for b_i = entry(i) with the factor s
// holds and compares with LAPACK's symmetric solve.
template <class Entry>
void expectDenseSolution(TvxIpsLinSol& s, FrameworkRun& run, TvxMatCmp* a, const std::vector<double>& full,
                         Entry entry) {
    std::vector<double> b(50), x(50);
    for (int32_t i = 0; i < 50; ++i) b[size_t(i)] = entry(i);
    int32_t status = 0;
    ASSERT_EQ(s.solve(&run.ctx, a, b.data(), 1, x.data(), 0, &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    std::vector<double> dense = full, expected = b;
    std::vector<lapack_int> piv(50);
    ASSERT_EQ(LAPACKE_dsysv(LAPACK_COL_MAJOR, 'L', 50, 1, dense.data(), 50, piv.data(), expected.data(), 50), 0);
    for (int32_t i = 0; i < 50; ++i) EXPECT_NEAR(x[size_t(i)], expected[size_t(i)], 1e-10);
}

TEST(KolmSqdLinSol, QuasiDefiniteSolveAndSwitchToPivoting) {
    FrameworkRun run;
    run.setReal("Ips/Model/LinSys/SkipPivotTol", -1e-9);
    std::vector<double> full;
    AlignedPtr<TvxMatCmp> a(quasiDefinite(full));
    TvxIpsLinSol* created = nullptr;
    ASSERT_EQ(createKolmSqdLinSol(&created), 0);
    AlignedPtr<TvxIpsLinSolKolmSqd> s(static_cast<TvxIpsLinSolKolmSqd*>(created));
    ASSERT_EQ(s->init(&run.ctx), 0);
    EXPECT_EQ(s->control.skipPivotTolerance, 1e-9);
    EXPECT_EQ(s->control.skipPivotParameter, -1e-9);
    int32_t status = 0;
    ASSERT_EQ(s->analyze(&run.ctx, a.get(), &status, nullptr), 0);
    ASSERT_EQ(s->factorize(&run.ctx, a.get(), &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    expectDenseSolution(*s, run, a.get(), full, [](int32_t i) { return std::sin(i + 1.0); });
    s->release(&run.ctx);

    const char* name = "";
    s->factorTypeName(&name);
    EXPECT_STREQ(name, "LDLT");
    ASSERT_EQ(s->useIndefinitePivoting(&run.ctx), 0);
    ASSERT_EQ(s->useIndefinitePivoting(&run.ctx), 0);
    s->factorTypeName(&name);
    EXPECT_STREQ(name, "LBLT");
    ASSERT_EQ(s->init(&run.ctx), 0);  // a new initialisation keeps the indefinite mode
    EXPECT_EQ(s->usesIndefinitePivoting(), 1);
    EXPECT_EQ(s->control.kind, 1);

    // The automatic static pivot: 1e-9 unless the diagonal is huge.
    EXPECT_EQ(TvxIpsLinSolKolmSqd::staticPivotFor(5e-10, *a), 5e-10);
    EXPECT_EQ(TvxIpsLinSolKolmSqd::staticPivotFor(-1e-9, *a), 1e-9);
    a->values[a->starts[0]] = 1e20;
    EXPECT_EQ(TvxIpsLinSolKolmSqd::staticPivotFor(-1e-9, *a), 1e-12);
}

// The switch to pivoting while the quasi-definite factor is still held (the linear system's
// move to the augmented system does this): the held state is never read or freed as an
// indefinite one. A factorisation before the new analysis fails; the new analysis replaces
// the state and solves again (a heap fault here before).
TEST(KolmSqdLinSol, SwitchToPivotingWithTheFactorHeld) {
    FrameworkRun run;
    std::vector<double> full;
    AlignedPtr<TvxMatCmp> a(quasiDefinite(full));
    TvxIpsLinSol* created = nullptr;
    ASSERT_EQ(createKolmSqdLinSol(&created), 0);
    AlignedPtr<TvxIpsLinSolKolmSqd> s(static_cast<TvxIpsLinSolKolmSqd*>(created));
    ASSERT_EQ(s->init(&run.ctx), 0);
    int32_t status = 0;
    ASSERT_EQ(s->analyze(&run.ctx, a.get(), &status, nullptr), 0);
    ASSERT_EQ(s->factorize(&run.ctx, a.get(), &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    ASSERT_EQ(s->useIndefinitePivoting(&run.ctx), 0);
    ASSERT_EQ(s->factorize(&run.ctx, a.get(), &status), 0);
    EXPECT_EQ(status, -8002);
    ASSERT_EQ(s->analyze(&run.ctx, a.get(), &status, nullptr), 0);
    ASSERT_EQ(s->factorize(&run.ctx, a.get(), &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    expectDenseSolution(*s, run, a.get(), full, [](int32_t i) { return std::cos(i + 1.0); });
    s->release(&run.ctx);
}

}  // namespace

// ---- The quasi-definite augmented system -------------------------------------------------------

namespace {

const TvxIpsLinSysFactory* sqdFactories() {
    static const TvxIpsLinSysFactory f[] = {nullptr, createIpsLinSysSpd, createIpsLinSysSqd, nullptr, nullptr};
    return f;
}

// A model of the given data with the augmented system current and an iterate x, z (D = z / x).
template <class Model>
struct SqdRun : AugmentedRun<Model, TvxIpsLinSysSqd, kLinSysSqd> {
    SqdRun(const FakeModelData& d, std::vector<double> xs, std::vector<double> zs, int32_t sparseSolver = 1)
        : AugmentedRun<Model, TvxIpsLinSysSqd, kLinSysSqd>(d, std::move(xs), std::move(zs), sqdFactories(),
                                                          {{"Ips/Model/LinSys/SparseSolver", sparseSolver}}) {}
    using AugmentedRun<Model, TvxIpsLinSysSqd, kLinSysSqd>::system;
    void setUpAndForm() {
        int32_t status = 0;
        ASSERT_EQ(system()->initialize(&this->ctx), 0);
        ASSERT_EQ(system()->form(&this->ctx, &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
    }
};

FakeModelData twoByOne() {
    FakeModelData d;
    d.n = 2, d.m = 1, d.nlo = 2;
    d.dense = {5, 7};
    return d;
}

}  // namespace

TEST(IpsLinSysSqd, SetUpPatternAndRegularisationLadder) {
    SqdRun<FakeLinear> run(twoByOne(), {1, 1}, {2, 3});
    run.setReal("Ips/Model/LinSysSqd/RegUL", 0.01);
    run.setUpAndForm();
    TvxIpsLinSysSqd& s = *run.system();
    const TvxMatCmp& K = *s.augmentedMatrix;
    EXPECT_EQ(std::vector<int32_t>(K.starts, K.starts + 4), (std::vector<int32_t>{0, 2, 4, 5}));
    EXPECT_EQ(std::vector<int32_t>(K.indices, K.indices + 5), (std::vector<int32_t>{0, 2, 1, 2, 2}));
    EXPECT_EQ(std::vector<int32_t>(s.diagPositions, s.diagPositions + 2), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(std::vector<int32_t>(s.constraintPositions, s.constraintPositions + 2), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(s.dualDiagPositions[0], 4);
    // Mode 0, rule 0, D = (2, 3), regUL 0.01.
    EXPECT_DOUBLE_EQ(run.value(0), -2.0001);
    EXPECT_DOUBLE_EQ(run.value(2), -3.0001);
    EXPECT_DOUBLE_EQ(run.value(1), 5.0);
    EXPECT_DOUBLE_EQ(run.value(4), 4e-4 * 4e-4);

    struct Step {
        double before, after;
        int answer;
    };
    for (const Step& st : {Step{0.0, 4e-5, 1}, Step{5e-5, 1e-4, 1}, Step{1e-4, 1e-4, 0}}) {
        s.regUL = s.regLR = st.before;
        EXPECT_EQ(s.raiseRegularization(&run.ctx), st.answer) << st.before;
        EXPECT_EQ(s.regLR, st.after);
    }
    s.regUL = s.regLR = 2e-5;
    EXPECT_EQ(s.lowerRegularization(&run.ctx), 1);
    EXPECT_EQ(s.regUL, 1e-5);
    double written = 0;
    run.params.getNumber("Ips/Model/LinSysSqd/RegUL", written);
    EXPECT_EQ(written, 1e-5);
}

TEST(IpsLinSysSqd, ZeroRegularisationStartsWithPivotingAndModeThreeScales) {
    {
        SqdRun<FakeLinear> run(twoByOne(), {1, 1}, {2, 3}, 0);
        run.setReal("Ips/Model/LinSysSqd/RegUL", 0.0);
        ASSERT_EQ(run.system()->initialize(&run.ctx), 0);
        EXPECT_EQ(run.system()->regType, -1);
        const char* name = "";
        run.system()->linSol->factorTypeName(&name);
        EXPECT_STREQ(name, "LBLT");
    }
    {
        // Mode 3, rule -1, D = (0.25, 4): diagonal -0.25 and -1, constraint column 1 halved.
        SqdRun<FakeLinear> run(twoByOne(), {4, 0.5}, {1, 2});
        run.setInt("Ips/Model/LinSysSqd/Scaling", 3);
        run.setReal("Ips/Model/LinSysSqd/RegUL", 0.0);
        run.setUpAndForm();
        EXPECT_DOUBLE_EQ(run.value(0), -0.25);
        EXPECT_DOUBLE_EQ(run.value(2), -1.0);
        EXPECT_DOUBLE_EQ(run.value(1), 5.0);
        EXPECT_DOUBLE_EQ(run.value(3), 3.5);
    }
}

struct SqdCase {
    int32_t scaling;
    int32_t q;  // 0 linear, 1 diagonal Q, 2 Q with an off-diagonal entry
};

class IpsLinSysSqdSolve : public ::testing::TestWithParam<SqdCase> {};

// The dense solution of [-(D + Q + ρ) Aᵀ; A δ] s = rhs for the 3 x 4 fixture.
static std::vector<double> denseAugmentedSolve(const std::vector<double>& D, const std::vector<double>& Q,
                                        const std::vector<double>& A, double rho, double delta,
                                        std::vector<double> rhs) {
    const int32_t n = 4, m = 3, L = 7;
    std::vector<double> K(size_t(L) * L, 0.0);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) K[size_t(i) * L + j] = -Q[size_t(i) * n + j] - (i == j ? D[size_t(i)] + rho : 0.0);
    for (int32_t i = 0; i < m; ++i) {
        K[size_t(n + i) * L + n + i] = delta;
        for (int32_t j = 0; j < n; ++j) K[size_t(j) * L + n + i] = K[size_t(n + i) * L + j] = A[size_t(i) * n + j];
    }
    std::vector<lapack_int> piv(static_cast<size_t>(L));
    EXPECT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, L, 1, K.data(), L, piv.data(), rhs.data(), 1), 0);
    return rhs;
}

TEST_P(IpsLinSysSqdSolve, MatchesTheDenseRegularisedSystem) {
    const SqdCase c = GetParam();
    FakeModelData d;
    d.n = 4, d.m = 3, d.nlo = 4;
    d.dense = {1, 0, 2, 1, 0, 1, 3, 0, 1, 1, 4, 0};
    const std::vector<double> x{1, 2, 3, 4}, z{1, 1, 0.5, 2};
    std::vector<double> Q(16, 0.0);
    auto check = [&](auto& run) {
        run.setInt("Ips/Model/LinSysSqd/Scaling", c.scaling);
        run.setReal("Ips/Model/LinSysSqd/RegUL", 1e-3);
        run.setReal("Ips/Model/LinSysSqd/RegLR", 1e-3);
        TvxIpsLinSysSqd& s = *run.system();
        int32_t status = 0;
        ASSERT_EQ(s.formAndFactorize(&run.ctx, &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        const std::vector<double> rhs{0.5, -1, 2, 0.25, 1, -2, 3};
        std::vector<double> sol(7, 0.0);
        ASSERT_EQ(s.solveCore(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        std::vector<double> D(4);
        for (int32_t j = 0; j < 4; ++j) D[size_t(j)] = z[size_t(j)] / x[size_t(j)];
        const std::vector<double> expected = denseAugmentedSolve(D, Q, d.dense, 1e-6, 1e-6, rhs);
        for (int32_t i = 0; i < 7; ++i) EXPECT_NEAR(sol[size_t(i)], expected[size_t(i)], 1e-10 * (1 + std::fabs(expected[size_t(i)]))) << i;
    };
    if (c.q == 0) {
        SqdRun<FakeLinear> run(d, x, z);
        check(run);
        return;
    }
    SqdRun<FakeQuadratic> run(d, x, z);
    const std::vector<double> diag{2, 1, 0, 3};
    for (int32_t j = 0; j < 4; ++j) Q[size_t(j) * 4 + j] = diag[size_t(j)];
    if (c.q == 1) {
        run.setQ({}, {}, {}, diag);
    } else {
        Q[1 * 4 + 0] = Q[0 * 4 + 1] = 0.5;  // (1, 0)
        run.setQ({0, 2, 3, 3, 4}, {0, 1, 1, 3}, {2, 0.5, 1, 3}, diag);
    }
    check(run);
}

INSTANTIATE_TEST_SUITE_P(ModesAndModels, IpsLinSysSqdSolve,
                         ::testing::Values(SqdCase{0, 0}, SqdCase{1, 0}, SqdCase{2, 0}, SqdCase{3, 0}, SqdCase{0, 1},
                                           SqdCase{1, 1}, SqdCase{3, 1}, SqdCase{0, 2}, SqdCase{1, 2}, SqdCase{2, 2},
                                           SqdCase{3, 2}));

TEST(IpsLinSysSqd, BreakdownRebuildsWithPivoting) {
    SqdRun<FakeLinear> run(twoByOne(), {1, 1}, {2, 3}, 0);
    run.setUpAndForm();
    TvxIpsLinSysSqd& s = *run.system();
    s.releaseLinSol(&run.ctx);
    s.linSol = new (ipsAlignedAlloc(sizeof(FailingLinSol))) FailingLinSol(kLinSolQuasiDefinite, "LDLT");
    int32_t status = 0;
    // The indefinite module analyses the rebuilt back end; where it is not registered the
    // analysis reports its failure code, the switch has happened all the same.
    (void)s.factorize(&run.ctx, &status);
    ASSERT_NE(s.linSol, nullptr);
    const char* name = "";
    s.linSol->factorTypeName(&name);
    EXPECT_STREQ(name, "LBLT");  // the Kolm quasi-definite back end in its indefinite mode
    EXPECT_STREQ(s.linSol->name, "Kolm");
}

// The improvement stage with scripted measurements.
class ScriptedSqd : public TvxIpsLinSysSqd {
public:
    using TvxIpsLinSysSqd::TvxIpsLinSysSqd;
    int measureSolveQuality(TvxIpsContext*, const double*, const double*, double* q) override {
        *q = 1e-3;
        return 0;
    }
    int iterativeRefinement(TvxIpsContext*, const double*, double*, int32_t, double* q, int32_t* st) override {
        *q = 1e-3;
        *st = kIpsStepFailedFloored;
        return 0;
    }
};

TEST(IpsLinSysSqd, ImprovementStageLadder) {
    SqdRun<FakeLinear> run(twoByOne(), {1, 1}, {2, 3});
    run.setInt("Ips/Model/LinSys/IrIterLimit", 10);
    run.setInt("Ips/Model/LinSysSqd/PivotSetting", 0);
    run.setInt("Ips/Model/LinSysSqd/MaxResets", 2);
    TvxIpsLinSysHolder* h = run.solver.linSysHolder;
    TvxIpsLinSys* original = h->items[kLinSysSqd];
    original->releaseLinSol(&run.ctx);
    destroyAndFreeObject(&original);
    ScriptedSqd* spy = nullptr;
    ASSERT_EQ(createObject(&spy, h, int32_t(kLinSysSqd), int32_t(kLinSolDenseSqd)), 0);
    h->items[kLinSysSqd] = spy;
    run.setUpAndForm();
    run.solver.iterating = 1;
    std::vector<double> rhs(3, 1.0), sol(3, 0.0);
    int32_t status = 0;
    ASSERT_EQ(spy->refine(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(status, kIpsFinalStepRejected);
    EXPECT_DOUBLE_EQ(spy->regUL, 4e-5);
    ASSERT_EQ(spy->refine(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(status, kIpsFinalStepRejected);
    EXPECT_DOUBLE_EQ(spy->regUL, 1e-4);
    EXPECT_EQ(spy->savedRegUL, 1e99);
    // 1e-4 stays: the scaling is switched twice, then stalls are counted; a sixth stall
    // restarts the system with zero regularisation.
    ASSERT_EQ(spy->refine(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(status, kIpsFinalStepRejected);
    EXPECT_EQ(spy->scaling, 1);
    ASSERT_EQ(spy->refine(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(spy->scaling, 0);  // the parameter's mode
    spy->failedImprovementStreak = 5;
    ASSERT_EQ(spy->refine(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(status, kIpsStatusRetry);
    EXPECT_EQ(spy->regUL, 0.0);
    EXPECT_EQ(spy->regLR, 0.0);
}
