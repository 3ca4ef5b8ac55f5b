// The low-rank SDP solver ("Model/Solver" 5): its state and set-up, the factor operators
// against dense products, the cubic roots and the exact line search, the rank adaptation and
// the outer loop on small SDPs with known optima.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SdpTestSupport.h"

using namespace Tarvo;
using sdptest::SdpProblem;
using sdptest::SdpRun;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct LrsRun {
    SdpRun run;
    explicit LrsRun(const SdpProblem& p, int32_t level = 6) : run(p.build(), level) {}
    TvxSdpLrs& solver() { return dynamic_cast<TvxSdpLrs&>(run.solver()); }
    void load() { ASSERT_EQ(run.load(5), 0); }
    void solve() {
        load();
        ASSERT_EQ(solver().computeStart(), 0);
        ASSERT_EQ(solver().iterate(), 0);
    }
};

}  // namespace

TEST(SdpLrs, SolvesS1) {
    LrsRun a(sdptest::s1());
    a.solve();
    TvxSdpLrs& s = a.solver();
    const std::string text = a.run.output();
    std::printf("%s", text.c_str());
    EXPECT_TRUE(contains(text, "BGN LRS for SDP.\n")) << text;
    EXPECT_EQ(s.terminationCode, kTermOptimal);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.primalObjective, -2.0, 1e-5);
}
