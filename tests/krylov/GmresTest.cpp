// Restarted GMRES driven as a host would drive it: validation and its texts, workspace
// sizes, the request sequence, solves with every preconditioning and orthogonalisation
// against a dense solve, early exits, and solves kept apart per solver object.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "krylov/Krylov.h"

using namespace Tarvo;

namespace {

struct Controls {
    int32_t ic[8];
    double rc[5];
    Controls() { gmresSetDefaults(ic, rc); }
};

// A nonsymmetric, diagonally dominant matrix (row-major) and its host.
struct Host {
    int32_t n;
    std::vector<double> a, diag;
    std::vector<std::vector<int32_t>> requests;  // every request handed out

    explicit Host(int32_t order, unsigned seed = 7) : n(order), a(size_t(order) * order), diag(size_t(order)) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int32_t i = 0; i < n; ++i) {
            double off = 0.0;
            for (int32_t j = 0; j < n; ++j)
                if (i != j && (i + 2 * j) % 5 == 0) off += std::fabs(a[size_t(i) * n + j] = u(rng));
            a[size_t(i) * n + i] = diag[size_t(i)] = (1.5 + 0.5 * u(rng)) * (off + 1.0) * (i % 2 ? 1.0 : -1.0);
        }
    }

    void serve(const int32_t* req, std::vector<double>& work) {
        requests.push_back({req[0], req[1], req[0] == 4 ? req[2] : 0, req[3], req[0] == 4 ? req[4] : 0});
        const double* x = work.data() + req[1] - 1;
        std::vector<double> z(static_cast<size_t>(n));
        if (req[0] == kGmresMatVec) {
            for (int32_t i = 0; i < n; ++i)
                for (int32_t j = 0; j < n; ++j) z[size_t(i)] += a[size_t(i) * n + j] * x[j];
        } else if (req[0] == kGmresLeftPrecond || req[0] == kGmresRightPrecond) {
            for (int32_t i = 0; i < n; ++i) z[size_t(i)] = x[i] / diag[size_t(i)];
        } else {
            const double* y = work.data() + req[2] - 1;
            for (int32_t k = 0; k < req[4]; ++k) {
                double s = 0.0;
                for (int32_t j = 0; j < n; ++j) s += x[size_t(k) * n + j] * y[j];
                work[size_t(req[3] - 1 + k)] = s;
            }
            return;
        }
        std::copy(z.begin(), z.end(), work.begin() + req[3] - 1);
    }

    std::vector<double> dense(const std::vector<double>& b) const {  // Gaussian elimination
        std::vector<double> m = a, x = b;
        for (int32_t k = 0; k < n; ++k)
            for (int32_t i = k + 1; i < n; ++i) {
                const double f = m[size_t(i) * n + k] / m[size_t(k) * n + k];
                for (int32_t j = k; j < n; ++j) m[size_t(i) * n + j] -= f * m[size_t(k) * n + j];
                x[size_t(i)] -= f * x[size_t(k)];
            }
        for (int32_t i = n - 1; i >= 0; --i) {
            for (int32_t j = i + 1; j < n; ++j) x[size_t(i)] -= m[size_t(i) * n + j] * x[size_t(j)];
            x[size_t(i)] /= m[size_t(i) * n + i];
        }
        return x;
    }
};

struct Outcome {
    int32_t info[3] = {99, 99, 99};
    double rinfo[2] = {-1, -1};
    std::vector<double> x;
};

// Drives one solve to request 0; `extra` work entries beyond lwork are a guard band.
Outcome solve(Host& host, Controls& c, int32_t m, const std::vector<double>& b, int64_t lwork = -1,
          const std::vector<double>& x0 = {}) {
    const int32_t n = host.n;
    if (lwork < 0) lwork = gmresWorkspaceSize(n, m, c.ic[4], c.ic[7]);
    std::vector<double> work(size_t(lwork) + 64, 12345.0);
    std::copy(b.begin(), b.end(), work.begin() + n);
    if (!x0.empty()) std::copy(x0.begin(), x0.end(), work.begin());
    GmresSolver solver;
    Outcome r;
    int32_t request[5] = {-1, 0, 0, 0, 0};
    for (int step = 0; step < 100000; ++step) {
        solver.step(n, n, m, int32_t(lwork), work.data(), request, c.ic, c.rc, r.info, r.rinfo);
        if (request[0] == kGmresDone) break;
        host.serve(request, work);
    }
    for (size_t k = size_t(lwork); k < work.size(); ++k) EXPECT_EQ(work[k], 12345.0) << "written past lwork";
    r.x.assign(work.begin(), work.begin() + n);
    return r;
}

std::vector<double> rhs(int32_t n) {
    std::vector<double> b(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) b[size_t(i)] = std::sin(1.0 + i);
    return b;
}

double residual(const Host& h, const std::vector<double>& x, const std::vector<double>& b) {
    double rr = 0, bb = 0;
    for (int32_t i = 0; i < h.n; ++i) {
        double s = b[size_t(i)];
        for (int32_t j = 0; j < h.n; ++j) s -= h.a[size_t(i) * h.n + j] * x[size_t(j)];
        rr += s * s;
        bb += b[size_t(i)] * b[size_t(i)];
    }
    return std::sqrt(rr / bb);
}

TEST(Gmres, DefaultsAreRefusedForTheirPreconditioningOnly) {
    Controls c;
    EXPECT_EQ(std::vector<int32_t>(c.ic, c.ic + 8), (std::vector<int32_t>{6, 6, 0, 4, 0, 0, -1, 1}));
    EXPECT_EQ(std::vector<double>(c.rc, c.rc + 5), (std::vector<double>{1e-5, 0, 0, 0, 0}));
    std::vector<double> work(2000, 0.0);
    int32_t request[5] = {9, 9, 9, 9, 9}, info[3] = {9, 9, 9};
    double rinfo[2] = {9, 9};
    testing::internal::CaptureStdout();
    gmresStep(100, 100, 10, 2000, work.data(), request, c.ic, c.rc, info, rinfo);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n ERROR GMRES : \n     Undefined preconditioner 4\n\n");
    EXPECT_EQ(info[0], -5);
    EXPECT_EQ(request[0], 0);
    EXPECT_EQ(info[2], 9);
}

TEST(Gmres, WorkspaceSizesAndTheRestartsValidationChooses) {
    EXPECT_EQ(gmresWorkspaceSize(100, 10, 0, 1), 1652);
    EXPECT_EQ(gmresWorkspaceSize(100, 10, 2, 0), 1761);
    EXPECT_EQ(gmresWorkspaceSize(3000000, 1000, 0, 1), int64_t(1000) * 3001005 + 15000002);  // 64-bit

    struct Case {
        int32_t n, nloc, m, lwork, orth, residual;
        int32_t status, info3;
        std::string out;
    };
    const std::string tooSmall = "\n WARNING GMRES : \n       Workspace too small for M\n       New value for M 8\n\n";
    const std::vector<Case> cases = {
        {100, 100, 10, 1652, 0, 1, 0, 1652, ""},
        {100, 100, 10, 1761, 2, 0, 0, 1761, ""},
        {100, 100, 10, 1527, 0, 1, 0, 1652, tooSmall},  // one short of m = 9: m = 8
        {100, 100, 10, 607, 0, 1, -3, 9,
         "\n ERROR GMRES : \n     Not enough space for the problem\n     the space does not permit any m\n\n"},
        {100, 50, 10, 901, 0, 1, -3, 9, "\n ERROR GMRES : \n     Not enough space for the problem\n\n"},
        {5, 5, 10, 1000, 0, 1, 0, int32_t(gmresWorkspaceSize(5, 5, 0, 1)),
         "\n WARNING GMRES : \n       Parameter M bigger than N\n       New value for M 5\n\n"},
        {100, 100, 10, 1752, 0, 7, 0, 1752,  // corrected to 1, size checked with c8 = 6
         "\n WARNING GMRES :\n       Undefined strategy for the residual\n       at restart\n       Default 1 \n\n"},
        {0, 1, 10, 1000, 0, 1, -1, 9, "\n ERROR GMRES : \n     N < 1 \n\n"},
        {10, 10, 0, 1000, 0, 1, -2, 9, "\n ERROR GMRES :\n     M < 1 \n\n"},
    };
    for (const Case& k : cases) {
        Controls c;
        c.ic[3] = 0;
        c.ic[4] = k.orth;
        c.ic[6] = 5;
        c.ic[7] = k.residual;
        std::vector<double> work(size_t(k.lwork) + 1, 0.0);
        work[size_t(k.n)] = 1.0;  // b = e_1
        int32_t request[5] = {}, info[3] = {9, 9, 9};
        double rinfo[2];
        GmresSolver s;
        testing::internal::CaptureStdout();
        s.step(k.n, k.nloc, k.m, k.lwork, work.data(), request, c.ic, c.rc, info, rinfo);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.out) << k.lwork;
        EXPECT_EQ(info[0], k.status == 0 ? 9 : k.status) << k.lwork;
        EXPECT_EQ(info[2], k.info3) << k.lwork;
        EXPECT_EQ(request[0], k.status == 0 ? kGmresDotProducts : kGmresDone) << k.lwork;
    }
}

TEST(Gmres, SolvesMatchADenseSolveForEveryVariant) {
    Host host(50);
    const std::vector<double> b = rhs(50);
    const std::vector<double> exact = host.dense(b);
    for (int32_t precond = 0; precond <= 3; ++precond)
        for (int32_t orth = 0; orth <= 3; ++orth)
            for (int32_t restart : {0, 1}) {
                Controls c;
                c.ic[3] = precond;
                c.ic[4] = orth;
                c.ic[7] = restart;
                c.ic[6] = 500;
                c.rc[0] = 1e-10;
                if (orth == 1) c.rc[3] = 1.0;  // a preconditioned error with ||x|| in it
                const Outcome r = solve(host, c, 10, b);
                const std::string what = std::to_string(precond) + "/" + std::to_string(orth) + "/" +
                                         std::to_string(restart);
                ASSERT_EQ(r.info[0], 0) << what;
                EXPECT_GT(r.info[1], 0) << what;
                for (int32_t i = 0; i < 50; ++i) EXPECT_NEAR(r.x[size_t(i)], exact[size_t(i)], 1e-8) << what;
                EXPECT_NEAR(r.rinfo[1], residual(host, r.x, b), 1e-14) << what;
                EXPECT_LE(r.rinfo[0], 1e-10) << what;
            }
}

// The codes and counts of the first requests, per the iteration's fixed order.
TEST(Gmres, RequestSequenceOfModifiedAndClassicalGramSchmidt) {
    Host host(20);
    const std::vector<double> b = rhs(20);
    const int32_t n = 20, B = n + 1, R0 = 2 * n + 1, W = 3 * n + 1, V = 4 * n + 1;
    for (int32_t orth : {0, 2}) {
        Controls c;
        c.ic[3] = 3;  // left and right
        c.ic[4] = orth;
        c.rc[0] = 1e-300;  // no early check
        c.ic[6] = 2;       // the check comes at step 2
        host.requests.clear();
        solve(host, c, 4, b);
        std::vector<std::vector<int32_t>> expect = {
            {4, B, B, 0, 1}, {2, B, 0, R0, 0}, {4, R0, R0, 0, 1},  // ||b||, ||M_L b||
            {2, R0, 0, W, 0}, {4, W, W, 0, 1},                     // r0 = b (x0 = 0), w = M_L r0
        };
        for (int32_t j = 1; j <= 2; ++j) {
            expect.push_back({3, V + (j - 1) * n, 0, W, 0});
            expect.push_back({1, W, 0, R0, 0});
            expect.push_back({2, R0, 0, W, 0});
            if (orth == 2) {
                expect.push_back({4, V, W, 0, j});
            } else {
                for (int32_t i = 1; i <= j; ++i) expect.push_back({4, V + (i - 1) * n, W, 0, 1});
            }
            expect.push_back({4, W, W, 0, 1});
        }
        // The check at step 2: the candidate (right preconditioned), its residual.
        for (std::vector<int32_t>& e : expect)
            if (e[0] == 4) e[3] = -1;  // dot block position checked separately
        ASSERT_GE(host.requests.size(), expect.size() + 4);
        for (size_t k = 0; k < expect.size(); ++k) {
            std::vector<int32_t> got = host.requests[k];
            if (got[0] == 4) got[3] = -1;
            EXPECT_EQ(got, expect[k]) << "orth " << orth << " request " << k;
        }
        const size_t k = expect.size();
        EXPECT_EQ(host.requests[k][0], 3);      // M_R of the candidate correction
        EXPECT_EQ(host.requests[k + 1][0], 1);  // A xCurrent
        EXPECT_EQ(host.requests[k + 2][0], 4);  // ||b - A xCurrent||
        EXPECT_EQ(host.requests[k + 3][0], 2);  // M_L of the residual
        EXPECT_EQ(host.requests[k + 4][0], 4);
        EXPECT_EQ(host.requests.size(), k + 5);  // limit reached: finished
    }
}

TEST(Gmres, ZeroRightHandSideAndExactInitialGuess) {
    Host host(10);
    Controls c;
    c.ic[3] = 0;
    c.ic[5] = 1;
    c.ic[6] = 10;
    const std::vector<double> zero(10, 0.0), guess(10, 3.0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome r = solve(host, c, 4, zero, -1, guess);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n WARNING GMRES : \n       Null right hand side\n       solution set to zero\n\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "    0           0.00E+00       0.00E+00\n");
    EXPECT_EQ(r.x, zero);
    EXPECT_EQ(std::vector<int32_t>(r.info, r.info + 2), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(r.rinfo[0] + r.rinfo[1], 0.0);

    // b = A 1 with x0 = 1: the initial residual is zero and x stays.
    std::vector<double> ones(10, 1.0), b(10, 0.0);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) b[size_t(i)] += host.a[size_t(i) * 10 + j];
    c.ic[2] = 6;
    testing::internal::CaptureStdout();
    r = solve(host, c, 4, b, -1, ones);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CONVERGENCE HISTORY FOR GMRES"), std::string::npos);
    EXPECT_NE(out.find("    0           0.00E+00       0.00E+00\n\n WARNING GMRES : \n       Intial residual is zero"),
              std::string::npos);
    EXPECT_EQ(r.x, ones);
    EXPECT_EQ(r.info[0], 0);
}

TEST(Gmres, HistoryAndNonConvergence) {
    Host host(30);
    const std::vector<double> b = rhs(30);
    Controls c;
    c.ic[2] = 6;
    c.ic[3] = 0;
    c.ic[6] = 13;  // stops in the third step of the second cycle
    c.rc[0] = 1e-300;
    testing::internal::CaptureStdout();
    const Outcome r = solve(host, c, 10, b);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.info[0], -4);
    EXPECT_EQ(r.info[1], 13);
    EXPECT_NEAR(r.rinfo[1], residual(host, r.x, b), 1e-14);  // the last candidate is returned
    EXPECT_NE(out.find("          CONVERGENCE HISTORY FOR GMRES\n\nErrors are displayed in unit:  6\n"),
              std::string::npos);
    EXPECT_NE(out.find("Tolerance for convergence: 0.10-299\n"), std::string::npos);
    EXPECT_NE(out.find("\n   12           "), std::string::npos);
    EXPECT_NE(out.find("       --\n"), std::string::npos);
    EXPECT_NE(out.find("No convergence after \n13 iterations \n"), std::string::npos);
    EXPECT_NE(out.find("info(1) = -4\nNumber of iterations (info(2)):    13\n"), std::string::npos);
}

// Two solves in progress at once on their own solver objects; a lowered restart holds for
// the whole solve (the guard band past lwork stays untouched).
TEST(Gmres, SolvesAreKeptApartAndALoweredRestartHolds) {
    Host h1(40, 1), h2(40, 2);
    const std::vector<double> b = rhs(40);
    Controls c;
    c.ic[1] = 0;
    c.ic[3] = 1;
    c.ic[6] = 400;
    c.rc[0] = 1e-11;
    const int32_t lwork = int32_t(gmresWorkspaceSize(40, 5, 0, 1));
    std::vector<double> w1(size_t(lwork) + 64, 7.0), w2(size_t(lwork) + 64, 7.0);
    std::copy(b.begin(), b.end(), w1.begin() + 40);
    std::copy(b.begin(), b.end(), w2.begin() + 40);
    GmresSolver s1, s2;
    int32_t r1[5], r2[5], i1[3], i2[3];
    double d1[2], d2[2];
    bool done1 = false, done2 = false;
    for (int step = 0; step < 100000 && !(done1 && done2); ++step) {
        if (!done1) {
            s1.step(40, 40, 10, lwork, w1.data(), r1, c.ic, c.rc, i1, d1);  // m 10 lowered to 5
            if (r1[0] == 0) done1 = true; else h1.serve(r1, w1);
        }
        if (!done2) {
            s2.step(40, 40, 5, lwork, w2.data(), r2, c.ic, c.rc, i2, d2);
            if (r2[0] == 0) done2 = true; else h2.serve(r2, w2);
        }
    }
    ASSERT_TRUE(done1 && done2);
    EXPECT_EQ(i1[0], 0);
    EXPECT_EQ(i2[0], 0);
    for (size_t k = size_t(lwork); k < w1.size(); ++k) ASSERT_EQ(w1[k], 7.0);
    const std::vector<double> x1(w1.begin(), w1.begin() + 40), x2(w2.begin(), w2.begin() + 40);
    EXPECT_LT(residual(h1, x1, b), 1e-9);
    EXPECT_LT(residual(h2, x2, b), 1e-9);
}

}  // namespace
