// With console logging off a solve writes nothing to standard output (file descriptor 1):
// every line of an LP (simplex and interior point), a QP and SDP solves (by the primal-dual
// and the self-dual iterations) reaches the log channel and only it.
#include <gtest/gtest.h>

#include <string>

#include "BenchData.h"
#include "ApiFixture.h"
#include "tarvex.h"

namespace {

struct QuietCase {
    const char* file;  // <set>/<file> of the public problem sets
    int method;        // "Method", -1 for the default
    const char* expected;  // a line the solve's log must hold
    int status = 1;        // OPTIMAL, or UNBOUNDED (3)
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.file << " Method " << c.method; }

class QuietSolve : public apitest::ApiTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietSolve, WritesNothingToStandardOutput) {
    const QuietCase& c = GetParam();
    const std::string file = c.file;
    const std::string path = tarvexBenchFile(file.substr(0, file.find('/')), file.substr(file.find('/') + 1));
    TARVEX_SKIP_WITHOUT(path);
    if (c.method != -1) { ASSERT_EQ(Tvx_setIntParam(model, "Method", c.method), 0); }
    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 1), 0);
    // fd 1 goes to a file for the read and the solve; anything the library prints lands there.
    testing::internal::CaptureStdout();
    const int read = Tvx_readProb(model, path.c_str());
    const int solved = read == 0 ? Tvx_solveProb(model) : read;
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(solved, 0) << log;
    EXPECT_EQ(Tvx_getStatus(model), c.status) << log;
    EXPECT_EQ(printed, "");
    EXPECT_NE(log.find(c.expected), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, QuietSolve,
    ::testing::Values(QuietCase{"netlib/afiro.mps.gz", -1, "Model summary."},
                      QuietCase{"netlib/afiro.mps.gz", 2, "Model summary."},
                      QuietCase{"maros-meszaros/QAFIRO.SIF", -1, "Model summary."},
                      QuietCase{"sdplib/truss1.dat-s", -1, " - Method             : Interior point method."},
                      // The primal-dual run ends without a verdict and the self-dual one certifies.
                      QuietCase{"sdplib/infp1.dat-s", -1, "solving with the self-dual formulation.", 3}),
    [](const ::testing::TestParamInfo<QuietCase>& info) {
        std::string name = info.param.file;
        name = name.substr(name.find('/') + 1);
        name = name.substr(0, name.find('.'));
        if (info.param.method != -1) name += "Method" + std::to_string(info.param.method);
        return name;
    });

}  // namespace
