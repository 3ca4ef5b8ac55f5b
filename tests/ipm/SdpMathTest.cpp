// The mathematics of the semidefinite solvers: block arithmetic, the constraint operators and
// pattern products, the eigen-decomposition with the PSD projection and its derivative, and
// the tridiagonal eigenvalues.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "IpmTestSupport.h"
#include "SdpBlockTestSupport.h"
#include "core/Lapack.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/model/TvxSdpIpsMath.h"

using namespace Tarvo;
using ipmtest::expectFatal;
using sdptest::Mat;

namespace {

using sdptest::fillRandom;

double maxDifference(const SdpBlockStructure& a, const SdpBlockStructure& b) {
    double worst = 0.0;
    for (int32_t k = 1; k <= a.blockCount; ++k) {
        const SdpDataBlock& x = a.blocks[k];
        const bool dense = x.kind == SdpBlockKind::Dense;
        const int64_t len = dense ? int64_t(x.order) * x.order : x.order;
        for (int64_t p = 0; p < len; ++p) {
            const int64_t at = dense ? p : p + 1;
            worst = std::max(worst, std::fabs(x.data[at] - b.blocks[k].data[at]));
        }
    }
    return worst;
}

// A constraint record holding the given (row, col, value) entries of one block.
SdpConstraintBlock* record(int32_t block, int32_t order, std::vector<std::tuple<int32_t, int32_t, double>> entries) {
    SdpConstraintBlock* r = newSdpConstraintBlock(int32_t(entries.size()), false);
    r->blockIndex = block;
    r->blockOrder = order;
    int32_t p = 0;
    for (const auto& [row, col, v] : entries) {
        ++p;
        r->rows[p] = row;
        r->cols[p] = col;
        r->values[p] = v;
    }
    return r;
}

struct Lists {
    std::vector<SdpConstraintBlock*> heads{nullptr};
    ~Lists() {
        for (SdpConstraintBlock* h : heads)
            while (h) {
                SdpConstraintBlock* next = h->next;
                freeSdpConstraintBlock(h);
                h = next;
            }
    }
    void add(std::vector<SdpConstraintBlock*> records) {
        for (size_t t = 0; t + 1 < records.size(); ++t) records[t]->next = records[t + 1];
        heads.push_back(records.empty() ? nullptr : records[0]);
    }
    int32_t m() const { return int32_t(heads.size()) - 1; }
};

TEST(SdpMath, TriangleMovesDotsAndTheRandomDiagonal) {
    Mat a({2});
    const double v[] = {1, 3, 2, 4};  // [[1, 2], [3, 4]] by columns
    std::copy(v, v + 4, a[1].data);
    sdpMatMoveTriangle(a.m, "U");
    EXPECT_EQ(std::vector<double>(a[1].data, a[1].data + 4), (std::vector<double>{1, 2, 0, 4}));
    std::copy(v, v + 4, a[1].data);
    sdpMatMoveTriangle(a.m, "L");
    EXPECT_EQ(std::vector<double>(a[1].data, a[1].data + 4), (std::vector<double>{1, 0, 3, 4}));

    // A uniform block dots with the sum of the other; a zero block is skipped (even when its
    // array holds something else).
    Mat u({2}), w({2});
    std::fill(u[1].data, u[1].data + 4, 2.0);
    u[1].uniformValue = 2.0;
    const double s[] = {1, 2, 3, -1};
    std::copy(s, s + 4, w[1].data);
    EXPECT_EQ(sdpMatDot(u.m, w.m), 10.0);
    EXPECT_EQ(sdpMatDot(w.m, u.m), 10.0);
    u[1].uniformValue = 0.0;
    EXPECT_EQ(sdpMatDot(u.m, w.m), 0.0);
    sdpMatZero(u.m);
    EXPECT_EQ(u[1].data[0], 2.0);
    // The general case is the trace of the product.
    w[1].uniformValue = kSdpUniformGeneral;
    std::copy(v, v + 4, u[1].data);
    u[1].uniformValue = kSdpUniformGeneral;
    EXPECT_EQ(sdpMatDot(u.m, w.m), 1 * 1 + 2 * 2 + 3 * 3 + 4 * -1.0);

    // The random diagonal: seed 0 first gives 1.0, then the generator's next states.
    Mat r({-2, 3});
    sdpMatRandomDiagonal(r.m, 0);
    uint32_t state = 0;
    std::vector<double> expected;
    for (int t = 0; t < 5; ++t) {
        state = state * 1103515245u + 12345u;
        expected.push_back(double((state >> 16) & 0x7fff) / 32767.0 + 1.0);
    }
    EXPECT_EQ(r[1].data[1], 1.0);
    EXPECT_EQ((std::vector<double>{r[1].data[1], r[1].data[2], r.at(2, 1, 1), r.at(2, 2, 2), r.at(2, 3, 3)}), expected);
    EXPECT_EQ(r.at(2, 1, 2), 0.0);
    for (double e : expected) EXPECT_TRUE(e >= 1.0 && e <= 2.0);
    r[2].kind = SdpBlockKind::Packed;
    expectFatal([&] { sdpMatRandomDiagonal(r.m, 0); }, kTvxSdpIpsMathUnit, 0, -1);
    expectFatal([&] { sdpMatNormF(r.m); }, kTvxSdpIpsMathUnit, 0, -1);
    r[2].kind = SdpBlockKind::Dense;
}

TEST(SdpMath, LinearCombinationsAndNorms) {
    Mat x({-3, 5}), y({-3, 5}), z({-3, 5}), ref({-3, 5});
    fillRandom(x, 1);
    fillRandom(y, 2);
    sdpMatCombine(2.0, x.m, -3.0, y.m, z.m);
    for (int32_t k = 1; k <= 2; ++k) {
        const int64_t len = k == 1 ? 4 : 25;
        for (int64_t p = k == 1 ? 1 : 0; p < len; ++p) ref[k].data[p] = 2.0 * x[k].data[p] - 3.0 * y[k].data[p];
    }
    EXPECT_LE(maxDifference(z.m, ref.m), 1e-15);
    sdpMatSumInto(x.m, 0.5, y.m, z.m);
    sdpMatAccumulate(-1.0, x.m, -0.5, y.m, z.m);
    EXPECT_LE(sdpMatMaxAbs(z.m), 1e-15);
    // Y := 2 X + 3 Y with X's dense block known to be zero leaves 3 Y there.
    sdpMatCopy(y.m, z.m);
    x[2].uniformValue = 0.0;
    sdpMatAxpby(2.0, x.m, 3.0, z.m);
    EXPECT_DOUBLE_EQ(z.at(2, 2, 3), 3.0 * y.at(2, 2, 3));
    EXPECT_DOUBLE_EQ(z[1].data[2], 2.0 * x[1].data[2] + 3.0 * y[1].data[2]);
    x[2].uniformValue = kSdpUniformGeneral;
    // With Y's dense block known to be zero, its old entries are ignored.
    z[2].uniformValue = 0.0;
    z.at(2, 1, 1) = NAN;
    sdpMatAxpby(2.0, x.m, 3.0, z.m);
    EXPECT_DOUBLE_EQ(z.at(2, 1, 1), 2.0 * x.at(2, 1, 1));
    // Norms: Frobenius of the whole matrix, sum of the blocks' norms.
    double f1 = 0, f2 = 0;
    for (int i = 1; i <= 3; ++i) f1 += x[1].data[i] * x[1].data[i];
    for (int p = 0; p < 25; ++p) f2 += x[2].data[p] * x[2].data[p];
    EXPECT_NEAR(sdpMatNormF(x.m), std::sqrt(f1 + f2), 1e-14);
    EXPECT_NEAR(sdpMatNormSum(x.m), std::sqrt(f1) + std::sqrt(f2), 1e-14);
    Mat none({});
    EXPECT_EQ(sdpMatNormF(none.m), 0.0);
    EXPECT_EQ(sdpMatMaxAbs(none.m), 0.0);
    EXPECT_EQ(Tvx_sdp_mat_sum(none.m), 0.0);
    // The product of block matrices and the stacked matrix-vector product.
    sdpMatMultiply(1.0, 0.0, x.m, y.m, z.m);
    double expect = 0.0;
    for (int t = 1; t <= 5; ++t) expect += x.at(2, 2, t) * y.at(2, t, 4);
    EXPECT_NEAR(z.at(2, 2, 4), expect, 1e-14);
    EXPECT_DOUBLE_EQ(z[1].data[3], x[1].data[3] * y[1].data[3]);
    std::vector<double> vin(9), vout(9);
    for (int i = 1; i <= 8; ++i) vin[size_t(i)] = i;
    sdpMatVec(x.m, vin.data(), vout.data());
    EXPECT_DOUBLE_EQ(vout[2], x[1].data[2] * 2.0);
    double row = 0.0;
    for (int t = 1; t <= 5; ++t) row += x.at(2, 1, t) * vin[size_t(3 + t)];
    EXPECT_NEAR(vout[4], row, 1e-14);
}

TEST(SdpMath, PrintShowsTheBlocksAlongTheDiagonal) {
    Mat a({-2, 1});
    a[1].data[1] = 1.0;
    a[1].data[2] = 2.0;
    a[2].data[0] = 3.0;
    TvxMessenger messenger;
    ipmtest::CaptureSink* sink = ipmtest::addCapture(messenger, 6);
    testing::internal::CaptureStdout();
    sdpMatPrint(a.m, "%s%n", 0, &messenger, kMsgPlain, 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(sink->text, "Matrix: %s%n.\n  1.00 \n          2.00 \n                  3.00 \n");
    sdpMatPrint(a.m, "quiet", 0, nullptr, kMsgPlain, 6);
}

TEST(SdpMath, ConstraintOperatorsCountOffDiagonalEntriesTwice) {
    Mat x({-2, 3});
    fillRandom(x, 3);
    Lists lists;
    lists.add({record(1, 2, {{2, 2, 4.0}}), record(2, 3, {{1, 1, 1.0}, {1, 3, 5.0}})});
    lists.add({});
    lists.add({record(2, 3, {{2, 3, -2.0}})});
    std::vector<double> out(4, -7.0);
    sdpConstraintApply(lists.m(), lists.heads.data(), x.m, out.data());
    EXPECT_DOUBLE_EQ(out[1], 4.0 * x[1].data[2] + x.at(2, 1, 1) + 5.0 * (x.at(2, 1, 3) + x.at(2, 3, 1)));
    EXPECT_EQ(out[2], 0.0);
    EXPECT_DOUBLE_EQ(out[3], -2.0 * (x.at(2, 2, 3) + x.at(2, 3, 2)));
    // A'(y) puts every off-diagonal entry on both sides; y_i = 0 adds nothing, a NaN is applied.
    Mat s({-2, 3});
    const double y[] = {0, 2.0, 0.0, 0.5};
    sdpConstraintAdjoint(lists.m(), y, lists.heads.data(), s.m);
    EXPECT_EQ(s[1].data[2], 8.0);
    EXPECT_EQ(s.at(2, 1, 3), 10.0);
    EXPECT_EQ(s.at(2, 3, 1), 10.0);
    EXPECT_EQ(s.at(2, 2, 3), -1.0);
    EXPECT_EQ(s.at(2, 3, 2), -1.0);
    EXPECT_EQ(s.at(2, 2, 2), 0.0);
    const double withNan[] = {0, 0.0, 0.0, NAN};
    sdpConstraintAdjoint(lists.m(), withNan, lists.heads.data(), s.m);
    EXPECT_TRUE(std::isnan(s.at(2, 2, 3)));
    // The constraints as rows of one sparse matrix: (1, 2, 5) in a 2 x 2 block lands at
    // offsets 2 and 1 of that block.
    Lists two;
    two.add({record(1, 2, {{1, 2, 5.0}})});
    Mat layout({2});
    TvxMatCmp M(nullptr);
    ASSERT_EQ(sdpVectorizeConstraints(two.m(), two.heads.data(), layout.m, M), 0);
    EXPECT_EQ(M.orientation, 1);
    EXPECT_EQ(M.rows, 1);
    EXPECT_EQ(M.cols, 4);
    EXPECT_EQ(std::vector<int32_t>(M.starts, M.starts + 5), (std::vector<int32_t>{0, 0, 1, 2, 2}));
    EXPECT_EQ(M.values[0], 5.0);
    EXPECT_EQ(M.values[1], 5.0);
}

// The pattern of a block: the given positions and their mirrors.
SdpBlockPattern* pattern(int32_t block, int32_t order, const std::vector<std::pair<int32_t, int32_t>>& positions) {
    std::vector<std::pair<int32_t, int32_t>> all;
    for (auto [r, c] : positions) {
        all.push_back({r, c});
        if (r != c) all.push_back({c, r});
    }
    std::sort(all.begin(), all.end());
    SdpBlockPattern* node = newSdpBlockPattern(int32_t(all.size()));
    node->blockIndex = block;
    node->blockOrder = order;
    for (size_t p = 0; p < all.size(); ++p) {
        node->rows[p + 1] = all[p].first;
        node->cols[p + 1] = all[p].second;
        node->values[p + 1] = 1.0;
    }
    return node;
}

TEST(SdpMath, PatternProductsEqualDenseProductsOnBothSidesOfTheSwitch) {
    const int threadsBefore = omp_get_max_threads();
    // Order 10: one position (1 % of the block) takes the entry path, two the DGEMM path; an
    // off-diagonal position and its mirror in a block of order 20 (0.5 %) take the entry path.
    struct Case {
        int32_t n;
        std::vector<std::pair<int32_t, int32_t>> positions;
        bool sparse;
    };
    for (const Case& test : {Case{10, {{3, 3}}, true}, Case{20, {{2, 7}}, true}, Case{10, {{1, 1}, {4, 4}}, false}}) {
        const int32_t n = test.n;
        const auto& positions = test.positions;
        for (int32_t threads : {1, 3}) {
            omp_set_num_threads(threads);
            Mat P({-4, n}), X({-4, n}), Y({-4, n}), ref({-4, n});
            fillRandom(X, 4);
            fillRandom(Y, 5);
            // P holds entries only in the pattern (a symmetric matrix).
            for (auto [r, c] : positions) P.at(2, r, c) = P.at(2, c, r) = 1.5 + r;
            for (int i = 1; i <= 4; ++i) P[1].data[i] = 0.5 * i;
            SdpBlockPattern* nodes = pattern(1, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
            nodes->next = pattern(2, n, positions);
            for (int side = 0; side < 3; ++side) {
                sdpMatCopy(Y.m, ref.m);
                sdpMatCopy(Y.m, Y.m);
                Mat out({-4, n});
                sdpMatCopy(Y.m, out.m);
                if (side == 0) {
                    sdpPatternMultiplyLeft(2.0, 0.5, P.m, X.m, out.m, nodes);
                    sdpMatMultiply(2.0, 0.5, P.m, X.m, ref.m);
                } else if (side == 1) {
                    sdpPatternMultiplyRight(2.0, 0.5, X.m, P.m, out.m, nodes);
                    sdpMatMultiply(2.0, 0.5, X.m, P.m, ref.m);
                } else {
                    sdpPatternProductOnPattern(2.0, 0.0, P.m, X.m, out.m, nodes);
                    sdpMatMultiply(2.0, 0.0, P.m, X.m, ref.m);
                    // On the sparse path only the pattern positions are computed.
                    if (test.sparse)
                        for (int r = 1; r <= n; ++r)
                            for (int c = 1; c <= n; ++c) {
                                bool inPattern = false;
                                for (auto [pr, pc] : positions) inPattern |= (r == pr && c == pc) || (r == pc && c == pr);
                                if (!inPattern) {
                                    EXPECT_EQ(out.at(2, r, c), 0.0);
                                    ref.at(2, r, c) = 0.0;
                                }
                            }
                }
                EXPECT_LE(maxDifference(out.m, ref.m), 1e-13) << side << " " << positions.size() << " " << threads;
            }
            // a = 0: the left product only scales Y, or clears it with b = 0.
            Mat out({-4, n});
            sdpMatCopy(Y.m, out.m);
            sdpPatternMultiplyLeft(0.0, 2.0, P.m, X.m, out.m, nodes);
            EXPECT_EQ(out.at(2, 3, 4), 2.0 * Y.at(2, 3, 4));
            sdpPatternMultiplyLeft(0.0, 0.0, P.m, X.m, out.m, nodes);
            EXPECT_EQ(sdpMatMaxAbs(out.m), 0.0);
            freeSdpBlockPatterns(nodes);
        }
    }
    omp_set_num_threads(threadsBefore);
}

TEST(SdpMath, OperatorsAgreeAcrossThreadCounts) {
    const int threadsBefore = omp_get_max_threads();
    Mat x({-40, 150, 90});
    fillRandom(x, 11);
    Lists lists;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> pick(1, 90);
    for (int i = 0; i < 300; ++i) {
        const int32_t a = pick(rng), b = pick(rng);
        lists.add({record(1, 40, {{1 + a % 40, 1 + a % 40, 1.0}}),
                   record(2, 150, {{std::min(a, b), std::max(a, b), 0.5}, {a, a, -1.0}}),
                   record(3, 90, {{std::min(a, b), std::max(a, b), 2.0}})});
    }
    std::vector<double> y(301);
    for (int i = 1; i <= 300; ++i) y[size_t(i)] = std::sin(i);
    std::vector<double> one(301), many(301);
    Mat s1({-40, 150, 90}), s4({-40, 150, 90});
    omp_set_num_threads(1);
    sdpConstraintApply(lists.m(), lists.heads.data(), x.m, one.data());
    sdpConstraintAdjoint(lists.m(), y.data(), lists.heads.data(), s1.m);
    const double max1 = sdpMatMaxAbs(x.m);
    omp_set_num_threads(4);
    sdpConstraintApply(lists.m(), lists.heads.data(), x.m, many.data());
    sdpConstraintAdjoint(lists.m(), y.data(), lists.heads.data(), s4.m);
    EXPECT_EQ(one, many);
    EXPECT_EQ(maxDifference(s1.m, s4.m), 0.0);
    EXPECT_EQ(sdpMatMaxAbs(x.m), max1);
    omp_set_num_threads(threadsBefore);
}

// ---- Eigen-decomposition and projection ----------------------------------------------------

struct Eigen {
    SdpEigenBlockMatrix e;
    explicit Eigen(const SdpBlockStructure& like) {
        EXPECT_EQ(like.allocateEigen(e), 0);
        e.setPartialMode(0);
    }
    ~Eigen() { SdpEigenBlockMatrix::free(e); }
};

TEST(SdpMath, DiagonalBlocksDecomposeIntoMagnitudesAndSigns) {
    Mat x({-3}), work({-3}), proj({-3}), h({-3}), out({-3}), w1({-3}), w2({-3});
    x[1].data[1] = 3;
    x[1].data[2] = -2;
    x[1].data[3] = 0;
    Eigen E(x.m);
    int32_t status = 0;
    ASSERT_EQ(sdpEigenDecompose(x.m, work.m, E.e, 2, &status), 0);
    EXPECT_EQ(status, 10002);
    EXPECT_EQ(std::vector<double>(E.e.blocks[1].eigenvalues + 1, E.e.blocks[1].eigenvalues + 4), (std::vector<double>{3, 2, 0}));
    EXPECT_EQ(std::vector<double>(E.e.blocks[1].eigenvectors + 1, E.e.blocks[1].eigenvectors + 4),
              (std::vector<double>{1, -1, 0}));
    sdpProjectPsd(x.m, proj.m, work.m, E.e, 2);
    EXPECT_EQ(std::vector<double>(proj[1].data + 1, proj[1].data + 4), (std::vector<double>{3, 0, 0}));
    h[1].data[1] = 5;
    h[1].data[2] = 6;
    h[1].data[3] = 7;
    out[1].data[3] = -9;
    sdpProjectPsdDerivative(h.m, out.m, w1.m, w2.m, E.e, &status, 2);
    EXPECT_EQ(status, 10003);
    EXPECT_EQ(std::vector<double>(out[1].data + 1, out[1].data + 4), (std::vector<double>{5, 0, -9}));
    TvxMessenger messenger;
    ipmtest::CaptureSink* sink = ipmtest::addCapture(messenger, 6);
    sdpEigenPrint(E.e, "d", &messenger, kMsgPlain, 6);
    EXPECT_EQ(sink->text.substr(0, 87),
              "Eigen: d.\nDiagonal block 1\n Diag element : 1\n   Eigenvalue : 3\n   Eigenvector: 1\n\n Diag");
}

// A symmetric matrix of order n with the given eigenvalues (a random orthogonal basis).
void withSpectrum(double* a, int32_t n, const std::vector<double>& lambda, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g;
    std::vector<double> s(static_cast<size_t>(n) * n), w(static_cast<size_t>(n));
    for (double& v : s) v = g(rng);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) s[size_t(i) * n + j] = s[size_t(j) * n + i];
    ASSERT_EQ(lapack::syevd('V', 'L', n, s.data(), n, w.data()), 0);
    for (int32_t c = 0; c < n; ++c)
        for (int32_t r = 0; r < n; ++r) {
            double v = 0.0;
            for (int32_t k = 0; k < n; ++k) v += s[size_t(k) * n + r] * lambda[size_t(k)] * s[size_t(k) * n + c];
            a[size_t(c) * n + r] = v;
        }
}

TEST(SdpMath, OneNegativeEigenvalueSwitchesToThePartialSpectrum) {
    BlasThreadGuard serial(1);  // small blocks: threads only add waiting on a busy machine
    const int32_t n = 20;
    Mat x({n}), work({n}), proj({n});
    std::vector<double> lambda(static_cast<size_t>(n));
    lambda[0] = -3.0;
    for (int32_t k = 1; k < n; ++k) lambda[size_t(k)] = 0.5 + k;
    withSpectrum(x[1].data, n, lambda, 17);
    Eigen E(x.m);
    int32_t status = 0;
    ASSERT_EQ(sdpEigenDecompose(x.m, work.m, E.e, 1, &status), 0);
    const SdpEigenBlock& b = E.e.blocks[1];
    EXPECT_EQ(b.positiveCount, 19);
    EXPECT_EQ(b.negativeCount, 1);
    EXPECT_EQ(b.partialMode, -1);
    // The next decomposition computes only the negative pair.
    ASSERT_EQ(sdpEigenDecompose(x.m, work.m, E.e, 1, &status), 0);
    EXPECT_EQ(status, 10002);
    EXPECT_NEAR(b.eigenvalues[1], -3.0, 1e-12);
    EXPECT_EQ(b.eigenvalues[2], kSdpEigenUnset);
    EXPECT_EQ(b.positiveCount, 19);
    EXPECT_EQ(b.partialMode, -1);
    sdpProjectPsd(x.m, proj.m, work.m, E.e, 1);
    // X - lambda v v'.
    for (int32_t c = 0; c < n; ++c)
        for (int32_t r = 0; r < n; ++r)
            ASSERT_NEAR(proj[1].data[c * n + r], x[1].data[c * n + r] - b.eigenvalues[1] * b.eigenvectors[r] * b.eigenvectors[c],
                        1e-12);
    // A positive definite block copies through and asks for the whole spectrum next time.
    for (double& l : lambda) l = std::fabs(l) + 1.0;
    withSpectrum(x[1].data, n, lambda, 5);
    E.e.setPartialMode(0);
    ASSERT_EQ(sdpEigenDecompose(x.m, work.m, E.e, 1, &status), 0);
    EXPECT_EQ(b.partialMode, 0);
    sdpProjectPsd(x.m, proj.m, work.m, E.e, 1);
    EXPECT_LE(maxDifference(proj.m, x.m), 1e-15);
}

// A partial mode whose sign grew to many eigenvalues is served by a whole decomposition cut to
// that sign: the record must read as the interval routine leaves it (pairs in front, markers
// after, the same counts and mode) and project the same.
TEST(SdpMath, AWidePartialSpectrumMatchesTheIntervalRoutine) {
    BlasThreadGuard serial(1);
    const int32_t n = 20;
    struct Case {
        double minoritySign;
        int32_t grown;  // minority eigenvalues of the second matrix
    };
    for (const Case c : {Case{-1.0, 4}, Case{-1.0, 7}, Case{1.0, 4}, Case{1.0, 7}, Case{1.0, 17}}) {
        SCOPED_TRACE(testing::Message() << "sign " << c.minoritySign << " grown " << c.grown);
        Mat first({n}), x({n}), work({n}), interval({n}), cut({n});
        std::vector<double> lambda(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) lambda[size_t(k)] = -c.minoritySign * (1.0 + k);
        lambda[3] = c.minoritySign * 2.5;
        withSpectrum(first[1].data, n, lambda, 3);
        for (int32_t k = 0; k < c.grown; ++k) lambda[size_t(k) * 19 % size_t(n)] = c.minoritySign * (0.5 + k);
        withSpectrum(x[1].data, n, lambda, 11);
        Eigen E(x.m);
        int32_t status = 0;
        const SdpEigenBlock& b = E.e.blocks[1];
        ASSERT_EQ(sdpEigenDecompose(first.m, work.m, E.e, 1, &status), 0);
        ASSERT_EQ(b.partialMode, c.minoritySign > 0 ? 1 : -1);
        // First by the interval routine (last time one pair), then by the whole decomposition.
        ASSERT_EQ(sdpEigenDecompose(x.m, work.m, E.e, 1, &status), 0);
        ASSERT_EQ(status, 10002);
        const std::vector<double> values(b.eigenvalues + 1, b.eigenvalues + 1 + n);
        const int32_t positive = b.positiveCount, negative = b.negativeCount, mode = b.partialMode;
        sdpProjectPsd(x.m, interval.m, work.m, E.e, 1);
        ASSERT_EQ(sdpEigenDecompose(x.m, work.m, E.e, 1, &status), 0);
        ASSERT_EQ(status, 10002);
        EXPECT_EQ(b.positiveCount, positive);
        EXPECT_EQ(b.negativeCount, negative);
        EXPECT_EQ(b.partialMode, mode);
        for (int32_t i = 0; i < n; ++i) {
            if (values[size_t(i)] == kSdpEigenUnset)
                EXPECT_EQ(b.eigenvalues[i + 1], kSdpEigenUnset) << i;
            else
                EXPECT_NEAR(b.eigenvalues[i + 1], values[size_t(i)], 1e-12) << i;
        }
        sdpProjectPsd(x.m, cut.m, work.m, E.e, 1);
        EXPECT_LE(maxDifference(cut.m, interval.m), 1e-12);
    }
}

TEST(SdpMath, AnEigenvalueOfExactlyTheThresholdCountsNeitherWay) {
    Mat x({2}), work({2});
    x.at(1, 1, 1) = 1e-15;
    x.at(1, 2, 2) = 4.0;
    Eigen E(x.m);
    int32_t status = 0;
    ASSERT_EQ(sdpEigenDecompose(x.m, work.m, E.e, 1, &status), 0);
    EXPECT_EQ(E.e.blocks[1].eigenvalues[1], 1e-15);
    EXPECT_EQ(E.e.blocks[1].positiveCount, 1);
    EXPECT_EQ(E.e.blocks[1].negativeCount, 0);
}

TEST(SdpMath, ProjectionAgreesWithAFullDecomposition) {
    BlasThreadGuard serial(1);  // small blocks: threads only add waiting on a busy machine
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<int32_t> orders;
    for (int32_t n = 1; n <= 40; ++n) orders.push_back(n);
    for (int32_t n : {50, 64, 65, 100, 128, 199, 200, 256, 299, 300}) orders.push_back(n);
    for (int32_t n : orders) {
        for (int32_t kind = 0; kind < 3; ++kind) {
            Mat x({n}), work({n}), proj({n});
            if (kind == 0) {
                fillRandom(x, uint32_t(n * 7 + 1));  // both signs in quantity
            } else {
                // A few eigenvalues of one sign: the second decomposition is partial.
                std::vector<double> lambda(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k) lambda[size_t(k)] = (kind == 1 ? 1.0 : -1.0) * (1.0 + value(rng) * 0.5);
                lambda[0] = -lambda[0];
                withSpectrum(x[1].data, n, lambda, uint32_t(n));
            }
            // The reference: V max(L, 0) V' from a whole decomposition.
            std::vector<double> v(x[1].data, x[1].data + int64_t(n) * n), w(static_cast<size_t>(n));
            ASSERT_EQ(lapack::syevd('V', 'L', n, v.data(), n, w.data()), 0);
            Eigen E(x.m);
            int32_t status = 0;
            for (int pass = 0; pass < 2; ++pass) {
                ASSERT_EQ(sdpEigenDecompose(x.m, work.m, E.e, 1, &status), 0);
                ASSERT_EQ(status, 10002);
                sdpProjectPsd(x.m, proj.m, work.m, E.e, 1);
                double worst = 0.0, scale = 1.0;
                for (int32_t c = 0; c < n; ++c)
                    for (int32_t r = 0; r < n; ++r) {
                        double ref = 0.0;
                        for (int32_t k = 0; k < n; ++k) ref += v[size_t(k) * n + r] * std::max(w[size_t(k)], 0.0) * v[size_t(k) * n + c];
                        worst = std::max(worst, std::fabs(proj[1].data[int64_t(c) * n + r] - ref));
                        scale = std::max(scale, std::fabs(ref));
                    }
                ASSERT_LE(worst, 1e-10 * scale) << "order " << n << " kind " << kind << " pass " << pass;
            }
        }
    }
}

TEST(SdpMath, ProjectionDerivativeOfADenseBlock) {
    // At X = diag(2, -1) (dense) the derivative keeps H11, scales H12 by 2/3, drops H22.
    Mat x({2}), work({2}), h({2}), out({2}), w1({2}), w2({2});
    x.at(1, 1, 1) = 2.0;
    x.at(1, 2, 2) = -1.0;
    h.at(1, 1, 1) = 1.0;
    h.at(1, 1, 2) = h.at(1, 2, 1) = 3.0;
    h.at(1, 2, 2) = 5.0;
    Eigen E(x.m);
    int32_t status = 0;
    ASSERT_EQ(sdpEigenDecompose(x.m, work.m, E.e, 1, &status), 0);
    sdpProjectPsdDerivative(h.m, out.m, w1.m, w2.m, E.e, &status, 1);
    EXPECT_EQ(status, 10002);
    EXPECT_NEAR(out.at(1, 1, 1), 1.0, 1e-14);
    EXPECT_NEAR(out.at(1, 1, 2), 2.0, 1e-14);
    EXPECT_NEAR(out.at(1, 2, 1), 2.0, 1e-14);
    EXPECT_NEAR(out.at(1, 2, 2), 0.0, 1e-14);
}

TEST(SdpMath, TridiagonalEigenvalues) {
    double d[] = {0, 2, 2}, e2[] = {0, 1, 0};
    EXPECT_EQ(tridiagonalEigenvalues(2, d, e2), 0);
    EXPECT_NEAR(d[1], 1.0, 1e-5);
    EXPECT_NEAR(d[2], 3.0, 1e-12);
    double one[] = {0, 7}, none[] = {0, 0};
    EXPECT_EQ(tridiagonalEigenvalues(1, one, none), 0);
    EXPECT_EQ(one[1], 7.0);
    // A larger one against LAPACK.
    const int32_t n = 12;
    std::vector<double> dd(size_t(n) + 1), ee(size_t(n) + 1), full(size_t(n) * n, 0.0), w(static_cast<size_t>(n));
    for (int32_t i = 1; i <= n; ++i) {
        dd[size_t(i)] = std::cos(i) * 3;
        full[size_t(i - 1) * n + i - 1] = dd[size_t(i)];
        if (i < n) {
            const double off = 0.5 + 0.1 * i;
            ee[size_t(i)] = off * off;
            full[size_t(i - 1) * n + i] = full[size_t(i) * n + i - 1] = off;
        }
    }
    ASSERT_EQ(lapack::syevd('N', 'L', n, full.data(), n, w.data()), 0);
    EXPECT_EQ(tridiagonalEigenvalues(n, dd.data(), ee.data()), 0);
    for (int32_t i = 1; i <= n; ++i) EXPECT_NEAR(dd[size_t(i)], w[size_t(i) - 1], 1e-5 * 3);
    // Input that is not finite is reported at once, without iterating.
    for (double bad : {NAN, INFINITY}) {
        double dn[] = {0, 1, bad, 2}, en[] = {0, 1, 1, 0};
        EXPECT_EQ(tridiagonalEigenvalues(3, dn, en), 1);
        EXPECT_EQ(dn[1], 1.0);
        double ep[] = {0, bad, 1, 0}, dp[] = {0, 1, 2, 3};
        EXPECT_EQ(tridiagonalEigenvalues(3, dp, ep), 1);
    }
}

}  // namespace
