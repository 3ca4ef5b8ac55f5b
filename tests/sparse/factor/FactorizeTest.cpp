#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "../FactorTestUtil.h"
#include "core/OpenMpThreads.h"

namespace {

using namespace quarn_test;
using Complex = std::complex<double>;

double reconstructionError(const Factor& L, const CSCMatrix* A) {
    return relativeDifference(permutedDense(denseSymmetric(A), L.perm, L.n), reconstruct(L));
}

TEST(QuarnFactorize, LaplacianInTheFirstAttempt) {
    Analysed a;
    analyse(a, [](MatrixCommon& c) { return gridLaplacian(c, 20, 20); });
    ASSERT_TRUE(a.L);
    FactorParameter param;
    double beta[2] = {7.0, 7.0};
    ASSERT_TRUE(scaleAndFactorize(a.A.get(), beta, a.L.get(), param, a.common));
    EXPECT_EQ(a.common.status, 0);
    EXPECT_EQ(a.L->numericState, 2);
    EXPECT_EQ(a.L->xtype, 1);
    EXPECT_TRUE(a.L->isLL);
    EXPECT_EQ(a.L->beta, 0.0);
    EXPECT_EQ(a.L->attemptCount, 1);
    EXPECT_EQ(a.L->factorCount, 1);
    EXPECT_EQ(a.L->minor, a.L->n);
    EXPECT_EQ(beta[0], 7.0);
    EXPECT_EQ(beta[1], 7.0);
    EXPECT_EQ(a.L->modifiedColumnCount(), 0);
    EXPECT_EQ(a.L->matrixDiagRange[1], 4.0);
    EXPECT_LT(reconstructionError(*a.L, a.A.get()), 1e-10);
}

TEST(QuarnFactorize, QuasiDefiniteSignsAndReconstruction) {
    Analysed a;
    analyse(a, [](MatrixCommon& c) { return quasiDefinite(c, 8, 30, 1.0); });
    ASSERT_TRUE(a.L);
    FactorParameter param;
    ASSERT_TRUE(factorizeMatrix(a.A.get(), a.L.get(), param, a.common));
    EXPECT_FALSE(a.L->isLL);
    int negative = 0;
    for (uint64_t s = 0; s < a.L->nsuper; ++s)
        for (int32_t k = a.L->superCol[s]; k < a.L->superCol[s + 1]; ++k) {
            EXPECT_EQ(a.L->pivotSign[size_t(k)], a.L->superSignClass[s] == 1 ? -1.0 : 1.0);
            negative += a.L->superSignClass[s] == 1;
        }
    EXPECT_EQ(negative, 30);
    EXPECT_LT(reconstructionError(*a.L, a.A.get()), 1e-10);
}

TEST(QuarnFactorize, AttemptLoop) {
    MatrixCommon common;
    FactorPtr L = own(allocateFactor(3, common), common);
    // A kernel that fails its first `failures` runs with a pivot failure.
    auto loop = [&](int failures, FactorParameter& param, std::vector<double>& seen, double beta[2]) {
        seen.clear();
        return runAttemptLoop(beta, L.get(), param, true, [&] {
            seen.push_back(param.betaCoefficient);
            const bool fail = int(seen.size()) <= failures;
            L->numericState = fail ? 3 : 2;
            L->beta = L->betaApplied = 5.0 * double(seen.size());
            return !fail;
        });
    };
    std::vector<double> seen;
    FactorParameter param;
    double beta[2] = {0.0, 0.0};
    EXPECT_TRUE(loop(0, param, seen, beta));
    EXPECT_EQ(seen, (std::vector<double>{0.0}));
    EXPECT_EQ(beta[0], 0.0);

    EXPECT_TRUE(loop(3, param, seen, beta));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], 0.0);
    EXPECT_DOUBLE_EQ(seen[1], 1e-8);
    EXPECT_DOUBLE_EQ(seen[2], 1.35e-7);
    EXPECT_DOUBLE_EQ(seen[3], 1.6975e-6);
    EXPECT_EQ(beta[0], 20.0);
    EXPECT_EQ(beta[1], 20.0);

    EXPECT_FALSE(loop(1000, param, seen, beta));
    EXPECT_EQ(seen.size(), 21u);
    param.betaCap = 1e-4;
    EXPECT_FALSE(loop(1000, param, seen, beta));
    EXPECT_EQ(seen.size(), 5u);  // 0, 1e-8, 1.35e-7, 1.7e-6, 2.1e-5; the next reaches the cap

    // A failure that is not a pivot failure ends the loop at once, the pair untouched.
    beta[0] = beta[1] = -1.0;
    seen.clear();
    EXPECT_FALSE(runAttemptLoop(beta, L.get(), param, true, [&] {
        seen.push_back(0);
        L->numericState = 0;
        return false;
    }));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(beta[0], -1.0);

    // After a multiplier search (detecting) the supernodal loop makes a single run.
    FactorParameter detecting;
    detecting.detecting = true;
    EXPECT_FALSE(loop(1000, detecting, seen, beta));
    EXPECT_EQ(seen.size(), 1u);
}

// A mixed (class 2) supernode is factored unnegated, so every update from it subtracts,
// whether it goes straight into the block or through the workspace.
TEST(QuarnFactorize, MixedSupernodesSubtractTheirUpdates) {
    Analysed a;
    analyse(a, [](MatrixCommon& c) { return gridLaplacian(c, 12, 12); });
    ASSERT_TRUE(a.L);
    std::fill(a.L->superSignClass.begin(), a.L->superSignClass.end(), 2);
    FactorParameter param;
    ASSERT_TRUE(factorizeMatrix(a.A.get(), a.L.get(), param, a.common));
    EXPECT_EQ(a.L->attemptCount, 1);
    EXPECT_LT(reconstructionError(*a.L, a.A.get()), 1e-10);
}

// An indefinite matrix with a zero block needs retries; the pivots replaced on the way are
// reported.
TEST(QuarnFactorize, SingularIndefiniteMatrixNeedsRetries) {
    Analysed a;
    analyse(a, [](MatrixCommon& c) {
        CSCMatrix* K = quasiDefinite(c, 6, 12, 0.0);
        K->stype = -8;
        return K;
    });
    ASSERT_TRUE(a.L);
    FactorParameter param;
    ASSERT_TRUE(factorizeMatrix(a.A.get(), a.L.get(), param, a.common));
    EXPECT_EQ(a.L->numericState, 2);
    EXPECT_GT(a.L->attemptCount, 1);
    EXPECT_GT(a.L->beta, 0.0);
    EXPECT_GT(a.L->modifiedColumnCount(), 0);
    EXPECT_GT(a.L->factorDiagRange[1], 0.0);
}

TEST(QuarnFactorize, StoredMapIsReusedAndRebuiltWhenTheMatrixDiffers) {
    Analysed a;
    analyse(a, [](MatrixCommon& c) { return gridLaplacian(c, 10, 10); });
    ASSERT_TRUE(a.L);
    FactorParameter param;
    ASSERT_TRUE(factorizeMatrix(a.A.get(), a.L.get(), param, a.common));
    const CSCMatrix* first = a.L->storedMatrix;
    ASSERT_TRUE(first);
    ASSERT_TRUE(factorizeMatrix(a.A.get(), a.L.get(), param, a.common));
    EXPECT_EQ(a.L->storedMatrix, first);
    EXPECT_EQ(a.L->factorCount, 2);

    // Fewer entries (the horizontal couplings dropped, a sub-pattern of the analysed one).
    std::vector<Entry> entries;
    for (int32_t j = 0; j < 100; ++j) {
        entries.push_back({j, j, 4.0});
        if (j + 10 < 100) entries.push_back({j + 10, j, -1.0});
    }
    MatrixPtr B = own(buildMatrix(a.common, 100, 100, entries, -6), a.common);
    ASSERT_TRUE(factorizeMatrix(B.get(), a.L.get(), param, a.common));
    EXPECT_EQ(a.L->storedEntries, entries.size());
    EXPECT_LT(reconstructionError(*a.L, B.get()), 1e-12);

    // Another stype: rebuilt for it.
    a.A->stype = -8;
    ASSERT_TRUE(factorizeMatrix(a.A.get(), a.L.get(), param, a.common));
    EXPECT_EQ(a.L->storedStype, -8);
    EXPECT_LT(reconstructionError(*a.L, a.A.get()), 1e-10);
}

// Unsorted storage under the natural ordering takes the same map; a real unsymmetric matrix
// is refused.
TEST(QuarnFactorize, RealInputKinds) {
    MatrixCommon common;
    lorrinCommon(common);
    std::vector<Entry> entries;
    for (int32_t j = 0; j < 30; ++j) {
        if (j + 1 < 30) entries.push_back({j + 1, j, -1.0});
        entries.push_back({j, j, 3.0});
        if (j + 5 < 30) entries.push_back({j + 5, j, -0.5});
    }
    MatrixPtr A = own(buildMatrix(common, 30, 30, entries, -6, 1, false), common);
    AnalyzeParameter param = lorrinParameter();
    param.ordering = ORDERING_NATURAL;
    common.postorder = false;
    FactorPtr L = own(analyzeMatrix(A.get(), param, common), common);
    ASSERT_TRUE(L);
    EXPECT_EQ(L->ordering, ORDERING_NATURAL);
    FactorParameter fp;
    ASSERT_TRUE(factorizeMatrix(A.get(), L.get(), fp, common));
    EXPECT_LT(reconstructionError(*L, A.get()), 1e-12);

    A->stype = 0;
    common.status = 0;
    EXPECT_FALSE(factorizeMatrix(A.get(), L.get(), fp, common));
    EXPECT_EQ(common.status, kStatusInvalid);

    A->stype = -6;
    A->xtype = 0;  // a pattern: refused with the status untouched
    common.status = 9;
    EXPECT_FALSE(factorizeMatrix(A.get(), L.get(), fp, common));
    EXPECT_EQ(common.status, 9);
    A->xtype = 1;
}

// A 24 x 24 grid Laplacian bordered by 300 unknowns that are coupled densely among
// themselves and each to 20 grid points: a factor with many levels of several small
// supernodes and a last supernode of 300 columns, whose Cholesky, updates and solve below go
// in tiles. With `singular`, 40 separate 3 x 3 blocks of ones join it: their zero pivots are
// replaced in leaves of one level (handed to several threads of a team), and the
// factorisation takes several attempts.
CSCMatrix* borderedGrid(MatrixCommon& common, bool singular) {
    const int32_t w = 24, grid = w * w, border = 300, blocks = singular ? 120 : 0, n = grid + border + blocks;
    std::vector<Entry> entries = gridEntries(w, w, 4.0);
    std::mt19937 rng(17);
    std::uniform_int_distribution<int32_t> node(0, grid - 1);
    std::uniform_real_distribution<double> small(-0.01, 0.01);
    for (int32_t b = 0; b < border; ++b) {
        const int32_t j = grid + b;
        entries.push_back({j, j, 30.0});
        for (int32_t k = b + 1; k < border; ++k) entries.push_back({grid + k, j, small(rng)});
    }
    // Grid point g couples to the border rows that picked it.
    std::vector<std::vector<int32_t>> picks(static_cast<size_t>(grid));
    for (int32_t b = 0; b < border; ++b)
        for (int32_t k = 0; k < 20; ++k) picks[size_t(node(rng))].push_back(grid + b);
    for (int32_t g = 0; g < grid; ++g) {
        std::sort(picks[size_t(g)].begin(), picks[size_t(g)].end());
        picks[size_t(g)].erase(std::unique(picks[size_t(g)].begin(), picks[size_t(g)].end()), picks[size_t(g)].end());
        for (const int32_t r : picks[size_t(g)]) entries.push_back({r, g, -0.05});
    }
    for (int32_t q = 0; q < blocks; q += 3)
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t r = c; r < 3; ++r) entries.push_back({grid + border + q + r, grid + border + q + c, 1.0});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.col != b.col ? a.col < b.col : a.row < b.row;
    });
    return buildMatrix(common, uint64_t(n), uint64_t(n), entries, -6);
}

// Everything a factorisation leaves behind: the values, the counters and the shift.
struct FactorState {
    std::vector<double> values;
    std::vector<uint8_t> flags;
    int32_t numericState, attempts, troubled, troubledTotal;
    double beta, deficit, offset, scale;
    bool operator==(const FactorState&) const = default;
};

FactorState stateOf(const Factor& L, const FactorParameter& param) {
    const double* x = static_cast<const double*>(L.values);
    return {{x, x + L.xsize},        L.columnFlags,  L.numericState, L.attemptCount, L.modifiedPivotCount,
            L.modifiedPivotTotal,    L.beta,         L.pivotDeficit, param.betaOffset, param.betaScale};
}

// The factor is the same to the bit on one, two, four and eight threads (every level of
// several supernodes on a team, the tiles of the large blocks shared out), twice in a row
// (the second factorisation continuing from the first one's shift), also when pivots are
// replaced in supernodes of one level; without the schedule too when no pivot is replaced.
TEST(QuarnFactorize, FactorTheSameToTheBitOnEveryThreadCount) {
    for (const bool singular : {false, true}) {
        // A fresh analysis per run: the factorisation's rules follow the factor's count of
        // factorisations.
        auto run = [singular](int32_t threads, bool schedule) {
            Analysed a;
            a.common.threadCount = 8;
            analyse(a, [singular](MatrixCommon& c) { return borderedGrid(c, singular); });
            EXPECT_TRUE(a.L && a.L->useSchedule);
            std::vector<FactorState> states;
            if (!a.L) return states;
            int32_t widest = 0;
            for (uint64_t s = 0; s < a.L->nsuper; ++s)
                widest = std::max(widest, a.L->superCol[s + 1] - a.L->superCol[s]);
            EXPECT_GE(widest, 270);
            // Every level of several supernodes and every kernel of several tiles on a team.
            a.L->parallelLevelFlops = 0;
            a.L->parallelTileWork = 0;
            a.L->useSchedule = schedule;
            a.L->threadCount = threads;
            FactorParameter param;
            for (int32_t round = 0; round < 2; ++round) {
                factorizeMatrix(a.A.get(), a.L.get(), param, a.common);
                states.push_back(stateOf(*a.L, param));
                EXPECT_EQ(a.L->numericState, 2) << singular << " on " << threads;
                if (singular || round > 0) continue;
                // The first factor, without a shift, solves its matrix.
                DensePtr B = own(onesDense(a.L->n, 1, 1, a.common), a.common);
                DensePtr X = own(solve(SOLVE_A, a.L.get(), B.get(), a.common), a.common);
                EXPECT_TRUE(X && residual(a.A.get(), X->realValues(), B->realValues()) < 1e-12);
            }
            EXPECT_EQ(states[0].attempts > 1, singular);
            return states;
        };
        const std::vector<FactorState> one = run(1, true);
        ASSERT_EQ(one.size(), 2u);
        for (const int32_t threads : {2, 4, 8}) {
            const std::vector<FactorState> other = run(threads, true);
            ASSERT_EQ(other.size(), 2u);
            EXPECT_TRUE(other[0] == one[0]) << singular << " on " << threads;
            EXPECT_TRUE(other[1] == one[1]) << singular << " on " << threads;
        }
        if (!singular) {
            const std::vector<FactorState> unscheduled = run(4, false);
            ASSERT_EQ(unscheduled.size(), 2u);
            EXPECT_TRUE(unscheduled[0].values == one[0].values);
        }
    }
}

// The factorisation and the solve set the thread counts of their own BLAS calls and teams
// (small pieces of work on the calling thread alone) and leave the caller's count as it was.
TEST(QuarnFactorize, CallersThreadCountIsKept) {
    Analysed a;
    a.common.threadCount = 4;
    analyse(a, [](MatrixCommon& c) { return gridLaplacian(c, 30, 30); });
    ASSERT_TRUE(a.L);
    Tarvo::OpenMpThreadScope caller(3);
    for (bool schedule : {true, false}) {
        a.L->useSchedule = schedule;
        FactorParameter param;
        ASSERT_TRUE(factorizeMatrix(a.A.get(), a.L.get(), param, a.common));
        EXPECT_EQ(omp_get_max_threads(), 3) << schedule;
        DensePtr B = own(onesDense(a.L->n, 2, 1, a.common), a.common);
        for (uint64_t nrhs : {1u, 2u}) {
            B->ncol = nrhs;
            DensePtr X = own(solve(SOLVE_A, a.L.get(), B.get(), a.common), a.common);
            ASSERT_TRUE(X);
            EXPECT_EQ(omp_get_max_threads(), 3) << schedule << " " << nrhs;
        }
        B->ncol = 2;
    }
}

// The multiplier search keeps a factor of the smallest multiplier that succeeded and leaves
// betaScale at 10^k / 1.7^j.
TEST(QuarnFactorize, MultiplierSearch) {
    for (bool singular : {false, true}) {
        Analysed a;
        analyse(a, [singular](MatrixCommon& c) {
            if (!singular) return gridLaplacian(c, 8, 8);
            CSCMatrix* K = quasiDefinite(c, 5, 8, 0.0);
            K->stype = -8;
            return K;
        });
        ASSERT_TRUE(a.L);
        FactorParameter param;
        param.searchMode = 1;
        testing::internal::CaptureStdout();
        const bool ok = factorizeMatrix(a.A.get(), a.L.get(), param, a.common);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << singular;
        EXPECT_EQ(a.L->numericState, 2);
        EXPECT_EQ(a.L->attemptCount, 0);
        EXPECT_EQ(a.L->modifiedPivotTotal, 0);
        EXPECT_TRUE(param.detecting);
        bool found = false;
        for (int k = 0; k <= 20 && !found; ++k)
            for (int j = 1; j <= 7 && !found; ++j)
                found = std::fabs(param.betaScale - std::pow(10.0, k) / std::pow(1.7, j)) <= 1e-12 * param.betaScale;
        EXPECT_TRUE(found) << param.betaScale;
        if (!singular) {
            EXPECT_LT(reconstructionError(*a.L, a.A.get()), 1e-10);
        }
    }
}

// The final conversion failing keeps its negative status and makes the call fail.
TEST(QuarnFactorize, FailingFinalConversionIsReported) {
    bool seen = false;
    for (int64_t k = 1; k < 80; ++k) {
        Analysed a;
        analyse(a, [](MatrixCommon& c) { return gridLaplacian(c, 6, 6); });
        ASSERT_TRUE(a.L);
        a.common.finalAsIs = false;
        a.common.finalSuper = false;
        FactorParameter param;
        injectTrackedAllocationFailure(k);
        const bool ok = factorizeMatrix(a.A.get(), a.L.get(), param, a.common);
        injectTrackedAllocationFailure(0);
        if (ok) {
            EXPECT_FALSE(a.L->isSuper);
            break;
        }
        EXPECT_LT(a.common.status, 0) << k;
        if (a.L->xtype == 0) {
            EXPECT_NE(a.L->numericState, 2) << k;
        }
        seen = seen || a.L->attemptCount >= 1;
    }
    EXPECT_TRUE(seen);
}

// ---- complex and zomplex ---------------------------------------------------------------

// The lower triangle of a Hermitian w x w grid matrix: diagonal `diag`, couplings -1 + 0.5i.
CSCMatrix* hermitianGrid(MatrixCommon& common, int32_t w, double diag, int32_t xtype, int32_t stype = -6) {
    std::vector<std::pair<int32_t, int32_t>> pattern;
    std::vector<Complex> values;
    const int32_t n = w * w;
    std::vector<int32_t> colPtr{0};
    for (int32_t y = 0; y < w; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t j = y * w + x;
            pattern.push_back({j, j});
            values.push_back(diag);
            if (x + 1 < w) {
                pattern.push_back({j + 1, j});
                values.push_back({-1.0, 0.5});
            }
            if (y + 1 < w) {
                pattern.push_back({j + w, j});
                values.push_back({-1.0, -0.5});
            }
            colPtr.push_back(int32_t(pattern.size()));
        }
    CSCMatrix* A = allocateSparse(uint64_t(n), uint64_t(n), pattern.size(), true, true, stype, xtype, common);
    std::copy(colPtr.begin(), colPtr.end(), A->colPtr);
    for (size_t k = 0; k < pattern.size(); ++k) {
        A->rowIndex[k] = pattern[k].first;
        if (xtype == 2) {
            A->realValues()[2 * k] = values[k].real();
            A->realValues()[2 * k + 1] = values[k].imag();
        } else {
            A->realValues()[k] = values[k].real();
            A->imagValues[k] = values[k].imag();
        }
    }
    return A;
}

std::vector<Complex> complexValues(const Factor& L) {
    const Complex* x = static_cast<const Complex*>(L.values);
    return std::vector<Complex>(x, x + L.xsize);
}

// max |P A P' - L L^H| / max |A| for a complex factor.
double complexReconstructionError(const Factor& L, const CSCMatrix* A) {
    const uint64_t n = L.n;
    std::vector<Complex> dense(n * n, 0.0), factor(n * n, 0.0);
    for (uint64_t j = 0; j < n; ++j)
        for (int32_t p = A->colPtr[j]; p < A->colPtr[j + 1]; ++p) {
            const uint64_t i = uint64_t(A->rowIndex[p]);
            const Complex v = A->xtype == 2 ? Complex(A->realValues()[2 * p], A->realValues()[2 * p + 1])
                                            : Complex(A->realValues()[p], A->imagValues[p]);
            dense[i * n + j] = v;
            dense[j * n + i] = std::conj(v);
        }
    const Complex* x = static_cast<const Complex*>(L.values);
    for (uint64_t s = 0; s < L.nsuper; ++s) {
        const int32_t k1 = L.superCol[s], psi = L.superRowPtr[s], nsrow = L.superRowPtr[s + 1] - psi;
        for (int32_t k = k1; k < L.superCol[s + 1]; ++k)
            for (int32_t i = k - k1; i < nsrow; ++i)
                factor[uint64_t(L.superRowIndex[psi + i]) * n + uint64_t(k)] = x[L.superValPtr[s] + (k - k1) * nsrow + i];
    }
    double diff = 0, scale = 0;
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = 0; j < n; ++j) {
            Complex sum = 0;
            for (uint64_t k = 0; k < n; ++k) sum += factor[i * n + k] * std::conj(factor[j * n + k]);
            const Complex want = dense[uint64_t(L.perm[i]) * n + uint64_t(L.perm[j])];
            diff = std::max(diff, std::abs(sum - want));
            scale = std::max(scale, std::abs(want));
        }
    return diff / scale;
}

TEST(QuarnFactorize, ComplexAndZomplexHermitianMatrices) {
    std::vector<Complex> complexFactor;
    for (int32_t xtype : {2, 3}) {
        Analysed a;
        analyse(a, [xtype](MatrixCommon& c) { return hermitianGrid(c, 7, 5.0, xtype); });
        ASSERT_TRUE(a.L);
        FactorParameter param;
        ASSERT_TRUE(factorizeMatrix(a.A.get(), a.L.get(), param, a.common)) << xtype;
        EXPECT_EQ(a.L->xtype, 2);
        EXPECT_TRUE(a.L->isLL);
        EXPECT_EQ(a.L->numericState, 2);
        EXPECT_EQ(a.L->minor, a.L->n);
        EXPECT_LT(complexReconstructionError(*a.L, a.A.get()), 1e-10) << xtype;
        if (xtype == 2)
            complexFactor = complexValues(*a.L);
        else
            EXPECT_EQ(complexValues(*a.L), complexFactor);
    }
}

TEST(QuarnFactorize, ComplexFailuresAndKinds) {
    // Every pivot negative: the first fails, one run only.
    Analysed a;
    analyse(a, [](MatrixCommon& c) { return hermitianGrid(c, 4, -5.0, 2); });
    ASSERT_TRUE(a.L);
    FactorParameter param;
    param.maxAttempts = 1;
    EXPECT_FALSE(factorizeMatrix(a.A.get(), a.L.get(), param, a.common));
    EXPECT_EQ(a.L->numericState, 3);
    EXPECT_EQ(a.L->minor, 0u);
    const Complex* x = static_cast<const Complex*>(a.L->values);
    for (uint64_t k = 0; k < a.L->xsize; ++k) ASSERT_EQ(x[k], Complex(0.0, 0.0));

    // An indefinite stype is still factored as L L^H and flagged so.
    Analysed b;
    analyse(b, [](MatrixCommon& c) { return hermitianGrid(c, 4, 5.0, 2, -8); });
    ASSERT_TRUE(b.L);
    ASSERT_TRUE(factorizeMatrix(b.A.get(), b.L.get(), param, b.common));
    EXPECT_TRUE(b.L->isLL);

    // A complex S with a real numeric L is refused.
    Analysed r;
    analyse(r, [](MatrixCommon& c) { return gridLaplacian(c, 4, 4); });
    ASSERT_TRUE(r.L);
    ASSERT_TRUE(factorizeMatrix(r.A.get(), r.L.get(), param, r.common));
    MatrixPtr C = own(hermitianGrid(r.common, 4, 5.0, 2), r.common);
    double beta[2] = {0, 0};
    r.common.status = 4;
    EXPECT_FALSE(superNumeric(C.get(), nullptr, beta, r.L.get(), param, r.common));
    EXPECT_EQ(r.common.status, 4);
}

}  // namespace
