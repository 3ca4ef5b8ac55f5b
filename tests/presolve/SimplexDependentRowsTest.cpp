// Dependent homogeneous equality rows: which rows are candidates, the threshold below which
// nothing is removed, and rows whose fixed columns sit at non-zero values.
#include <gtest/gtest.h>

#include "SimplexPresolverFixtures.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

auto dependentRows = [](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
    return s.removeDependentRows(c, h);
};

// 103 rows k (x - y) + k g z = rhs(k), x and y free, z fixed at `fixedAt`: the rows are
// multiples of one another in x and y.
DenseLp multiplesOfOneRow(double g, double fixedAt, bool nonZeroSide) {
    DenseLp lp{{0, 0, 0}, {-kInf, -kInf, fixedAt}, {kInf, kInf, fixedAt}, {}, {}, {}};
    for (int k = 1; k <= 103; ++k) {
        lp.rows.push_back({double(k), -double(k), double(k) * g});
        const double side = nonZeroSide ? double(k) : 0.0;
        lp.rowLower.push_back(side);
        lp.rowUpper.push_back(side);
    }
    return lp;
}

TEST(SimplexDependentRows, HomogeneousMultiplesGoWhenThereAreEnough) {
    struct Case {
        const char* what;
        DenseLp lp;
        int32_t removed;
    };
    const Case cases[] = {
        {"102 dependent rows are more than 100", multiplesOfOneRow(0, 0, false), 102},
        {"a fixed column at 0 adds nothing", multiplesOfOneRow(1, 0, false), 102},
        {"a fixed column at 1 makes the sides differ", multiplesOfOneRow(1, 1, false), 0},
        {"rows with a non-zero side are never candidates", multiplesOfOneRow(0, 0, true), 0},
        {"two identical rows: one dependent row is too few",
         DenseLp{{0, 0}, {-kInf, -kInf}, {kInf, kInf}, {{1, 1}, {1, 1}}, {0, 0}, {0, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        const PresolveActionPtr before = p.head;
        p.run(dependentRows);
        int32_t emptied = 0;
        for (int32_t i = 0; i < p.state->numRows; ++i) emptied += p.state->rowLength[size_t(i)] == 0;
        EXPECT_EQ(emptied, c.removed);
        EXPECT_EQ(p.head == before, c.removed == 0);
        if (c.removed == 0) continue;
        // The rows come back in postsolve, at activity 0.
        p.close();
        auto reduced = makeSlackBasisResult(*p.reduced, p.params);
        reduced->status = ModelStatus::Optimal;
        auto r = p.postsolve(reduced.get());
        const Kkt k = kktOf(*p.original, *r);
        EXPECT_LE(k.largest(), 1e-12) << k.describe();
    }
    {
        SCOPED_TRACE("switched off");
        Presolved p(multiplesOfOneRow(0, 0, false));
        p.settings.enableDependentRows = 0;
        const PresolveActionPtr before = p.head;
        p.run(dependentRows);
        EXPECT_EQ(p.head, before);
    }
}

}  // namespace

namespace {

TEST(SimplexDependentRows, DenseRankTestOfConicModels) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> rows;
        std::vector<double> sides;
        bool skipSearch;
    };
    const Case cases[] = {
        {"independent rows: the search is skipped", {{1, 1, 1}, {1, 2, 3}}, {0, 0}, true},
        {"dependent rows: the search runs", {{1, 1, 1}, {2, 2, 2}}, {0, 0}, false},
        {"no homogeneous equality left: skipped", {{1, 1, 1}, {1, 2, 3}}, {1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DenseLp lp{{0, 0, 0}, {0, 0, 0}, {kInf, kInf, kInf}, c.rows, c.sides, c.sides};
        std::unique_ptr<ProblemData> conic(
            lp.parts().conic({ColumnCone{1, 0, 0, 3}, ColumnCone{1, 0, 1, 3}, ColumnCone{1, 0, 2, 3}}));
        ParameterTable params;
        auto s = presolverFor(*conic, params);
        EXPECT_EQ(s->conicRowsIndependent(PresolveSettings{}), c.skipSearch);
        auto linear = lp.linear();
        EXPECT_FALSE(presolverFor(*linear, params)->conicRowsIndependent(PresolveSettings{}));
    }
}

}  // namespace
