// The linear-system frame: back-end codes, approach selection, the dense LAPACK back ends
// (texts, statuses, residuals on random systems) and the solve driver's changes of
// formulation and refinement outcomes, with a scripted system.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsLinSolDense.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsLinSys.h"

using namespace Tarvo;
using ipmtest::FakeLinear;
using ipmtest::LoadedRun;
using ipmtest::Triplet;

namespace {

// The lower triangle of a dense symmetric matrix (row-major) by columns.
TvxMatCmp* lowerTriangle(int32_t n, const std::vector<double>& dense) {
    if (n == 0) {
        TvxMatCmp* empty = nullptr;
        EXPECT_EQ(createEmptyMatCmp(&empty, nullptr), 0);
        return empty;
    }
    std::vector<Triplet> entries;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = j; i < n; ++i)
            if (dense[size_t(i) * n + j] != 0.0 || i == j) entries.push_back({i, j, dense[size_t(i) * n + j]});
    return ipmtest::matrixFromTriplets(n, n, entries);
}

// max |b - K x| / (max |K| max |x| + max |b|).
double relativeResidual(int32_t n, const std::vector<double>& k, const std::vector<double>& x,
                        const std::vector<double>& b) {
    double r = 0, kmax = 0, xmax = 0, bmax = 0;
    for (int32_t i = 0; i < n; ++i) {
        double s = b[size_t(i)];
        for (int32_t j = 0; j < n; ++j) {
            s -= k[size_t(i) * n + j] * x[size_t(j)];
            kmax = std::max(kmax, std::fabs(k[size_t(i) * n + j]));
        }
        r = std::max(r, std::fabs(s));
        xmax = std::max(xmax, std::fabs(x[size_t(i)]));
        bmax = std::max(bmax, std::fabs(b[size_t(i)]));
    }
    return r / (kmax * xmax + bmax);
}

struct BackEnd {
    AlignedPtr<TvxIpsLinSol> solver;
    explicit BackEnd(int (*create)(TvxIpsLinSol**)) {
        TvxIpsLinSol* s = nullptr;
        EXPECT_EQ(create(&s), 0);
        solver.reset(s);
    }
    // Analyse and factorise K (row-major); the factorisation status.
    int32_t factor(TvxIpsContext* ctx, int32_t n, const std::vector<double>& k, AlignedPtr<TvxMatCmp>& holder) {
        holder.reset(lowerTriangle(n, k));
        int32_t status = 0;
        EXPECT_EQ(solver->analyze(ctx, holder.get(), &status, nullptr), 0);
        EXPECT_EQ(status, kIpsStatusNormal);
        EXPECT_EQ(solver->factorize(ctx, holder.get(), &status), 0);
        return status;
    }
};

TEST(DenseBackEnds, CholeskyLdltAndBunchKaufmanOnSmallSystems) {
    ipmtest::FrameworkRun run;
    run.sink->setLevel(12, 4);
    AlignedPtr<TvxMatCmp> a;
    const std::vector<double> spd = {4, 1, 0, 1, 3, 1, 0, 1, 2};
    BackEnd chol(createDenseSpdLinSol);
    ASSERT_EQ(chol.factor(&run.ctx, 3, spd, a), kIpsStatusNormal);
    std::vector<double> x = {1, 2, 3};  // solved in place
    const std::vector<double> b = x;
    int32_t status = 0;
    ASSERT_EQ(chol.solver->solve(&run.ctx, a.get(), x.data(), 1, x.data(), 0, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_LT(relativeResidual(3, spd, x, b), 1e-12);
    EXPECT_EQ(chol.factor(&run.ctx, 3, {1, 0, 0, 0, -1, 0, 0, 0, 1}, a), kIpsFactorizationFailed);

    BackEnd ldlt(createDenseSqdLinSol);
    // An exactly singular D: refused, never solved through a zero pivot.
    EXPECT_EQ(ldlt.factor(&run.ctx, 2, {0, 0, 0, 1}, a), kIpsFactorizationFailed);
    EXPECT_EQ(ldlt.factor(&run.ctx, 2, {-1, 2, 2, 1}, a), kIpsStatusNormal);

    BackEnd bk(createDenseSidLinSol);
    run.sink->text.clear();
    EXPECT_EQ(bk.factor(&run.ctx, 2, {0, 0, 0, 1}, a), kIpsStatusNormal);
    EXPECT_EQ(run.sink->text, "SYTRF: D[1, 1] is 0.\n");
    std::vector<double> y = {1, 1};
    EXPECT_EQ(bk.solver->solve(&run.ctx, a.get(), y.data(), 1, y.data(), 0, &status), kIpsSolveFailed);

    const char* name = nullptr;
    for (auto [backEnd, text] : {std::pair{&chol, "LLT"}, {&ldlt, "LDLT"}, {&bk, "LBLT"}}) {
        backEnd->solver->factorTypeName(&name);
        EXPECT_STREQ(name, text);
    }
    EXPECT_EQ(chol.solver->isLdlt(0, 0, 0), 0);
    EXPECT_EQ(bk.solver->usesIndefinitePivoting(), 1);
    run.sink->text.clear();
    chol.solver->print(&run.ctx, &run.messenger, 12, 1);
    EXPECT_EQ(run.sink->text, "Solver name : Dense Cholesky.\n");
    EXPECT_EQ(ipsStatusOf([&] { return chol.solver->sparseSolve(&run.ctx, a.get(), 0, nullptr, nullptr, nullptr, &status); }), -1);

    BackEnd empty(createDenseSpdLinSol);
    EXPECT_EQ(empty.factor(&run.ctx, 0, {}, a), kIpsStatusNormal);
}

TEST(DenseBackEnds, RandomSystemsUpToOrder300) {
    ipmtest::FrameworkRun run;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t n : {1, 17, 120, 300}) {
        SCOPED_TRACE(n);
        std::vector<double> g(size_t(n) * n);
        for (double& v : g) v = u(rng);
        // SPD: Gᵀ G + I; quasi-definite: [-(I + diag) B; Bᵀ I + diag]; indefinite: G + Gᵀ.
        std::vector<double> spd(size_t(n) * n, 0.0), sqd(size_t(n) * n, 0.0), sid(size_t(n) * n, 0.0);
        const int32_t h = n / 2;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) {
                double s = i == j ? 1.0 : 0.0;
                for (int32_t k = 0; k < n; ++k) s += g[size_t(k) * n + i] * g[size_t(k) * n + j];
                spd[size_t(i) * n + j] = s;
                sid[size_t(i) * n + j] = g[size_t(i) * n + j] + g[size_t(j) * n + i];
                const bool topI = i < h, topJ = j < h;
                if (i == j) sqd[size_t(i) * n + j] = (topI ? -1.0 : 1.0) * (1.0 + std::fabs(g[size_t(i) * n + i]));
                else if (topI != topJ) sqd[size_t(i) * n + j] = topI ? g[size_t(i) * n + j] : g[size_t(j) * n + i];
            }
        std::vector<double> b(static_cast<size_t>(n));
        for (double& v : b) v = u(rng);
        for (auto [create, k] : {std::pair{&createDenseSpdLinSol, &spd}, {&createDenseSqdLinSol, &sqd}, {&createDenseSidLinSol, &sid}}) {
            BackEnd be(create);
            AlignedPtr<TvxMatCmp> a;
            ASSERT_EQ(be.factor(&run.ctx, n, *k, a), kIpsStatusNormal);
            std::vector<double> x(static_cast<size_t>(n));
            int32_t status = 0;
            ASSERT_EQ(be.solver->solve(&run.ctx, a.get(), b.data(), 1, x.data(), 0, &status), 0);
            EXPECT_LT(relativeResidual(n, *k, x, b), 1e-12);
        }
    }
}

// A system over a fixed symmetric matrix solved by its back end, with scripted
// factorisation and refinement statuses and counts of its steps.
class ScriptedSystem : public TvxIpsLinSys {
public:
    ScriptedSystem(TvxIpsLinSysHolder* h, int32_t a, int32_t code) : TvxIpsLinSys(h, a, code) {}
    static int create(TvxIpsLinSys** out, TvxIpsContext*, TvxIpsLinSysHolder* h, int32_t a, int32_t code) {
        ScriptedSystem* s = nullptr;
        const int result = createObject(&s, h, a, code);
        *out = s;
        return result;
    }
    int hasSetUp() override { return 1; }
    int setUp(TvxIpsContext*) override { return ++setUps, 0; }
    int hasForm() override { return 1; }
    int form(TvxIpsContext*, int32_t* status) override {
        ++forms;
        *status = kIpsStatusNormal;
        return 0;
    }
    int hasAnalyze() override { return 1; }
    int analyze(TvxIpsContext* ctx, int32_t* status) override {
        return linSol->analyze(ctx, matrix, status, nullptr);
    }
    int hasFactorize() override { return 1; }
    int factorize(TvxIpsContext* ctx, int32_t* status) override {
        int32_t scripted = kIpsStatusNormal;
        if (!factorStatuses.empty()) {
            scripted = factorStatuses.front();
            factorStatuses.erase(factorStatuses.begin());
        }
        if (scripted != kIpsStatusNormal && scripted != kIpsNoRecovery) {
            *status = scripted;
            return 0;
        }
        const int code = linSol->factorize(ctx, matrix, status);
        if (scripted == kIpsNoRecovery) *status = scripted;  // a small-pivot warning
        return code;
    }
    int hasSolveCore() override { return 1; }
    int solveCore(TvxIpsContext* ctx, const double* rhs, int32_t, double* sol, int32_t* status) override {
        return linSol->solve(ctx, matrix, rhs, 1, sol, 0, status);
    }
    int hasRefine() override { return refineStatuses.empty() ? 0 : 1; }
    int refine(TvxIpsContext*, const double*, int32_t, double*, int32_t* status) override {
        *status = refineStatuses.front();
        refineStatuses.erase(refineStatuses.begin());
        return 0;
    }

    static inline TvxMatCmp* matrix = nullptr;
    std::vector<int32_t> factorStatuses, refineStatuses;
    int setUps = 0, forms = 0;
};

// A quasi-definite back end that counts the switches to indefinite pivoting.
class SpyLdlt : public TvxIpsLinSolDense {
public:
    SpyLdlt() : TvxIpsLinSolDense(kLdlt, "Dense LDLT", kLinSolQuasiDefinite, kTvxIpsLinSolDenseSqdUnit) {}
    int useIndefinitePivoting(TvxIpsContext*) override { return ++switches, 0; }
    int switches = 0;
};

const TvxIpsLinSysFactory kScripted[kLinSysApproachCount] = {ScriptedSystem::create, ScriptedSystem::create,
                                                             ScriptedSystem::create, ScriptedSystem::create,
                                                             ScriptedSystem::create};

// A solver with a fake model, the scripted systems and the SPD matrix of the 2 x 2 LP's normal
// equations A D Aᵀ (A = [1 2 1 0; 3 1 0 1], D = diag(1, 2, 0.5, 4)).
struct DriverRun : LoadedRun<FakeLinear> {
    AlignedPtr<TvxMatCmp> m;
    std::vector<double> dense = {1 + 8 + 0.5, 3 + 4, 3 + 4, 9 + 2 + 4};
    SpyLdlt* spy = nullptr;
    DriverRun() {
        ipmtest::TestSolver& s = solver;
        freeIpsLinSysHolder(&s.linSysHolder, &ctx);
        EXPECT_EQ(createIpsLinSysHolder(&s.linSysHolder, &ctx, kScripted), 0);
        m.reset(lowerTriangle(2, dense));
        ScriptedSystem::matrix = m.get();
        TvxIpsLinSys* quasi = s.linSysHolder->items[kLinSysSqd];
        quasi->releaseLinSol(&ctx);
        EXPECT_EQ(createObject(&spy), 0);
        quasi->linSol = spy;
        s.linSysHolder->approach = kLinSysSpd;
    }
    ScriptedSystem& at(int32_t approach) { return *static_cast<ScriptedSystem*>(solver.linSysHolder->items[approach]); }
    int32_t approach() const { return solver.linSysHolder->approach; }
};

TEST(LinSysFrame, BackEndCodesAndApproachSelection) {
    LoadedRun<FakeLinear> run;
    const int32_t* k = run.solver.linSysHolder->kinds;
    EXPECT_EQ(std::vector<int32_t>(k, k + 6), (std::vector<int32_t>{4, 26, 43, 43, 60, 4}));
    run.setInt("Ips/Model/LinSys/SparseSolver", 0);
    ASSERT_EQ(createIpsLinSysObjects(run.solver.linSysHolder, &run.ctx), 0);
    EXPECT_EQ(std::vector<int32_t>(k, k + 6), (std::vector<int32_t>{8, 30, 47, 47, 60, 47}));
    run.setInt("Ips/Model/LinSys/PreferredSparseSolver", 1);
    ASSERT_EQ(createIpsLinSysObjects(run.solver.linSysHolder, &run.ctx), 0);
    EXPECT_EQ(k[1], 28);

    ScriptedSystem bare(run.solver.linSysHolder, kLinSysBbd, kLinSolNone);
    EXPECT_EQ(bare.linSol, nullptr);
    EXPECT_EQ(createIpsLinSol(&bare, kLinSolNoneAlt), 0);
    EXPECT_EQ(bare.linSol, nullptr);
    EXPECT_EQ(ipsStatusOf([&] { return createIpsLinSol(&bare, 5); }), -1);
    for (int32_t code : {kLinSolLorrinSid, kLinSolLorrinSpd, kLinSolLorrinSqd}) {
        ASSERT_EQ(createIpsLinSol(&bare, code), 0) << code;
        ASSERT_NE(bare.linSol, nullptr);
        EXPECT_STREQ(bare.linSol->name, "Lorrin");
        bare.releaseLinSol(&run.ctx);
    }

    // A reduced-KKT choice becomes 1 without dense columns, 2 with every column dense.
    run.data.n = 4;
    run.data.m = 2;
    run.install();
    TvxIpsLinSysHolder* h = run.solver.linSysHolder;
    h->approach = kLinSysSqdReducedKKT;
    ASSERT_EQ(selectIpsLinSysApproach(h, &run.ctx), 0);
    EXPECT_EQ(h->approach, kLinSysSpd);
    EXPECT_EQ(h->enabled, 1);
    run.model->numDenseCols = 4;
    h->approach = kLinSysSqdReducedKKT;
    ASSERT_EQ(selectIpsLinSysApproach(h, &run.ctx), 0);
    EXPECT_EQ(h->approach, kLinSysSqd);
    run.model->numDenseCols = 0;
    ASSERT_EQ(resetIpsLinSysHolder(h, &run.ctx), 0);
    EXPECT_EQ(h->approach, kLinSysNone);
    EXPECT_EQ(h->enabled, 0);
}

TEST(LinSysFrame, NewtonSystemThroughTheDriverAndTheDenseCholesky) {
    DriverRun run;
    const std::vector<double> r = {1.5, -2.0};
    std::vector<double> x(2);
    int32_t status = 0;
    ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    // Independent residual: A D Aᵀ x = r from A and D themselves.
    const double A[2][4] = {{1, 2, 1, 0}, {3, 1, 0, 1}}, D[4] = {1, 2, 0.5, 4};
    for (int32_t i = 0; i < 2; ++i) {
        double s = 0;
        for (int32_t j = 0; j < 2; ++j)
            for (int32_t c = 0; c < 4; ++c) s += A[i][c] * D[c] * A[j][c] * x[size_t(j)];
        EXPECT_NEAR(s, r[size_t(i)], 1e-12 * 20);
    }
    ScriptedSystem& spd = run.at(kLinSysSpd);
    EXPECT_EQ(spd.initialised, 1);
    EXPECT_EQ(spd.factorizeCount, 1);
    EXPECT_EQ(spd.solveCount, 1);
    // A second solve for the same iterate reuses the factor; a new iterate forms again.
    ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
    EXPECT_EQ(spd.factorizeCount, 1);
    spd.formed = spd.factorised = 0;
    ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
    EXPECT_EQ(spd.forms, 2);
    EXPECT_EQ(spd.setUps, 1);
}

TEST(LinSysFrame, FailedFactorisationsChangeTheFormulation) {
    DriverRun run;
    run.at(kLinSysSpd).factorStatuses = {kIpsFactorizationFailed};
    const std::vector<double> r = {1, 1};
    std::vector<double> x(2);
    int32_t status = 0;
    ASSERT_EQ(run.at(kLinSysSpd).solve(&run.ctx, r.data(), 1, x.data(), &status, 1), 0);
    EXPECT_EQ(status, kIpsStatusRetry);
    EXPECT_EQ(run.approach(), kLinSysSqd);
    EXPECT_EQ(run.spy->switches, 1);
    EXPECT_EQ(run.at(kLinSysSpd).initialised, 0);  // the old system was reset

    // Through the holder: the quasi-definite system fails too, the indefinite one solves.
    run.at(kLinSysSqd).factorStatuses = {kIpsFactorizationFailed};
    ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_EQ(run.approach(), kLinSysSid);
    EXPECT_EQ(run.at(kLinSysSid).solveCount, 1);

    // The indefinite system has nothing to change to: its failure is the answer.
    run.at(kLinSysSid).formed = run.at(kLinSysSid).factorised = 0;
    run.at(kLinSysSid).factorStatuses = {kIpsFactorizationFailed};
    ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
    EXPECT_EQ(status, kIpsFactorizationFailed);
    EXPECT_EQ(run.approach(), kLinSysSid);

    // A small-pivot warning counts as a factorisation.
    DriverRun warned;
    warned.at(kLinSysSpd).factorStatuses = {kIpsNoRecovery};
    ASSERT_EQ(solveIpsLinSysHolder(warned.solver.linSysHolder, &warned.ctx, r.data(), x.data(), &status, 1), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_EQ(warned.approach(), kLinSysSpd);
}

TEST(LinSysFrame, RefinementOutcomes) {
    const std::vector<double> r = {1, 1};
    std::vector<double> x(2);
    int32_t status = 0;
    {  // 10004 on the quasi-definite system: unhandled.
        DriverRun run;
        run.solver.linSysHolder->approach = kLinSysSqd;
        run.at(kLinSysSqd).refineStatuses = {kIpsStatusStop};
        ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
        EXPECT_EQ(status, kIpsNoRecovery);
    }
    {  // 10004 on the normal equations: started over from initialisation and solved again.
        DriverRun run;
        run.at(kLinSysSpd).refineStatuses = {kIpsStatusStop};
        ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
        EXPECT_EQ(status, kIpsStatusNormal);
        EXPECT_EQ(run.at(kLinSysSpd).setUps, 2);
        EXPECT_EQ(run.at(kLinSysSpd).solveCount, 1);  // counters start over with the object
    }
    {  // 10003 on the reduced KKT system: to the quasi-definite one.
        DriverRun run;
        run.solver.linSysHolder->approach = kLinSysSqdReducedKKT;
        run.at(kLinSysSqdReducedKKT).refineStatuses = {kIpsStepFailedFloored};
        ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
        EXPECT_EQ(run.approach(), kLinSysSqd);
        EXPECT_EQ(status, kIpsStatusNormal);
    }
    {  // 10000: form and factorise again; an outcome that keeps coming back ends unhandled.
        DriverRun run;
        run.at(kLinSysSpd).refineStatuses = {kIpsFinalStepRejected, kIpsStatusNeutral};
        ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
        EXPECT_EQ(status, kIpsStatusNormal);
        EXPECT_EQ(run.at(kLinSysSpd).factorizeCount, 2);
        EXPECT_EQ(run.at(kLinSysSpd).refineOutcomeCount, 1);
        run.at(kLinSysSpd).refineStatuses.assign(50, kIpsFinalStepRejected);
        ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 1), 0);
        EXPECT_EQ(status, kIpsNoRecovery);
    }
    {  // Refine flag 0: no refinement.
        DriverRun run;
        run.at(kLinSysSpd).refineStatuses = {kIpsStatusStop};
        ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, r.data(), x.data(), &status, 0), 0);
        EXPECT_EQ(status, kIpsStatusNormal);
        EXPECT_EQ(run.at(kLinSysSpd).refineStatuses.size(), 1u);
    }
}

TEST(LinSysFrame, HomogeneousBorderOfTheSelfDualFormulation) {
    LoadedRun<FakeLinear> run(kIpsSelfDual | kIpsMainLoop);
    run.data.n = 3;
    run.data.m = 2;
    run.data.c = {1, 2, 3};
    run.data.b = {4, 5};
    run.data.dense = {1, 0, 1, 0, 1, 1};
    run.install();
    run.solver.statHolder->kind = 0;
    ipmtest::IterateOwner point(&run.ctx);
    point.set({1, 1, 1, 2}, {1, 1, 1, 3}, {0, 0});  // tau 2, kappa 3
    run.solver.stat()->currentIterate = point.it;
    ScriptedSystem s(run.solver.linSysHolder, kLinSysSpd, kLinSolNone);
    ASSERT_EQ(s.initialize(&run.ctx), 0);
    int32_t status = 0;
    ASSERT_EQ(s.computeHomogeneousBorder(&run.ctx, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_EQ(std::vector<double>(s.borderFirst, s.borderFirst + 5), (std::vector<double>{-1, -2, -3, -4, -5}));
    EXPECT_EQ(std::vector<double>(s.borderSecond, s.borderSecond + 5), (std::vector<double>{-1, -2, -3, 4, 5}));
    EXPECT_DOUBLE_EQ(s.borderCorner, 1.5);  // kappa / tau
    // The corrector's skip flag leaves the border as it is.
    s.skipBorder = 1;
    s.borderCorner = 0.0;
    ASSERT_EQ(s.computeHomogeneousBorder(&run.ctx, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_EQ(s.borderCorner, 0.0);
    ASSERT_EQ(s.reset(&run.ctx), 0);
    EXPECT_EQ(s.borderFirst, nullptr);
    run.solver.stat()->currentIterate = nullptr;
}

TEST(LinSysFrame, RefactorisationRuleAndOrdering) {
    ScriptedSystem s(nullptr, kLinSysSpd, kLinSolNone);
    const struct {
        int32_t n, count, want;
    } cases[] = {{5000, 300, 0}, {5001, 151, 1}, {150000, 3001, 1}, {250000, 2501, 1}, {250000, 2500, 0}};
    for (auto c : cases) EXPECT_EQ(s.needsRefactorization(c.n, c.count), c.want) << c.n << " " << c.count;

    const int32_t order[] = {2, 0, 1};
    ASSERT_EQ(s.keepOrdering(nullptr, order, 3), 0);
    ASSERT_EQ(s.keepOrdering(nullptr, nullptr, 7), 0);  // keeps the earlier one
    ASSERT_EQ(s.orderingLength, 3);
    EXPECT_EQ(s.ordering[0], 2);
    std::vector<int32_t> seq(20, 1);
    EXPECT_EQ(addIndexSequence(20, seq.data(), 5), 20);
    EXPECT_EQ(seq[19], 1 + 5 + 19);
    EXPECT_EQ(addIndexSequence(0, seq.data(), 5), 0);
    fillSequence(3, seq.data(), 7);
    EXPECT_EQ(seq[2], 9);
}

}  // namespace
