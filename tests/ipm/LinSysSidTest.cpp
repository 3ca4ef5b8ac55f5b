// The indefinite augmented system: its pattern, the forming's values, the solve against a
// dense solve of the unregularised Newton system for linear and quadratic models with both
// back ends and both scaling modes, attached diagonals, and what it raises and passes on.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <vector>

#include "DirectionTestSupport.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsLinSysSid.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

const TvxIpsLinSysFactory* sidFactories() {
    static const TvxIpsLinSysFactory f[] = {createIpsLinSysSid, nullptr, nullptr, nullptr, nullptr};
    return f;
}

// A model of the given data with approach 0 current and an iterate x, z (D = z / x).
template <class Model>
struct SidRun : AugmentedRun<Model, TvxIpsLinSysSid, kLinSysSid> {
    SidRun(const FakeModelData& d, std::vector<double> xs, std::vector<double> zs, int32_t sparseSolver, int32_t scaling)
        : AugmentedRun<Model, TvxIpsLinSysSid, kLinSysSid>(
              d, std::move(xs), std::move(zs), sidFactories(),
              {{"Ips/Model/LinSys/SparseSolver", sparseSolver}, {"Ips/Model/LinSysSid/Scaling", scaling}}) {}
};

// The dense solution of [-(diag(d) + Q)  Aᵀ; A  diag(e)] s = rhs (Q and A row-major).
std::vector<double> denseSolve(const std::vector<double>& d, const std::vector<double>& Q, const std::vector<double>& A,
                               const std::vector<double>& e, std::vector<double> rhs) {
    const int32_t n = int32_t(d.size()), m = int32_t(e.size()), L = n + m;
    std::vector<double> K(size_t(L) * L, 0.0);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) K[size_t(i) * L + j] = -Q[size_t(i) * n + j] - (i == j ? d[size_t(i)] : 0.0);
    for (int32_t i = 0; i < m; ++i) {
        K[size_t(n + i) * L + n + i] = e[size_t(i)];
        for (int32_t j = 0; j < n; ++j) K[size_t(j) * L + n + i] = K[size_t(n + i) * L + j] = A[size_t(i) * n + j];
    }
    std::vector<lapack_int> piv(static_cast<size_t>(L));
    EXPECT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, L, 1, K.data(), L, piv.data(), rhs.data(), 1), 0);
    return rhs;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what, double tol = 1e-10) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol * (1 + std::fabs(want[i]))) << what << " entry " << i;
}

// 3 x 4, column 0 free.
FakeModelData threeByFour() {
    FakeModelData d;
    d.n = 4, d.m = 3, d.nfree = 1, d.nlo = 3;
    d.dense = {1, 0, 2, 1,  //
               0, 1, 3, 0,  //
               1, 1, 4, 0};
    return d;
}

}  // namespace

TEST(IpsLinSysSid, PatternPositionsAndFormedValues) {
    {
        // Columns of A with 1, 0 and 2 entries.
        FakeModelData d;
        d.n = 3, d.m = 2, d.nlo = 3;
        d.dense = {2, 0, 3,  //
                   0, 0, 4};
        SidRun<FakeLinear> run(d, {1, 1, 2}, {2, 3, 1}, 1, 0);
        ASSERT_EQ(run.system()->initialize(&run.ctx), 0);
        const TvxIpsLinSysSid& s = *run.system();
        const TvxMatCmp& K = *s.augmentedMatrix;
        EXPECT_EQ(std::vector<int32_t>(K.starts, K.starts + 6), (std::vector<int32_t>{0, 2, 3, 6, 7, 8}));
        EXPECT_EQ(std::vector<int32_t>(K.indices, K.indices + 8), (std::vector<int32_t>{0, 3, 1, 2, 3, 4, 3, 4}));
        EXPECT_EQ(std::vector<int32_t>(s.constraintPositions, s.constraintPositions + 3), (std::vector<int32_t>{1, 4, 5}));
        EXPECT_EQ(std::vector<int32_t>(s.dualDiagPositions, s.dualDiagPositions + 2), (std::vector<int32_t>{6, 7}));
        EXPECT_EQ(s.dualDim, 2);
        EXPECT_EQ(s.scaling, 0);
        int32_t status = 0;
        ASSERT_EQ(run.system()->form(&run.ctx, &status), 0);
        EXPECT_EQ(status, kIpsStatusNormal);
        EXPECT_DOUBLE_EQ(run.value(0), -2.0);
        EXPECT_DOUBLE_EQ(run.value(3), -0.5);
        EXPECT_DOUBLE_EQ(run.value(5), 4.0);
        EXPECT_DOUBLE_EQ(run.value(6), 0.0);
    }
    {
        // A diagonal Q: -Qdiag at set-up, -(D + Qdiag) once formed.
        SidRun<FakeQuadratic> run(threeByFour(), {1, 2, 3, 4}, {1, 1, 0.5, 2}, 1, 0);
        run.setQ({}, {}, {}, {2, 1, 0, 3});
        ASSERT_EQ(run.system()->initialize(&run.ctx), 0);
        const TvxIpsLinSysSid& s = *run.system();
        EXPECT_EQ(s.quadPositions, nullptr);
        EXPECT_DOUBLE_EQ(run.value(s.diagPositions[3]), -3.0);
        int32_t status = 0;
        ASSERT_EQ(run.system()->form(&run.ctx, &status), 0);
        EXPECT_DOUBLE_EQ(run.value(s.diagPositions[0]), -2.0);  // free: Qdiag alone
        EXPECT_DOUBLE_EQ(run.value(s.diagPositions[3]), -3.5);
    }
}

struct SidCase {
    int32_t sparseSolver;  // 0 Kolm LBLT, 1 dense Bunch-Kaufman
    int32_t scaling;
    int32_t q;  // 0 linear, 1 diagonal Q, 2 Q with an off-diagonal entry
};

class IpsLinSysSidSolve : public ::testing::TestWithParam<SidCase> {};

TEST_P(IpsLinSysSidSolve, MatchesTheDenseNewtonSystem) {
    const SidCase c = GetParam();
    const FakeModelData data = threeByFour();
    const std::vector<double> x{1, 2, 3, 4}, z{1, 1, 0.5, 2};
    std::vector<double> d(4), Q(16, 0.0);
    for (int32_t j = 1; j < 4; ++j) d[size_t(j)] = z[size_t(j)] / x[size_t(j)];  // 0 at the free column
    const std::vector<double> rhs{0.5, -1, 2, 0.25, 1, -2, 3};
    auto check = [&](auto& run) {
        TvxIpsLinSysSid& s = *run.system();
        int32_t status = 0;
        ASSERT_EQ(s.formAndFactorize(&run.ctx, &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        const char* factor = "";
        s.linSol->factorTypeName(&factor);
        EXPECT_STREQ(factor, "LBLT");
        std::vector<double> sol(7, 0.0);
        // Through the driver: no refinement stage, the solve as it comes.
        ASSERT_EQ(s.solve(&run.ctx, rhs.data(), 1, sol.data(), &status, 1), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        expectNear(sol, denseSolve(d, Q, data.dense, {0, 0, 0}, rhs), "solution", 1e-10);
    };
    if (c.q == 0) {
        SidRun<FakeLinear> run(data, x, z, c.sparseSolver, c.scaling);
        check(run);
        return;
    }
    SidRun<FakeQuadratic> run(data, x, z, c.sparseSolver, c.scaling);
    const std::vector<double> diag{2, 1, 0, 3};  // the free column has a curvature
    for (int32_t j = 0; j < 4; ++j) Q[size_t(j) * 4 + j] = diag[size_t(j)];
    if (c.q == 1) {
        run.setQ({}, {}, {}, diag);
    } else {
        Q[1 * 4 + 0] = Q[0 * 4 + 1] = 0.5;
        run.setQ({0, 2, 3, 3, 4}, {0, 1, 1, 3}, {2, 0.5, 1, 3}, diag);
    }
    check(run);
}

INSTANTIATE_TEST_SUITE_P(BackEndsModesAndModels, IpsLinSysSidSolve,
                         ::testing::Values(SidCase{1, 0, 0}, SidCase{1, 1, 0}, SidCase{0, 0, 0}, SidCase{0, 1, 0},
                                           SidCase{1, 0, 1}, SidCase{1, 1, 1}, SidCase{0, 0, 1}, SidCase{0, 1, 1}, SidCase{1, 0, 2},
                                           SidCase{1, 1, 2}, SidCase{0, 0, 2}, SidCase{0, 1, 2}));

// Attached diagonals replace the iterate's, and the solve runs unscaled: after a scaled
// forming the constraint block is written back unscaled.
TEST(IpsLinSysSid, AttachedDiagonalsSolveUnscaled) {
    const FakeModelData data = threeByFour();
    SidRun<FakeLinear> run(data, {1, 2, 3, 4}, {1, 1, 0.5, 2}, 1, 1);
    TvxIpsLinSysSid& s = *run.system();
    int32_t status = 0;
    ASSERT_EQ(s.formAndFactorize(&run.ctx, &status), 0);
    const std::vector<double> upper{-3, -1, -2, -0.5}, lower{0.25, 0, 0.5};
    s.upperLeftDiag = upper.data();
    s.lowerRightDiag = lower.data();
    s.formed = s.factorised = 0;
    ASSERT_EQ(s.formAndFactorize(&run.ctx, &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    const std::vector<double> rhs{1, 0, -1, 2, 0.5, 1, -1};
    std::vector<double> sol(7, 0.0);
    ASSERT_EQ(s.solveCore(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    expectNear(sol, denseSolve({3, 1, 2, 0.5}, std::vector<double>(16, 0.0), data.dense, lower, rhs), "solution");
    s.upperLeftDiag = s.lowerRightDiag = nullptr;
}


TEST(IpsLinSysSid, FailuresRaisedAndPassedOn) {
    {
        // A failed factorisation reaches the caller unchanged; the approach stays.
        SidRun<FakeLinear> run(threeByFour(), {1, 2, 3, 4}, {1, 1, 0.5, 2}, 1, 1);
        TvxIpsLinSysSid& s = *run.system();
        ASSERT_EQ(s.initialize(&run.ctx), 0);
        s.releaseLinSol(&run.ctx);
        auto* failing = new (ipsAlignedAlloc(sizeof(FailingLinSol))) FailingLinSol(kLinSolIndefinite, "LBLT");
        s.linSol = failing;
        std::vector<double> rhs(7, 1.0), sol(7, 0.0);
        int32_t status = 0;
        ASSERT_EQ(solveIpsLinSysHolder(run.solver.linSysHolder, &run.ctx, rhs.data(), sol.data(), &status, 1), 0);
        EXPECT_EQ(status, kIpsFactorizationFailed);
        EXPECT_EQ(failing->factorizations, 1);
        EXPECT_EQ(run.solver.linSysHolder->approach, kLinSysSid);
    }
    {
        // Two right-hand sides, a scaling outside 0 and 1: TvxFatalError -1.
        SidRun<FakeLinear> run(threeByFour(), {1, 2, 3, 4}, {1, 1, 0.5, 2}, 1, 0);
        TvxIpsLinSysSid& s = *run.system();
        int32_t status = 0;
        ASSERT_EQ(s.formAndFactorize(&run.ctx, &status), 0);
        std::vector<double> rhs(14, 1.0), sol(14, 0.0);
        EXPECT_EQ(s.solveCore(&run.ctx, rhs.data(), 2, sol.data(), &status), -1);
        s.scaling = 3;
        EXPECT_EQ(s.form(&run.ctx, &status), -1);
        EXPECT_EQ(s.solveCore(&run.ctx, rhs.data(), 1, sol.data(), &status), -1);
    }
    {
        // Conic models are not taken.
        SidRun<FakeConic> run(threeByFour(), {1, 2, 3, 4}, {1, 1, 0.5, 2}, 1, 0);
        EXPECT_EQ(run.system()->setUp(&run.ctx), -1);
    }
}

// A Q column that holds entries but not its diagonal is refused at set-up.
TEST(IpsLinSysSid, QColumnWithoutItsDiagonalIsRefused) {
    SidRun<FakeQuadratic> run(threeByFour(), {1, 2, 3, 4}, {1, 1, 0.5, 2}, 1, 0);
    run.setQ({0, 1, 2, 2, 3}, {1, 1, 3}, {0.5, 1, 3}, {0, 1, 0, 3});  // column 0 holds only row 1
    EXPECT_EQ(run.system()->setUp(&run.ctx), -1);
}

// Scaling 1 with only free variables of a linear model: nothing is scaled, the solution is
// that of the unscaled system.
TEST(IpsLinSysSid, AllFreeLinearModelSolvesUnscaled) {
    FakeModelData d;
    d.n = 2, d.m = 2, d.nfree = 2;
    d.dense = {1, 2,  //
               3, 1};
    const std::vector<double> rhs{1, -1, 2, -3};
    const std::vector<double> want = denseSolve({0, 0}, std::vector<double>(4, 0.0), d.dense, {0, 0}, rhs);
    for (int32_t sparse : {1, 0}) {
        SidRun<FakeLinear> run(d, {1, 1}, {0, 0}, sparse, 1);
        TvxIpsLinSysSid& s = *run.system();
        int32_t status = 0;
        ASSERT_EQ(s.formAndFactorize(&run.ctx, &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        std::vector<double> sol(4, 0.0);
        ASSERT_EQ(s.solveCore(&run.ctx, rhs.data(), 1, sol.data(), &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        expectNear(sol, want, "solution");
    }
}

// The bordered variant is made with approach 4 and no back end; its steps answer -1.
TEST(IpsLinSysSid, BorderedVariantHasNoBackEnd) {
    SidRun<FakeLinear> run(threeByFour(), {1, 2, 3, 4}, {1, 1, 0.5, 2}, 1, 0);
    TvxIpsLinSysHolder* h = run.solver.linSysHolder;
    h->factories = builtInIpsLinSysFactories();
    ASSERT_EQ(createIpsLinSysObjects(h, &run.ctx), 0);
    EXPECT_EQ(h->kinds[kLinSysBbd], kLinSolNone);
    auto* bbd = dynamic_cast<TvxIpsLinSysBbd*>(h->items[kLinSysBbd]);
    ASSERT_NE(bbd, nullptr);
    EXPECT_EQ(bbd->approach, kLinSysBbd);
    EXPECT_EQ(bbd->linSol, nullptr);
    ASSERT_EQ(bbd->initialize(&run.ctx), 0);
    int32_t status = 0;
    EXPECT_EQ(bbd->analyze(&run.ctx, &status), -1);
    EXPECT_EQ(bbd->factorize(&run.ctx, &status), -1);
    EXPECT_EQ(bbd->relaxPivoting(&run.ctx, &status), -1);
    std::vector<double> rhs(7, 1.0), sol(7, 0.0);
    EXPECT_EQ(bbd->solveCore(&run.ctx, rhs.data(), 1, sol.data(), &status), -1);
    (void)bbd->reset(&run.ctx);
}
