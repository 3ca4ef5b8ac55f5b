// The Kolm indefinite back end over a registered indefinite module (a dense LDL' with
// Bunch-Kaufman pivoting stands in for it): a KKT system solved through the race, the
// pivoting reports, the accuracy steps, the solve kinds and the names.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <memory>
#include <vector>

#include "FrameworkTestSupport.h"
#include "IpmTestSupport.h"
#include "ipm/action/TvxIpsLinSolKolmSpd.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "supernodal/Kolm.h"

using namespace Tarvo;

namespace {

// The dense stand-in: the whole matrix, factorised in place; the order is ignored.
struct DenseLdlt {
    int32_t n = 0;
    std::vector<double> a;
    std::vector<lapack_int> ipiv;
};

void denseAnalyze(int32_t n, const int32_t*, const int32_t*, int32_t*, void** handle, const void*, void* info) {
    auto* d = new DenseLdlt;
    d->n = n;
    *handle = d;
    auto& s = *static_cast<KOLM_SID_INFO*>(info);
    s.flag = 0;
    s.op_count = 1000 + n;
}
void denseFactorize(int32_t n, const int32_t* colptr, const int32_t* rowind, const double* values, const int32_t*,
                    void** handle, const void*, void* info) {
    auto& d = *static_cast<DenseLdlt*>(*handle);
    d.a.assign(size_t(n) * n, 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = colptr[j] - 1; p < colptr[j + 1] - 1; ++p) {
            const int32_t i = rowind[p] - 1;
            d.a[size_t(i) + size_t(j) * n] = d.a[size_t(j) + size_t(i) * n] = values[p];
        }
    d.ipiv.assign(size_t(n), 0);
    auto& s = *static_cast<KOLM_SID_INFO*>(info);
    s.flag = LAPACKE_dsytrf(LAPACK_COL_MAJOR, 'L', n, d.a.data(), n, d.ipiv.data()) == 0 ? 0 : -3;
    s.num_2x2 = 0;
    for (lapack_int p : d.ipiv) s.num_2x2 += p < 0 ? 1 : 0;
    s.num_2x2 /= 2;
    s.num_delayed = 3;
    s.num_unstable = 0;
    s.num_perturbed = 0;
    s.job_pool_used = 25001;
}
void denseSolve(int32_t job, int32_t nrhs, int32_t n, double* rhs, const int32_t*, void** handle, const void*,
                void* info) {
    auto& d = *static_cast<DenseLdlt*>(*handle);
    auto& s = *static_cast<KOLM_SID_INFO*>(info);
    s.flag = job == 0 && LAPACKE_dsytrs(LAPACK_COL_MAJOR, 'L', n, nrhs, d.a.data(), n, d.ipiv.data(), rhs, n) == 0
                 ? 0
                 : -6;
}
void denseRelease(void** handle, const void*) {
    delete static_cast<DenseLdlt*>(*handle);
    *handle = nullptr;
}
void lsmrRelease(void** handle) { *handle = nullptr; }

const KolmSidEntryTable kDense = {denseAnalyze, denseFactorize, denseSolve, denseRelease, lsmrRelease};

// The lower triangle of [[H, A'], [A, -D]]: H = diag(2, 3, 4, 5), A 2 x 4, D = 1e-2 I.
TvxMatCmp* kkt() {
    std::vector<ipmtest::Triplet> t = {{0, 0, 2.0}, {4, 0, 1.0},  {5, 0, 1.0}, {1, 1, 3.0},  {4, 1, -1.0},
                                       {2, 2, 4.0}, {5, 2, 2.0},  {3, 3, 5.0}, {4, 3, 1.0},  {5, 3, -1.0},
                                       {4, 4, -0.01}, {5, 5, -0.01}};
    return ipmtest::matrixFromTriplets(6, 6, t);
}

TEST(KolmSidLinSol, KktSystemThroughTheRegisteredModule) {
    const KolmSidEntryTable* previous = kolmRegisterSidEntries(&kDense);
    {
        ipmtest::FrameworkRun run;
        ipmtest::CaptureSink* detail = ipmtest::addCapture(run.messenger, 4, "detail");
        AlignedPtr<TvxMatCmp> a{kkt()};
        TvxIpsLinSol* base = nullptr;
        ASSERT_EQ(createKolmSidLinSol(&base), 0);
        AlignedPtr<TvxIpsLinSolKolmSid> s{static_cast<TvxIpsLinSolKolmSid*>(base)};
        ASSERT_EQ(s->init(&run.ctx), 0);
        EXPECT_EQ(s->control.kind, 1);
        EXPECT_EQ(s->control.smallPivot, 1e-20);
        EXPECT_EQ(s->control.trailingOptions[1], 1);
        EXPECT_EQ(s->control.printLevel, -1);
        const char* name = nullptr;
        s->factorTypeName(&name);
        EXPECT_STREQ(name, "LBLT");
        EXPECT_STREQ(s->description, "Kolm symmetric indefinite solver");
        EXPECT_EQ(s->isLdlt(0, 0, 0), 1);

        int32_t status = 0;
        ASSERT_EQ(s->analyze(&run.ctx, a.get(), &status, nullptr), 0);
        EXPECT_EQ(status, 10002);
        EXPECT_NE(detail->text.find(" - AMD + Heu(1)       : 1006 (picked)\n"), std::string::npos) << detail->text;
        detail->text.clear();
        ASSERT_EQ(s->factorize(&run.ctx, a.get(), &status), 0);
        EXPECT_EQ(status, 10002);
        EXPECT_EQ(detail->text.find("Num. unstable"), std::string::npos);
        EXPECT_NE(detail->text.find("Num. delays <3>.\n"), std::string::npos);
        EXPECT_EQ(s->workspaceMemory, 30000);

        std::vector<double> x = {1, -2, 3, 0.5, 0.25, -1}, b(6, 0.0), y(6);
        for (int32_t j = 0; j < 6; ++j)
            for (int32_t p = a->starts[j]; p < a->starts[j + 1]; ++p) {
                const int32_t i = a->indices[p];
                b[size_t(i)] += a->values[p] * x[size_t(j)];
                if (i != j) b[size_t(j)] += a->values[p] * x[size_t(i)];
            }
        ASSERT_EQ(s->solve(&run.ctx, a.get(), b.data(), 1, y.data(), 0, &status), 0);
        EXPECT_EQ(status, 10002);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(y[size_t(i)], x[size_t(i)], 1e-10);
        ipmtest::expectFatal([&] { s->solve(&run.ctx, a.get(), b.data(), 1, y.data(), 2, &status); },
                             "src/Ips/Action/TvxIpsLinSolKolmSpd", 0, -1);
        ASSERT_EQ(s->solve(&run.ctx, a.get(), b.data(), 1, y.data(), 5, &status), 0);
        EXPECT_EQ(status, -8003);  // the stand-in serves the whole solve only

        // Sparse forward solves are the positive-definite kind's only.
        int32_t in[1] = {0}, nnz = 0, out[6];
        double v = 1.0, vals[6];
        ASSERT_EQ(s->sparseSolveL(&run.ctx, a.get(), 1, in, &v, &nnz, out, vals, &status), 0);
        EXPECT_EQ(status, -8003);
        EXPECT_EQ(in[0], 0);

        // Accuracy steps.
        EXPECT_EQ(s->hasIncreaseAccuracy(), 0);
        s->accuracyRetry = 1;
        detail->text.clear();
        ASSERT_EQ(s->increaseAccuracy(&run.ctx, 0, &status), 0);
        EXPECT_EQ(status, 10002);
        EXPECT_EQ(detail->text,
                  "Now increase the accuracy and refactorize the matrix.\nsmall pivot is changed from <1.0000E-20> to "
                  "<1.0000E-21>.\n");
        EXPECT_EQ(s->control.smallPivot, 1e-21);
        EXPECT_EQ(s->accuracyRetry, 1);
        s->control.smallPivot = 1e-40;
        s->increaseAccuracy(&run.ctx, 0, &status);
        EXPECT_EQ(s->accuracyRetry, 0);
        s->release(&run.ctx);
    }
    kolmRegisterSidEntries(previous);
}

}  // namespace
