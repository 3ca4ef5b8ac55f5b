// The maths-library layer against naive loops on seeded random data: element-wise
// functions, packs, sparse level-1 operations, daxpby and the sparse matrix products; the
// byte counters and the thread-count guard.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxBlas.h"
#include "model/CompressedSparseMatrix.h"
#include "IpmTestSupport.h"

using namespace Tarvo;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12 * (1.0 + std::fabs(want[i]))) << what << " entry " << i;
}

TEST(MathLibrary, ElementWiseFunctionsAndPacksMatchNaiveLoops) {
    std::mt19937 rng(21);
    for (int n = 0; n <= 17; ++n) {
        const auto a = ipmtest::randomDoubles(rng, n);
        auto b = ipmtest::randomDoubles(rng, n);
        std::vector<double> pos(a.size());
        for (size_t i = 0; i < a.size(); ++i) pos[i] = std::fabs(a[i]) + 0.5;
        std::vector<double> y(static_cast<size_t>(n));
        const std::vector<std::pair<const char*, std::function<void()>>> checks = {
            {"mul", [&] { vecMul(n, a.data(), b.data(), y.data()); }},
            {"div", [&] { vecDiv(n, a.data(), b.data(), y.data()); }},
            {"add", [&] { vecAdd(n, a.data(), b.data(), y.data()); }},
            {"sub", [&] { vecSub(n, a.data(), b.data(), y.data()); }},
            {"inv", [&] { vecInv(n, b.data(), y.data()); }},
            {"sqr", [&] { vecSqr(n, a.data(), y.data()); }},
            {"sqrt", [&] { vecSqrt(n, pos.data(), y.data()); }},
            {"ln", [&] { vecLn(n, pos.data(), y.data()); }},
        };
        const std::vector<std::function<double(size_t)>> naive = {
            [&](size_t i) { return a[i] * b[i]; },    [&](size_t i) { return a[i] / b[i]; },
            [&](size_t i) { return a[i] + b[i]; },    [&](size_t i) { return a[i] - b[i]; },
            [&](size_t i) { return 1.0 / b[i]; },     [&](size_t i) { return a[i] * a[i]; },
            [&](size_t i) { return std::sqrt(pos[i]); }, [&](size_t i) { return std::log(pos[i]); },
        };
        for (size_t f = 0; f < checks.size(); ++f) {
            checks[f].second();
            std::vector<double> want(static_cast<size_t>(n));
            for (size_t i = 0; i < want.size(); ++i) want[i] = naive[f](i);
            expectNear(y, want, checks[f].first);
        }
        // In place: y may be an input.
        std::vector<double> inPlace = a;
        vecAdd(n, inPlace.data(), b.data(), inPlace.data());
        for (int i = 0; i < n; ++i) EXPECT_EQ(inPlace[size_t(i)], a[size_t(i)] + b[size_t(i)]);

        // Packs and unpacks with a stride of 3 and a permutation.
        const auto wide = ipmtest::randomDoubles(rng, 3 * n + 1);
        const auto perm = ipmtest::randomPermutation(rng, n);
        std::vector<double> packed(static_cast<size_t>(n)), unpacked(wide.size(), 0.0), scattered(static_cast<size_t>(n), 0.0);
        vecPackStrided(n, wide.data(), 3, packed.data());
        for (int k = 0; k < n; ++k) EXPECT_EQ(packed[size_t(k)], wide[size_t(3 * k)]);
        vecUnpackStrided(n, packed.data(), unpacked.data(), 3);
        for (int k = 0; k < n; ++k) EXPECT_EQ(unpacked[size_t(3 * k)], wide[size_t(3 * k)]);
        vecPackIndexed(n, a.data(), perm.data(), packed.data());
        for (int k = 0; k < n; ++k) EXPECT_EQ(packed[size_t(k)], a[size_t(perm[size_t(k)])]);
        vecUnpackIndexed(n, packed.data(), scattered.data(), perm.data());
        EXPECT_EQ(scattered, a);
    }
}

TEST(MathLibrary, SparseLevelOneAndDaxpbyMatchNaiveLoops) {
    std::mt19937 rng(22);
    for (int nz = 0; nz <= 17; ++nz) {
        const int n = nz + 5;
        const auto y0 = ipmtest::randomDoubles(rng, n);
        const auto x = ipmtest::randomDoubles(rng, nz);
        std::vector<int32_t> indx(static_cast<size_t>(nz));
        for (int k = 0; k < nz; ++k) indx[size_t(k)] = int32_t(rng() % unsigned(n));  // repeats allowed

        std::vector<double> y = y0, want = y0;
        sparseAxpy(nz, -1.5, x.data(), indx.data(), y.data());
        for (int k = 0; k < nz; ++k) want[size_t(indx[size_t(k)])] += -1.5 * x[size_t(k)];
        expectNear(y, want, "axpy");

        double dot = 0.0;
        for (int k = 0; k < nz; ++k) dot += x[size_t(k)] * y0[size_t(indx[size_t(k)])];
        EXPECT_DOUBLE_EQ(sparseDot(nz, x.data(), indx.data(), y0.data()), dot);

        std::vector<double> gathered(static_cast<size_t>(nz));
        sparseGather(nz, y0.data(), gathered.data(), indx.data());
        for (int k = 0; k < nz; ++k) EXPECT_EQ(gathered[size_t(k)], y0[size_t(indx[size_t(k)])]);
        y = y0;
        sparseScatter(nz, x.data(), indx.data(), y.data());
        want = y0;
        for (int k = 0; k < nz; ++k) want[size_t(indx[size_t(k)])] = x[size_t(k)];
        EXPECT_EQ(y, want);

        // daxpby with unit, wide and negative increments, and beta 0 over NaN.
        const int incs[][2] = {{1, 1}, {2, 3}, {-1, 2}, {1, -2}};
        for (const auto& inc : incs) {
            for (const double beta : {0.0, 0.5}) {
                const auto xs = ipmtest::randomDoubles(rng, 3 * nz + 1);
                std::vector<double> ys = ipmtest::randomDoubles(rng, 3 * nz + 1);
                if (beta == 0.0) ys.assign(ys.size(), kNaN);
                std::vector<double> expected = ys;
                const int64_t ix0 = inc[0] < 0 ? int64_t(1 - nz) * inc[0] : 0;
                const int64_t iy0 = inc[1] < 0 ? int64_t(1 - nz) * inc[1] : 0;
                for (int k = 0; k < nz; ++k) {
                    const size_t ix = size_t(ix0 + int64_t(k) * inc[0]), iy = size_t(iy0 + int64_t(k) * inc[1]);
                    expected[iy] = 2.0 * xs[ix] + (beta == 0.0 ? 0.0 : beta * ys[iy]);
                }
                daxpby(nz, 2.0, xs.data(), inc[0], beta, ys.data(), inc[1]);
                for (size_t i = 0; i < ys.size(); ++i) {
                    if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(ys[i]));
                    else EXPECT_NEAR(ys[i], expected[i], 1e-14);
                }
            }
        }
    }
}

// A random m x n matrix with about a third of its entries stored, by columns.
struct Csc {
    int32_t m, n;
    std::vector<int32_t> starts{0}, rows;
    std::vector<double> values;
};

Csc randomMatrix(std::mt19937& rng, int32_t m, int32_t n, bool lowerOnly) {
    Csc a{m, n, {0}, {}, {}};
    std::uniform_real_distribution<double> v(-3.0, 3.0);
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < m; ++i) {
            if (lowerOnly && i < j) continue;
            if (rng() % 3 == 0 || (lowerOnly && i == j)) {
                a.rows.push_back(i);
                a.values.push_back(v(rng));
            }
        }
        a.starts.push_back(int32_t(a.rows.size()));
    }
    return a;
}

// The same matrix stored by rows.
Csc transposed(const Csc& a) {
    const auto t = CompressedSparseMatrix::transposeArrays(a.m, a.n, int32_t(a.values.size()), a.values.data(),
                                                           a.rows.data(), a.starts.data());
    return Csc{a.n, a.m, t->columnStarts, t->rowIndices, t->values};
}

TEST(MathLibrary, SparseProductsMatchDenseProducts) {
    std::mt19937 rng(23);
    for (int32_t m = 0; m <= 17; m += 1) {
        const int32_t n = (m * 7 + 3) % 18;
        const Csc a = randomMatrix(rng, m, n, false);
        const Csc r = transposed(a);  // A by rows
        std::vector<double> dense(size_t(m) * size_t(n), 0.0);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = a.starts[size_t(j)]; k < a.starts[size_t(j) + 1]; ++k)
                dense[size_t(a.rows[size_t(k)]) * size_t(n) + size_t(j)] = a.values[size_t(k)];
        const auto xn = ipmtest::randomDoubles(rng, n), xm = ipmtest::randomDoubles(rng, m);
        for (const double beta : {0.0, 1.0, -0.5}) {
            const auto ym0 = beta == 0.0 ? std::vector<double>(size_t(m), kNaN) : ipmtest::randomDoubles(rng, m);
            const auto yn0 = beta == 0.0 ? std::vector<double>(size_t(n), kNaN) : ipmtest::randomDoubles(rng, n);
            std::vector<double> wantAx(static_cast<size_t>(m)), wantAty(static_cast<size_t>(n));
            for (int32_t i = 0; i < m; ++i) {
                double s = 0.0;
                for (int32_t j = 0; j < n; ++j) s += dense[size_t(i) * size_t(n) + size_t(j)] * xn[size_t(j)];
                wantAx[size_t(i)] = 1.5 * s + (beta == 0.0 ? 0.0 : beta * ym0[size_t(i)]);
            }
            for (int32_t j = 0; j < n; ++j) {
                double s = 0.0;
                for (int32_t i = 0; i < m; ++i) s += dense[size_t(i) * size_t(n) + size_t(j)] * xm[size_t(i)];
                wantAty[size_t(j)] = 1.5 * s + (beta == 0.0 ? 0.0 : beta * yn0[size_t(j)]);
            }
            auto y = ym0;
            cscMultiply(false, m, n, 1.5, a.values.data(), a.rows.data(), a.starts.data(), xn.data(), beta, y.data());
            expectNear(y, wantAx, "csc A.x");
            y = ym0;
            csrMultiply(false, m, n, 1.5, r.values.data(), r.rows.data(), r.starts.data(), xn.data(), beta, y.data());
            expectNear(y, wantAx, "csr A.x");
            y = yn0;
            cscMultiply(true, m, n, 1.5, a.values.data(), a.rows.data(), a.starts.data(), xm.data(), beta, y.data());
            expectNear(y, wantAty, "csc At.y");
            y = yn0;
            csrMultiply(true, m, n, 1.5, r.values.data(), r.rows.data(), r.starts.data(), xm.data(), beta, y.data());
            expectNear(y, wantAty, "csr At.y");
        }
    }
}

TEST(MathLibrary, SymmetricLowerProductsMatchTheFullMatrixAndIgnoreTheOtherTriangle) {
    std::mt19937 rng(24);
    for (int32_t n = 0; n <= 17; ++n) {
        Csc low = randomMatrix(rng, n, n, true);  // lower triangle by columns
        std::vector<double> full(size_t(n) * size_t(n), 0.0);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = low.starts[size_t(j)]; k < low.starts[size_t(j) + 1]; ++k) {
                const size_t i = size_t(low.rows[size_t(k)]);
                full[i * size_t(n) + size_t(j)] = full[size_t(j) * size_t(n) + i] = low.values[size_t(k)];
            }
        const auto x = ipmtest::randomDoubles(rng, n), y0 = ipmtest::randomDoubles(rng, n);
        std::vector<double> want(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (int32_t j = 0; j < n; ++j) s += full[size_t(i) * size_t(n) + size_t(j)] * x[size_t(j)];
            want[size_t(i)] = -2.0 * s + 0.25 * y0[size_t(i)];
        }
        auto y = y0;
        cscSymLowerMultiply(n, -2.0, low.values.data(), low.rows.data(), low.starts.data(), x.data(), 0.25, y.data());
        expectNear(y, want, "csc symmetric lower");
        // By rows, both triangles stored: entries above the diagonal must be skipped.
        Csc fullRows{n, n, {0}, {}, {}};
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < n; ++j) {
                const double v = full[size_t(i) * size_t(n) + size_t(j)];
                if (v != 0.0) {
                    fullRows.rows.push_back(j);
                    fullRows.values.push_back(j > i ? 1e6 : v);  // upper entries must be ignored
                }
            }
            fullRows.starts.push_back(int32_t(fullRows.rows.size()));
        }
        y = y0;
        csrSymLowerMultiply(n, -2.0, fullRows.values.data(), fullRows.rows.data(), fullRows.starts.data(), x.data(), 0.25, y.data());
        expectNear(y, want, "csr symmetric lower");
    }
}

TEST(MathLibrary, LargeGatherProductsAgreeWithTheSerialResultBitForBit) {
    std::mt19937 rng(25);
    const Csc a = randomMatrix(rng, 200, 3000, false);  // ~200000 entries: the parallel path
    const Csc r = transposed(a);
    const auto x = ipmtest::randomDoubles(rng, 3000);
    std::vector<double> parallel(200), serial(200);
    csrMultiply(false, 200, 3000, 1.0, r.values.data(), r.rows.data(), r.starts.data(), x.data(), 0.0, parallel.data());
    {
        BlasThreadGuard one(1);
        csrMultiply(false, 200, 3000, 1.0, r.values.data(), r.rows.data(), r.starts.data(), x.data(), 0.0, serial.data());
    }
    EXPECT_EQ(parallel, serial);
}

TEST(MathLibrary, ByteCountersFollowTheStorage) {
    int32_t blocksBefore = 0;
    const int64_t before = mathAllocatedBytes(&blocksBefore);
    mathPeakMemoryUsage(kPeakMemEnable);
    void* p = mathAlignedAlloc(1000, 64);
    ASSERT_EQ(uintptr_t(p) % 64, 0u);
    int32_t blocks = 0;
    EXPECT_GE(mathAllocatedBytes(&blocks), before + 1000);
    EXPECT_GE(blocks, blocksBefore + 1);
    EXPECT_GE(mathPeakMemoryUsage(kPeakMemQuery), before + 1000);
    mathAlignedFree(p);
    EXPECT_GE(mathPeakMemoryUsage(kPeakMemReset), before + 1000);
    mathPeakMemoryUsage(kPeakMemDisable);
    EXPECT_EQ(mathPeakMemoryUsage(kPeakMemQuery), -1);
    const unsigned old = mathSetVectorMode(kVectorModeHighAccuracyFtzDaz);
    EXPECT_EQ(mathVectorMode(), kVectorModeHighAccuracyFtzDaz);
    mathSetVectorMode(old);
}

TEST(MathLibrary, ThreadGuardRestoresTheCountOnEveryWayOut) {
    const int before = omp_get_max_threads();
    {
        BlasThreadGuard guard(3);
        EXPECT_EQ(omp_get_max_threads(), 3);
        {
            BlasThreadGuard keep(0);
            EXPECT_EQ(omp_get_max_threads(), 3);
        }
    }
    EXPECT_EQ(omp_get_max_threads(), before);
    try {
        BlasThreadGuard guard(2);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(omp_get_max_threads(), before);
}

}  // namespace
