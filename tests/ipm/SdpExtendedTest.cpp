// The extended-precision Schur system and direction of the primal-dual SDP iteration: which
// models it takes on, its solution against a double solve of a well-conditioned O, the
// primal residual A(X + dX) - r of its direction where O spans twenty orders of magnitude, and
// its solution where some constraint matrices are combinations of the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "SdpBlockTestSupport.h"
#include "core/Lapack.h"
#include "ipm/model/TvxSdpExtended.h"
#include "ipm/model/TvxSdpIpsMath.h"

using namespace Tarvo;
using sdptest::Mat;

namespace {

// m random constraints on a dense block of order 6 (three entries each) and a diagonal block
// of order 2 (one entry each), owned and freed here.
struct Constraints {
    std::vector<SdpConstraintBlock*> heads{nullptr};
    explicit Constraints(int32_t m, uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> value(-1, 1);
        std::uniform_int_distribution<int32_t> index(1, 6), diagonal(1, 2);
        for (int32_t i = 1; i <= m; ++i) {
            SdpConstraintBlock* dense = newSdpConstraintBlock(3, false);
            dense->blockIndex = 1;
            dense->blockOrder = 6;
            for (int32_t p = 1; p <= 3; ++p) {
                int32_t r = index(rng), c = index(rng);
                if (r > c) std::swap(r, c);
                dense->rows[p] = r;
                dense->cols[p] = c;
                dense->values[p] = value(rng);
            }
            // A diagonal entry per constraint keeps the constraints independent.
            dense->rows[1] = dense->cols[1] = 1 + (i - 1) % 6;
            SdpConstraintBlock* diag = newSdpConstraintBlock(1, false);
            diag->blockIndex = 2;
            diag->blockOrder = 2;
            diag->rows[1] = diag->cols[1] = diagonal(rng);
            diag->values[1] = value(rng);
            dense->next = diag;
            heads.push_back(dense);
        }
    }
    // Appends the constraint sum of weight * A_i over the terms, entry lists concatenated
    // block by block (an entry repeated at one position adds up).
    void appendCombination(std::initializer_list<std::pair<int32_t, double>> terms) {
        SdpConstraintBlock* head = nullptr;
        SdpConstraintBlock** tail = &head;
        for (int32_t block = 1; block <= 2; ++block) {
            int32_t count = 0;
            for (const auto& [i, weight] : terms)
                for (const SdpConstraintBlock* rec = heads[size_t(i)]; rec; rec = rec->next)
                    if (rec->blockIndex == block) count += rec->entryCount;
            SdpConstraintBlock* out = newSdpConstraintBlock(count, false);
            int32_t p = 0;
            for (const auto& [i, weight] : terms)
                for (const SdpConstraintBlock* rec = heads[size_t(i)]; rec; rec = rec->next) {
                    if (rec->blockIndex != block) continue;
                    out->blockIndex = block;
                    out->blockOrder = rec->blockOrder;
                    for (int32_t q = 1; q <= rec->entryCount; ++q) {
                        ++p;
                        out->rows[p] = rec->rows[q];
                        out->cols[p] = rec->cols[q];
                        out->values[p] = weight * rec->values[q];
                    }
                }
            *tail = out;
            tail = &out->next;
        }
        heads.push_back(head);
    }
    ~Constraints() {
        for (SdpConstraintBlock* h : heads)
            while (h) {
                SdpConstraintBlock* next = h->next;
                freeSdpConstraintBlock(h);
                h = next;
            }
    }
    SdpConstraintBlock* const* lists() const { return heads.data(); }
    int32_t m() const { return int32_t(heads.size()) - 1; }
};

// X = Q diag(x) Q' and Zi = Q diag(1 / z) Q' on the dense block with x z = mu, X large where
// Z is small (the end of an interior-point run at complementarity mu); x and z of the
// diagonal block 1 and mu. Q is a Householder reflection.
void centralPair(double mu, Mat& X, Mat& Zi) {
    const double u[6] = {1, -2, 0.5, 3, -1, 2};
    double uu = 0.0;
    for (double e : u) uu += e * e;
    const double x[6] = {1, 2, 3, mu, 2 * mu, 3 * mu};
    for (int32_t c = 1; c <= 6; ++c)
        for (int32_t r = 1; r <= 6; ++r) {
            double sx = 0.0, sz = 0.0;
            for (int32_t k = 0; k < 6; ++k) {
                const double qr = (r - 1 == k ? 1.0 : 0.0) - 2.0 * u[r - 1] * u[k] / uu;
                const double qc = (c - 1 == k ? 1.0 : 0.0) - 2.0 * u[c - 1] * u[k] / uu;
                sx += qr * x[k] * qc;
                sz += qr * (x[k] / mu) * qc;  // 1 / z with z = mu / x
            }
            X.at(1, r, c) = sx;
            Zi.at(1, r, c) = sz;
        }
    X[2].data[1] = X[2].data[2] = 1.0;
    Zi[2].data[1] = Zi[2].data[2] = 1.0 / mu;
}

// O of the double operator A(Zi A_j X), column by column (m x m by columns).
std::vector<double> doubleSchur(const Constraints& A, const SdpBlockStructure& Zi, const SdpBlockStructure& X) {
    const int32_t m = A.m();
    Mat S({6, -2}), T({6, -2}), U({6, -2});
    std::vector<double> O(size_t(m) * m), e(size_t(m) + 1), out(size_t(m) + 1);
    for (int32_t j = 1; j <= m; ++j) {
        std::fill(e.begin(), e.end(), 0.0);
        e[size_t(j)] = 1.0;
        sdpConstraintAdjoint(m, e.data(), A.lists(), S.m);
        sdpMatMultiply(1.0, 0.0, Zi, S.m, T.m);
        sdpMatMultiply(1.0, 0.0, T.m, X, U.m);
        sdpConstraintApply(m, A.lists(), U.m, out.data());
        for (int32_t i = 1; i <= m; ++i) O[size_t(j - 1) * m + (i - 1)] = out[size_t(i)];
    }
    return O;
}

TEST(SdpExtended, TakesOnlySmallModels) {
    Mat small({5, 5, 6, -4}), dense40({40});
    EXPECT_TRUE(SdpExtendedSchur::fits(13, small.m));   // 13 * 470
    EXPECT_FALSE(SdpExtendedSchur::fits(22, small.m));  // 22 * 470 above 1e4
    EXPECT_FALSE(SdpExtendedSchur::fits(0, small.m));
    EXPECT_FALSE(SdpExtendedSchur::fits(kSdpExtendedMaxOrder + 1, Mat({-2}).m));  // m above the limit
    EXPECT_FALSE(SdpExtendedSchur::fits(1, dense40.m));                          // 40^3 above 1e4
    EXPECT_TRUE(SdpExtendedSchur::fits(kSdpExtendedMaxOrder, Mat({-2}).m));
}

TEST(SdpExtended, SolvesAWellConditionedSystemAsDoubleDoes) {
    const Constraints A(8, 3);
    Mat X({6, -2}), Zi({6, -2});
    centralPair(1.0, X, Zi);
    SdpExtendedSchur ext;
    ASSERT_TRUE(ext.prepare(A.m(), A.lists(), X.m));
    ASSERT_TRUE(ext.factor(A.lists(), Zi.m, X.m));
    const int32_t m = A.m();
    std::vector<double> r(size_t(m) + 1), dy(size_t(m) + 1);
    for (int32_t i = 1; i <= m; ++i) r[size_t(i)] = std::sin(double(i));
    ext.solve(A.lists(), Zi.m, X.m, r.data(), dy.data());
    std::vector<double> O = doubleSchur(A, Zi.m, X.m), x(r.begin() + 1, r.end());
    std::vector<int32_t> pivots(static_cast<size_t>(m));
    ASSERT_EQ(lapack::getrf(m, m, O.data(), m, pivots.data()), 0);
    ASSERT_EQ(lapack::getrs('N', m, 1, O.data(), m, pivots.data(), x.data(), m), 0);
    for (int32_t i = 1; i <= m; ++i) EXPECT_NEAR(dy[size_t(i)], x[size_t(i - 1)], 1e-10 * (1.0 + std::fabs(x[size_t(i - 1)])));
}

// At mu = 1e-10 O's eigenvalues span about twenty orders: a double factor holds the smallest
// only to rounding. The extended direction dX = sym(Zi A'(x) X) - X of the solution x of
// O x = r keeps A(X + dX) = r, measured in double on the rounded dX; and dZ = -A'(dy) for the
// rounded dy the iterate's y takes.
TEST(SdpExtended, DirectionKeepsThePrimalResidualOfAnIllConditionedSystem) {
    const Constraints A(10, 7);
    Mat X({6, -2}), Zi({6, -2}), dZ({6, -2}), dX({6, -2}), XdX({6, -2}), reference({6, -2});
    centralPair(1e-10, X, Zi);
    SdpExtendedSchur ext;
    ASSERT_TRUE(ext.prepare(A.m(), A.lists(), X.m));
    ASSERT_TRUE(ext.factor(A.lists(), Zi.m, X.m));
    const int32_t m = A.m();
    std::vector<double> r(size_t(m) + 1), dy(size_t(m) + 1), ax(size_t(m) + 1);
    for (int32_t i = 1; i <= m; ++i) r[size_t(i)] = 1.0 + 0.1 * i;
    ext.solve(A.lists(), Zi.m, X.m, r.data(), dy.data());
    ext.direction(A.lists(), dy.data(), nullptr, Zi.m, X.m, nullptr, 0.0, true, true, dZ.m, dX.m);
    sdpMatSumInto(X.m, 1.0, dX.m, XdX.m);
    sdpConstraintApply(m, A.lists(), XdX.m, ax.data());
    double residual = 0.0, norm = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
        residual += (ax[size_t(i)] - r[size_t(i)]) * (ax[size_t(i)] - r[size_t(i)]);
        norm += r[size_t(i)] * r[size_t(i)];
    }
    EXPECT_LE(std::sqrt(residual / norm), 1e-12);
    // dX symmetric (X itself to rounding).
    for (int32_t c = 1; c <= 6; ++c)
        for (int32_t row = 1; row < c; ++row) EXPECT_NEAR(dX.at(1, row, c), dX.at(1, c, row), 1e-14);
    // dZ = -A'(dy) for the rounded dy.
    sdpConstraintAdjoint(m, dy.data(), A.lists(), reference.m);
    for (int32_t c = 1; c <= 6; ++c)
        for (int32_t row = 1; row <= 6; ++row)
            EXPECT_NEAR(dZ.at(1, row, c), -reference.at(1, row, c), 1e-12 * (1.0 + std::fabs(reference.at(1, row, c))));
    for (int32_t i = 1; i <= 2; ++i) EXPECT_NEAR(dZ[2].data[i], -reference[2].data[i], 1e-12);
}

// Two of ten constraints are combinations of the others (A_9 = 0.1 A_1 + 0.3 A_4 to the
// rounding of its entries, A_10 = A_2 - A_3), so O is singular whatever X and Zi are. The
// system is solved on eight independent constraints, 0 on the other two, and the solution
// meets all ten equations of a consistent right-hand side with the size of the vector that
// made it. An exact factor of the whole O resolved its two null pivots from rounding: a dy of
// about 1e18 along the kernel of A', which the iterate's y took and the double residuals lost.
TEST(SdpExtended, SolvesOnIndependentConstraintsWhenSomeAreCombinationsOfOthers) {
    Constraints A(8, 3);
    A.appendCombination({{1, 0.1}, {4, 0.3}});
    A.appendCombination({{2, 1.0}, {3, -1.0}});
    Mat X({6, -2}), Zi({6, -2});
    centralPair(1e-4, X, Zi);
    SdpExtendedSchur ext;
    const int32_t m = A.m();
    ASSERT_TRUE(ext.prepare(m, A.lists(), X.m));
    const std::vector<int32_t>& kept = ext.kept();
    ASSERT_EQ(kept.size(), 8u);
    ASSERT_TRUE(ext.factor(A.lists(), Zi.m, X.m));
    // r = O w in double: consistent to rounding.
    const std::vector<double> O = doubleSchur(A, Zi.m, X.m);
    std::vector<double> w(static_cast<size_t>(m)), r(size_t(m) + 1, 0.0), dy(size_t(m) + 1, 0.0);
    double largestW = 0.0, normR = 0.0;
    for (int32_t j = 0; j < m; ++j) {
        w[size_t(j)] = std::cos(double(j + 1));
        largestW = std::max(largestW, std::fabs(w[size_t(j)]));
    }
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < m; ++j) r[size_t(i + 1)] += O[size_t(j) * m + i] * w[size_t(j)];
        normR = std::max(normR, std::fabs(r[size_t(i + 1)]));
    }
    ext.solve(A.lists(), Zi.m, X.m, r.data(), dy.data());
    for (int32_t i = 1; i <= m; ++i) {
        if (std::find(kept.begin(), kept.end(), i) == kept.end()) {
            EXPECT_EQ(dy[size_t(i)], 0.0) << i;
        }
        EXPECT_LE(std::fabs(dy[size_t(i)]), 10.0 * largestW) << i;
        double row = 0.0;
        for (int32_t j = 1; j <= m; ++j) row += O[size_t(j - 1) * m + (i - 1)] * dy[size_t(j)];
        EXPECT_NEAR(row, r[size_t(i)], 1e-10 * normR) << i;
    }
}

}  // namespace
