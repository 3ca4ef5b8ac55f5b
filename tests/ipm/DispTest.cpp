// The iteration display: header and value cells of the columns, the line of the optimisation
// display and its header repeat, and the print entry of the main loop.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsDisp.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// n = 2 lower-bounded columns, m = 1 row x0 + x1 = 2, c = (1, 1).
struct DispRun : LoadedRun<FakeLinear> {
    explicit DispRun(int32_t flags = 0x14) : LoadedRun(flags) {
        EXPECT_EQ(declareIpsDispParams(registry), 0);
        data.n = 2;
        data.m = 1;
        data.nlo = 2;
        data.c = {1, 1};
        data.b = {2};
        data.dense = {1, 1};
        install();
        EXPECT_EQ(createIpsDispHolder(&solver.dispHolder, &ctx), 0);
    }
    ~DispRun() { freeIpsActionHolder(&solver.dispHolder, &ctx); }
    TvxIpsDispOpt& display() { return *static_cast<TvxIpsDispOpt*>(solver.dispHolder->at(0)); }
};

// The text one column prints for a value (or its header with a null value).
std::string cell(DispRun& run, int32_t type, const void* value) {
    TvxIpsDispCol* column = run.display().columns[type];
    run.sink->text.clear();
    int32_t status = 0;
    if (value)
        EXPECT_EQ(column->printValue(&run.ctx, nullptr, &status, &run.messenger, 17, 3, value), 0);
    else
        EXPECT_EQ(column->printHeader(&run.ctx, nullptr, &status, &run.messenger, 17, 3, nullptr), 0);
    EXPECT_EQ(status, 10002);
    return run.sink->text;
}

TEST(IpsDisp, ColumnCells) {
    DispRun run;
    const int32_t seven = 7;
    EXPECT_EQ(cell(run, kDispColIter, &seven), "    7");
    EXPECT_EQ(cell(run, kDispColIter, nullptr), " Iter");
    struct Case {
        int32_t type;
        double value;
        const char* text;
    };
    for (const Case c : {Case{kDispColPrimObj, -2.8, "-2.80000000e+00"}, Case{kDispColDualObj, 2.8, "+2.80000000e+00"},
                         Case{kDispColMu, 0.00123, "1.2e-03"}, Case{kDispColMerit, 12.5, "+1.250e+01"},
                         Case{kDispColFeasInd, -0.5, "-5.0e-01"}, Case{kDispColTimer, 99.994, " 99.99s"},
                         Case{kDispColTimer, 123.4, " 123.4s"}, Case{kDispColTimer, 1234.4, "  1234s"},
                         Case{kDispColInterval, 0.0, " "}})
        EXPECT_EQ(cell(run, c.type, &c.value), c.text) << c.type;
    // A title longer than its width is printed whole.
    TvxIpsDispCol* merit = run.display().columns[kDispColMerit];
    merit->width = 3;
    EXPECT_EQ(cell(run, kDispColMerit, nullptr), "Merit");
    EXPECT_EQ(run.display().createColumn(kDispColMu), -1);
    EXPECT_EQ(run.display().createColumn(14), -1);
}

TEST(IpsDisp, LinesOfThePrimalDualDisplay) {
    DispRun run;
    run.setInt("Ips/Action/DispOptGen/InitFreq", 2);
    IterateOwner o(&run.ctx);
    o.set({1, 1}, {0.5, 0.5}, {0.5});
    int32_t status = 0;
    EXPECT_EQ(run.solver.dispHolder->kind, 1);
    // Not initialised: the header cell is refused.
    EXPECT_EQ(run.display().printColumnHeader(&run.ctx, kDispColIter, o.it, &status, &run.messenger, 17, 3), -1);
    run.sink->text.clear();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(printIpsDisp(run.solver.dispHolder, &run.ctx, o.it, &status, &run.messenger), 0);
    EXPECT_EQ(run.solver.dispHolder->kind, 0);
    const std::string header = " Iter         PrimObj         DualObj PrimFea DualFea  GapFea      Mu   Time\n";
    const std::string text = run.sink->text;
    ASSERT_EQ(text.substr(0, header.size()), header);
    // Header, two lines, header again, one line.
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3] + "\n", header);
    EXPECT_EQ(lines[1].substr(0, 38), "    0 +2.00000000e+00 +1.00000000e+00 ");
    EXPECT_EQ(lines[1].size(), header.size());  // the timer's "s" goes past its six characters
    // Mu = (0.5 + 0.5) / 2.
    EXPECT_EQ(lines[1].substr(62, 7), "5.0e-01");
}

TEST(IpsDisp, PrimalFormulationShowsTheMeritAndOnlyMainLoopsPrint) {
    DispRun primal(0x11);
    IterateOwner o(&primal.ctx);
    o.set({1, 1}, {0.5, 0.5}, {0.5});
    int32_t status = 0;
    ASSERT_EQ(printIpsDisp(primal.solver.dispHolder, &primal.ctx, o.it, &status, &primal.messenger), 0);
    EXPECT_NE(primal.sink->text.find("     Merit\n"), std::string::npos);

    DispRun noLoop(0x04);
    IterateOwner p(&noLoop.ctx);
    EXPECT_EQ(printIpsDisp(noLoop.solver.dispHolder, &noLoop.ctx, p.it, &status, &noLoop.messenger), -1);
    EXPECT_EQ(noLoop.sink->text, "");
}

}  // namespace
