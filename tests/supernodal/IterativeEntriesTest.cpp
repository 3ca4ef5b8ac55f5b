#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <thread>

#include "supernodal/Kolm.h"
#include "supernodal/KolmTestSupport.h"
#include "supernodal/interface/IterativeSolvers.h"

using namespace Tarvo::Kolm;
using kolmtest::Lower;

namespace {

// A recording stand-in for the Krylov iterations.
struct Recorder {
    int statesMade = 0, statesDeleted = 0, steps = 0;
    bool failNextState = false;
    int32_t workspaceStatus = 0;
    void* lastState = nullptr;
    bool lastHadDamp = false;
    // MINRES-QLP: what the operator and the preconditioner gave for b.
    std::vector<double> aprodOfB, msolveOfB;
    bool keepGoing = false, hadPreconditioner = false;
    int32_t itnLimit = 0, nout = 0;
    std::barrier<>* meet = nullptr;
};
thread_local Recorder* tRec = nullptr;
Recorder* gRec = nullptr;
Recorder& rec() { return tRec ? *tRec : *gRec; }

struct FakeLsmrState {
    int steps = 0;
};

const KrylovServices kStandIn = {
    [](int32_t& stat) -> void* {
        if (rec().failNextState) {
            stat = 12;
            return nullptr;
        }
        ++rec().statesMade;
        return new FakeLsmrState;
    },
    [](void* state) {
        ++rec().statesDeleted;
        delete static_cast<FakeLsmrState*>(state);
    },
    [](int32_t& request, int32_t m, int32_t n, double* u, double* v, double*, void* state,
       const KOLM_LSMR_OPTIONS&, KOLM_LSMR_INFO& info, const double* damp) {
        ++rec().steps;
        rec().lastState = state;
        rec().lastHadDamp = damp != nullptr;
        if (m < 1 || n < 1) {
            request = 0;
            info.flag = 10;
            return;
        }
        // Ask for A'u once, then end.
        FakeLsmrState& s = *static_cast<FakeLsmrState*>(state);
        if (request == 0 && s.steps == 0) {
            v[0] = u[0];
            request = 1;
            info.itn = 0;
        } else {
            request = 0;
            info.flag = 1;
            info.itn = 1;
        }
        s.steps = request == 0 ? 0 : s.steps + 1;
    },
    [](void*, int32_t& stat) { stat = rec().workspaceStatus; },
    [](const MinresQlpArgs& a) {
        Recorder& r = rec();
        if (r.meet) r.meet->arrive_and_wait();
        r.aprodOfB.assign(size_t(a.n), 0.0);
        a.aprod(&a.n, a.b, r.aprodOfB.data());
        r.hadPreconditioner = a.msolve != nullptr;
        if (a.msolve) {
            r.msolveOfB.assign(size_t(a.n), 0.0);
            a.msolve(&a.n, a.b, r.msolveOfB.data());
            for (int i = 0; i < a.n; ++i) a.x[i] = r.msolveOfB[size_t(i)];
        }
        r.keepGoing = a.keep_going;
        r.itnLimit = a.itn_limit;
        r.nout = a.nout;
        *a.istop = 1;
        *a.itn = 7;
        *a.rnorm = 1.0;
        *a.Arnorm = 2.0;
        *a.xnorm = 3.0;
        *a.Anorm = 4.0;
        *a.Acond = 5.0;
    },
};

class KolmIterativeEntries : public ::testing::Test {
protected:
    void SetUp() override {
        gRec = &recorder;
        previous = registerKrylovServices(&kStandIn);
    }
    void TearDown() override {
        registerKrylovServices(previous);
        gRec = nullptr;
    }
    Recorder recorder;
    const KrylovServices* previous = nullptr;
};

struct MinresOut {
    int32_t istop = -5, itn = -5;
    double Arnorm = 0, Anorm = 0, Acond = 0, rnorm = 0, xnorm = 0;
};

MinresOut plainSolve(int n, const int32_t* colptr, const int32_t* rowind, const double* values,
                     const double* b, int32_t keepGoing) {
    MinresOut o;
    std::vector<double> x(size_t(n), 0.0);
    KOLM_MINRESQLP(n, colptr, rowind, values, x.data(), b, 6, 40, 1e-10, 1e7, 1e7, 1e15, keepGoing,
                   &o.istop, &o.itn, &o.Arnorm, &o.Anorm, &o.Acond, &o.rnorm, &o.xnorm);
    return o;
}

}  // namespace

TEST_F(KolmIterativeEntries, LsmrStateLivesBehindTheHandle) {
    void* handle = nullptr;
    KOLM_LSMR_OPTIONS opt;
    KOLM_LSMR_DEFAULT_OPTIONS(&opt);
    KOLM_LSMR_INFO info = defaultLsmrInfo();
    std::vector<double> u{3.0, 4.0}, v{0.0}, x{0.0};
    int32_t request = 0;
    EXPECT_EQ(KOLM_LSMR_SOLVE(&request, 2, 1, u.data(), v.data(), x.data(), &handle, &opt, &info,
                              nullptr),
              0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(request, 1);
    EXPECT_EQ(v[0], 3.0);
    const double damp = 0.5;
    EXPECT_EQ(KOLM_LSMR_SOLVE(&request, 2, 1, u.data(), v.data(), x.data(), &handle, &opt, &info,
                              &damp),
              1);
    EXPECT_EQ(request, 0);
    EXPECT_EQ(info.itn, 1);
    EXPECT_TRUE(recorder.lastHadDamp);
    EXPECT_EQ(recorder.lastState, handle);
    EXPECT_EQ(recorder.statesMade, 1);
    // m = 0: the iteration ends at once with flag 10.
    request = 0;
    EXPECT_EQ(KOLM_LSMR_SOLVE(&request, 0, 1, u.data(), v.data(), x.data(), &handle, &opt, &info,
                              nullptr),
              10);
    EXPECT_EQ(request, 0);
    EXPECT_EQ(info.flag, 10);
    EXPECT_EQ(recorder.statesMade, 1);
    // A failing workspace release keeps the handle; then release twice.
    recorder.workspaceStatus = 3;
    EXPECT_EQ(KOLM_LSMR_FREE(&handle), 3);
    EXPECT_NE(handle, nullptr);
    recorder.workspaceStatus = 0;
    EXPECT_EQ(KOLM_LSMR_FREE(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(KOLM_LSMR_FREE(&handle), 0);
    EXPECT_EQ(recorder.statesDeleted, 1);
    // A state that cannot be allocated: flag 8 with stat, handle left null.
    recorder.failNextState = true;
    KOLM_LSMR_INFO failed = defaultLsmrInfo();
    request = 0;
    EXPECT_EQ(KOLM_LSMR_SOLVE(&request, 2, 1, u.data(), v.data(), x.data(), &handle, &opt, &failed,
                              nullptr),
              8);
    EXPECT_EQ(failed.flag, 8);
    EXPECT_EQ(failed.stat, 12);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(KolmIterativeEntries, OperatorReadsEitherTriangleAndResultsKeepTheirNames) {
    const double b[2] = {1.0, 10.0};  // v: y1 = 2 v1 + v2 = 12, y2 = v1 + 3 v2 = 31
    const int32_t lowerCol[3] = {1, 3, 4}, lowerRow[3] = {1, 2, 2};
    const int32_t upperCol[3] = {1, 2, 4}, upperRow[3] = {1, 1, 2};
    const double values[3] = {2.0, 1.0, 3.0};
    for (const int32_t* cp : {lowerCol, upperCol}) {
        const int32_t* rp = cp == lowerCol ? lowerRow : upperRow;
        const MinresOut o = plainSolve(2, cp, rp, values, b, 5);
        EXPECT_EQ(recorder.aprodOfB, (std::vector<double>{12.0, 31.0}));
        EXPECT_TRUE(recorder.keepGoing);
        EXPECT_FALSE(recorder.hadPreconditioner);
        EXPECT_EQ(recorder.itnLimit, 40);
        EXPECT_EQ(recorder.nout, 6);
        EXPECT_EQ(o.istop, 1);
        EXPECT_EQ(o.itn, 7);
        EXPECT_EQ(o.rnorm, 1.0);
        EXPECT_EQ(o.Arnorm, 2.0);
        EXPECT_EQ(o.xnorm, 3.0);
        EXPECT_EQ(o.Anorm, 4.0);
        EXPECT_EQ(o.Acond, 5.0);
    }
    plainSolve(2, lowerCol, lowerRow, values, b, 0);
    EXPECT_FALSE(recorder.keepGoing);
}

TEST_F(KolmIterativeEntries, PreconditionersSolveWithTheFactorOrPassThrough) {
    const Lower a = kolmtest::laplacian(5, 4, 1, 0.5);
    const int n = a.n;
    std::vector<double> b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[size_t(i)] = 1.0 + i % 3;
    // Positive-definite factor; the option record says 0-based, the arrays stay 1-based.
    KOLM_SPD_OPTIONS so;
    KOLM_SPD_DEFAULT_OPTIONS(&so);
    so.one_based = 1;
    KOLM_SPD_INFO si{};
    void* spd = nullptr;
    std::vector<int32_t> perm = kolmtest::identityPerm(n);
    KOLM_SPD_ANALYZE(n, a.colptr.data(), a.rowind.data(), perm.data(), &spd, &so, &si);
    KOLM_SPD_FACTORIZE(n, a.colptr.data(), a.rowind.data(), a.values.data(), perm.data(), &spd, &so,
                       &si, 0.0);
    ASSERT_EQ(si.flag, 0);
    KOLM_SPD_OPTIONS zeroBased = so;
    zeroBased.one_based = 0;
    MinresOut o;
    std::vector<double> x(size_t(n), 0.0);
    KOLM_SPD_INFO pi{};
    pi.flag = -77;
    KOLM_MINRESQLP_SPD(n, a.colptr.data(), a.rowind.data(), a.values.data(), x.data(), b.data(),
                       perm.data(), &spd, &zeroBased, &pi, 6, 10, 1e-10, 1e7, 1e7, 1e15, 0, &o.istop,
                       &o.itn, &o.Arnorm, &o.Anorm, &o.Acond, &o.rnorm, &o.xnorm);
    ASSERT_TRUE(recorder.hadPreconditioner);
    EXPECT_EQ(pi.flag, 0);
    EXPECT_LT(kolmtest::relativeResidual(a, recorder.msolveOfB, b), 1e-12);
    // A factorisation that failed: z = r, the failure in the info record.
    const Lower indefinite = kolmtest::laplacian(5, 4, 1, -9.0);
    KOLM_SPD_FACTORIZE(n, indefinite.colptr.data(), indefinite.rowind.data(),
                       indefinite.values.data(), perm.data(), &spd, &so, &si, 0.0);
    ASSERT_LT(si.flag, 0);
    KOLM_MINRESQLP_SPD(n, a.colptr.data(), a.rowind.data(), a.values.data(), x.data(), b.data(),
                       perm.data(), &spd, &so, &pi, 6, 10, 1e-10, 1e7, 1e7, 1e15, 0, &o.istop,
                       &o.itn, &o.Arnorm, &o.Anorm, &o.Acond, &o.rnorm, &o.xnorm);
    EXPECT_EQ(recorder.msolveOfB, b);
    EXPECT_EQ(pi.flag, si.flag);
    KOLM_SPD_FREE(&spd, &so);

    // Indefinite factor of the shifted matrix.
    KOLM_SID_OPTIONS do_;
    KOLM_SID_DEFAULT_OPTIONS(&do_);
    do_.one_based = 1;
    KOLM_SID_INFO di{};
    void* sid = nullptr;
    std::vector<int32_t> perm2 = kolmtest::identityPerm(n);
    KOLM_SID_ANALYZE(n, indefinite.colptr.data(), indefinite.rowind.data(), perm2.data(), &sid, &do_,
                     &di);
    KOLM_SID_FACTORIZE(n, indefinite.colptr.data(), indefinite.rowind.data(),
                       indefinite.values.data(), perm2.data(), &sid, &do_, &di);
    ASSERT_EQ(di.flag, 0);
    KOLM_SID_INFO qi{};
    KOLM_MINRESQLP_SID(n, indefinite.colptr.data(), indefinite.rowind.data(),
                       indefinite.values.data(), x.data(), b.data(), perm2.data(), &sid, &do_, &qi, 6,
                       10, 1e-10, 1e7, 1e7, 1e15, 1, &o.istop, &o.itn, &o.Arnorm, &o.Anorm, &o.Acond,
                       &o.rnorm, &o.xnorm);
    EXPECT_EQ(qi.flag, 0);
    EXPECT_LT(kolmtest::relativeResidual(indefinite, recorder.msolveOfB, b), 1e-10);
    EXPECT_EQ(x, recorder.msolveOfB);
    KOLM_SID_FREE(&sid, &do_);
}

TEST_F(KolmIterativeEntries, ConcurrentSolvesKeepTheirOwnMatrices) {
    std::barrier<> meet(2);
    const int32_t colptr[3] = {1, 3, 4}, rowind[3] = {1, 2, 2};
    const double first[3] = {2.0, 1.0, 3.0}, second[3] = {5.0, 0.0, 7.0};
    const double b[2] = {1.0, 1.0};
    Recorder r1, r2;
    r1.meet = r2.meet = &meet;
    auto run = [&](Recorder* r, const double* values) {
        tRec = r;
        plainSolve(2, colptr, rowind, values, b, 0);
        tRec = nullptr;
    };
    std::thread t1(run, &r1, first), t2(run, &r2, second);
    t1.join();
    t2.join();
    EXPECT_EQ(r1.aprodOfB, (std::vector<double>{3.0, 4.0}));
    EXPECT_EQ(r2.aprodOfB, (std::vector<double>{5.0, 7.0}));
}

TEST(KolmIterativeEntriesWithout, NoIterationsRegistered) {
    const KrylovServices* previous = registerKrylovServices(nullptr);
    void* handle = nullptr;
    int32_t request = 0;
    double u = 1.0, v = 0.0, x = 0.0;
    KOLM_LSMR_INFO info = defaultLsmrInfo();
    EXPECT_EQ(KOLM_LSMR_SOLVE(&request, 1, 1, &u, &v, &x, &handle, nullptr, &info, nullptr),
              kLsmrUnavailable);
    EXPECT_EQ(request, 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(KOLM_LSMR_FREE(&handle), 0);
    const int32_t colptr[2] = {1, 2}, rowind[1] = {1};
    const double values[1] = {2.0}, b[1] = {1.0};
    EXPECT_EQ(plainSolve(1, colptr, rowind, values, b, 0).istop, kMinresQlpUnavailable);
    registerKrylovServices(previous);
}
