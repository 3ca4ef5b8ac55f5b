// The Lanczos step-length search of the SDP interior-point method, against the largest
// eigenvalue of -W'DW from LAPACK.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SdpBlockTestSupport.h"
#include "SdpTestSupport.h"
#include "core/Lapack.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxSdpIpsLinSys.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "ipm/solver/TvxSdpStepLength.h"

using namespace Tarvo;
using sdptest::Mat;

namespace {

// One search: X (positive definite) and D of the given block orders; the packed inverse
// factor of X is formed as the solver forms it. The messages of levels up to 7 are captured.
struct Search {
    std::vector<int32_t> orders;
    Mat X, D, M, S, T, W;
    SdpBlockStructure P;
    int32_t n = 0;
    std::vector<double> v1, v2, v3;
    TvxMessenger messenger;
    std::ostringstream text;

    explicit Search(std::initializer_list<int32_t> o)
        : orders(o), X(o), D(o), M(o), S(o), T(o), W(o) {
        for (int32_t k = 1; k <= X.m.blockCount; ++k) n += X[k].order;
        v1.assign(size_t(n) + 1, 0.0), v2 = v1, v3 = v1;
        TvxMessageStream* sink = nullptr;
        EXPECT_EQ(messenger.addStreamSink("capture", 7, &sink), 0);
        sink->setStream(&text);
    }
    ~Search() { freeBlockMatrix(P); }

    void identityX() { sdpMatIdentity(X.m); }
    void randomX(uint32_t seed) {
        for (int32_t k = 1; k <= X.m.blockCount; ++k) {
            SdpDataBlock& b = X[k];
            if (b.kind == SdpBlockKind::Diagonal) {
                for (int32_t i = 1; i <= b.order; ++i) b.data[i] = 0.5 + i % 7;
                continue;
            }
            const std::vector<double> a = sdptest::randomSpd(b.order, seed + uint32_t(k));
            std::copy(a.begin(), a.end(), b.data);
        }
    }
    void randomD(uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> value(-1, 1);
        for (int32_t k = 1; k <= D.m.blockCount; ++k) {
            SdpDataBlock& b = D[k];
            if (b.kind == SdpBlockKind::Diagonal) {
                for (int32_t i = 1; i <= b.order; ++i) b.data[i] = value(rng);
                continue;
            }
            for (int32_t c = 1; c <= b.order; ++c)
                for (int32_t r = 1; r <= c; ++r) D.at(k, r, c) = D.at(k, c, r) = value(rng);
        }
    }
    // P := the packed upper inverse factor of X.
    void factor() {
        Mat F(orders);
        sdpMatCopy(X.m, F.m);
        ASSERT_EQ(sdpMatCholesky(F.m, "U"), 0);
        ASSERT_EQ(sdpMatInvertFactor(F.m, W.m, 1, "U", 1), 0);
        ASSERT_EQ(allocatePackedLike(W.m, P), 0);
        packBlockMatrix(W.m, P, "U", "U");
    }
    // The largest eigenvalue of -W'DW over all blocks, from LAPACK.
    double largestEigenvalue() {
        double largest = -1e300;
        for (int32_t k = 1; k <= D.m.blockCount; ++k) {
            const int32_t o = D[k].order;
            if (D[k].kind == SdpBlockKind::Diagonal) {
                for (int32_t i = 1; i <= o; ++i) largest = std::max(largest, -D[k].data[i] * W[k].data[i] * W[k].data[i]);
                continue;
            }
            std::vector<double> dw(size_t(o) * o, 0.0), k2(size_t(o) * o, 0.0), w(static_cast<size_t>(o));
            for (int32_t c = 1; c <= o; ++c)
                for (int32_t r = 1; r <= o; ++r)
                    for (int32_t l = 1; l <= o; ++l) dw[size_t(c - 1) * o + r - 1] += D.at(k, r, l) * W.at(k, l, c);
            for (int32_t c = 1; c <= o; ++c)
                for (int32_t r = 1; r <= o; ++r)
                    for (int32_t l = 1; l <= o; ++l) k2[size_t(c - 1) * o + r - 1] -= W.at(k, l, r) * dw[size_t(c - 1) * o + l - 1];
            EXPECT_EQ(lapack::syevd('N', 'U', o, k2.data(), o, w.data()), 0);
            largest = std::max(largest, w.back());
        }
        return largest;
    }
    int32_t run(double f, double c, double& alpha, double* basis = nullptr) {
        return lanczosStepLength(&messenger, n, D.m, M.m, S.m, T.m, P, v1.data(), v2.data(), v3.data(), f, c, alpha,
                                 basis);
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(SdpStepLength, ZeroAndGrowingDirectionsGiveTheCap) {
    BlasThreadGuard single(1);
    {
        Search s({6, -3});
        s.identityX();
        s.factor();
        double alpha = -1.0;
        ASSERT_EQ(s.run(0.95, 0.7, alpha), 0);
        EXPECT_EQ(alpha, 0.7);
        EXPECT_TRUE(contains(s.text.str(), "computeStepSize method 2 \n<IPS   >: Small beta[j]\n"
                                           "<IPS   >: maxeig -1.000000e+200 \n<IPS   >: Lancoz converged after 0 iters\n"
                                           "<IPS   >: eigsearch: alpha=+Inf\n"))
            << s.text.str();
    }
    {
        Search s({9, -4});
        s.randomX(1);
        s.factor();
        sdpMatIdentity(s.D.m);  // X + alpha I stays positive definite for every alpha
        double alpha = -1.0;
        ASSERT_EQ(s.run(0.95, 0.9999, alpha), 0);
        EXPECT_EQ(alpha, 0.9999);
        EXPECT_TRUE(contains(s.text.str(), "eigsearch: alpha=+Inf\n")) << s.text.str();
    }
}

TEST(SdpStepLength, ADirectionAlongTheIdentityIsBoundedAtOnce) {
    // D = -2 I at X = I: the start vector is an eigenvector, the search stops after one step
    // on a small beta, and that step's eigenvalue 2 bounds it: 0.95 / 2, not the cap.
    BlasThreadGuard single(1);
    auto check = [](std::initializer_list<int32_t> blocks) {
        Search s(blocks);
        s.identityX();
        s.factor();
        sdpMatIdentity(s.D.m);
        sdpMatScale(s.D.m, -2.0);
        double alpha = 0.0;
        ASSERT_EQ(s.run(0.95, 0.9999, alpha), 0);
        EXPECT_DOUBLE_EQ(alpha, 0.475) << blocks.size();
        EXPECT_TRUE(contains(s.text.str(), "Small beta[j]\n")) << s.text.str();
    };
    check({5});
    check({3, -2});
}

TEST(SdpStepLength, LargestEigenvalueTwoGivesTheFractionOverTwo) {
    BlasThreadGuard single(1);
    Search s({7});
    s.identityX();
    s.factor();
    const double d[7] = {-2.0, 0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
    for (int32_t i = 1; i <= 7; ++i) s.D.at(1, i, i) = d[i - 1];
    double alpha = 0.0;
    ASSERT_EQ(s.run(0.95, 0.9999, alpha), 0);
    EXPECT_NEAR(alpha, 0.475, 1e-6);
    EXPECT_TRUE(contains(s.text.str(), "qreig evalue ")) << s.text.str();
    EXPECT_TRUE(contains(s.text.str(), "maxeigs[1]=-1.000000e+100 \n")) << s.text.str();
}

// Dense blocks up to order 180 form K; above it K is applied as three products. Both
// estimate the largest eigenvalue of a random direction from below or up to the 1 % the
// tightness stop adds, and keep X + alpha D positive definite with the fraction 0.95.
TEST(SdpStepLength, ExplicitAndFactoredOperatorsEstimateTheLargestEigenvalue) {
    BlasThreadGuard single(1);
    for (int32_t order : {40, 180, 181}) {
        Search s({order, -5});
        s.randomX(uint32_t(order));
        s.randomD(uint32_t(order) + 7);
        s.factor();
        const double lambda = s.largestEigenvalue();
        ASSERT_GT(lambda, 0.0);
        double alpha = 0.0;
        ASSERT_EQ(s.run(0.95, 1e10, alpha), 0);
        const double estimate = 0.95 / alpha;
        EXPECT_GT(estimate, 0.9 * lambda) << order;
        EXPECT_LT(estimate, 1.0101 * lambda + 1e-12) << order;
        // A basis the caller keeps between steps (here full of NaN) gives the same step.
        std::vector<double> basis(size_t(lanczosBasisLength(s.n)), std::nan(""));
        double again = 0.0;
        ASSERT_EQ(s.run(0.95, 1e10, again, basis.data()), 0);
        EXPECT_EQ(again, alpha) << order;
        EXPECT_TRUE(contains(s.text.str(), order <= 180 ? "computeStepSize method 2 \n" : "computeStepSize method 1 \n"))
            << order;
        EXPECT_TRUE(contains(s.text.str(), "Lancoz converged after ")) << order;
        // X + alpha D with alpha = 0.95 / lambda_true stays positive definite; the search's alpha at most 1.0101 x that
        Mat trial({order, -5});
        sdpMatSumInto(s.X.m, std::min(alpha, 0.95 / lambda), s.D.m, trial.m);
        EXPECT_EQ(sdpMatCholesky(trial.m, "U"), 0) << order;
    }
}

TEST(SdpStepLength, FailuresInsideBecomeCodes) {
    Search s({3});
    s.identityX();
    s.factor();
    s.D[1].kind = 7;
    double alpha = 0.25;
    EXPECT_EQ(s.run(0.95, 0.9999, alpha), -1);
    EXPECT_EQ(alpha, 0.25);
    s.D[1].kind = SdpBlockKind::Dense;
}

}  // namespace

// ---- The step routines of the SDP base on S1 (one dense block of order 2, m = 2) ----

namespace {

struct StepRun {
    sdptest::SdpRun run{sdptest::s1().build(), 7};
    TvxSdpBase* s = nullptr;
    Mat dX{2}, dZ{2}, a{2}, b{2}, c{2}, d{2};
    StepRun() {
        EXPECT_EQ(run.load(0), 0);
        s = &run.solver();
        EXPECT_EQ(s->computeStart(), 0);
        run.text.str("");
    }
    static void diag(Mat& x, double d1, double d2) {
        sdpMatZero(x.m);
        x.at(1, 1, 1) = d1, x.at(1, 2, 2) = d2;
    }
};

TEST(SdpSteps, TauBoundsBothHomogeneousStepsAndARatioOfSixTakesTheCommonStep) {
    BlasThreadGuard single(1);
    StepRun r;
    TvxSdpBase& s = *r.s;
    // X = Z = I, no direction: the searches give their caps, tau = 1 with dtau = -2 bounds both.
    Mat w{2};
    sdpMatIdentity(w.m);
    SdpBlockStructure packed;
    ASSERT_EQ(allocatePackedLike(w.m, packed), 0);
    packBlockMatrix(w.m, packed, "U", "U");
    s.tau = 1.0, s.dtau = -2.0, s.kappa = 1.0, s.dkappa = 0.5;
    double alphaP = 0.0, alphaD = 0.0;
    ASSERT_EQ(s.homogeneousStepLengths(2, r.dX.m, r.dZ.m, r.a.m, r.b.m, r.c.m, packed, packed, 0.95, 0, alphaP, alphaD),
              0);
    EXPECT_DOUBLE_EQ(alphaP, 0.5 * 0.95);
    EXPECT_DOUBLE_EQ(alphaD, 0.5 * 0.95);
    freeBlockMatrix(packed);

    // tau_P / tau_D = 6: the common step, without the complementarity measures.
    StepRun::diag(r.a, 1.0, 1.0);
    alphaP = 1.0, alphaD = 0.0;
    std::vector<double> trialY = {0.0, 1.0, 1.0};
    s.rescaleSeparateSteps(2, r.a.m, r.a.m, 1.0, 1.0, r.dX.m, r.dZ.m, 5.0, 0.0, r.b.m, r.c.m, trialY.data(), alphaP,
                           alphaD);
    EXPECT_EQ(alphaP, 0.0);
    EXPECT_EQ(alphaD, 0.0);
    EXPECT_EQ(trialY[1], 1.0);

    // Unequal steps: the smaller tau is kept and the other side scaled to it.
    std::vector<double> yv = {0.0, 1.0, 2.0}, dy = {0.0, 1.0, 1.0}, newY(3, 0.0);
    StepRun::diag(r.dX, 1.0, 1.0);
    double newTau = 0.0, newKappa = 0.0;
    s.applyHomogeneousStep(2, r.a.m, r.a.m, 1.0, 1.0, yv.data(), r.dX.m, r.dX.m, 1.0, 2.0, dy.data(), r.b.m, r.c.m,
                           newTau, newKappa, newY.data(), 0.5, 1.0);
    // tau_P = 1.5, tau_D = 2: new tau 1.5, kappa along the primal step, Z and y scaled by 0.75.
    EXPECT_DOUBLE_EQ(newTau, 1.5);
    EXPECT_DOUBLE_EQ(newKappa, 1.0 + 1.0 * 2.0);
    EXPECT_DOUBLE_EQ(r.b.at(1, 1, 1), 1.5);
    EXPECT_DOUBLE_EQ(r.c.at(1, 1, 1), 2.0 * 0.75);
    EXPECT_DOUBLE_EQ(newY[1], 2.0 * 0.75);
    EXPECT_DOUBLE_EQ(newY[2], 3.0 * 0.75);
}

TEST(SdpSteps, BacktrackingCutsUntilTheTrialsFactor) {
    BlasThreadGuard single(1);
    StepRun r;
    TvxSdpBase& s = *r.s;
    Mat x{2}, z{2}, scratch{2};
    std::vector<double> yv = {0.0, 1.0, 1.0}, dy = {0.0, 1.0, -1.0}, trialY(3, 0.0);
    StepRun::diag(x, 1.0, 1.0);
    StepRun::diag(z, 1.0, 1.0);
    StepRun::diag(r.dX, -1.0, 0.0);  // X + a dX is positive definite for a < 1
    StepRun::diag(r.dZ, 0.0, -4.0);  // Z + a dZ for a < 0.25
    double alphaP = 1.0, alphaD = 1.0;
    EXPECT_EQ(s.backtrackToInterior(x.m, z.m, yv.data(), r.dX.m, r.dZ.m, dy.data(), r.a.m, r.b.m, trialY.data(),
                                    scratch.m, 0.5, alphaP, alphaD),
              1);
    EXPECT_EQ(alphaP, 0.5);
    EXPECT_EQ(alphaD, 0.125);
    EXPECT_EQ(trialY[1], 1.125);
    EXPECT_EQ(trialY[2], 0.875);
    EXPECT_EQ(countOf(r.run.output(), "Reducing dual step; <"), 3);
    EXPECT_TRUE(contains(r.run.output(), "Reducing primal step; <0> iterations.\n"));

    // X = diag(1, 0) along diag(0, -1) is never positive definite: 100 cuts.
    StepRun::diag(x, 1.0, 0.0);
    StepRun::diag(r.dX, 0.0, -1.0);
    r.run.text.str("");
    alphaP = 1.0;
    EXPECT_EQ(s.backtrackToInterior(x.m, z.m, yv.data(), r.dX.m, r.dZ.m, dy.data(), r.a.m, r.b.m, trialY.data(),
                                    scratch.m, 0.9, alphaP, alphaD),
              0);
    EXPECT_EQ(countOf(r.run.output(), "Reducing primal step; <"), 100);
    EXPECT_TRUE(contains(r.run.output(), "Reducing primal step; <99> iterations.\n"
                                         "<IPS   >: Failed to find a valid primal step after <100> iterations.\n"))
        << r.run.output();
    EXPECT_NEAR(alphaP, std::pow(0.9, 100), 1e-20);

    // Self-dual: tau + a dtau must stay above the floor as well.
    StepRun::diag(x, 1.0, 1.0);
    StepRun::diag(r.dX, 1.0, 1.0);
    alphaP = 1.0, alphaD = 1.0;
    EXPECT_EQ(s.backtrackHomogeneous(x.m, z.m, 1.0, 1.0, r.dX.m, r.dZ.m, -2.0, 0.0, scratch.m, 0.5, alphaP, alphaD), 1);
    EXPECT_EQ(alphaP, 0.25);
    EXPECT_EQ(alphaD, 0.125);
    // A kappa direction that is never finite fails the dual side.
    alphaD = 1.0;
    r.run.text.str("");
    EXPECT_EQ(s.backtrackHomogeneous(x.m, z.m, 1.0, 1.0, r.dX.m, r.dZ.m, 0.0, std::numeric_limits<double>::infinity(),
                                     scratch.m, 0.5, alphaP, alphaD),
              0);
    EXPECT_TRUE(contains(r.run.output(), "Failed to find a valid dual step after <100> iterations.\n"));
}

TEST(SdpSteps, AlignmentKeepsALargerDualStepWhenTheDualObjectiveCannotChange) {
    StepRun r;
    TvxSdpBase& s = *r.s;
    std::vector<double> dy = {0.0, 1.0, -1.0};  // b = (1, 1): b'dy = 0
    double alphaP = 0.2, alphaD = 0.8;
    s.alignStepLengths(1, 1, r.dX.m, dy.data(), alphaP, alphaD);
    EXPECT_EQ(alphaD, 0.8);
    dy[2] = 0.0;
    s.alignStepLengths(1, 1, r.dX.m, dy.data(), alphaP, alphaD);
    EXPECT_EQ(alphaD, 0.2);
    // <C, dX> > 0 (C holds the off-diagonal pair) cuts a larger primal step.
    r.dX.at(1, 1, 2) = r.dX.at(1, 2, 1) = 1.0;
    alphaP = 0.9, alphaD = 0.3;
    s.alignStepLengths(0, 1, r.dX.m, dy.data(), alphaP, alphaD);
    EXPECT_EQ(alphaP, 0.9);
    s.alignStepLengths(1, 1, r.dX.m, dy.data(), alphaP, alphaD);
    EXPECT_EQ(alphaP, 0.3);
}

TEST(SdpSteps, GapTweakMovesYAlongBOnlyWithAPositiveDefiniteZ) {
    BlasThreadGuard single(1);
    StepRun r;
    TvxSdpBase& s = *r.s;
    SdpBlockStructure packed;
    ASSERT_EQ(allocatePackedLike(s.Z, packed), 0);
    // Z = diag(1, -1): no tweak.
    sdpMatZero(s.Z);
    s.Z.blocks[1].data[0] = 1.0, s.Z.blocks[1].data[3] = -1.0;
    s.y[1] = s.y[2] = 0.0;
    EXPECT_EQ(s.gapTweak(-0.5, r.a.m, r.b.m, r.c.m, r.d.m, packed), 0);
    EXPECT_EQ(s.y[1], 0.0);
    EXPECT_EQ(s.Z.blocks[1].data[3], -1.0);
    // Z = I and E = b1 A1 + b2 A2 = I: the step closes the gap, a = 0.5 / ||b||^2 = 0.25, as
    // Z - a E stays positive definite up to a = 1; A'(y) + Z does not change.
    s.Z.blocks[1].data[3] = 1.0;
    EXPECT_EQ(s.gapTweak(-0.5, r.a.m, r.b.m, r.c.m, r.d.m, packed), 0);
    EXPECT_DOUBLE_EQ(s.y[1], 0.25);
    EXPECT_DOUBLE_EQ(s.y[2], 0.25);
    EXPECT_DOUBLE_EQ(s.Z.blocks[1].data[0], 0.75);
    EXPECT_DOUBLE_EQ(s.Z.blocks[1].data[3], 0.75);
    EXPECT_TRUE(contains(r.run.output(), "tweak: alpha is 2.500000e-01 \n")) << r.run.output();
    // A larger gap: the step stops at Z's boundary (a = 1, the factor being 1).
    s.y[1] = s.y[2] = 0.0;
    sdpMatIdentity(s.Z);
    EXPECT_EQ(s.gapTweak(-10.0, r.a.m, r.b.m, r.c.m, r.d.m, packed), 0);
    EXPECT_NEAR(s.y[1], 1.0, 1e-12);
    EXPECT_NEAR(s.Z.blocks[1].data[0], 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.y[1] + s.Z.blocks[1].data[0], 1.0);
    freeBlockMatrix(packed);
}

}  // namespace
