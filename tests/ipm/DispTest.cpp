// The iteration display: header and value cells of the columns, the line of the optimisation
// display and its header repeat, and the print entry of the main loop.
#include <gtest/gtest.h>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsDisp.h"
#include "ipm/action/TvxIpsStatOpt.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// n = 2 lower-bounded columns, m = 1 row x0 + x1 = 2, c = (1, 1), and a statistics action
// whose records the test writes.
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
        solver.statHolder->kind = 0;
        TvxIpsStat* stat = solver.stat();
        stat->history = ipsAllocArray<TvxIpsStatData*>(kCapacity);
        std::fill_n(stat->history, kCapacity, nullptr);
        stat->historyCapacity = kCapacity;
    }
    ~DispRun() {
        freeIpsActionHolder(&solver.dispHolder, &ctx);
        TvxIpsStat* stat = solver.stat();
        for (int32_t k = 0; k < kCapacity; ++k) destroyAndFreeObject(&stat->history[k]);
        destroyAndFreeObject(&stat->currentData);
        ipsAlignedFree(stat->history);
        stat->history = nullptr;
        stat->historyCapacity = 0;
    }
    TvxIpsDispOpt& display() { return *static_cast<TvxIpsDispOpt*>(solver.dispHolder->at(0)); }
    // The statistics update of iteration k (values all set unless `bare`), then the display.
    int record(int32_t k, bool bare = false) {
        TvxIpsStat* stat = solver.stat();
        TvxIpsStatData* data = nullptr;
        EXPECT_EQ(createIpsStatDataOpt(&data), 0);
        auto* r = static_cast<TvxIpsStatDataOpt*>(data);
        r->iteration = k;
        if (!bare) {
            r->primalObj = 2.0 - 0.1 * k;
            r->dualObj = 1.0 + 0.1 * k;
            r->primalFeas = r->dualFeas = r->gapFeas = 1e-3;
            r->mu = 0.5;
            r->merit = 7.0;
            r->primalObjSet = r->dualObjSet = r->primalFeasSet = r->dualFeasSet = r->gapFeasSet = 1;
            r->muSet = r->meritSet = 1;
        }
        destroyAndFreeObject(&stat->currentData);
        EXPECT_EQ(cloneIpsStatDataOpt(&stat->currentData, r), 0);
        destroyAndFreeObject(&stat->history[k]);
        stat->history[k] = r;
        stat->iterationCount = k + 1;
        int32_t status = 0;
        const int code = printIpsDisp(solver.dispHolder, &ctx, nullptr, &status, &messenger);
        EXPECT_EQ(status, kIpsStatusNormal);
        return code;
    }
    // The lines written so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        const std::string& text = sink->text;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
    static constexpr int32_t kCapacity = 16;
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

const std::string kHeader = " Iter         PrimObj         DualObj PrimFea DualFea  GapFea      Mu   Time";

TEST(IpsDisp, HeaderAndLineRhythm) {
    // Lines by their first cell: H for a header, else the iteration shown.
    struct Case {
        int32_t initFreq, iterFreq, offset;
        const char* expected;
    } cases[] = {
        {3, 1, 0, "H 0 1 2 H 3 4 5 H 6"},
        {3, 2, 0, "H 0 2 4 H 6"},
        {0, 1, 0, "H 0 1 2 3 4 5 6"},
        {1, 1, 0, "H 0 H 1 H 2 H 3 H 4 H 5 H 6"},
        {3, 0, 0, ""},
        // After a full restart 10 iterations before: the starting line of the new start,
        // then iterations 11.., the header rhythm going on from the first line.
        {3, 2, 10, "H 10 12 14 H 16"},
    };
    for (const Case& c : cases) {
        DispRun run;
        run.setInt("Ips/Action/DispOptGen/InitFreq", c.initFreq);
        run.setInt("Ips/Action/DispOptGen/IterFreq", c.iterFreq);
        run.solver.stat()->previousIterations = c.offset;
        run.sink->text.clear();
        for (int32_t k = 0; k <= 6; ++k) ASSERT_EQ(run.record(k), 0);
        std::string shown;
        for (const std::string& line : run.lines()) {
            if (!shown.empty()) shown += ' ';
            if (line == kHeader)
                shown += 'H';
            else
                shown += std::to_string(std::stoi(line.substr(0, 5)));
        }
        EXPECT_EQ(shown, c.expected) << c.initFreq << "/" << c.iterFreq << "/" << c.offset;
    }
}

TEST(IpsDisp, LineValuesComeFromTheRecords) {
    DispRun run;
    run.ctx.timeOffset = 12.5;  // the outer solve's seconds before the run; the run's clocks stay at 0
    EXPECT_EQ(run.solver.dispHolder->kind, 1);
    int32_t status = 0;
    // Not initialised: the header cell is refused.
    EXPECT_EQ(run.display().printColumnHeader(&run.ctx, kDispColIter, nullptr, &status, &run.messenger, 17, 3), -1);
    run.sink->text.clear();
    ASSERT_EQ(run.record(0), 0);
    ASSERT_EQ(run.record(1, true), 0);
    EXPECT_EQ(run.solver.dispHolder->kind, 0);
    const std::vector<std::string> lines = run.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1], "    0 +2.00000000e+00 +1.00000000e+00 1.0e-03 1.0e-03 1.0e-03 5.0e-01  12.50s");
    // Unset values: objectives and mu 1e99, feasibility measures 0.
    EXPECT_EQ(lines[2], "    1 +1.00000000e+99 +1.00000000e+99 0.0e+00 0.0e+00 0.0e+00 1.0e+99  12.50s");
}

TEST(IpsDisp, PrimalFormulationShowsTheMeritAndOnlyMainLoopsPrint) {
    DispRun primal(0x11);
    ASSERT_EQ(primal.record(0), 0);
    const std::vector<std::string> lines = primal.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 11), "      Merit");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 11), " +7.000e+00");

    DispRun noLoop(0x04);
    int32_t status = 0;
    EXPECT_EQ(printIpsDisp(noLoop.solver.dispHolder, &noLoop.ctx, nullptr, &status, &noLoop.messenger), -1);
    EXPECT_EQ(noLoop.sink->text, "");
}

// A display whose layout holds a column it cannot show ends the line with -1.
TEST(IpsDisp, UnsupportedColumnsAreRefused) {
    DispRun run;
    ASSERT_EQ(run.record(0), 0);
    run.display().columnKinds[2] = kDispColCenFeas;
    int32_t status = 0;
    EXPECT_EQ(run.display().printHeaderLine(&run.ctx, nullptr, &status, &run.messenger, 17, 3), -1);
    EXPECT_EQ(run.display().printRecordLine(&run.ctx, run.solver.stat()->history[0], nullptr, &status, &run.messenger,
                                            17, 3),
              -1);
}

}  // namespace
