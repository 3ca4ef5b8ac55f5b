// The augmented-Lagrangian SDP solver ("Model/Solver" 4): its Schur matrix (the identity of
// disjoint constraints, a factorised one, a singular one that needs the shifted retries), its
// loop on small SDPs checked independently, the pure-feasibility stops, the iteration limit
// and its log.
#include <gtest/gtest.h>

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SdpTestSupport.h"

using namespace Tarvo;
using sdptest::SdpProblem;
using sdptest::SdpRun;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A dense block entry, 1-based.
double at(const SdpDataBlock& b, int32_t r, int32_t c) { return b.data[int64_t(c - 1) * b.order + (r - 1)]; }

// The smallest eigenvalue over the blocks of a block matrix.
double smallestEigenvalue(const SdpBlockStructure& M) {
    double smallest = 1e300;
    for (int32_t k = 1; k <= M.blockCount; ++k) {
        const SdpDataBlock& b = M.blocks[k];
        if (b.kind == SdpBlockKind::Diagonal) {
            for (int32_t i = 1; i <= b.order; ++i) smallest = std::min(smallest, b.data[i]);
            continue;
        }
        std::vector<double> a(b.data, b.data + int64_t(b.order) * b.order), w(size_t(b.order));
        EXPECT_EQ(LAPACKE_dsyev(LAPACK_COL_MAJOR, 'N', 'U', b.order, a.data(), b.order, w.data()), 0);
        smallest = std::min(smallest, w[0]);
    }
    return smallest;
}

struct AlsRun {
    SdpRun run;
    explicit AlsRun(const SdpProblem& p, int32_t level = 6) : run(p.build(), level) {}
    TvxSdpAls& solver() { return dynamic_cast<TvxSdpAls&>(run.solver()); }
    void load() { ASSERT_EQ(run.load(4), 0); }
    void solve() {
        ASSERT_EQ(solver().computeStart(), 0);
        ASSERT_EQ(solver().iterate(), 0);
    }
    // The optimality conditions measured on the block form itself: A(X) = b, A'(y) + Z = C,
    // X and Z semidefinite, b'y = <C, X>.
    void expectOptimal(double tolerance) {
        TvxSdpAls& s = solver();
        const int32_t m = s.constraintCount;
        std::vector<double> ax(size_t(m) + 1, 0.0);
        sdpConstraintApply(m, s.constraintLists, s.X, ax.data());
        double residual = 0.0, bNorm = 0.0, by = 0.0;
        for (int32_t i = 1; i <= m; ++i) {
            residual = std::max(residual, std::fabs(ax[size_t(i)] - s.rhs[i]));
            bNorm = std::max(bNorm, std::fabs(s.rhs[i]));
            by += s.rhs[i] * s.y[i];
        }
        EXPECT_LE(residual, tolerance * (1.0 + bNorm));
        SdpBlockStructure R;
        ASSERT_EQ(SdpBlockStructure::allocateLike(s.objectiveMatrix, R), 0);
        sdpConstraintAdjoint(m, s.y, s.constraintLists, R);
        sdpMatAddTo(s.Z, R);
        sdpMatAxpy(-1.0, s.objectiveMatrix, R);
        EXPECT_LE(sdpMatMaxAbs(R), tolerance * (1.0 + s.maxAbsC));
        SdpBlockStructure::free(R);
        EXPECT_GE(smallestEigenvalue(s.X), -tolerance);
        EXPECT_GE(smallestEigenvalue(s.Z), -tolerance);
        const double cx = sdpMatDot(s.objectiveMatrix, s.X);
        EXPECT_LE(std::fabs(cx - by), tolerance * (1.0 + std::fabs(cx)));
    }
};

// S1 with its two constraint matrices overlapping: X11 = 1, X11 + X22 + 2 X12 = 2
// (optimum -1, X = [[1, 0], [0, 1]] ... , checked through the optimality conditions).
SdpProblem overlapping() {
    SdpProblem p = sdptest::s1();
    p.constraints = {{{0, 1, 1, 1.0}}, {{0, 1, 1, 1.0}, {0, 2, 2, 1.0}, {0, 1, 2, 1.0}}};
    p.rhs = {1.0, 2.0};
    return p;
}

}  // namespace

TEST(SdpAls, SolvesS1WithTheIdentitySchurMatrix) {
    AlsRun a(sdptest::s1());
    a.load();
    a.solve();
    TvxSdpAls& s = a.solver();
    const std::string text = a.run.output();
    EXPECT_TRUE(contains(text, "BGN ALM (without acceleration) for SDP.\n")) << text;
    EXPECT_TRUE(contains(text, "Scaled SC matrix is an identity matrix -- skip Cholesky factorization.\n"));
    EXPECT_FALSE(contains(text, "BGN Cholesky O.\n"));
    EXPECT_EQ(s.terminationCode, kTermOptimal);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.resultClass, ENM_SOL_STATUS_OPTIMAL);
    EXPECT_NEAR(s.primalObjective, -2.0, 1e-4);
    EXPECT_NEAR(s.dualObjective, -2.0, 1e-4);
    // X = [[1, -1], [-1, 1]] and y = (-1, -1) at the optimum.
    EXPECT_NEAR(at(s.X.blocks[1], 1, 2), -1.0, 1e-4);
    EXPECT_NEAR(s.y[1], -1.0, 1e-4);
    a.expectOptimal(1e-4);
}

TEST(SdpAls, OneLogLinePerTwentyStepsAndTheHeaderByInitFreq) {
    struct Case {
        int32_t initFreq;
        bool headerPerLine;
    };
    for (const Case& k : {Case{0, false}, Case{1, true}}) {
        AlsRun a(sdptest::s1(), 3);
        a.run.setInt("Ips/Action/DispOptGen/InitFreq", k.initFreq);
        a.load();
        a.solve();
        const std::string text = a.run.output();
        const int32_t iterations = a.solver().iterations;
        ASSERT_GT(iterations, 1);
        // Iteration 0 before any step, then iterations 1, 2, ... after each 20 steps.
        int lines = 0;
        for (int32_t i = 0; i <= iterations; ++i) lines += contains(text, "\n" + std::string(i < 10 ? "    " : "   ") + std::to_string(i) + " ") ? 1 : 0;
        EXPECT_EQ(lines, iterations + 1) << text;
        EXPECT_EQ(countOf(text, " Iter         PrimObj"), k.headerPerLine ? iterations + 1 : 1) << k.initFreq;
    }
}

TEST(SdpAls, FactorisedAndSingularSchurMatrices) {
    // Overlapping constraints: O is not diagonal and is factorised.
    {
        AlsRun a(overlapping());
        a.load();
        a.solve();
        EXPECT_TRUE(contains(a.run.output(), "END Cholesky O.\n")) << a.run.output();
        EXPECT_EQ(a.solver().terminationCode, kTermOptimal);
        a.expectOptimal(1e-4);
    }
    // A repeated constraint (2 X11 = 2 twice) makes O singular: the shifted retries, and y
    // scaled back by the product of every scaling of O.
    {
        SdpProblem p = overlapping();
        p.constraints = {{{0, 1, 1, 2.0}}, {{0, 1, 1, 1.0}, {0, 2, 2, 1.0}, {0, 1, 2, 1.0}}, {{0, 1, 1, 2.0}}};
        p.rhs = {2.0, 2.0, 2.0};
        AlsRun a(p);
        a.load();
        a.solve();
        const std::string text = a.run.output();
        EXPECT_TRUE(contains(text, "Factorization of the system matrix failed!\n")) << text;
        EXPECT_TRUE(contains(text, "END Cholesky O.\n")) << text;
        EXPECT_EQ(a.solver().terminationCode, kTermOptimal) << text;
        a.expectOptimal(1e-4);
    }
}

TEST(SdpAls, PureFeasibilityProblems) {
    // C = 0: the run stops once A(X) = b within 1e-5, with y = 0 and Z a small multiple of I.
    {
        SdpProblem p = sdptest::s1();
        p.cost.clear();
        AlsRun a(p);
        a.load();
        a.solve();
        const std::string text = a.run.output();
        EXPECT_TRUE(contains(text, "This is a pure primal feasibility problem.\n")) << text;
        EXPECT_TRUE(contains(text, "Got primal feasibility, so stopping.\n"));
        TvxSdpAls& s = a.solver();
        EXPECT_EQ(s.terminationCode, kTermOptimal);
        EXPECT_EQ(s.y[1], 0.0);
        EXPECT_EQ(s.y[2], 0.0);
        const SdpDataBlock& z = s.Z.blocks[1];
        EXPECT_GT(at(z, 1, 1), 0.0);
        EXPECT_EQ(at(z, 1, 1), at(z, 2, 2));
        EXPECT_EQ(at(z, 1, 2), 0.0);
        EXPECT_NEAR(at(s.X.blocks[1], 1, 1), 1.0, 1e-5);
    }
    // b = 0: the run stops once A'(y) + Z = C within 1e-5, with X a small multiple of I (C = I
    // makes the start dual feasible).
    {
        SdpProblem p = sdptest::s1();
        p.cost = {{0, 1, 1, 1.0}, {0, 2, 2, 1.0}};
        p.rhs = {0.0, 0.0};
        AlsRun a(p);
        a.load();
        a.solve();
        const std::string text = a.run.output();
        EXPECT_TRUE(contains(text, "This is a pure dual feasibility problem.\n")) << text;
        EXPECT_TRUE(contains(text, "Got dual feasibility, so stopping.\n"));
        TvxSdpAls& s = a.solver();
        EXPECT_EQ(s.terminationCode, kTermOptimal);
        const SdpDataBlock& x = s.X.blocks[1];
        EXPECT_GT(at(x, 1, 1), 0.0);
        EXPECT_EQ(at(x, 1, 1), at(x, 2, 2));
        EXPECT_EQ(at(x, 1, 2), 0.0);
    }
}

TEST(SdpAls, TheIterationLimitCountsIterationsOfTwentySteps) {
    // A limit of 0 ends the run once the count is 1, a limit of 2 at 2.
    for (const int32_t limit : {0, 2}) {
        AlsRun a(overlapping());
        a.run.setInt("Ips/Action/StopConic/IterLimit", limit);
        a.load();
        a.solve();
        EXPECT_EQ(a.solver().iterations, std::max(limit, 1));
        EXPECT_TRUE(contains(a.run.output(), "Maximum iterations reached. \n")) << a.run.output();
    }
}

TEST(SdpAls, AnInterruptionEndsTheRunAtTheNextStepWithItsCode) {
    // Armed as the line of iteration 0 prints (before the first step) and as that of
    // iteration 1 prints (after step 20): the run ends at the step that follows, with the
    // interruption's code and line, and not as optimal.
    struct Line {
        const char* mark;
        int32_t iteration;
    };
    for (const sdptest::Interruption& i : sdptest::interruptions())
        for (const Line& line : {Line{"\n    0 ", 0}, Line{"\n    1 ", 1}}) {
            sdptest::CtrlCReset reset;
            RunControl peer;
            AlsRun a(overlapping());
            a.run.setReal("Ips/Action/StopConic/GapFeas", 1e-300);
            a.load();
            TvxSdpAls& s = a.solver();
            sdptest::TextTrigger trigger(line.mark, 1, [&] { sdptest::arm(i, s, a.run.run.control, peer); });
            std::ostream stream(&trigger);
            sdptest::attach(a.run, stream);
            a.solve();
            EXPECT_TRUE(trigger.fired()) << a.run.output();
            EXPECT_EQ(s.terminationCode, i.code) << a.run.output();
            EXPECT_EQ(s.iterations, line.iteration);
            EXPECT_NE(s.resultClass, ENM_SOL_STATUS_OPTIMAL);
            if (*i.text) { EXPECT_TRUE(contains(a.run.output(), i.text)) << a.run.output(); }
        }
}
