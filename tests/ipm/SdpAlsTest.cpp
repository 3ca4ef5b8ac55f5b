// The augmented-Lagrangian SDP solver ("Model/Solver" 4): its Schur matrix, its loop on
// small SDPs with known optima, the pure-feasibility stops, the fixed penalty of class 3 and
// its log.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "SdpTestSupport.h"
#include "ipm/model/TvxIpsIterate.h"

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

// Loads the problem into the augmented-Lagrangian class, starts and runs it.
struct AlsRun {
    SdpRun run;
    explicit AlsRun(const SdpProblem& p, int32_t level = 6) : run(p.build(), level) {}
    TvxSdpAls& solver() { return dynamic_cast<TvxSdpAls&>(run.solver()); }
    void solve() {
        ASSERT_EQ(run.load(4), 0);
        ASSERT_EQ(solver().computeStart(), 0);
        ASSERT_EQ(solver().iterate(), 0);
    }
};

}  // namespace

TEST(SdpAls, SolvesS1WithTheIdentitySchurMatrix) {
    AlsRun a(sdptest::s1());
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
    std::printf("%s", text.c_str());
}
