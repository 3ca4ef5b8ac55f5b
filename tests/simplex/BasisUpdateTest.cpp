#include <gtest/gtest.h>

#include "LuTestSupport.h"

using namespace Tarvo;
using namespace lutest;

namespace {

// Drives column replacements on a factored random basis.
struct Updater {
    Factored base;
    std::mt19937 rng;
    std::vector<int32_t>& head;
    std::vector<uint8_t>& status;
    int m;

    Updater(int rows, uint32_t seed, const ParameterTable& params = ParameterTable())
        : base(rows, 0, 0.6, seed), rng(seed), head(base.state.head), status(base.state.status), m(rows) {
        EXPECT_EQ(base.factorize(params), 0);
        base.factor.prepareHyperSparse(1);
    }
    SimplexBasisFactor& f() { return base.factor; }

    void columnOf(int var, PackedVector& a) {
        a.reserve(m);
        for (auto& [row, value] : base.problem.column(var)) {
            a.indices[a.count] = row;
            a.values[a.count++] = value;
        }
    }

    // Picks a nonbasic variable and its leaving row; returns the update result.
    int replace(double alphaFactor = 1.0, int* leavingRow = nullptr) {
        std::uniform_int_distribution<int> pick(0, 2 * m - 1);
        for (int tries = 0; tries < 1000; ++tries) {
            const int var = pick(rng);
            if (status[var] == 1) continue;
            PackedVector a;
            columnOf(var, a);
            f().ftranForUpdate(base.work, a);
            int r = -1;
            double best = 0.0;
            for (int k = 0; k < a.count; ++k)
                if (std::fabs(a.values[k]) > best) {
                    best = std::fabs(a.values[k]);
                    r = a.indices[k];
                }
            if (best < 1e-2) continue;  // the stored spike is replaced by the next try
            double alpha = 0.0;
            for (int k = 0; k < a.count; ++k)
                if (a.indices[k] == r) alpha = a.values[k];
            const int result = f().updateFactor(base.work, r, alpha * alphaFactor);
            if (result == 0 || result == 1 || (result == 3 && f().pivotSlotsUsed > m)) {
                if (result != 1 || f().updateCount > 0) {
                    status[head[r]] = 3;
                    status[var] = 1;
                    head[r] = var;
                }
            }
            if (leavingRow) *leavingRow = r;
            return result;
        }
        ADD_FAILURE() << "no entering column found";
        return -1;
    }

    // FTRAN and BTRAN of random right-hand sides against a fresh factor of the basis.
    void compareWithFresh(double tol, const char* what) {
        std::vector<int32_t> freshHead = head;
        SimplexBasisFactor g;
        UnpackedVector work;
        work.reserve(m + 10000);
        std::vector<uint8_t> st = status;
        std::vector<double> x(2 * m, 0.0);
        BasisSolutionView view{st.data(), x.data(), x.data(), freshHead.data()};
        ASSERT_EQ(factorizeBasis(g, work, base.problem.view(), view, ParameterTable(), nullptr, 0), 0);
        std::vector<int> rowOfVar(2 * m, -1);
        for (int r = 0; r < m; ++r) rowOfVar[freshHead[r]] = r;
        for (int trial = 0; trial < 4; ++trial) {
            const std::vector<double> b = randomSparse(m, trial == 3 ? m / 4 : 1 + trial, rng);
            UnpackedVector u, v;
            u.reserve(m + 10000);
            v.reserve(m + 10000);
            fillUnpacked(u, b);
            fillUnpacked(v, b);
            f().ftranUnpacked(base.work, u);
            g.ftranUnpacked(work, v);
            const std::vector<double> xu = denseOf(u, m), xv = denseOf(v, m);
            double scale = 1.0;
            for (double z : xv) scale = std::max(scale, std::fabs(z));
            for (int r = 0; r < m; ++r) EXPECT_NEAR(xu[r], xv[rowOfVar[head[r]]], tol * scale) << what << " ftran";
            // BTRAN: c indexed by basis position, mapped by variable.
            std::vector<double> c(m, 0.0), cf(m, 0.0);
            for (int r = 0; r < m; ++r)
                if (b[r] != 0.0) {
                    c[r] = b[r];
                    cf[rowOfVar[head[r]]] = b[r];
                }
            fillUnpacked(u, c);
            fillUnpacked(v, cf);
            f().btranUnpacked(base.work, u);
            g.btranUnpacked(work, v);
            const std::vector<double> yu = denseOf(u, m), yv = denseOf(v, m);
            scale = 1.0;
            for (double z : yv) scale = std::max(scale, std::fabs(z));
            for (int i = 0; i < m; ++i) EXPECT_NEAR(yu[i], yv[i], tol * scale) << what << " btran";
            EXPECT_TRUE(workAreaClear(f(), 0));
        }
    }
};

}  // namespace

TEST(BasisUpdate, ReplacementsAgreeWithAFreshFactorisation) {
    const char* ftranNames[] = {"marked", "plain", "row-wise", "hyper-sparse"};
    const char* btranNames[] = {"dense", "placeholder", "hyper-sparse"};
    for (int method = 0; method < 4; ++method) {
        Updater u(400, 200 + method);
        ASSERT_TRUE(u.f().hasRowEtaColumnCopy());
        u.f().ftranRMethodOverride = method;
        u.f().btranRFormOverride = method % 3;
        int done = 0;
        for (int target : {1, 2, 7, 40, 150}) {
            while (done < target) {
                const int result = u.replace();
                ASSERT_EQ(result, 0) << "update " << done;
                ++done;
            }
            std::string what = std::string(ftranNames[method]) + "/" + btranNames[method % 3] + " after " +
                               std::to_string(done);
            u.compareWithFresh(1e-8, what.c_str());
        }
    }
}

TEST(BasisUpdate, PivotCheckResults) {
    {
        Updater u(100, 301);
        const int before = u.f().pivotSlotsUsed;
        EXPECT_EQ(u.replace(1.0 + 2e-5), 2);
        EXPECT_EQ(u.f().pivotSlotsUsed, before);
        EXPECT_EQ(u.f().updateCount, 0);
        u.compareWithFresh(1e-10, "after refused first update");
        EXPECT_EQ(u.replace(1.0 + 5e-6), 0);
    }
    {
        Updater u(100, 302);
        u.f().checkRelaxation = 10.0;
        EXPECT_EQ(u.replace(1.0 + 5e-5), 0);
    }
    {
        Updater u(100, 303);
        for (int k = 0; k < 60; ++k) ASSERT_EQ(u.replace(), 0);
        const int updates = u.f().updateCount;
        EXPECT_EQ(u.replace(1.0 + 1e-9), 1);
        EXPECT_EQ(u.f().updateCount, updates + 1);
        u.compareWithFresh(1e-8, "after close update");
        EXPECT_EQ(u.replace(1.0 + 1e-7), 2);
    }
    SimplexBasisFactor f;
    EXPECT_EQ(f.comparePivots(1e-10, 1.0), 2);
}

TEST(BasisUpdate, SlotLimitAndFillTest) {
    ParameterTable params;
    params.spxInt(SpxInt::MaxUpdates).value = 200;
    Updater u(100, 401, params);
    EXPECT_EQ(u.f().maxUpdates, 200);
    for (int k = 0; k < 200; ++k) {
        const int result = u.replace();
        ASSERT_TRUE(result == 0 || result == 3) << k;
        ASSERT_EQ(u.f().updateCount, k + 1);
    }
    const int used = u.f().pivotSlotsUsed;
    const int64_t elements = u.f().elementCount;
    EXPECT_EQ(u.replace(), 5);
    EXPECT_EQ(u.f().pivotSlotsUsed, used);
    EXPECT_EQ(u.f().elementCount, elements);

    // Fill test on m = 1000 after 60 updates.
    Updater big(1000, 402);
    for (int k = 0; k < 60; ++k) ASSERT_EQ(big.replace(), 0);
    SimplexBasisFactor& f = big.f();
    const int savedL = f.lCapacity, savedU = f.uCapacity;
    f.elementCountAtFactor = 10000;
    f.lCapacity = 20000;
    f.uCapacity = 26000;
    f.elementCount = 31000;
    EXPECT_EQ(f.fillTest(), 3);
    f.elementCount = 29000;
    EXPECT_EQ(f.fillTest(), 0);
    f.uCapacity = 26501;
    f.elementCount = 31000;
    EXPECT_EQ(f.fillTest(), 0);
    f.lCapacity = savedL;
    f.uCapacity = savedU;
}

TEST(BasisUpdate, RefactorisationPolicyWaitsForThirtyUpdates) {
    ParameterTable params;
    Updater u(300, 501);
    for (int k = 1; k <= 30; ++k) {
        ASSERT_EQ(u.replace(), 0);
        EXPECT_FALSE(u.f().shouldRefactorize(params)) << k;
        EXPECT_FALSE(u.f().shouldRefactorize(params)) << k;
    }
    // Once past 30, a steep rise of the average cost triggers it.
    ASSERT_EQ(u.replace(), 0);
    u.f().uGrowthBase -= 1000000;
    EXPECT_TRUE(u.f().shouldRefactorize(params));
    EXPECT_FALSE(u.f().shouldRefactorize(params));
}

TEST(BasisUpdate, PlaceholderBtranKeepsTheListExact) {
    Updater u(400, 601);
    SimplexBasisFactor& f = u.f();
    // Find an update whose row eta has at least two entries.
    int eta = -1;
    for (int k = 0; k < 100 && eta < 0; ++k) {
        ASSERT_EQ(u.replace(), 0);
        const int e = f.rEtaCount - 1;
        if (f.rEtaStart[e + 1] - f.rEtaStart[e] >= 2) eta = e;
    }
    ASSERT_GE(eta, 0);
    f.btranRFormOverride = 1;
    const int q = f.rowCount + eta;
    const int t1 = f.rIndex[f.rEtaStart[eta]];
    const int t2 = f.rIndex[f.rEtaStart[eta] + 1];
    const double v1 = f.rValues[f.rEtaStart[eta]];
    const double v2 = f.rValues[f.rEtaStart[eta] + 1];
    for (double fill : {1e-101, 1e-99}) {
        UnpackedVector x;
        x.reserve(f.rowSlotCapacity + 10);
        const double h = fill / v2;
        x.values[q] = h;
        x.values[t1] = h * v1;
        x.indices[0] = q;
        x.indices[1] = t1;
        x.count = 2;
        f.btranR(x, 0);
        std::vector<int> listed(f.rowSlotCapacity, 0);
        for (int k = 0; k < x.count; ++k) ++listed[x.indices[k]];
        EXPECT_EQ(x.values[t1], 0.0);
        EXPECT_EQ(listed[t1], 0);
        if (fill < 1e-100) {
            EXPECT_EQ(x.values[t2], 0.0);
            EXPECT_EQ(listed[t2], 0);
        } else {
            EXPECT_NE(x.values[t2], 0.0);
            EXPECT_EQ(listed[t2], 1);
        }
        for (int k = 0; k < x.count; ++k) EXPECT_NE(x.values[x.indices[k]], 0.0);
        x.clear();
    }
}
