// MINRES-QLP with dense operators: start-up checks, solutions of compatible and
// incompatible systems against a dense eigen-decomposition, the reflection, and the log
// with its file in a temporary directory.
#include <gtest/gtest.h>
#include <lapacke.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/NumberedUnits.h"
#include "ipm/algebra/MathLibrary.h"
#include "krylov/Krylov.h"
#include "krylov/KrylovTestSupport.h"

using namespace Tarvo;
using krylovtest::relativeError;

namespace {

// A dense symmetric (or not) matrix as Aprod, counting its calls.
struct Operator {
    int32_t n;
    std::vector<double> a;  // column-major
    int calls = 0;
    MinresQlpOperator fn() {
        return [this](const int32_t* nn, const double* x, double* y) {
            ++calls;
            for (int32_t i = 0; i < *nn; ++i) {
                double s = 0;
                for (int32_t j = 0; j < *nn; ++j) s += a[size_t(j) * n + i] * x[j];
                y[i] = s;
            }
        };
    }
};

Operator diagonal(const std::vector<double>& d) {
    Operator op{int32_t(d.size()), std::vector<double>(d.size() * d.size(), 0.0)};
    for (size_t i = 0; i < d.size(); ++i) op.a[i * d.size() + i] = d[i];
    return op;
}

// Q diag(d) Q' with a random orthogonal Q.
Operator rotated(const std::vector<double>& d, unsigned seed) {
    const BlasThreadGuard oneThread(1);  // small dense kernels: no threads to wait for
    const int32_t n = int32_t(d.size());
    std::mt19937 rng(seed);
    std::normal_distribution<double> g;
    std::vector<double> q(size_t(n) * n), tau(static_cast<size_t>(n));
    for (double& x : q) x = g(rng);
    LAPACKE_dgeqrf(LAPACK_COL_MAJOR, n, n, q.data(), n, tau.data());
    LAPACKE_dorgqr(LAPACK_COL_MAJOR, n, n, n, q.data(), n, tau.data());
    Operator op{n, std::vector<double>(size_t(n) * n, 0.0)};
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = 0; k < n; ++k) op.a[size_t(j) * n + i] += q[size_t(k) * n + i] * d[size_t(k)] * q[size_t(k) * n + j];
    return op;
}

// The minimum-length least-squares solution through the eigen-decomposition.
std::vector<double> pseudoSolve(const Operator& op, const std::vector<double>& b) {
    const BlasThreadGuard oneThread(1);  // small dense kernels: no threads to wait for
    const int32_t n = op.n;
    std::vector<double> v = op.a, w(static_cast<size_t>(n)), x(static_cast<size_t>(n), 0.0);
    EXPECT_EQ(LAPACKE_dsyev(LAPACK_COL_MAJOR, 'V', 'U', n, v.data(), n, w.data()), 0);
    double big = 0;
    for (double e : w) big = std::max(big, std::fabs(e));
    for (int32_t k = 0; k < n; ++k) {
        if (std::fabs(w[size_t(k)]) <= 1e-10 * big) continue;
        double c = 0;
        for (int32_t i = 0; i < n; ++i) c += v[size_t(k) * n + i] * b[size_t(i)];
        for (int32_t i = 0; i < n; ++i) x[size_t(i)] += v[size_t(k) * n + i] * c / w[size_t(k)];
    }
    return x;
}

MinresQlpProblem quiet(Operator& op, const std::vector<double>& b) {
    MinresQlpProblem p;
    p.n = op.n;
    p.aprod = op.fn();
    p.b = b.data();
    p.nout = 0;  // standard error is connected, and records need a unit of at least 1
    return p;
}

// Runs the test body in a fresh temporary directory and comes back.
struct InTempDir {
    std::filesystem::path old, dir;
    InTempDir() : old(std::filesystem::current_path()) {
        char tmpl[] = "/tmp/minresqlp-XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::current_path(dir);
    }
    ~InTempDir() {
        disconnectUnit(10);
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    std::string log() const {
        std::ifstream in(dir / "MINRESQLP_tmp.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
}

}  // namespace

TEST(MinresQlp, ZeroRightHandSide) {
    Operator op = diagonal({1, 2, 3});
    const std::vector<double> b(3, 0.0);
    std::vector<double> x(3, 5.0);
    MinresQlpResult r;
    minresQlpSolve(quiet(op, b), x.data(), r);
    EXPECT_EQ(r.istop, 3);
    EXPECT_EQ(r.itn, 0);
    EXPECT_EQ(op.calls, 2);
    EXPECT_EQ(x, std::vector<double>(3, 0.0));
    EXPECT_EQ(r.rnorm, 0.0);
    EXPECT_EQ(r.Acond, 1.0);
}

TEST(MinresQlp, StartUpChecks) {
    Operator op{3, {1, 0, 0, 5, 2, 0, 0, 0, 3}};  // not symmetric
    const std::vector<double> b = {1, 1, 1};
    std::vector<double> x(3);
    MinresQlpResult r;
    minresQlpSolve(quiet(op, b), x.data(), r);
    EXPECT_EQ(r.istop, 9);
    EXPECT_EQ(r.itn, 0);
    // A preconditioner with a negative b'M^-1 b is indefinite, however small M^-1 b is.
    Operator sym = diagonal({1, 2, 3});
    MinresQlpProblem p = quiet(sym, b);
    p.msolve = [](const int32_t* n, const double* in, double* out) {
        for (int32_t i = 0; i < *n; ++i) out[i] = -1e-17 * in[i];
    };
    minresQlpSolve(p, x.data(), r);
    EXPECT_EQ(r.istop, 11);
    EXPECT_EQ(r.itn, 0);
}

TEST(MinresQlp, SymOrtho) {
    struct Case {
        double a, b, c, s, r;
    };
    for (const Case k : {Case{3, 0, 1, 0, 3}, Case{-3, 0, -1, 0, 3}, Case{0, 0, 1, 0, 0}, Case{0, -2, 0, -1, 2},
                         Case{3, 4, 0.6, 0.8, 5}, Case{4, -3, 0.8, -0.6, 5}, Case{-3, -4, -0.6, -0.8, 5}}) {
        double c, s, r;
        minresQlpSymortho(k.a, k.b, c, s, r);
        EXPECT_NEAR(c, k.c, 1e-15) << k.a << " " << k.b;
        EXPECT_NEAR(s, k.s, 1e-15) << k.a << " " << k.b;
        EXPECT_NEAR(r, k.r, 1e-15) << k.a << " " << k.b;
    }
    EXPECT_EQ(minresQlpMessage(6).size(), 65u);
}

TEST(MinresQlp, CompatibleAndSingularSystems) {
    // 40 x 40 positive definite.
    std::vector<double> d(40);
    for (int i = 0; i < 40; ++i) d[size_t(i)] = 1.0 + i;
    Operator spd = rotated(d, 1);
    std::vector<double> xs(40), b(40);
    for (int i = 0; i < 40; ++i) xs[size_t(i)] = std::sin(1.0 + i);
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) b[size_t(i)] += spd.a[size_t(j) * 40 + i] * xs[size_t(j)];
    std::vector<double> x(40);
    MinresQlpResult r;
    minresQlpSolve(quiet(spd, b), x.data(), r);
    EXPECT_TRUE(r.istop == 4 || r.istop == 5) << r.istop;
    EXPECT_LT(relativeError(x, xs), 1e-10);

    // diag(1, 2, 0) with b = (1, 1, 1): incompatible, the minimum-length solution. (With
    // rtol = eps the rounding noise of the exhausted Krylov space trips the condition
    // limit first.)
    Operator sing = diagonal({1, 2, 0});
    const std::vector<double> b3 = {1, 1, 1};
    std::vector<double> x3(3);
    MinresQlpProblem p3 = quiet(sing, b3);
    p3.rtol = 1e-12;
    minresQlpSolve(p3, x3.data(), r);
    EXPECT_TRUE(r.istop == 6 || r.istop == 7) << r.istop;
    EXPECT_NEAR(x3[0], 1.0, 1e-12);
    EXPECT_NEAR(x3[1], 0.5, 1e-12);
    EXPECT_NEAR(x3[2], 0.0, 1e-12);
}

TEST(MinresQlp, AgreesWithEigenDecomposition) {
    // Indefinite and compatible singular systems in a rotated basis; an incompatible
    // singular system with an exact null space (a rotated null space is only singular to
    // rounding, and its least-squares solution is then ill-defined) and few distinct
    // eigenvalues, so that the Krylov space is exhausted before Lanczos loses orthogonality.
    std::vector<double> indefinite, singular;
    for (int i = 0; i < 30; ++i) indefinite.push_back((i % 2 ? -1.0 : 1.0) * (0.5 + i));
    const double levels[6] = {0.0, 0.5, -1.0, 2.0, -3.0, 4.0};
    for (int i = 0; i < 30; ++i) singular.push_back(levels[i % 6]);
    struct Case {
        const char* name;
        Operator op;
        bool compatible;
    };
    std::vector<Case> cases = {{"indefinite", rotated(indefinite, 3), false},
                               {"singular compatible", rotated(singular, 4), true},
                               {"singular incompatible", diagonal(singular), false}};
    for (Case& c : cases) {
        const size_t n = size_t(c.op.n);
        std::mt19937 rng(7);
        std::normal_distribution<double> g;
        std::vector<double> b(n), x(n), z(n);
        for (double& v : z) v = g(rng);
        if (c.compatible) {
            for (size_t i = 0; i < n; ++i)
                for (size_t j = 0; j < n; ++j) b[i] += c.op.a[j * n + i] * z[j];
        } else {
            b = z;
        }
        MinresQlpProblem p = quiet(c.op, b);
        p.rtol = 1e-12;
        MinresQlpResult r;
        minresQlpSolve(p, x.data(), r);
        EXPECT_LT(relativeError(x, pseudoSolve(c.op, b)), 1e-8) << c.name << " istop " << r.istop;
    }
}

TEST(MinresQlp, LogFileWhenNoUnitIsGiven) {
    InTempDir tmp;
    Operator op = diagonal({1, 2, 0});
    const std::vector<double> b = {1, 1, 1};
    std::vector<double> x(3);
    MinresQlpProblem p = quiet(op, b);
    p.nout.reset();  // the default log: unit 10 on the file
    p.rtol = 1e-12;
    MinresQlpResult r;
    testing::internal::CaptureStdout();
    minresQlpSolve(p, x.data(), r);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " nout_ = 10\n ios = 0\n");
    const std::vector<std::string> log = linesOf(tmp.log());
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[2], " Enter MINRES-QLP.      Solution of symmetric   Ax = b");
    EXPECT_EQ(log[3], " n        =      3      ||b||    =   1.73E+00   precon   =   F");
    EXPECT_EQ(log[4], " itnlim   =     12      rtol     =   1.00E-12   shift    =   0.00000000000000E+00");
    EXPECT_EQ(log[5], " maxxnorm =   1.00E+07  Acondlim =   1.00E+15   trancond =   1.00E+07");
    // The incompatible run: the last iteration record is two below the iteration that
    // stopped, the final record and the exit report show the returned count.
    ASSERT_TRUE(r.istop == 6 || r.istop == 7);
    const std::string itn = "itn    =" + formatInteger(r.itn, 8);
    EXPECT_NE(tmp.log().find(itn), std::string::npos) << tmp.log();
    size_t exit = 0;
    while (exit < log.size() && log[exit].rfind(" Exit  MINRES-QLP.", 0) != 0) ++exit;
    ASSERT_LT(exit, log.size());
    EXPECT_EQ(log[exit - 2].substr(0, 8), formatInteger(r.itn, 8));      // final record
    EXPECT_EQ(log[exit - 3].substr(0, 8), formatInteger(r.itn - 1, 8));  // record of the stopping iteration
    EXPECT_EQ(log[exit + 4], " Exit  MINRES-QLP.       " + minresQlpMessage(r.istop));
}

TEST(MinresQlp, QlpMarkerOnTheFirstQlpStep) {
    InTempDir tmp;
    std::vector<double> d(20);
    for (int i = 0; i < 20; ++i) d[size_t(i)] = std::pow(10.0, -i / 2.0);
    Operator op = rotated(d, 9);
    const std::vector<double> b(20, 1.0);
    std::vector<double> x(20);
    // The condition estimates after iterations 5 and 6 put the transfer at iteration 7.
    auto acondAfter = [&](int32_t k) {
        MinresQlpProblem p = quiet(op, b);
        p.itnlim = k;
        MinresQlpResult r;
        minresQlpSolve(p, x.data(), r);
        EXPECT_EQ(r.istop, 8);
        return r.Acond;
    };
    const double a5 = acondAfter(5), a6 = acondAfter(6);
    ASSERT_LT(a5, a6);
    MinresQlpProblem p = quiet(op, b);
    p.nout = 10;
    p.trancond = 0.5 * (a5 + a6);
    p.itnlim = 12;
    testing::internal::CaptureStdout();
    MinresQlpResult r;
    minresQlpSolve(p, x.data(), r);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " File unit 'nout' is not open.\n nout_ = 10\n ios = 0\n");
    const std::vector<std::string> log = linesOf(tmp.log());
    auto recordOf = [&](int32_t label) -> std::string {
        for (const std::string& l : log)
            if (l.size() > 8 && l.substr(0, 8) == formatInteger(label, 8) && l.find('E') != std::string::npos) return l;
        return "";
    };
    // The record written in iteration k is labelled k - 1.
    EXPECT_EQ(recordOf(6).substr(recordOf(6).size() - 2), " P") << tmp.log();
    EXPECT_EQ(recordOf(7).substr(recordOf(7).size() - 2), "  ") << tmp.log();
    EXPECT_EQ(recordOf(5).substr(recordOf(5).size() - 2), "  ") << tmp.log();
}

TEST(MinresQlp, LogFileThatCannotBeOpened) {
    InTempDir tmp;
    // A symbolic link in place of the log file is not followed: the solve goes on silently.
    std::filesystem::create_symlink(tmp.dir / "elsewhere.txt", tmp.dir / "MINRESQLP_tmp.txt");
    Operator op = diagonal({1, 2, 3});
    const std::vector<double> b = {1, 1, 1};
    std::vector<double> x(3);
    MinresQlpProblem p = quiet(op, b);
    p.nout.reset();  // the default log: unit 10 on the file
    MinresQlpResult r;
    testing::internal::CaptureStdout();
    minresQlpSolve(p, x.data(), r);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Error opening file 'MINRESQLP_tmp.txt   '."), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(tmp.dir / "elsewhere.txt"));
    EXPECT_TRUE(r.istop == 4 || r.istop == 5);
    EXPECT_NEAR(x[2], 1.0 / 3.0, 1e-12);
}
