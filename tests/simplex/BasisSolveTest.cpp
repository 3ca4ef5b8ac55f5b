#include <gtest/gtest.h>

#include "LuTestSupport.h"

using namespace Tarvo;
using namespace lutest;

namespace {

enum class Forced { Sweep, Bitmap, Hyper };

// Puts the factor's limits and trackers into the state that selects one strategy.
void force(SimplexBasisFactor& f, Forced how) {
    if (how == Forced::Sweep) {
        f.hyperSparseLimit = 0;
        f.hyperSparseLimit2 = 0;
        return;
    }
    f.prepareHyperSparse(1);
    if (f.hyperSparseLimit == 0) {
        // Dense factors get no preparation: only the sweep applies.
        return;
    }
    DensityTracker* all[] = {&f.ftranLTracker, &f.ftranUTracker, &f.btranLTracker, &f.btranUTracker,
                             &f.secondUTracker};
    for (DensityTracker* t : all) {
        *t = DensityTracker();
        if (how == Forced::Bitmap) {
            // Trusted statistics with fill equal to the count: the estimate is the count.
            t->samples = 100;
            t->decayedIn = 1.0;
            t->decayedOut = 1.0;
        }
    }
    if (how == Forced::Bitmap) {
        f.hyperSparseLimit = 1;
        f.hyperSparseLimit2 = f.rowCount + 1;
    } else {
        f.hyperSparseLimit2 = f.rowCount + 1;
        f.hyperSparseLimit = f.rowCount;
    }
}


double scaleOf(const std::vector<double>& v) {
    double s = 1.0;
    for (double x : v) s = std::max(s, std::fabs(x));
    return s;
}

}  // namespace

TEST(BasisSolve, AllEntryPointsSolveWithEveryStrategy) {
    struct Size {
        int m, dense;
    };
    const Size sizes[] = {{50, 0}, {400, 0}, {400, 96}, {1500, 0}, {1500, 120}};
    std::mt19937 rng(5);
    uint32_t seed = 100;
    for (const Size& size : sizes) {
        Factored s(size.m, size.dense, 0.7, seed++);
    ASSERT_EQ(s.factorize(defaultParams()), 0);
        const int m = size.m;
        for (Forced how : {Forced::Sweep, Forced::Bitmap, Forced::Hyper}) {
            force(s.factor, how);
            for (int trial = 0; trial < 6; ++trial) {
                const int nonzeros = trial < 3 ? 1 + trial : m / 10;
                const std::vector<double> b = randomSparse(m, nonzeros, rng);
                const double tol = 1e-9 * scaleOf(b);
                UnpackedVector u;
                u.reserve(m);
                fillUnpacked(u, b);
                s.factor.ftranUnpacked(s.work, u);
                std::vector<double> x = denseOf(u, m);
                EXPECT_LT(ftranResidual(s.problem, s.state.head, x, b), tol * scaleOf(x)) << m;
                PackedVector pk;
                pk.reserve(m);
                for (int i = 0; i < m; ++i)
                    if (b[i] != 0.0) {
                        pk.indices[pk.count] = i;
                        pk.values[pk.count++] = b[i];
                    }
                s.factor.ftranPacked(s.work, pk);
                std::vector<double> xp(m, 0.0);
                for (int k = 0; k < pk.count; ++k) xp[pk.indices[k]] = pk.values[k];
                for (int i = 0; i < m; ++i) EXPECT_NEAR(xp[i], x[i], 1e-12 * scaleOf(x));

                fillUnpacked(u, b);
                s.factor.btranUnpacked(s.work, u);
                std::vector<double> y = denseOf(u, m);
                EXPECT_LT(btranResidual(s.problem, s.state.head, y, b), tol * scaleOf(y)) << m;
                pk.clear();
                for (int i = 0; i < m; ++i)
                    if (b[i] != 0.0) {
                        pk.indices[pk.count] = i;
                        pk.values[pk.count++] = b[i];
                    }
                s.factor.btranPacked(s.work, pk);
                std::vector<double> yp(m, 0.0);
                for (int k = 0; k < pk.count; ++k) yp[pk.indices[k]] = pk.values[k];
                for (int i = 0; i < m; ++i) EXPECT_NEAR(yp[i], y[i], 1e-12 * scaleOf(y));
                EXPECT_EQ(s.work.count, 0);
                EXPECT_TRUE(workAreaClear(s.factor, 0));
            }
        }
    }
}

TEST(BasisSolve, EmptyFactorZeroRightHandSideAndDropTolerance) {
    SimplexBasisFactor empty;
    UnpackedVector work, u;
    work.reserve(10);
    u.reserve(10);
    u.indices[0] = 3;
    u.values[3] = 2.0;
    u.count = 1;
    empty.ftranUnpacked(work, u);
    EXPECT_EQ(u.count, 1);
    EXPECT_EQ(u.values[3], 2.0);
    PackedVector column;
    column.reserve(10);
    EXPECT_EQ(empty.ftranSolve(work, column, u, false), 0);

    Factored s(50, 0, 0.7, 7);
    ASSERT_EQ(s.factorize(defaultParams()), 0);
    UnpackedVector zero;
    zero.reserve(50);
    s.factor.ftranUnpacked(s.work, zero);
    EXPECT_EQ(zero.count, 0);
    s.factor.btranUnpacked(s.work, zero);
    EXPECT_EQ(zero.count, 0);

    // With the slack of row r basic in row r, B x = -v e_r has x = v e_r; an output of
    // magnitude equal to the drop tolerance is dropped.
    Factored slack(20, 0, 0.5, 8);
    ASSERT_EQ(slack.factorize(defaultParams()), 0);
    int slackRow = -1;
    for (int r = 0; r < 20 && slackRow < 0; ++r)
        if (slack.state.head[r] >= 20) slackRow = slack.state.head[r] - 20;
    ASSERT_GE(slackRow, 0);
    slack.factor.dropTolerance = 1e-20;
    for (double value : {1e-20, 2e-20}) {
        UnpackedVector v;
        v.reserve(20);
        v.indices[0] = slackRow;
        v.values[slackRow] = -value;
        v.count = 1;
        slack.factor.ftranUnpacked(slack.work, v);
        const std::vector<double> x = denseOf(v, 20);
        int position = -1;
        for (int r = 0; r < 20; ++r)
            if (slack.state.head[r] == 20 + slackRow) position = r;
        EXPECT_EQ(x[position], value == 1e-20 ? 0.0 : value);
    }
}

TEST(BasisSolve, DenseBlockValuesBelowTheFloorBecomeZero) {
    Factored s(400, 96, 0.7, 31);
    ASSERT_EQ(s.factorize(defaultParams()), 0);
    ASSERT_GT(s.factor.denseSize, 0);
    const int b = s.factor.rowCount - s.factor.denseSize;
    // A right-hand side in sequence order that is zero outside the block: after the dense
    // solve the vector is scaled so that one value lands at 5e-31 and one at 1e-30.
    for (double floor : {5e-31, 1e-30 * (1.0 + 1e-9)}) {
        UnpackedVector x;
        x.reserve(s.factor.rowSlotCapacity);
        // Solve A_d z = e_0 first to know z, then ask for floor / z_0 * e_0.
        x.indices[0] = b;
        x.values[b] = 1.0;
        x.count = 1;
        s.factor.ftranL(x, x.indices, 0, nullptr);
        const double z0 = x.values[b];
        ASSERT_NE(z0, 0.0);
        x.clear();
        x.indices[0] = b;
        x.values[b] = floor / z0;
        x.count = 1;
        s.factor.ftranL(x, x.indices, 0, nullptr);
        bool listed = false;
        for (int k = 0; k < x.count; ++k) listed |= x.indices[k] == b;
        if (floor < 1e-30) {
            EXPECT_EQ(x.values[b], 0.0);
            EXPECT_FALSE(listed);
        } else {
            EXPECT_TRUE(listed);
            EXPECT_NE(x.values[b], 0.0);
        }
        x.clear();
    }
}

TEST(BasisSolve, SpikeStoringSolvesMatchThePlainSolve) {
    for (int m : {200, 1200}) {
        Factored s(m, 0, 0.7, 51 + m);
    ASSERT_EQ(s.factorize(defaultParams()), 0);
        s.factor.prepareHyperSparse(1);
        std::mt19937 rng(9);
        for (int trial = 0; trial < 20; ++trial) {
            const int var = std::uniform_int_distribution<int>(0, m - 1)(rng);
            auto column = s.problem.column(var);
            PackedVector a, reference;
            a.reserve(m);
            reference.reserve(m);
            for (auto& [row, value] : column) {
                a.indices[a.count] = row;
                a.values[a.count++] = value;
                reference.indices[reference.count] = row;
                reference.values[reference.count++] = value;
            }
            s.factor.ftranPacked(s.work, reference);
            std::vector<double> want(m, 0.0);
            for (int k = 0; k < reference.count; ++k) want[reference.indices[k]] = reference.values[k];

            const std::vector<double> second = randomSparse(m, 1 + trial % 7, rng);
            UnpackedVector sec, secondReference;
            sec.reserve(m + 300);
            secondReference.reserve(m);
            fillUnpacked(sec, second);
            fillUnpacked(secondReference, second);
            s.factor.ftranUnpacked(s.work, secondReference);
            std::vector<double> secondWant = denseOf(secondReference, m);

            const int count = s.factor.ftranSolve(s.work, a, sec, false);
            EXPECT_EQ(count, a.count);
            std::vector<double> got(m, 0.0);
            for (int k = 0; k < a.count; ++k) got[a.indices[k]] = a.values[k];
            for (int i = 0; i < m; ++i) EXPECT_NEAR(got[i], want[i], 1e-10 * scaleOf(want));
            std::vector<double> secondGot = denseOf(sec, m);
            // The second result is exact wherever the column result is non-zero.
            for (int i = 0; i < m; ++i)
                if (got[i] != 0.0) { EXPECT_NEAR(secondGot[i], secondWant[i], 1e-10 * scaleOf(secondWant)); }
            EXPECT_TRUE(workAreaClear(s.factor, 0));
            // From 1000 rows on the two U passes always run apart.
            const int separate = s.factor.secondUTracker.samples + s.factor.rowwiseRatio.samples;
            if (m >= 1000) { EXPECT_EQ(separate, trial + 1); }
        }
    }
}

TEST(BasisSolve, NeededAndRestrictedKernelsAgreeWithTheSweep) {
    Factored s(600, 0, 0.7, 61);
    ASSERT_EQ(s.factorize(defaultParams()), 0);
    s.factor.prepareHyperSparse(1);
    SimplexBasisFactor& f = s.factor;
    std::mt19937 rng(3);
    const int cap = f.rowSlotCapacity;
    for (int trial = 0; trial < 10; ++trial) {
        const std::vector<double> yv = randomSparse(600, 30, rng);
        // A column pattern: a few sequences.
        std::vector<int32_t> pattern;
        for (int k = 0; k < 8; ++k) pattern.push_back(std::uniform_int_distribution<int>(0, 599)(rng));
        std::sort(pattern.begin(), pattern.end());
        pattern.erase(std::unique(pattern.begin(), pattern.end()), pattern.end());
        const int lowest = pattern.front();
        UnpackedVector ref, needed, below1, below2;
        for (UnpackedVector* v : {&ref, &needed, &below1, &below2}) {
            v->reserve(cap);
            fillUnpacked(*v, yv);
        }
        f.ftranUSweep(ref);
        f.ftranUNeeded(needed, pattern.data(), int(pattern.size()), 0);
        f.ftranUBelowHyper(below1, lowest, 0);
        f.ftranUBelowBitmap(below2, lowest, 0);
        const std::vector<double> r = denseOf(ref, 600), n = denseOf(needed, 600), h = denseOf(below1, 600),
                                  bm = denseOf(below2, 600);
        for (int p : pattern) EXPECT_NEAR(n[p], r[p], 1e-10 * scaleOf(r));
        for (int i = 0; i < 600; ++i) {
            if (i < lowest) {
                EXPECT_EQ(h[i], 0.0);
                EXPECT_EQ(bm[i], 0.0);
            } else {
                EXPECT_NEAR(h[i], r[i], 1e-10 * scaleOf(r));
                EXPECT_NEAR(bm[i], r[i], 1e-10 * scaleOf(r));
            }
        }
        EXPECT_TRUE(workAreaClear(f, 0));
    }
}

TEST(BasisSolve, ForUpdateWithoutRoomSolvesInFull) {
    Factored s(300, 0, 0.7, 71);
    ASSERT_EQ(s.factorize(defaultParams()), 0);
    SimplexBasisFactor& f = s.factor;
    // Free space one short of a full column.
    f.uColumnStart[f.columnSlotCapacity] = f.uCapacity - f.pivotSlotsUsed + 1;
    auto column = s.problem.column(s.state.head[0] == 0 ? 1 : 0);
    PackedVector a, reference;
    a.reserve(300);
    reference.reserve(300);
    for (auto& [row, value] : column) {
        a.indices[a.count] = row;
        a.values[a.count++] = value;
        reference.indices[reference.count] = row;
        reference.values[reference.count++] = value;
    }
    f.ftranForUpdate(s.work, a);
    EXPECT_EQ(f.uColumnStart[f.columnSlotCapacity], f.uCapacity + 1);
    f.ftranPacked(s.work, reference);
    ASSERT_EQ(a.count, reference.count);
    for (int k = 0; k < a.count; ++k) {
        EXPECT_EQ(a.indices[k], reference.indices[k]);
        EXPECT_NEAR(a.values[k], reference.values[k], 1e-14);
    }
}

// A bidiagonal basis is one long chain: a unit right-hand side at one end reaches every
// sequence, at the other end only itself. Forced hyper-sparse passes that reach too far
// finish as sweeps; both kinds of pass give the exact solution and leave the work area clear.
TEST(BasisSolve, HyperSparsePassesThatReachFarFinishAsSweeps) {
    const int m = 1200;
    RandomProblem chain(m, 0, 3);
    chain.colStart.assign(1, 0);
    chain.rowIndex.clear();
    chain.values.clear();
    for (int j = 0; j < m; ++j) {
        chain.rowOf[j] = j;
        chain.rowIndex.push_back(j);
        chain.values.push_back(2.0 + 0.001 * j);
        if (j + 1 < m) {
            chain.rowIndex.push_back(j + 1);
            chain.values.push_back(-1.0);
        }
        chain.colStart.push_back(int32_t(chain.rowIndex.size()));
    }
    BasisState state(chain, 1.0, 4);
    SimplexBasisFactor f;
    UnpackedVector work;
    work.reserve(m + 10000);
    BasisSolutionView view = state.view();
    ASSERT_EQ(factorizeBasis(f, work, chain.view(), view, defaultParams(), nullptr, 0), 0);
    f.prepareHyperSparse(1);
    ASSERT_GT(f.hyperSparseLimit, 0);
    for (int strategy : {0, 2}) {
        f.solveStrategyOverride = strategy;
        for (int end : {0, m - 1}) {
            std::vector<double> b(m, 0.0);
            b[end] = 1.5;
            UnpackedVector u;
            u.reserve(m);
            fillUnpacked(u, b);
            f.ftranUnpacked(work, u);
            const std::vector<double> x = denseOf(u, m);
            EXPECT_LT(ftranResidual(chain, state.head, x, b), 1e-12) << strategy << " " << end;
            fillUnpacked(u, b);
            f.btranUnpacked(work, u);
            const std::vector<double> y = denseOf(u, m);
            EXPECT_LT(btranResidual(chain, state.head, y, b), 1e-12) << strategy << " " << end;
            EXPECT_TRUE(workAreaClear(f, 0));
        }
    }
}
