// The judgement of a first-order SDP run's progress against the interior point's work: when
// the run hands over and when it goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "ipm/solver/TvxSdpFirstOrder.h"

using namespace Tarvo;

TEST(FirstOrderProgress, HandsOverOnlyWhenTheToleranceRatioCannotReachOneWithinTheInteriorWork) {
    // A run of `count` iterations, each costing `work` and multiplying the tolerance ratio by
    // `factor` from `first`; the first iteration whose judgement hands over (0 for none).
    struct Case {
        const char* what;
        double interior, work, first, factor;
        int32_t count, handsOverAt;
    };
    const Case cases[] = {
        // A decade per iteration from 1e8: four more iterations reach 1, well within the work.
        {"fast", 1.0, 0.05, 1e8, 0.1, 8, 0},
        // A tenth per iteration: 60 more iterations (3 units) exceed the interior point's 1;
        // judged at the fifth iteration, the first with a window of four behind it.
        {"slow", 1.0, 0.05, 1e3, 0.9, 8, 5},
        // No gain at all.
        {"stalled", 1.0, 0.05, 1e3, 1.0, 8, 5},
        // Slow, but not judged before a tenth of the interior work (10 units: iteration 200).
        {"early", 100.0, 0.05, 1e3, 0.9, 150, 0},
        // More than twice the interior work spent: at once, whatever the rate.
        {"spent", 1.0, 2.5, 1e8, 0.1, 3, 1},
        // The tolerances hold: never, whatever was spent.
        {"met", 1.0, 2.5, 0.5, 1.0, 3, 0},
    };
    for (const Case& c : cases) {
        FirstOrderProgress progress(c.interior);
        double ratio = c.first;
        int32_t at = 0;
        for (int32_t i = 1; i <= c.count && at == 0; ++i) {
            progress.addWork(c.work);
            if (progress.handOver(ratio)) at = i;
            ratio *= c.factor;
        }
        EXPECT_EQ(at, c.handsOverAt) << c.what;
    }
}
