// Rules of the normal-equations system that need no factorisation, or only a tiny one:
// parameters, set-up decisions, regularisation steps, the diagonal safeguards, the grading,
// the dense correction body and the PCG bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "LinSysSpdTestSupport.h"
#include "core/Exceptions.h"
#include "core/Lapack.h"
#include "ipm/algebra/TvxMatGen.h"
#include "ipm/misc/TvxParamSet.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

TEST(IpsLinSysSpdRules, ParametersInTableOrderWithTheirBounds) {
    TvxParams registry;
    ASSERT_EQ(TvxIpsLinSysSpd::declareParameters(registry), 0);
    TvxParamsList params;
    params.setDeclarations(&registry);
    const std::string s = "Ips/Model/LinSysSpd/";
    double r = 0;
    int32_t i = 0;
    std::string t;
    ASSERT_EQ(params.getInteger(s + "PcgIterLimit", i), 0);
    EXPECT_EQ(i, 5);
    ASSERT_EQ(params.getInteger(s + "PcgIterRetries", i), 0);
    EXPECT_EQ(i, 1);
    ASSERT_EQ(params.getNumber(s + "PcgFeasTol", r), 0);
    EXPECT_EQ(r, 0.05);
    ASSERT_EQ(params.getString(s + "PcgUseDynTol", t), 0);
    EXPECT_EQ(t, "YES");
    ASSERT_EQ(params.getNumber(s + "DiagTol", r), 0);
    EXPECT_EQ(r, 0.01);
    ASSERT_EQ(params.getNumber(s + "Reg", r), 0);
    EXPECT_EQ(r, 4e-4);
    ASSERT_EQ(params.getInteger(s + "MaxPerts", i), 0);
    EXPECT_EQ(i, 100);
    ASSERT_EQ(params.getInteger(s + "PivotSetting", i), 0);
    EXPECT_EQ(i, 2);
    ASSERT_EQ(params.getInteger(s + "Scaling", i), 0);
    EXPECT_EQ(i, 2);
    // Strict bounds refuse their own value; the closed ones admit it.
    EXPECT_NE(params.setNumber(s + "PcgFeasTol", 0.0, 1, 0), 0);
    EXPECT_NE(params.setNumber(s + "PcgFeasTol", 1.0, 1, 0), 0);
    EXPECT_NE(params.setNumber(s + "RelErr", 1e12, 1, 0), 0);
    EXPECT_EQ(params.setNumber(s + "RelErr", 0.9e12, 1, 0), 0);
    EXPECT_EQ(params.setNumber(s + "EnableCondiNumBasedRegMuTol", 1e20, 1, 0), 0);
    EXPECT_EQ(registry.getParams().size(), 18u);
}

TEST(IpsLinSysSpdRules, RegularisationStepsWriteTheParameterBack) {
    struct Case {
        double before;
        bool raise;
        double after;
        int changed;
    };
    const Case cases[] = {{0.0, true, 1e-5, 1},   {5e-5, true, 1e-4, 1},  {1e-4, true, 1e-4, 0}, {3e-3, true, 3e-3, 0},
                          {0.0, false, 4e-4, 1},  {2e-6, false, 1e-6, 1}, {1e-6, false, 1e-6, 0},
                          {1e-10, false, 1e-10, 0}};
    for (const Case& c : cases) {
        SpdRun run;
        TvxIpsLinSysSpd* s = run.system();
        s->reg = c.before;
        const int changed = c.raise ? s->raiseRegularization(&run.ctx) : s->lowerRegularization(&run.ctx);
        EXPECT_EQ(changed, c.changed) << c.before;
        EXPECT_EQ(s->reg, c.after) << c.before;
        EXPECT_EQ(run.getReal("Ips/Model/LinSysSpd/Reg"), c.changed ? c.after : 0.0) << c.before;  // the run set Reg 0
    }
}

TEST(IpsLinSysSpdRules, SetUpKeepsEitherRegularisationOrDiagonalTolerance) {
    {
        SpdRun run;
        run.setReal("Ips/Model/LinSysSpd/Reg", 4e-4);
        CaptureSink* info = addCapture(run.messenger, 4, "info");
        ASSERT_EQ(run.system()->initialize(&run.ctx), 0);
        EXPECT_EQ(info->text, "Reg and dial pert are both positive.. will use only reg.\n");
        EXPECT_EQ(run.system()->diagTol, 0.0);
    }
    SpdRun run;  // Reg 0: silent, the tolerance stays
    CaptureSink* info = addCapture(run.messenger, 4, "info");
    ASSERT_EQ(run.system()->initialize(&run.ctx), 0);
    EXPECT_EQ(info->text.find("Reg and dial"), std::string::npos);
    EXPECT_EQ(run.system()->diagTol, 0.01);
}

TEST(IpsLinSysSpdRules, DenseColumnsTurnScalingOffAndSizeTheLowRankWork) {
    SpdRun run(1, {2});
    run.setInt("Ips/Model/LinSysSpd/Scaling", 2);
    run.setInt("Ips/Model/LinSysSpd/MaxPerts", 0);
    TvxIpsLinSysSpd* s = run.system();
    ASSERT_EQ(s->initialize(&run.ctx), 0);
    ASSERT_EQ(s->denseColumns->cols, 1);
    EXPECT_EQ(s->denseColumns->starts[1], 3);  // column 2 of A: rows 0, 1, 2
    EXPECT_EQ(s->scalingMode, 0);
    EXPECT_EQ(s->rhsScale, nullptr);
    EXPECT_EQ(s->solScale, nullptr);
    EXPECT_EQ(s->lowRankV->cols, 1);
    EXPECT_EQ(s->capacitanceMatrix->cols, 1);
    EXPECT_EQ(s->sparseCols->cols, 3);
}

TEST(IpsLinSysSpdRules, PivotSettingOneStartsWithTheIndefiniteBackEnd) {
    for (int32_t setting : {1, 2}) {
        SpdRun run;
        run.setInt("Ips/Model/LinSysSpd/PivotSetting", setting);
        ASSERT_EQ(run.system()->initialize(&run.ctx), 0);
        const char* name = nullptr;
        run.system()->linSol->factorTypeName(&name);
        EXPECT_EQ(std::string(name), setting == 1 ? "LBLT" : "LLT") << setting;
    }
}

TEST(IpsLinSysSpdRules, RegularisationFollowsMu) {
    // x = (1, 2, 3, 4), z = 1: mu = 2.5 adds reg² = 1.6e-7 to every diagonal entry.
    SpdRun run;
    run.setReal("Ips/Model/LinSysSpd/Reg", 4e-4);
    TvxIpsLinSysSpd* s = run.system();
    ASSERT_EQ(s->initialize(&run.ctx), 0);
    int32_t status = 0;
    ASSERT_EQ(s->formNormalMatrix(&run.ctx, &status), 0);
    std::vector<double> plain(3);
    for (int32_t j = 0; j < 3; ++j) plain[size_t(j)] = s->normalMatrix->values[s->diagonalPos[j]];
    ASSERT_EQ(s->form(&run.ctx, &status), 0);
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_NEAR(s->normalMatrix->values[s->diagonalPos[j]] - plain[size_t(j)], 1.6e-7, 1e-13) << j;
}

TEST(IpsLinSysSpdRules, ClassifySolveQuality) {
    struct Case {
        double err, tol;
        int32_t plain;
        double mu;
        int grade;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{1e-4, 1e-8, 1, 1, 0},     {0.5, 1e-8, 1, 1, -1},  {2, 1e-8, 1, 1, -3},
                          {4e-7, 1e-8, 0, 1, 0},     {5e-3, 1e-8, 0, 1, -1}, {0.02, 1e-8, 0, 1, -3},
                          {1e-8, 1e-8, 1, 1, 0},     {1e-9, 1e-8, 0, 1, 1},  {nan, 1e-8, 1, 1, -3},
                          {nan, 1e-8, 0, 1, -3},     {5e-4, 1e-8, 1, 1, -1}, {0.0, 0.0, 1, 1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(TvxIpsLinSysSpd::classifySolveQuality(c.err, c.tol, c.plain, c.mu), c.grade)
            << c.err << " " << c.tol << " " << c.plain;
}

// b_g -= V K⁻¹ Aᵀ b_g for every right-hand side, with each factorisation kind.
TEST(IpsLinSysSpdRules, DenseCorrectionMatchesTheSerialFormula) {
    const int32_t c = 2, d = 3, f = 3;
    const std::vector<double> K0 = {4, 1, 1, 3};  // column-major, SPD
    const std::vector<double> V = {1, 0, 2, 0, 1, 1}, A = {0.5, 1, 0, 1, 0, 2};
    const std::vector<double> B0 = {1, 2, 3, -1, 0, 1, 2, 2, 2};
    // Serial reference with the inverse of K.
    const double det = K0[0] * K0[3] - K0[1] * K0[2];
    const double Ki[4] = {K0[3] / det, -K0[1] / det, -K0[2] / det, K0[0] / det};
    std::vector<double> want = B0;
    for (int32_t g = 0; g < f; ++g) {
        double y[2] = {0, 0}, z[2];
        for (int32_t q = 0; q < c; ++q)
            for (int32_t p = 0; p < d; ++p) y[q] += A[size_t(q * d + p)] * B0[size_t(g * d + p)];
        z[0] = Ki[0] * y[0] + Ki[2] * y[1];
        z[1] = Ki[1] * y[0] + Ki[3] * y[1];
        for (int32_t q = 0; q < c; ++q)
            for (int32_t p = 0; p < d; ++p) want[size_t(g * d + p)] -= V[size_t(q * d + p)] * z[q];
    }
    for (int32_t kind : {0, 1, 2}) {
        for (int32_t threads : {1, 4}) {
            std::vector<double> factor = K0, B = B0, work(size_t(4 * c), 0.0);
            std::vector<int32_t> pivots(2);
            const int info = kind == 0   ? lapack::potrf('U', c, factor.data(), c)
                             : kind == 1 ? lapack::sytrf('U', c, factor.data(), c, pivots.data())
                                         : lapack::sytrfRook('U', c, factor.data(), c, pivots.data());
            ASSERT_EQ(info, 0);
            int32_t status = 0;
            const DenseCorrectionArgs args{&status, nullptr, factor.data(), V.data(), A.data(), c, work.data(),
                                           B.data(), c,       d,       f,           kind,     pivots.data()};
#pragma omp parallel num_threads(threads)
            solveDenseCorrection(args);
            EXPECT_EQ(status, 0);
            for (size_t i = 0; i < B.size(); ++i) EXPECT_NEAR(B[i], want[i], 1e-12) << kind << " " << threads;
        }
    }
    // A failing small solve (a NaN in the factor) leaves b and reports -8003.
    std::vector<double> factor = {std::numeric_limits<double>::quiet_NaN(), 0, 0, 1}, B = B0, work(2, 0.0);
    std::vector<int32_t> pivots = {1, 2};
    int32_t status = 0;
    DenseCorrectionArgs args{&status, nullptr, factor.data(), V.data(), A.data(), c, work.data(), B.data(), c, d, f, 0,
                             pivots.data()};
    solveDenseCorrection(args);
    EXPECT_EQ(status, kIpsSolveFailed);
    EXPECT_EQ(B, B0);
    args.kind = 3;
    try {
        solveDenseCorrection(args);
        ADD_FAILURE() << "kind 3 accepted";
    } catch (const TvxFatalError& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(e.line(), 2700);
        EXPECT_EQ(std::string(e.file()), "Ips/Model/TvxIpsLinSysSpd");
    }
}

TEST(IpsLinSysSpdRules, ResidualOperatorsAndAliasing) {
    SpdRun run;
    run.factorise();
    TvxIpsLinSysSpd* s = run.system();
    const std::vector<double> x = {1, -1, 0.5, 2}, y = {0.5, -1, 2};
    std::vector<double> b = {1, 2, 3}, r(3);
    ASSERT_EQ(s->primalResidual(&run.ctx, x.data(), b.data(), r.data()), 0);
    for (int32_t i = 0; i < 3; ++i) {
        double ax = 0;
        for (int32_t j = 0; j < 4; ++j) ax += run.a(i, j) * x[size_t(j)];
        EXPECT_NEAR(r[size_t(i)], ax - b[size_t(i)], 1e-14);
    }
    // b - normalMatrix y, in place.
    std::vector<double> want(3);
    const double d[] = {1, 2, 3, 4};
    for (int32_t i = 0; i < 3; ++i) {
        double m = 0;
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t j = 0; j < 4; ++j) m += run.a(i, j) * d[j] * run.a(k, j) * y[size_t(k)];
        want[size_t(i)] = b[size_t(i)] - m;
    }
    ASSERT_EQ(s->normalResidual(&run.ctx, y.data(), b.data(), b.data()), 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(b[size_t(i)], want[size_t(i)], 1e-12);
}

TEST(IpsLinSysSpdRules, PcgRestoresAndCountsLargeResiduals) {
    SpdRun run;
    run.factorise();
    TvxIpsLinSysSpd* s = run.system();
    const std::vector<double> rhs = {0.5, -1, 2, 0.25, 1, -2, 3};
    std::vector<double> sol(7);
    int32_t status = 0;
    ASSERT_EQ(s->solveSplit(&run.ctx, 0, rhs.data(), 1, sol.data(), &status), 0);
    // The normal-equations right-hand side l = r_y + A D r_x.
    const double d[] = {1, 2, 3, 4};
    std::vector<double> l(3);
    for (int32_t i = 0; i < 3; ++i) {
        l[size_t(i)] = rhs[size_t(4 + i)];
        for (int32_t j = 0; j < 4; ++j) l[size_t(i)] += run.a(i, j) * d[j] * rhs[size_t(j)];
    }
    CaptureSink* info = addCapture(run.messenger, 4, "info");
    // A perturbed dy: the refinement brings A dx back towards r_y with dx = D (Aᵀdy - r_x).
    std::vector<double> dx(sol.begin(), sol.begin() + 4), dy(sol.begin() + 4, sol.end());
    dy[0] += 1e-3;
    for (int32_t j = 0; j < 4; ++j) dx[size_t(j)] += d[j] * run.a(0, j) * 1e-3;
    std::vector<double> before(3);
    ASSERT_EQ(s->primalResidual(&run.ctx, dx.data(), rhs.data() + 4, before.data()), 0);
    ASSERT_EQ(s->refineDirectionByPcg(&run.ctx, dx.data(), dy.data(), rhs.data() + 4, l.data(), &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_NE(info->text.find("[Start] PCG: Decision : Will perform PCG.\n"), std::string::npos);
    std::vector<double> after(3);
    ASSERT_EQ(s->primalResidual(&run.ctx, dx.data(), rhs.data() + 4, after.data()), 0);
    EXPECT_LT(std::fabs(after[0]) + std::fabs(after[1]) + std::fabs(after[2]),
              1e-3 * (std::fabs(before[0]) + std::fabs(before[1]) + std::fabs(before[2])));
    for (int32_t j = 0; j < 4; ++j) {
        double t = -rhs[size_t(j)];
        for (int32_t i = 0; i < 3; ++i) t += run.a(i, j) * dy[size_t(i)];
        EXPECT_NEAR(dx[size_t(j)], d[j] * t, 1e-10);
    }
    // A residual that is not a number is never refined and counts as large: ten calls report
    // 10002, the eleventh -8004; a call ending with a small ratio resets the count.
    s->pcgUse2Norm = 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> zeros(3, 0.0), bad = {nan, 0, 0};
    for (int32_t call = 1; call <= 11; ++call) {
        std::vector<double> x2(4, 0.0), y2(3, 0.0);
        ASSERT_EQ(s->refineDirectionByPcg(&run.ctx, x2.data(), y2.data(), bad.data(), zeros.data(), &status), 0);
        EXPECT_EQ(status, call <= 10 ? kIpsStatusNormal : -8004) << call;
    }
    EXPECT_EQ(s->pcgLargeResidualCount, 10);
    std::vector<double> x3(4, 0.0), y3(3, 0.0);
    ASSERT_EQ(s->refineDirectionByPcg(&run.ctx, x3.data(), y3.data(), zeros.data(), zeros.data(), &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_EQ(s->pcgLargeResidualCount, 0);
}

// The vectors of one I-PCG run on the 3 x 4 fixture.
struct IpcgWork {
    std::vector<double> m3[13], n4[5], nm[2];
    TvxIpsLinSysSpd::PcgVectors v{};
    IpcgWork() {
        for (auto& x : m3) x.assign(3, 0.0);
        for (auto& x : n4) x.assign(4, 0.0);
        for (auto& x : nm) x.assign(7, 0.0);
        v = {m3[0].data(), m3[1].data(), m3[2].data(), m3[3].data(), m3[4].data(), nm[0].data(), n4[0].data(),
             n4[1].data(), n4[2].data(), nm[1].data(), m3[5].data(), m3[6].data(), m3[7].data(), m3[8].data(),
             n4[3].data(), m3[9].data(), m3[10].data()};
    }
    void start(const std::vector<double>& r) {
        std::copy(r.begin(), r.end(), v.r);
        std::copy(r.begin(), r.end(), v.r0);
    }
    std::vector<double> u() const { return {v.u, v.u + 3}; }
    std::vector<double> w() const { return {v.w, v.w + 4}; }
};

// A back end whose solves all fail: the I-PCG runs without preconditioning.
class FailingSolves : public TvxIpsLinSol {
public:
    FailingSolves() : TvxIpsLinSol("Kolm", "failing", kLinSolPositiveDefinite) {}
    void factorTypeName(const char** out) override { *out = "LLT"; }
    int hasSolve() override { return 1; }
    int solve(TvxIpsContext*, TvxMatCmp*, const double*, int32_t, double*, int32_t, int32_t* status) override {
        *status = kIpsSolveFailed;
        return 0;
    }
};

// I-PCG on M = A Θ Aᵀ of the fixture (Θ = diag(1, 2, 3, 4)): a zero residual gives a zero
// correction (10001); at the iteration limit the iterate of the smallest residual comes back,
// here the first of two (plain CG from r = (-4, 4, -1): |r|∞ 4, then 2.48, then 8.94), with
// 10004; in 128-bit mode u is the high part exactly and w carries the low part too.
TEST(IpsLinSysSpdRules, IpcgZeroResidualBestIterateAndDoubleDouble) {
    SpdRun run;
    run.factorise();
    TvxIpsLinSysSpd* s = run.system();
    s->pcgSlowConvTol = 0;  // no stagnation stop
    const double J = 1e-30;  // never converged
    const double theta[] = {1, 2, 3, 4};

    IpcgWork zero;
    int32_t counter = 0, status = 0;
    double bestNorm = -1;
    ASSERT_EQ(s->solveCorrectionByIpcg(&run.ctx, 5, zero.v, J, 0.0, &bestNorm, &counter, &status), 0);
    EXPECT_EQ(status, kIpsStatusNeutral);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(zero.u(), std::vector<double>(3, 0.0));
    EXPECT_EQ(zero.w(), std::vector<double>(4, 0.0));

    s->releaseLinSol(&run.ctx);
    FailingSolves* failing = nullptr;
    ASSERT_EQ(createObject(&failing), 0);
    s->linSol = failing;
    const std::vector<double> r = {-4, 4, -1};
    std::vector<double> Mr(3, 0.0);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t j = 0; j < 4; ++j) Mr[size_t(i)] += run.a(i, j) * theta[j] * run.a(k, j) * r[size_t(k)];
    const double alpha = (16.0 + 16.0 + 1.0) / (r[0] * Mr[0] + r[1] * Mr[1] + r[2] * Mr[2]);
    IpcgWork limit;
    limit.start(r);
    counter = 0;
    ASSERT_EQ(s->solveCorrectionByIpcg(&run.ctx, 2, limit.v, J, 4.0, &bestNorm, &counter, &status), 0);
    EXPECT_EQ(status, kIpsStatusStop);
    EXPECT_EQ(counter, 2);
    double firstNorm = 0;
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(limit.v.u[i], alpha * r[size_t(i)], 1e-14) << i;  // the first iterate
        firstNorm = std::max(firstNorm, std::fabs(r[size_t(i)] - alpha * Mr[size_t(i)]));
    }
    EXPECT_NEAR(bestNorm, firstNorm, 1e-14);
    EXPECT_NEAR(firstNorm, 2.4766355140186915, 1e-12);
    for (int32_t j = 0; j < 4; ++j) {
        double t = 0;
        for (int32_t i = 0; i < 3; ++i) t += run.a(i, j) * limit.v.u[i];
        EXPECT_NEAR(limit.v.w[j], theta[j] * t, 1e-13) << j;
    }

    // Three iterations of plain CG solve the 3 x 3 system; the 128-bit sum agrees with the
    // 64-bit one, u is its high part bit for bit, w = Θ Aᵀ (hi + lo).
    IpcgWork plain, wide;
    plain.start(r);
    wide.start(r);
    counter = 0;
    ASSERT_EQ(s->solveCorrectionByIpcg(&run.ctx, 3, plain.v, J, 4.0, &bestNorm, &counter, &status), 0);
    s->pcgUseAccuracy = 1;
    counter = 0;
    ASSERT_EQ(s->solveCorrectionByIpcg(&run.ctx, 3, wide.v, J, 4.0, &bestNorm, &counter, &status), 0);
    EXPECT_EQ(counter, 3);
    bool anyLow = false;
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(wide.v.u[i], wide.v.hi[i]) << i;
        EXPECT_NEAR(wide.v.u[i], plain.v.u[i], 1e-12) << i;
        anyLow = anyLow || wide.v.lo[i] != 0.0;
    }
    EXPECT_TRUE(anyLow);
    for (int32_t j = 0; j < 4; ++j) {
        long double t = 0, size = 0;
        for (int32_t i = 0; i < 3; ++i) {
            t += (long double)run.a(i, j) * ((long double)wide.v.hi[i] + (long double)wide.v.lo[i]);
            size += std::fabs(run.a(i, j) * wide.v.hi[i]);
        }
        EXPECT_LE(std::fabs((long double)wide.v.w[j] - theta[j] * t),
                  4 * std::numeric_limits<double>::epsilon() * theta[j] * size)
            << j;
    }
}

}  // namespace
