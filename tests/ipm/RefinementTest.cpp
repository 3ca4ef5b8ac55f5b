// Refinement of Newton-system solutions: the refinement matrix against the dense Newton
// matrix of the iterate, the two residual measures against a hand-made matrix, the classic
// loop's stops and the GMRES refinement with an inexact factor.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DirectionTestSupport.h"
#include "IpmTestSupport.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "krylov/Krylov.h"

using namespace Tarvo;
using ipmtest::expectFatal;

namespace {

// The full symmetric matrix of a lower triangle by columns, row-major.
std::vector<double> expand(const TvxMatCmp& K) {
    const size_t N = size_t(K.cols);
    std::vector<double> full(N * N, 0.0);
    for (size_t j = 0; j < N; ++j)
        for (int32_t p = K.starts[j]; p < K.starts[j + 1]; ++p) {
            const size_t i = size_t(K.indices[p]);
            full[i * N + j] = full[j * N + i] = K.values[p];
        }
    return full;
}

std::vector<double> multiply(const std::vector<double>& full, const std::vector<double>& v) {
    const size_t N = v.size();
    std::vector<double> out(N, 0.0);
    for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < N; ++j) out[i] += full[i * N + j] * v[j];
    return out;
}

double norm(const double* v, int32_t n) {
    double s = 0;
    for (int32_t k = 0; k < n; ++k) s += v[k] * v[k];
    return std::sqrt(s);
}

// (‖r₁‖ + ‖r₂‖) / max(1, ‖b₁‖ + ‖b₂‖) with r = K x − b for a dense K.
double rho(const std::vector<double>& full, const std::vector<double>& x, const std::vector<double>& b, int32_t n) {
    std::vector<double> r = multiply(full, x);
    for (size_t k = 0; k < r.size(); ++k) r[k] -= b[k];
    const int32_t m = int32_t(b.size()) - n;
    const double d = norm(b.data(), n) + norm(b.data() + n, m);
    return (norm(r.data(), n) + norm(r.data() + n, m)) / (d > 1 ? d : 1.0);
}

std::vector<double> denseSolve(std::vector<double> k, std::vector<double> b) {
    const lapack_int L = lapack_int(b.size());
    std::vector<lapack_int> piv(size_t(L) + 1);
    EXPECT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, L, 1, k.data(), L, piv.data(), b.data(), 1), 0);
    return b;
}

// A loaded LP of m rows with the dense test system current and the iterate x = 1, 2, ...,
// z = 1: its Newton matrix is [−Z/X Aᵀ; A 0].
struct LpRun : ipmtest::DirectionRun {
    LpRun(int32_t rows, int32_t cols, std::vector<double> dense) : DirectionRun(0x14) {
        data.n = cols;
        data.m = rows;
        data.nlo = cols;
        data.dense = std::move(dense);
        install();
        std::vector<double> x(static_cast<size_t>(cols)), z(static_cast<size_t>(cols), 1.0), y(static_cast<size_t>(rows), 0.0);
        for (int32_t j = 0; j < cols; ++j) x[size_t(j)] = j + 1.0;
        start(x, z, y);
        sys = system();
    }
    LpRun() : LpRun(3, 4, {1, 0, 2, 1, 0, 1, 3, 0, 1, 1, 4, 0}) {}
    ~LpRun() { destroyAndFreeObject(&K); }

    TvxMatCmp* assemble(TvxIpsLinSys* owner = nullptr) {
        destroyAndFreeObject(&K);
        EXPECT_EQ((owner ? owner : sys)->assembleRefinementMatrix(&ctx, point->it, &K), 0);
        return K;
    }
    // The Newton matrix of the test system (its last solve).
    std::vector<double> newtonMatrix() {
        std::vector<double> b(size_t(data.n + data.m), 1.0), x(b.size());
        int32_t status = 0;
        EXPECT_EQ(sys->solve(&ctx, b.data(), 1, x.data(), &status, 0), 0);
        return sys->lastMatrix;
    }
    std::vector<double> rhs() const {
        std::vector<double> b(size_t(data.n + data.m));
        for (size_t k = 0; k < b.size(); ++k) b[k] = (k % 2 ? -1.0 : 1.0) * (1.0 + 0.5 * double(k));
        return b;
    }

    ipmtest::DenseLinSys* sys = nullptr;
    TvxMatCmp* K = nullptr;
};

TEST(Refinement, MatrixLayoutWithAnEmptyColumnAndItsRegularisations) {
    // A = [1 0 2; 0 0 3]: its middle column is empty.
    LpRun run(2, 3, {1, 0, 2, 0, 0, 3});
    testing::internal::CaptureStdout();
    const TvxMatCmp& K = *run.assemble();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no regularisation, nothing printed
    EXPECT_EQ(K.cols, 5);
    EXPECT_EQ(std::vector<int32_t>(K.starts, K.starts + 6), (std::vector<int32_t>{0, 2, 3, 6, 7, 8}));
    EXPECT_EQ(std::vector<int32_t>(K.indices, K.indices + 8), (std::vector<int32_t>{0, 3, 1, 2, 3, 4, 3, 4}));
    EXPECT_EQ(std::vector<double>(K.values, K.values + 8), (std::vector<double>{-1, 1, -0.5, -1.0 / 3, 2, 3, 0, 0}));

    run.sys->irRegUL = 0.1;
    run.sys->irRegLR = 0.2;
    ipmtest::CaptureSink* notes = ipmtest::addCapture(run.messenger, 4, "notes");
    testing::internal::CaptureStdout();
    const TvxMatCmp& R = *run.assemble();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the messenger's, not standard output's
    EXPECT_EQ(notes->text, "<IR>: ir_reg_ul_ <1.00000000E-01> != 0.\n<IR>: ir_reg_lr_ <2.00000000E-01> != 0.\n");
    EXPECT_DOUBLE_EQ(R.values[0], -1.01);
    EXPECT_DOUBLE_EQ(R.values[6], 0.04);
}

TEST(Refinement, MatrixIsTheNewtonMatrixAndConicModelsHaveNone) {
    LpRun run;
    const std::vector<double> newton = run.newtonMatrix();
    EXPECT_EQ(expand(*run.assemble()), newton);

    ipmtest::LoadedRun<ipmtest::FakeConic> conic;
    conic.ctx.solver = &conic.solver;
    conic.data.n = 2;
    conic.data.m = 1;
    conic.data.nlo = 2;
    conic.data.dense = {1, 1};
    conic.install();
    TvxIpsLinSys system;
    TvxMatCmp* K = nullptr;
    expectFatal([&] { system.assembleRefinementMatrix(&conic.ctx, nullptr, &K); }, kTvxIpsLinSysUnit, 0, -1);
    EXPECT_EQ(K, nullptr);
}

// A QP with off-diagonal Q and the supplied diagonals: both residual measures give rho of the
// hand-made K = [H − Q − regUL², Aᵀ; A, E + regLR²].
TEST(Refinement, ResidualMeasuresAgreeWithAHandMadeMatrix) {
    ipmtest::LoadedRun<ipmtest::FakeQuadratic> run;
    run.ctx.solver = &run.solver;
    run.data.n = 3;
    run.data.m = 2;
    run.data.nlo = 3;
    run.data.dense = {1, 2, 0, 0, -1, 3};
    run.install();
    // Q lower triangle: (0,0) 4, (2,0) 1, (1,1) 2, (2,2) 5.
    std::vector<int32_t> qStart{0, 2, 3, 4}, qRow{0, 2, 1, 2};
    std::vector<double> qVal{4, 1, 2, 5}, qDiag{4, 2, 5};
    run.model->qColStarts = qStart.data();
    run.model->qRowIndices = qRow.data();
    run.model->qValues = qVal.data();
    run.model->qDiagonal = qDiag.data();
    const std::vector<double> H{-0.5, -2, -0.25}, E{0.125, 0.75};
    TvxIpsLinSys sys;
    sys.upperLeftDiag = H.data();
    sys.lowerRightDiag = E.data();
    sys.irRegUL = 0.1;
    sys.irRegLR = 0.3;
    const double ul = 0.01, lr = 0.09;
    const std::vector<double> full{H[0] - 4 - ul, 0, -1, 1, 0,           //
                                   0, H[1] - 2 - ul, 0, 2, -1,           //
                                   -1, 0, H[2] - 5 - ul, 0, 3,           //
                                   1, 2, 0, E[0] + lr, 0,                //
                                   0, -1, 3, 0, E[1] + lr};
    ipmtest::CaptureSink* notes = ipmtest::addCapture(run.messenger, 4, "notes");
    TvxMatCmp* K = nullptr;
    ASSERT_EQ(sys.assembleRefinementMatrix(&run.ctx, nullptr, &K), 0);
    AlignedPtr<TvxMatCmp> owner(K);
    EXPECT_EQ(K->starts[5], 3 + 4 + 2 + 1);  // n + nnz(A) + m + one strictly lower entry of Q
    EXPECT_EQ(expand(*K), full);
    for (const std::vector<double>& b : {std::vector<double>{1, -2, 3, 0.5, 4}, std::vector<double>{0.1, 0, 0, 0.2, 0}}) {
        const std::vector<double> x{0.3, -1.5, 2, 0.25, -0.75};
        const double expected = rho(full, x, b, 3);
        double byMatrix = 0, byModel = 0;
        ASSERT_EQ(TvxIpsLinSys::residualByMatrix(&run.ctx, K, b.data(), x.data(), &byMatrix), 0);
        ASSERT_EQ(sys.residualByModel(&run.ctx, b.data(), x.data(), &byModel), 0);
        EXPECT_NEAR(byMatrix, expected, 1e-14 * expected);
        EXPECT_NEAR(byModel, expected, 1e-14 * expected);
    }
    EXPECT_NE(notes->text.find("<IR>: ir_reg_ul_ <1.00000000E-01> != 0.\n"), std::string::npos);
    run.model->qColStarts = run.model->qRowIndices = nullptr;
    run.model->qValues = run.model->qDiagonal = nullptr;
}

// The classic loop and GMRES refine the solution of a factor of K − 1e-3 on the primal block
// to the solution of K, and return the residual of what they return.
TEST(Refinement, ClassicAndGmresRefineAnInexactFactor) {
    struct Case {
        int32_t method, extended;
    };
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " extended " << c.extended);
        LpRun run;
        const std::vector<double> newton = run.newtonMatrix(), b = run.rhs();
        const std::vector<double> exact = denseSolve(newton, b);
        run.sys->regularisation = 1e-3;
        run.sys->irIterLimit = 30;
        run.sys->irIterLimitES = 5;
        run.sys->residErrTol = 1e-13;
        std::vector<double> x(b.size());
        int32_t status = 0, iterations = -1;
        ASSERT_EQ(run.sys->solve(&run.ctx, b.data(), 1, x.data(), &status, 0), 0);
        double residual = 0;
        ASSERT_EQ(run.sys->residualByModel(&run.ctx, b.data(), x.data(), &residual), 0);
        const double handedIn = residual;
        ASSERT_GT(handedIn, 1e-6);
        ASSERT_EQ(run.sys->refineSolution(&run.ctx, run.sys, nullptr, b.data(), x.data(), 1e-13, &iterations,
                                          c.method, c.extended, &residual, &status),
                  0);
        EXPECT_EQ(status, c.method == 0 ? kIpsStatusNormal : kIpsStatusNeutral);
        EXPECT_GT(iterations, 0);
        EXPECT_LE(iterations, 30);
        EXPECT_EQ(run.sys->refineRunCount, 1);
        for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], exact[k], 1e-10);
        const double measured = rho(newton, x, b, 4);
        if (c.method == 0) {
            EXPECT_LT(residual, 1e-13);
            EXPECT_NEAR(residual, measured, 1e-14);
        } else {
            // ‖K x − b‖₂ over the whole vector (b's block norms exceed 1).
            std::vector<double> r = multiply(newton, x);
            for (size_t k = 0; k < r.size(); ++k) r[k] -= b[k];
            const double d = norm(b.data(), 4) + norm(b.data() + 4, 3);
            EXPECT_NEAR(residual, norm(r.data(), 7) / d, 1e-15);
            EXPECT_LT(residual, 1e-12);
        }
    }
}

// A system whose correction solve is scripted: zero, huge or not a number.
class ScriptedSolve : public TvxIpsLinSys {
public:
    enum Mode { kZero, kHuge, kNaN };
    int solve(TvxIpsContext*, const double* rhs, int32_t, double* sol, int32_t* status, int32_t) override {
        for (int32_t k = 0; k < length; ++k)
            sol[k] = mode == kZero ? 0.0 : mode == kHuge ? 1e6 * rhs[k] : std::numeric_limits<double>::quiet_NaN();
        *status = kIpsStatusNormal;
        return 0;
    }
    Mode mode = kZero;
    int32_t length = 0;
};

TEST(Refinement, ClassicLoopStopsAndTheDispatchersGuards) {
    struct Case {
        const char* what;
        ScriptedSolve::Mode mode;
        int32_t limit, earlyStop, extended;
        double tol;
        int32_t iterations, status;
    };
    const Case cases[] = {
        // No progress: the first evaluation re-measures x (stall 1); the 6th stall stops.
        {"early stop", ScriptedSolve::kZero, 100, 5, 0, 1e-12, 5, kIpsStepFailedFloored},
        {"early stop, extended", ScriptedSolve::kZero, 100, 5, 1, 1e-12, 5, kIpsStepFailedFloored},
        {"no early stop", ScriptedSolve::kZero, 7, 0, 0, 1e-12, 7, kIpsStepFailedFloored},
        {"blow-up", ScriptedSolve::kHuge, 100, 5, 0, 1e-12, 1, kIpsStepFailedFloored},
        {"blow-up, extended", ScriptedSolve::kHuge, 100, 5, 1, 1e-12, 1, kIpsStepFailedFloored},
        {"tolerance met", ScriptedSolve::kZero, 100, 5, 0, 10.0, 0, kIpsStatusStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LpRun run;
        const std::vector<double> b = run.rhs();
        std::vector<double> x{0.5, 0.25, -1, 2, 0.125, -0.5, 1};
        const std::vector<double> x0 = x;
        ScriptedSolve sys;
        sys.mode = c.mode;
        sys.length = 7;
        sys.irIterLimit = c.limit;
        sys.irIterLimitES = c.earlyStop;
        double residual = 0;
        ASSERT_EQ(sys.residualByModel(&run.ctx, b.data(), x.data(), &residual), 0);
        const double handedIn = residual;
        int32_t iterations = -1, status = 0;
        ASSERT_EQ(sys.refineSolution(&run.ctx, &sys, run.assemble(&sys), b.data(), x.data(), c.tol, &iterations, 0,
                                     c.extended, &residual, &status),
                  0);
        EXPECT_EQ(iterations, c.iterations);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(x, x0);  // the best iterate is the one handed in
        EXPECT_NEAR(residual, handedIn, 1e-15 * handedIn);
    }

    LpRun run;
    const std::vector<double> b = run.rhs();
    std::vector<double> x(7, 1.0);
    ScriptedSolve sys;
    sys.length = 7;
    double residual = 42;
    int32_t iterations = -7, status = 0;
    for (int32_t limit : {0, -1}) {  // nothing runs: no matrix, no clock, nothing written
        sys.irIterLimit = limit;
        EXPECT_EQ(sys.refineSolution(&run.ctx, &sys, nullptr, b.data(), x.data(), 1e-12, &iterations, 0, 0,
                                     &residual, &status),
                  0);
        EXPECT_EQ(status, kIpsStatusNeutral);
        EXPECT_EQ(iterations, -7);
        EXPECT_EQ(residual, 42);
        EXPECT_EQ(sys.refineRunCount, 0);
    }
    sys.irIterLimit = 3;
    expectFatal([&] { sys.refineSolution(&run.ctx, &sys, run.assemble(&sys), b.data(), x.data(), 1e-12, &iterations,
                                         2, 0, &residual, &status); },
                kTvxIpsLinSysUnit, 0, -1);
}

TEST(Refinement, GmresRestartWorkspaceAndAdoption) {
    const int32_t sizes[][2] = {{1, 1}, {16, 1}, {100, 2}, {10000, 25}, {15999999, 999}, {16000000, 1000}, {1 << 30, 1000}};
    for (const auto& s : sizes) EXPECT_EQ(gmresRefinementRestart(s[0]), s[1]) << s[0];
    EXPECT_EQ(gmresWorkspaceSize(100, 2, 0, 1), 716);

    // A solve that breaks down gives a Krylov solution that is no better: x stays as handed
    // in, the residual returned is the Krylov solution's (not a number here).
    LpRun run;
    const std::vector<double> b = run.rhs();
    std::vector<double> x{0.5, 0.25, -1, 2, 0.125, -0.5, 1};
    const std::vector<double> x0 = x;
    ScriptedSolve sys;
    sys.mode = ScriptedSolve::kNaN;
    sys.length = 7;
    sys.irIterLimit = 4;
    sys.residErrTol = 1e-10;
    double residual = 1;
    int32_t iterations = -1, status = 0;
    ASSERT_EQ(sys.refineSolution(&run.ctx, &sys, run.assemble(&sys), b.data(), x.data(), 1e-10, &iterations, 1, 0,
                                 &residual, &status),
              0);
    EXPECT_EQ(x, x0);
    EXPECT_TRUE(std::isnan(residual));
    EXPECT_EQ(status, kIpsStatusNeutral);
}

}  // namespace
