// The conic path of the normal equations against dense references, on a planted cone
// scaling (per cone a factor d and a scaling vector w with det w = 1, so that the primal
// block is H = (1/d)(2 w wᵀ - J) on each cone and 1/d outside): the formed matrix with the
// columns kept apart equals A_R H_RR⁻¹ A_Rᵀ, the inverse block equals H_RR⁻¹ (R the variables
// that are no singleton columns), both to the bit on every thread count, and the solve's
// entry rules.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConicFamilies.h"
#include "ConicLoadSupport.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "core/Exceptions.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsIterateInfoConic.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsLinSysSpdConic.h"

using namespace Tarvo;
using conicfamilies::ConicBuilder;
using conicfamilies::kInf;
using conicfamilies::Uniform;

namespace {

using Dense = std::vector<std::vector<double>>;

// The inverse of a square matrix by Gauss-Jordan elimination with row pivoting.
Dense inverse(Dense a) {
    const size_t s = a.size();
    Dense inv(s, std::vector<double>(s, 0.0));
    for (size_t i = 0; i < s; ++i) inv[i][i] = 1.0;
    for (size_t c = 0; c < s; ++c) {
        size_t piv = c;
        for (size_t i = c + 1; i < s; ++i)
            if (std::fabs(a[i][c]) > std::fabs(a[piv][c])) piv = i;
        std::swap(a[c], a[piv]);
        std::swap(inv[c], inv[piv]);
        const double p = a[c][c];
        for (size_t j = 0; j < s; ++j) a[c][j] /= p, inv[c][j] /= p;
        for (size_t i = 0; i < s; ++i) {
            const double f = a[i][c];
            if (i == c || f == 0.0) continue;
            for (size_t j = 0; j < s; ++j) a[i][j] -= f * a[c][j], inv[i][j] -= f * inv[c][j];
        }
    }
    return inv;
}

double largest(const Dense& a) {
    double top = 0.0;
    for (const auto& row : a)
        for (const double v : row) top = std::max(top, std::fabs(v));
    return top;
}

// A conic model loaded and started, its normal-equations system, and a planted scaling.
struct PlantedConic {
    ipmtest::ConicLoad load;
    TvxIpsLinSysSpd* sys = nullptr;
    std::vector<double> w, d;  // per variable of the model

    explicit PlantedConic(std::unique_ptr<ProblemData> p, int32_t threads = 1) : load(std::move(p), threads) {}
    TvxIpsModelConic& model() { return load.model(); }
    TvxIpsContext* ctx() { return load.ctx(); }

    void start(uint32_t seed) {
        ASSERT_EQ(load.load(), 0);
        TvxIpsBase& solver = *load.run.driver->solver();
        ASSERT_EQ(solver.computeStart(), 0);
        sys = dynamic_cast<TvxIpsLinSysSpd*>(solver.linSysHolder->current());
        ASSERT_NE(sys, nullptr);
        ASSERT_NE(sys->conic, nullptr);
        plant(seed);
    }

    // Per cone one factor d in [0.5, 2) and w with members in [-0.6, 0.6) and heads that make
    // det w = 1; per linear column its own d.
    void plant(uint32_t seed) {
        TvxIpsModelConic& m = model();
        const int32_t n = m.n;
        Uniform u(seed);
        w.assign(size_t(n), 1.0);
        d.assign(size_t(n), 1.0);
        for (int32_t j = 0; j < m.numLinear; ++j) d[size_t(j)] = u(0.5, 2.0);
        auto cone = [&](int32_t first, int32_t size, bool rotated) {
            const double dc = u(0.5, 2.0);
            double tail = 0.0;
            for (int32_t j = first + (rotated ? 2 : 1); j < first + size; ++j) {
                w[size_t(j)] = u(-0.6, 0.6);
                tail += w[size_t(j)] * w[size_t(j)];
            }
            if (rotated) {
                w[size_t(first)] = u(0.5, 1.5);
                w[size_t(first) + 1] = (1.0 + tail) / (2.0 * w[size_t(first)]);
            } else {
                w[size_t(first)] = std::sqrt(1.0 + tail);
            }
            for (int32_t j = first; j < first + size; ++j) d[size_t(j)] = dc;
        };
        for (int32_t i = 0; i < m.quadConeCount; ++i) cone(m.quadConeFirst[i], m.quadConeSizes[i], false);
        for (int32_t i = 0; i < m.rotConeCount; ++i) cone(m.rotConeFirst[i], m.rotConeSizes[i], true);
        TvxIpsIterate* it = load.run.driver->solver()->currentStat()->currentIterate;
        TvxIpsIterateInfoDiagD* diag = nullptr;
        TvxIpsIterateInfoConeW* coneW = nullptr;
        int32_t status = 0;
        ASSERT_EQ(it->getInfoAs(kInfoDiagD, &diag, ctx(), &status), 0);
        ASSERT_EQ(it->getInfoAs(kInfoConeW, &coneW, ctx(), &status), 0);
        for (int32_t j = 0; j < n; ++j) {
            diag->diag[j] = 1.0 / d[size_t(j)];
            diag->diagInv[j] = d[size_t(j)];
            coneW->values[j] = w[size_t(j)];
        }
        // The next solve of the holder forms and factorises for this scaling.
        sys->formed = sys->factorised = 0;
    }

    bool singleton(int32_t j) { return model().singletonMark && model().singletonMark[j]; }

    // H from the planted scaling, by its definition.
    Dense primalBlock() {
        TvxIpsModelConic& m = model();
        const size_t n = size_t(m.n);
        Dense H(n, std::vector<double>(n, 0.0));
        for (int32_t j = 0; j < m.numLinear; ++j) H[size_t(j)][size_t(j)] = 1.0 / d[size_t(j)];
        auto cone = [&](int32_t first, int32_t size, bool rotated) {
            for (int32_t i = first; i < first + size; ++i)
                for (int32_t j = first; j < first + size; ++j) {
                    double J = 0.0;
                    if (rotated) J = i < first + 2 && j < first + 2 ? (i != j ? 1.0 : 0.0) : (i == j ? -1.0 : 0.0);
                    else if (i == j) J = i == first ? 1.0 : -1.0;
                    H[size_t(i)][size_t(j)] = (2.0 * w[size_t(i)] * w[size_t(j)] - J) / d[size_t(first)];
                }
        };
        for (int32_t i = 0; i < m.quadConeCount; ++i) cone(m.quadConeFirst[i], m.quadConeSizes[i], false);
        for (int32_t i = 0; i < m.rotConeCount; ++i) cone(m.rotConeFirst[i], m.rotConeSizes[i], true);
        return H;
    }

    // H_RR⁻¹ as an n x n matrix, zero in the rows and columns of the singleton columns.
    Dense reducedInverse() {
        const Dense H = primalBlock();
        std::vector<size_t> R;
        for (int32_t j = 0; j < model().n; ++j)
            if (!singleton(j)) R.push_back(size_t(j));
        Dense HRR(R.size(), std::vector<double>(R.size()));
        for (size_t a = 0; a < R.size(); ++a)
            for (size_t b = 0; b < R.size(); ++b) HRR[a][b] = H[R[a]][R[b]];
        const Dense inv = inverse(HRR);
        Dense out(H.size(), std::vector<double>(H.size(), 0.0));
        for (size_t a = 0; a < R.size(); ++a)
            for (size_t b = 0; b < R.size(); ++b) out[R[a]][R[b]] = inv[a][b];
        return out;
    }

    // A H_RR⁻¹ Aᵀ over all m rows (the singleton rows hold zeros).
    Dense reference() {
        const Dense G = reducedInverse();
        const TvxMatCmp& A = *model().matrix;
        const int32_t m = model().m, n = model().n;
        Dense GAt(size_t(n), std::vector<double>(size_t(m), 0.0));  // G Aᵀ
        for (int32_t k = 0; k < n; ++k)
            for (int32_t p = A.starts[k]; p < A.starts[k + 1]; ++p)
                for (int32_t j = 0; j < n; ++j) GAt[size_t(j)][size_t(A.indices[p])] += G[size_t(j)][size_t(k)] * A.values[p];
        Dense N(size_t(m), std::vector<double>(size_t(m), 0.0));
        for (int32_t j = 0; j < n; ++j)
            for (int32_t p = A.starts[j]; p < A.starts[j + 1]; ++p)
                for (int32_t c = 0; c < m; ++c) N[size_t(A.indices[p])][size_t(c)] += A.values[p] * GAt[size_t(j)][size_t(c)];
        return N;
    }

    // The row of the normal matrix of each row of the model, -1 for a dropped one.
    std::vector<int32_t> keptRows() {
        const SpdConicParts& parts = *sys->conic;
        std::vector<int32_t> map(size_t(model().m), -1);
        for (int32_t i = 0; i < model().m; ++i)
            map[size_t(i)] = !parts.rowMap.empty() ? parts.rowMap[size_t(i)] : i < parts.keptRows ? i : -1;
        return map;
    }

    // The operator the forming stands for: the stored lower triangle, mirrored, plus the
    // columns kept apart, U C Uᵀ, with C⁻¹ the inverse weights the low-rank correction uses.
    Dense formedOperator() {
        const TvxMatCmp& N = *sys->normalMatrix;
        const size_t k = size_t(N.cols);
        Dense F(k, std::vector<double>(k, 0.0));
        for (int32_t j = 0; j < N.cols; ++j)
            for (int32_t p = N.starts[j]; p < N.starts[j + 1]; ++p) {
                F[size_t(N.indices[p])][size_t(j)] = N.values[p];
                F[size_t(j)][size_t(N.indices[p])] = N.values[p];
            }
        const TvxMatCmp& U = *sys->denseColumns;
        const int32_t kd = U.cols;
        if (kd == 0) return F;
        spdConicRefreshConeColumns(*sys);
        std::vector<double> S(size_t(kd) * size_t(kd), 0.0);
        EXPECT_EQ(spdConicInverseWeights(*sys, ctx(), S.data(), kd), kd);
        Dense Sinv(static_cast<size_t>(kd), std::vector<double>(static_cast<size_t>(kd)));
        for (int32_t a = 0; a < kd; ++a)
            for (int32_t b = 0; b < kd; ++b) Sinv[size_t(a)][size_t(b)] = S[size_t(b) * size_t(kd) + size_t(a)];
        const Dense C = inverse(Sinv);
        for (int32_t a = 0; a < kd; ++a)
            for (int32_t b = 0; b < kd; ++b)
                for (int32_t p = U.starts[a]; p < U.starts[a + 1]; ++p)
                    for (int32_t q = U.starts[b]; q < U.starts[b + 1]; ++q)
                        F[size_t(U.indices[p])][size_t(U.indices[q])] += U.values[p] * C[size_t(a)][size_t(b)] * U.values[q];
        return F;
    }
};

// Rows over the listed columns with seeded coefficients in [0.5, 1.5).
void mixingRows(ConicBuilder& b, const std::vector<int32_t>& cols, int32_t count, uint32_t seed) {
    Uniform u(seed);
    for (int32_t r = 0; r < count; ++r) {
        std::vector<std::pair<int32_t, double>> entries;
        for (const int32_t j : cols) entries.emplace_back(j, u(0.5, 1.5) * (u(0.0, 1.0) < 0.5 ? -1.0 : 1.0));
        b.row(1.0, 1.0, entries);
    }
}

// Two linear columns, a quadratic cone of three and a rotated cone of four; `alone` lists
// the members (0..2 of the quadratic cone, 3..6 of the rotated one) that sit alone in a row
// of their own (singleton columns), `extra` adds a quadratic cone of two whose members both
// sit alone. Every other member shares four rows with all the others.
std::unique_ptr<ProblemData> smallConic(const std::vector<int32_t>& alone, bool extra = false) {
    ConicBuilder b;
    const int32_t x0 = b.column(1.0, 0.0, kInf), x1 = b.column(1.0, 0.0, kInf);
    std::vector<int32_t> members = b.cone(ConeKind::Quadratic, 0, 3);
    for (const int32_t j : b.cone(ConeKind::RotatedQuadratic, 1, 4)) members.push_back(j);
    std::vector<int32_t> shared{x0, x1};
    for (int32_t k = 0; k < 7; ++k) {
        if (std::find(alone.begin(), alone.end(), k) != alone.end()) b.row(2.0, 2.0, {{members[size_t(k)], 2.0}});
        else shared.push_back(members[size_t(k)]);
    }
    mixingRows(b, shared, 4, 3);
    if (extra)
        for (const int32_t j : b.cone(ConeKind::Quadratic, 2, 2)) b.row(1.0, 1.0, {{j, 1.0}});
    return b.build();
}

// Least squares over x >= 0 whose cone touches every row (a dense cone), its head in a row of
// its own with x0 (so that the head's column goes apart on its own).
std::unique_ptr<ProblemData> denseConic() {
    ConicBuilder b;
    (void)conicfamilies::leastSquares(b, 120, 10, 11, 0.0, 0.2);
    b.row(5.0, 5.0, {{10, 1.0}, {0, 1.0}});
    return b.build();
}

struct ConicCase {
    const char* what;
    std::function<std::unique_ptr<ProblemData>()> make;
    int32_t singletons;
    bool denseCone;
};

const std::vector<ConicCase>& conicCases() {
    static const std::vector<ConicCase> cases = {
        {"no singletons", [] { return smallConic({}); }, 0, false},
        {"quadratic head alone", [] { return smallConic({0}); }, 1, false},
        {"one of the rotated leading pair alone", [] { return smallConic({3}); }, 1, false},
        {"the other of the rotated leading pair alone", [] { return smallConic({4}); }, 1, false},
        {"both of the rotated leading pair alone", [] { return smallConic({3, 4}); }, 2, false},
        {"a later rotated member alone", [] { return smallConic({6}); }, 1, false},
        {"a quadratic member and a cone all alone", [] { return smallConic({2}, true); }, 3, false},
        {"dense cone with its head apart", denseConic, 0, true},
    };
    return cases;
}

// The formed matrix with the columns kept apart is A_R H_RR⁻¹ A_Rᵀ on the kept rows.
TEST(IpsConicNormalEquations, FormedMatrixIsTheDenseProduct) {
    for (const ConicCase& c : conicCases()) {
        PlantedConic p(c.make());
        p.start(7);
        if (::testing::Test::HasFatalFailure()) return;
        TvxIpsModelConic& m = p.model();
        ASSERT_EQ(m.singletonCount, c.singletons) << c.what;
        ASSERT_EQ(m.denseConeMark != nullptr && std::any_of(m.denseConeMark, m.denseConeMark + m.n, [](int32_t v) { return v != 0; }),
                  c.denseCone)
            << c.what;
        if (c.denseCone) {
            EXPECT_GT(p.sys->denseColumns->cols, p.sys->conic->coneColumnStart + 1) << "head apart";
        }
        int32_t status = 0;
        ASSERT_EQ(spdConicForm(*p.sys, p.ctx(), &status), 0) << c.what;
        const Dense N = p.reference(), F = p.formedOperator();
        const std::vector<int32_t> kept = p.keptRows();
        const double scale = largest(N);
        double worst = 0.0;
        for (int32_t i = 0; i < m.m; ++i)
            for (int32_t j = 0; j < m.m; ++j) {
                if (kept[size_t(i)] < 0 || kept[size_t(j)] < 0) {
                    EXPECT_EQ(N[size_t(i)][size_t(j)], 0.0) << c.what << ": dropped row " << i;
                    continue;
                }
                worst = std::max(worst, std::fabs(F[size_t(kept[size_t(i)])][size_t(kept[size_t(j)])] - N[size_t(i)][size_t(j)]));
            }
        EXPECT_LE(worst, 1e-10 * scale) << c.what;
    }
}

// The inverse block applies H_RR⁻¹ and leaves 0 at the singleton columns.
TEST(IpsConicNormalEquations, InverseBlockIsTheDenseInverse) {
    for (const ConicCase& c : conicCases()) {
        PlantedConic p(c.make());
        p.start(13);
        if (::testing::Test::HasFatalFailure()) return;
        const int32_t n = p.model().n;
        const Dense G = p.reducedInverse();
        std::vector<double> in(static_cast<size_t>(n)), out(static_cast<size_t>(n), 7.0), expected(static_cast<size_t>(n), 0.0);
        for (int32_t j = 0; j < n; ++j) in[size_t(j)] = p.singleton(j) ? 0.0 : std::sin(1.0 + j);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) expected[size_t(i)] += G[size_t(i)][size_t(j)] * in[size_t(j)];
        ASSERT_EQ(spdConicApplyInverseBlock(*p.sys, p.ctx(), in.data(), out.data()), 0) << c.what;
        double scale = 0.0;
        for (const double v : expected) scale = std::max(scale, std::fabs(v));
        for (int32_t j = 0; j < n; ++j) {
            if (p.singleton(j)) {
                EXPECT_EQ(out[size_t(j)], 0.0) << c.what << " at " << j;
            }
            EXPECT_NEAR(out[size_t(j)], expected[size_t(j)], 1e-10 * scale) << c.what << " at " << j;
        }
    }
}

// Many small cones of both kinds, some with singleton members, so that the cone loops hand
// out several chunks: four threads form what one forms, to the bit, and the forming leaves
// the caller's thread count as it found it.
TEST(IpsConicNormalEquations, FormingTheSameOnEveryThreadCount) {
    ConicBuilder b;
    Uniform u(21);
    std::vector<int32_t> linear;
    for (int32_t j = 0; j < 20; ++j) linear.push_back(b.column(1.0, 0.0, kInf));
    std::vector<std::vector<int32_t>> cones;
    std::vector<bool> alone;
    for (int32_t i = 0; i < 300; ++i) {
        const bool rotated = i % 2 == 1;
        cones.push_back(b.cone(rotated ? ConeKind::RotatedQuadratic : ConeKind::Quadratic, i, 3 + i % 3));
        alone.resize(b.cost.size(), false);
        // A member alone in its row: the head of every fifth quadratic cone, one of the
        // leading pair of every seventh rotated cone (the first or the second by turns), the
        // last member of every eleventh.
        auto single = [&](int32_t j) {
            b.row(1.0, 1.0, {{j, 1.0}});
            alone[size_t(j)] = true;
        };
        if (!rotated && i % 5 == 0) single(cones.back()[0]);
        if (rotated && i % 7 == 0) single(cones.back()[size_t(i / 7 % 2)]);
        if (rotated && i % 11 == 0) single(cones.back().back());
    }
    for (int32_t r = 0; r < 200; ++r) {
        std::vector<std::pair<int32_t, double>> entries{{linear[size_t(r % 20)], 1.0}};
        for (int32_t k = 0; k < 4; ++k) {
            const std::vector<int32_t>& c = cones[size_t((r * 7 + k * 61) % 300)];
            for (const int32_t j : c)
                if (!alone[size_t(j)] && u(0.0, 1.0) < 0.6) entries.emplace_back(j, u(-1.0, 1.0));
        }
        b.row(0.0, 0.0, entries);
    }
    PlantedConic p(b.build(), 4);
    p.start(3);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_GT(p.model().singletonCount, 50);
    struct Formed {
        std::vector<double> normal, vectors, weights;
    };
    // Outside its parallel steps the run works on one thread (BLAS included).
    const BlasThreadGuard runThread(1);
    auto formWith = [&](int32_t threads) {
        int32_t status = 0;
        EXPECT_EQ(spdConicFormThreads(*p.sys, p.ctx(), threads, &status), 0);
        EXPECT_EQ(omp_get_max_threads(), 1) << "on " << threads;
        const SpdConicParts& parts = *p.sys->conic;
        const TvxMatCmp& N = *p.sys->normalMatrix;
        const TvxMatCmp& V = *parts.coneVectors;
        return Formed{{N.values, N.values + N.starts[N.cols]}, {V.values, V.values + V.starts[V.cols]}, parts.coneWeights};
    };
    const Formed one = formWith(1), four = formWith(4);
    ASSERT_GT(p.sys->conic->coneVectors->cols, 256);
    EXPECT_TRUE(one.normal == four.normal);
    EXPECT_TRUE(one.vectors == four.vectors);
    EXPECT_TRUE(one.weights == four.weights);
    // The run's own choice of threads, and its count afterwards.
    int32_t status = 0;
    ASSERT_EQ(spdConicForm(*p.sys, p.ctx(), &status), 0);
    EXPECT_EQ(omp_get_max_threads(), 1);
    const TvxMatCmp& N = *p.sys->normalMatrix;
    EXPECT_TRUE(one.normal == std::vector<double>(N.values, N.values + N.starts[N.cols]));
}

// A dense rotated cone with exactly one singleton in its leading pair has no forming: -1,
// before any rotated cone is computed.
TEST(IpsConicNormalEquations, DenseRotatedConeWithOneSingletonLeadFails) {
    PlantedConic p(smallConic({3}));
    p.start(5);
    if (::testing::Test::HasFatalFailure()) return;
    TvxIpsModelConic& m = p.model();
    ASSERT_EQ(m.rotConeCount, 1);
    ASSERT_TRUE(m.singletonMark[m.rotConeFirst[0]]);
    // Marked dense after the set-up (the examination never marks such a cone).
    std::vector<int32_t> marks(size_t(m.n), 0);
    for (int32_t j = m.rotConeFirst[0]; j < m.rotConeFirst[0] + m.rotConeSizes[0]; ++j) marks[size_t(j)] = 1;
    int32_t* saved = m.denseConeMark;
    m.denseConeMark = marks.data();
    SpdConicParts& parts = *p.sys->conic;
    const std::vector<double> before(parts.coneVectors->values, parts.coneVectors->values + parts.coneVectors->nnz);
    int32_t status = 0;
    const int code = spdConicForm(*p.sys, p.ctx(), &status);
    m.denseConeMark = saved;
    EXPECT_EQ(code, -1);
    // The quadratic cone was formed, the rotated one's two columns were not.
    const TvxMatCmp& V = *parts.coneVectors;
    ASSERT_EQ(V.cols, 3);
    for (int32_t p0 = V.starts[1]; p0 < V.starts[3]; ++p0) EXPECT_EQ(V.values[p0], before[size_t(p0)]);
}

// The solve: refinement off gives the direct solution with status 10002; two right-hand
// sides are refused with TvxFatalError -1 before any work, status 10001.
TEST(IpsConicNormalEquations, SolveEntryRules) {
    PlantedConic p(smallConic({0, 6}));
    p.start(9);
    if (::testing::Test::HasFatalFailure()) return;
    TvxIpsModelConic& m = p.model();
    const int32_t n = m.n, rows = m.m;
    std::vector<double> rhs(size_t(n + rows)), sol(size_t(n + rows), 0.0);
    for (int32_t i = 0; i < n + rows; ++i) rhs[size_t(i)] = std::cos(2.0 + i);
    int32_t status = 0;
    // Forms and factorises for the planted scaling.
    ASSERT_EQ(solveIpsLinSysHolder(p.load.run.driver->solver()->linSysHolder, p.ctx(), rhs.data(), sol.data(), &status, 1), 0);
    ASSERT_EQ(status, kIpsStatusNormal);
    std::fill(sol.begin(), sol.end(), 0.0);
    status = 0;
    ASSERT_EQ(spdConicSolve(*p.sys, p.ctx(), 0, rhs.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    // -H dx + Aᵀ dy = rx and A dx = ry, with the planted H.
    const Dense H = p.primalBlock();
    std::vector<double> hdx(static_cast<size_t>(n), 0.0);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) hdx[size_t(i)] += H[size_t(i)][size_t(j)] * sol[size_t(j)];
    EXPECT_LE(ipmtest::newtonResidual(*m.matrix, n, hdx, rhs, sol), 1e-9);

    status = 0;
    std::vector<double> untouched(size_t(n + rows), 3.0);
    try {
        spdConicSolve(*p.sys, p.ctx(), 1, rhs.data(), 2, untouched.data(), &status);
        ADD_FAILURE() << "two right-hand sides were taken";
    } catch (const TvxFatalError& e) {
        EXPECT_EQ(e.code(), -1);
    }
    EXPECT_EQ(status, kIpsStatusNeutral);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](double v) { return v == 3.0; }));
}

}  // namespace
