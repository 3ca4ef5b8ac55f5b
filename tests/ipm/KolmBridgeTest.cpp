// The Kolm bridge: defaults and copies of the control, the ordering codes, the kind
// dispatch with a recorded indefinite table, and a positive-definite solve end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ipm/action/KolmBridge.h"
#include "supernodal/Kolm.h"

using namespace Tarvo;

namespace {

// 1-based lower triangle of the 2-D Laplacian on a k x k grid (diagonal 4.5: definite).
struct Lower {
    int32_t n;
    std::vector<int32_t> colptr, rowind;
    std::vector<double> values;
};
Lower laplacian(int32_t k) {
    Lower a{k * k, {1}, {}, {}};
    for (int32_t j = 0; j < a.n; ++j) {
        auto add = [&](int32_t i, double v) {
            a.rowind.push_back(i + 1);
            a.values.push_back(v);
        };
        add(j, 4.5);
        if ((j + 1) % k != 0) add(j + 1, -1.0);
        if (j + k < a.n) add(j + k, -1.0);
        a.colptr.push_back(int32_t(a.rowind.size()) + 1);
    }
    return a;
}

TEST(KolmBridge, DefaultsAndCopies) {
    KolmControl c;
    kolmSetDefaultControl(&c);
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(c.oneBased, 0);
    EXPECT_EQ(c.outputStreams[2], 6);
    EXPECT_EQ(std::vector<int32_t>(c.trailingOptions, c.trailingOptions + 4), (std::vector<int32_t>{100, 1, 2, 8}));
    EXPECT_EQ(c.parallelSolve, 1);
    EXPECT_EQ(c.sizeOptions[1], 256);
    EXPECT_EQ(c.workspaceSize, 25000);
    EXPECT_EQ(c.llt, 1);
    EXPECT_EQ(c.lsmrReals[0], std::ldexp(1.0, -26));
    EXPECT_EQ(c.lsmrReals[2], 6710886.4);
    EXPECT_EQ(std::vector<int32_t>(c.lsmrInts, c.lsmrInts + 6), (std::vector<int32_t>{3, -1, -1, 0, 20, 10}));
    EXPECT_EQ(c.gmresScheme, 2);
    EXPECT_EQ(c.iterationBound, 1e7);

    KolmControl to = c;
    to.trailingOptions[1] = 3;
    to.parallelSolve = 0;
    to.gmresRestart = 7;
    to.gmresVariant = 1;
    to.iterationLimit = 9;
    KolmControl from = c;
    from.kind = 1;
    from.workspaceSize = 35000;
    from.smallPivot = 1e-20;
    from.trailingOptions[1] = 5;
    from.parallelSolve = 1;
    kolmCopyControl(&from, &to);
    EXPECT_EQ(to.kind, 1);
    EXPECT_EQ(to.workspaceSize, 35000);
    EXPECT_EQ(to.smallPivot, 1e-20);
    EXPECT_EQ(to.trailingOptions[1], 3);
    EXPECT_EQ(to.parallelSolve, 0);
    EXPECT_EQ(to.gmresRestart, 7);
    EXPECT_EQ(to.gmresVariant, 1);
    EXPECT_EQ(to.iterationLimit, 9);
}

TEST(KolmBridge, OrderingsAndTheirShiftedCodes) {
    const Lower a = laplacian(3);
    KolmControl c;
    kolmSetDefaultControl(&c);
    KolmInfo info{};
    info.factorFlops = 77;
    std::vector<int32_t> perm(9, -5);
    c.orderingMethod = 0;
    for (int32_t base : {1, 0}) {
        c.oneBased = base;
        kolmOrder(3, a.colptr.data(), a.rowind.data(), perm.data(), &c, &info);
        EXPECT_EQ(info.code, 0);
        EXPECT_EQ(std::vector<int32_t>(perm.begin(), perm.begin() + 3), (std::vector<int32_t>{base, base + 1, base + 2}));
    }
    c.oneBased = 1;
    c.orderingMethod = 1;
    kolmOrder(a.n, a.colptr.data(), a.rowind.data(), perm.data(), &c, &info);
    EXPECT_EQ(info.code, 0);
    kolmOrder(0, a.colptr.data(), a.rowind.data(), perm.data(), &c, &info);
    EXPECT_EQ(info.code, -13);  // n < 1
    c.orderingMethod = 4;  // no diagonal-free variable here: a plain order
    kolmOrder(a.n, a.colptr.data(), a.rowind.data(), perm.data(), &c, &info);
    EXPECT_EQ(info.code, 0);
    // Method 4 on a pattern without any diagonal entry: the warning 1 as 11.
    const int32_t offColptr[3] = {1, 2, 2}, offRowind[1] = {2};
    kolmOrder(2, offColptr, offRowind, perm.data(), &c, &info);
    EXPECT_EQ(info.code, 11);
    EXPECT_EQ(perm[0], -2);  // 1-based output keeps the marks of the 2x2 block
    c.orderingMethod = 3;
    kolmOrder(a.n, a.colptr.data(), a.rowind.data(), perm.data(), &c, &info);
    EXPECT_EQ(info.code, -14);  // not available
    EXPECT_EQ(info.factorFlops, 77);  // nothing else changes
}

TEST(KolmBridge, PositiveDefiniteSolveEndToEnd) {
    const Lower a = laplacian(10);
    KolmControl c;
    kolmSetDefaultControl(&c);
    c.oneBased = 1;
    c.orderingMethod = 1;
    KolmInfo info{};
    std::vector<int32_t> perm(size_t(a.n));
    kolmOrder(a.n, a.colptr.data(), a.rowind.data(), perm.data(), &c, &info);
    ASSERT_EQ(info.code, 0);
    KolmHandle h = nullptr;
    kolmAnalyze(a.n, a.colptr.data(), a.rowind.data(), perm.data(), &h, &c, &info);
    ASSERT_EQ(info.code, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(info.factorNonzeros, a.rowind.size() - 1);
    EXPECT_GT(info.factorFlops, 0);
    kolmFactorize(a.n, a.colptr.data(), a.rowind.data(), a.values.data(), perm.data(), &h, &c, &info, 0.0);
    ASSERT_EQ(info.code, 0);
    std::vector<double> x(size_t(a.n)), b(size_t(a.n));
    for (int32_t i = 0; i < a.n; ++i) b[size_t(i)] = x[size_t(i)] = std::cos(i);
    for (int32_t parallel : {1, 0}) {
        c.parallelSolve = parallel;
        std::vector<double> y = b;
        kolmSolve(kKolmSolveAll, 1, a.n, y.data(), perm.data(), &h, &c, &info);
        ASSERT_EQ(info.code, 0);
        // Residual of the symmetric product from the lower triangle.
        std::vector<double> r = b;
        for (int32_t j = 0; j < a.n; ++j)
            for (int32_t p = a.colptr[size_t(j)] - 1; p < a.colptr[size_t(j) + 1] - 1; ++p) {
                const int32_t i = a.rowind[size_t(p)] - 1;
                r[size_t(i)] -= a.values[size_t(p)] * y[size_t(j)];
                if (i != j) r[size_t(j)] -= a.values[size_t(p)] * y[size_t(i)];
            }
        double rr = 0, bb = 0;
        for (int32_t i = 0; i < a.n; ++i) rr += r[size_t(i)] * r[size_t(i)], bb += b[size_t(i)] * b[size_t(i)];
        EXPECT_LT(std::sqrt(rr / bb), 1e-12) << parallel;
    }
    kolmFree(&h, &c);
    EXPECT_EQ(h, nullptr);
}

// A recorded indefinite module.
struct Recorded {
    KOLM_SID_OPTIONS options{};
    int calls = 0;
    int released = 0;
};
thread_local Recorded* gRecorded = nullptr;

void fakeAnalyze(int32_t, const int32_t*, const int32_t*, int32_t*, void** handle, const void* o, void* info) {
    gRecorded->options = *static_cast<const KOLM_SID_OPTIONS*>(o);
    ++gRecorded->calls;
    *handle = gRecorded;
    KOLM_SID_INFO& s = *static_cast<KOLM_SID_INFO*>(info);
    s.flag = -7;
    s.num_delayed = 3;
    s.num_2x2 = 4;
    s.num_perturbed = 5;
    s.job_pool_used = 30001;
    s.op_count = 123456789012LL;
}
void fakeFactorize(int32_t, const int32_t*, const int32_t*, const double*, const int32_t*, void**, const void* o,
                   void* info) {
    gRecorded->options = *static_cast<const KOLM_SID_OPTIONS*>(o);
    static_cast<KOLM_SID_INFO*>(info)->flag = 2;
}
void fakeSolve(int32_t, int32_t, int32_t, double*, const int32_t*, void**, const void* o, void* info) {
    gRecorded->options = *static_cast<const KOLM_SID_OPTIONS*>(o);
    static_cast<KOLM_SID_INFO*>(info)->flag = 0;
}
void fakeRelease(void** handle, const void*) {
    ++gRecorded->released;
    *handle = nullptr;
}
void fakeLsmr(void** handle) { *handle = nullptr; }

TEST(KolmBridge, KindDispatchAndTheIndefiniteTable) {
    Recorded rec;
    gRecorded = &rec;
    const KolmSidEntryTable table = {fakeAnalyze, fakeFactorize, fakeSolve, fakeRelease, fakeLsmr};
    const KolmSidEntryTable* previous = kolmRegisterSidEntries(&table);

    KolmControl c;
    kolmSetDefaultControl(&c);
    c.kind = 1;
    c.smallPivot = 1e-20;
    c.sidOptions[0] = 1;
    c.sidOptions[1] = 16;
    c.sidTolerances[0] = 1e-8;
    c.sidTolerances[1] = 1e-12;
    c.parallelSolve = 0;
    KolmInfo info{};
    KolmHandle h = nullptr;
    int32_t dummy[2] = {1, 1};
    double v = 1.0;
    kolmAnalyze(1, dummy, dummy, dummy, &h, &c, &info);
    EXPECT_EQ(info.code, -8);  // -7 of the module
    EXPECT_EQ(info.delayedPivots, 3);
    EXPECT_EQ(info.twoByTwoPivots, 4);
    EXPECT_EQ(info.perturbedPivots, 5);
    EXPECT_EQ(info.workspaceNeeded, 30001);
    EXPECT_EQ(info.factorFlops, 123456789012LL);
    EXPECT_EQ(rec.options.small_pivot, 1e-20);
    EXPECT_EQ(rec.options.inner_block_size, 16);
    EXPECT_EQ(rec.options.pivot_tol, 1e-12);
    EXPECT_EQ(rec.options.job_pool_size, 25000);
    EXPECT_EQ(rec.options.parallel, 1);  // analysis always hands 1
    kolmFactorize(1, dummy, dummy, &v, dummy, &h, &c, &info, 1e99);
    EXPECT_EQ(info.code, 2);
    EXPECT_EQ(rec.options.parallel, 1);
    kolmSolve(kKolmSolveAll, 1, 1, &v, dummy, &h, &c, &info);
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(rec.options.parallel, 0);  // the solve hands parallelSolve
    int32_t nnz = 0;
    kolmSparseSolve(1, dummy, &v, dummy, dummy, &nnz, dummy, &v, &v, &h, &c, &info);
    EXPECT_EQ(info.code, -9999);  // positive-definite kind only

    // Kind 2: nothing is called, the handle and the other fields stay.
    c.kind = 2;
    info.delayedPivots = 41;
    kolmAnalyze(1, dummy, dummy, dummy, &h, &c, &info);
    EXPECT_EQ(info.code, -9999);
    kolmFactorize(1, dummy, dummy, &v, dummy, &h, &c, &info, 0.0);
    kolmSolve(0, 1, 1, &v, dummy, &h, &c, &info);
    EXPECT_EQ(info.code, -9999);
    EXPECT_EQ(info.delayedPivots, 41);
    EXPECT_EQ(h, &rec);
    EXPECT_EQ(rec.calls, 1);

    c.kind = 1;
    kolmFree(&h, &c);
    EXPECT_EQ(rec.released, 1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(kolmRegisterSidEntries(previous), &table);

    // The built-in table is the supernodal solver's indefinite module: [[-4]] x = 2.
    c.oneBased = 0;
    c.staticPivotTolerance = 0.0;
    int32_t starts[2] = {0, 1}, rows[1] = {0}, perm[1] = {0};
    double value = -4.0, rhs = 2.0;
    kolmAnalyze(1, starts, rows, perm, &h, &c, &info);
    EXPECT_EQ(info.code, 0);
    kolmFactorize(1, starts, rows, &value, perm, &h, &c, &info, 1e99);
    EXPECT_EQ(info.code, 0);
    kolmSolve(0, 1, 1, &rhs, perm, &h, &c, &info);
    EXPECT_EQ(info.code, 0);
    EXPECT_DOUBLE_EQ(rhs, -0.5);
    kolmFree(&h, &c);
    EXPECT_EQ(h, nullptr);
    gRecorded = nullptr;
}

}  // namespace
