// The log callback receives whole lines: each call one line with its line end, from every
// solver (a host that writes each call as a line prints the log as it is).
#include <string>
#include <vector>

#include "ApiFixture.h"

namespace {

void recordCall(const char* text, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(text); }

// min sum of costs over a chain 0 -> 1 -> 2 carrying 3 units (flow rows: out - in = supply).
void addNetwork(Tvx_Mdl* m) {
    const double rowSides[] = {-3, 0, 3};
    ASSERT_EQ(Tvx_addRows(m, 3, rowSides, rowSides, nullptr, nullptr, nullptr, nullptr), 0);
    const int starts[] = {0, 2, 4}, rows[] = {0, 1, 1, 2};
    const double values[] = {-1, 1, -1, 1}, lower[] = {0, 0}, upper[] = {10, 10}, cost[] = {100, 100};
    ASSERT_EQ(Tvx_addCols(m, 2, lower, upper, cost, starts, rows, values, nullptr, nullptr), 0);
    ASSERT_EQ(Tvx_setIntParam(m, "EnableNetworkFlow", 1), 0);
}

}  // namespace

TEST(LogLines, EveryCallOfEverySolverIsOneLineWithItsLineEnd) {
    apitest::HomeGuard home(apitest::installationHome().c_str());
    const std::string data = TARVEX_TEST_DATA;
    const struct Run {
        const char* what;
        std::string file;  // read, or empty: the network built here
        int method;
        const char* seen;  // a line the solver writes, so that its own log is counted
        double optimum;
    } runs[] = {
        {"LP, simplex", data + "/netlib/afiro.mps.gz", 1, "Simplex method started.", -464.753142857},
        {"LP, interior point", data + "/netlib/afiro.mps.gz", 2, "PrimObj", -464.753142857},
        {"QP", data + "/maros-meszaros/HS21.SIF", -1, "Interior point method started.", -99.96},
        {"SDP", data + "/sdplib/control1.dat-s", -1, "Conic optimization method started.", 17.78463},
        {"network", "", -1, "Detected MinCostFlow structure.", 600},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        Tvx_Mdl* model = nullptr;
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        std::vector<std::string> calls;
        Tvx_setLogToConsole(model, 0);
        Tvx_setLogCallback(model, recordCall, &calls);
        if (run.file.empty())
            addNetwork(model);
        else
            ASSERT_EQ(Tvx_readProb(model, run.file.c_str()), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Method", run.method), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0);
        EXPECT_EQ(Tvx_getStatus(model), 1);
        double objective = 0;
        EXPECT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
        EXPECT_NEAR(objective, run.optimum, 1e-5 * (1 + std::abs(run.optimum)));
        Tvx_freeMdl(&model);
        bool seen = false;
        int pieces = 0;  // calls that are not one line with its line end
        std::string firstPiece;
        for (const std::string& call : calls) {
            if (call.empty() || call.find('\n') != call.size() - 1)
                if (pieces++ == 0) firstPiece = call;
            seen = seen || call.find(run.seen) != std::string::npos;
        }
        EXPECT_EQ(pieces, 0) << "of " << calls.size() << " calls; the first: [" << firstPiece << "]";
        EXPECT_TRUE(seen) << run.seen;
        EXPECT_GE(calls.size(), 5u);
    }
}
