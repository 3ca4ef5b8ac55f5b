// The Lanczos step-length search of the SDP interior-point method, against the largest
// eigenvalue of -W'DW from LAPACK.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SdpBlockTestSupport.h"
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
    std::initializer_list<int32_t> orders;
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
    int32_t run(double f, double c, double& alpha) {
        return lanczosStepLength(&messenger, n, D.m, M.m, S.m, T.m, P, v1.data(), v2.data(), v3.data(), f, c, alpha);
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
