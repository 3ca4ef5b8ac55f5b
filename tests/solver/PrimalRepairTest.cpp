// The repair of an interior point's rows on its own model: violated rows back on their
// sides by a small move of the columns with room, held rows kept, bounds kept; a point the
// columns cannot move is left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ConicFamilies.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/PrimalRepair.h"

using namespace Tarvo;
using conicfamilies::ConicBuilder;
using conicfamilies::kInf;

namespace {

ModelResult pointFor(const ProblemData& problem, const std::vector<double>& x) {
    ModelResult r(problem.numRows(), problem.numColumns());
    std::copy(x.begin(), x.end(), r.primal.begin());
    r.computeRowActivities(problem);
    return r;
}

TEST(PrimalRepair, RowsComeBackOnTheirSidesWithASmallMove) {
    struct Case {
        const char* what;
        std::vector<double> x;
    };
    // x0 + x1 = 5, x0 - x1 <= 1, 1e6 x0 - 1e6 x2 + x3 = 0 (a row of large terms whose side
    // is 0), x in [0, 10].
    ConicBuilder b;
    for (int j = 0; j < 4; ++j) b.column(0.0, 0.0, 10.0);
    b.row(5.0, 5.0, {{0, 1.0}, {1, 1.0}});
    b.row(-kInf, 1.0, {{0, 1.0}, {1, -1.0}});
    b.row(0.0, 0.0, {{0, 1e6}, {2, -1e6}, {3, 1.0}});
    const auto problem = b.build();
    const Case cases[] = {
        {"both rows off by 1e-4", {3.0001, 2.0, 3.0001, 0.0}},
        {"columns outside their bounds are put on them first", {-1e-5, 5.0, -1e-5, 0.0}},
        {"the large row off by 1e-4 absolute", {3.0, 2.0, 3.0, 1e-4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelResult r = pointFor(*problem, c.x);
        const double before = relativePrimalViolation(*problem, r);
        ASSERT_GT(before, 1e-6);
        ASSERT_TRUE(repairPrimalFeasibility(*problem, r));
        // Down to the rounding of the large row's terms.
        EXPECT_LE(relativePrimalViolation(*problem, r), 1e-9);
        // The activities are those of the new values.
        ModelResult again = pointFor(*problem, std::vector<double>(r.primal.begin(), r.primal.begin() + 4));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.primal[size_t(4 + i)], again.primal[size_t(4 + i)], 1e-9);
        // The move stays small next to the violation it removed.
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(r.primal[size_t(j)], std::min(10.0, std::max(0.0, c.x[size_t(j)])), 1e-3) << j;
    }
}

TEST(PrimalRepair, ColumnsOnTheirBoundsStayAndThePointIsKept) {
    // x0 >= 1 as a row, x0 in [0, 10] sitting on its lower bound: no column has room toward
    // the row, so nothing changes.
    ConicBuilder b;
    b.column(0.0, 0.0, 10.0);
    b.row(1.0, kInf, {{0, 1.0}});
    const auto problem = b.build();
    ModelResult r = pointFor(*problem, {0.0});
    EXPECT_FALSE(repairPrimalFeasibility(*problem, r));
    EXPECT_EQ(r.primal[0], 0.0);
    // A met point is not touched either.
    ModelResult met = pointFor(*problem, {2.0});
    EXPECT_FALSE(repairPrimalFeasibility(*problem, met));
    EXPECT_EQ(met.primal[0], 2.0);
}

TEST(PrimalRepair, OnlyAPointTheRuleRefusesIsMoved) {
    // x0 + 100 x1 = 0 with x1 fixed at 0.1: the row misses its side 0 by x0 + 10, which the
    // rule measures against 1 + the fixed term 10. Both points miss the side alone by more
    // than the 1e-6 asked for; only the second misses the rule by more.
    ConicBuilder b;
    b.column(0.0, -100.0, 100.0);
    b.column(0.0, 0.1, 0.1);
    b.row(0.0, 0.0, {{0, 1.0}, {1, 100.0}});
    const auto problem = b.build();
    struct Case {
        double miss;
        bool moved;
    };
    for (const Case c : {Case{3e-6, false}, Case{3e-5, true}}) {
        SCOPED_TRACE(c.miss);
        ModelResult r = pointFor(*problem, {-10.0 + c.miss, 0.1});
        ASSERT_GT(relativePrimalViolation(*problem, r), 1e-6);
        EXPECT_EQ(repairPrimalFeasibility(*problem, r, 1e-6), c.moved);
        if (c.moved) EXPECT_NEAR(r.primal[0], -10.0, 1e-9);
        else EXPECT_EQ(r.primal[0], -10.0 + c.miss);
        EXPECT_EQ(r.primal[1], 0.1);
    }
}

}  // namespace
