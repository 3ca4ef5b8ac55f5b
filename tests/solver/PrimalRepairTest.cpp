// The repair of an interior point's rows on its own model: violated rows back on their
// sides by a small move of the columns with room, held rows kept, bounds kept; a point the
// columns cannot move is left as it was. A vertex's values worked out again from its basis.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ConicFamilies.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "core/ParameterTable.h"
#include "solver/PrimalRepair.h"
#include "solver/ToleranceRule.h"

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

TEST(PrimalRepair, VertexValuesWorkedOutAgainFromTheBasis) {
    // Rows of large terms whose side is 0, as an engine solving in a scaled space leaves them
    // missed: r0: 5e4 x0 - 5e4 x1 + z + 100 w = 0, r1: x0 + x1 = 2000, r2: x0 - x1 + z = 0;
    // x0, x1 free, z >= 0, w in [0, 10]. The vertex x0 = x1 = 1000 has x0, x1 and z basic (z
    // degenerate at 0: no move of the free columns alone meets r0 and r2 once z is off), w at
    // its lower bound and every row on its side.
    ConicBuilder b;
    b.column(0.0, -kInf, kInf);
    b.column(0.0, -kInf, kInf);
    b.column(0.0, 0.0, kInf);
    b.column(0.0, 0.0, 10.0);
    b.row(0.0, 0.0, {{0, 5e4}, {1, -5e4}, {2, 1.0}, {3, 100.0}});
    b.row(2000.0, 2000.0, {{0, 1.0}, {1, 1.0}});
    b.row(0.0, 0.0, {{0, 1.0}, {1, -1.0}, {2, 1.0}});
    const auto problem = b.build();
    const ParameterTable params;
    const std::vector<uint8_t> basis = {BasisStatus::Basic, BasisStatus::Basic, BasisStatus::Basic,
                                        BasisStatus::AtLower, BasisStatus::Fixed, BasisStatus::Fixed,
                                        BasisStatus::Fixed};
    struct Case {
        const char* what;
        std::vector<double> x;
    };
    const Case cases[] = {
        {"basic columns off by 1e-10: r0 missed by 1e-5", {1000.0 + 1e-10, 1000.0 - 1e-10, 0.0, 0.0}},
        {"a column at its bound off it by less than the bound's tolerance", {1000.0, 1000.0, 0.0, 3e-7}},
        {"the degenerate basic column off zero", {1000.0, 1000.0 - 2e-9, 2e-9, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelResult r = pointFor(*problem, c.x);
        r.basis = basis;
        ASSERT_GT(pointMiss(*problem, c.x), 1e-6);
        ASSERT_TRUE(refineVertexFromBasis(*problem, r, params));
        const std::vector<double> x(r.primal.begin(), r.primal.begin() + 4);
        // Within the rounding of the rows' sums: far inside the primal tolerance.
        EXPECT_LE(pointMiss(*problem, x), 1e-9);
        EXPECT_NEAR(x[0], 1000.0, 1e-9);
        EXPECT_NEAR(x[1], 1000.0, 1e-9);
        EXPECT_NEAR(x[2], 0.0, 1e-12);
        EXPECT_EQ(x[3], 0.0);  // onto the bound its status names
        EXPECT_EQ(r.basis, basis);
        ModelResult again = pointFor(*problem, x);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.primal[size_t(4 + i)], again.primal[size_t(4 + i)]);
    }

    // Statuses that are no basis (four basic variables on three rows): nothing changes.
    const std::vector<double> off = cases[0].x;
    ModelResult r = pointFor(*problem, off);
    r.basis = basis;
    r.basis[3] = BasisStatus::Basic;
    EXPECT_FALSE(refineVertexFromBasis(*problem, r, params));
    EXPECT_EQ(std::vector<double>(r.primal.begin(), r.primal.begin() + 4), off);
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
